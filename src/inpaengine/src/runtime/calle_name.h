#pragma once

#include <string>

namespace Inpa {

// A CALLE name taken apart: "KERNEL32.DLL::GetPrivateProfileStringA:S.ssss%i" names the library,
// the export and a call description whose first letter is the call type, whose letters between
// '.' and '%' type the parameters and whose letter after '%' types a return value. Byte texts.
struct CalleName
{
    // Lower case; a ".dll" ending stays.
    std::string dll;
    // As written.
    std::string function;
    // The registry key: dll without ".dll", "::", function in lower case.
    std::string key;
    char callType = 'c';
    bool callTypeUpper = false;
    bool hasReturn = false;
    char returnType = 0;
    std::string rawName;
};

// Lower-cases A-Z only, whatever the process locale.
std::string asciiLower(std::string text);

CalleName parseCalleName(const std::string& name);

} // namespace Inpa

#pragma once

namespace Inpa {

class INpaHostImports;
struct CalleArgs;

namespace hostfunctions {

// "user32::wvsprintfa": formats argument 1 with the values of the script structure named by
// argument 2 (parameter type 't'), or with argument 2 itself used once, into argument 0.
void wvsprintf(CalleArgs& args, INpaHostImports& host);

} // namespace hostfunctions
} // namespace Inpa

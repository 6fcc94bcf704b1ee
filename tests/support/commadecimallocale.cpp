/*
 * Puts the whole process under the first German locale the system has, and under the classic one
 * again on destruction. When none is found, the locale stays as it was and the name stays null.
 */
#include "support/commadecimallocale.h"

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace testsupport {

CommaDecimalLocale::CommaDecimalLocale()
{
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE" }) {
        try {
            // The std::locale constructor throws for an unknown name before global() is called, so
            // a failed attempt changes nothing.
            std::locale::global(std::locale(name));
        } catch (const std::runtime_error&) {
            continue;
        }
        std::setlocale(LC_ALL, name);
        m_name = name;
        m_commas = std::string(std::localeconv()->decimal_point) == ",";
        return;
    }
}

CommaDecimalLocale::~CommaDecimalLocale()
{
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

} // namespace testsupport

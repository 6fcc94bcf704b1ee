#include "support/commadecimallocale.h"

#include <clocale>
#include <cstring>
#include <initializer_list>

namespace testsupport {

CommaDecimalLocale::CommaDecimalLocale()
{
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE" }) {
        if (std::setlocale(LC_ALL, name)) {
            m_name = name;
            return;
        }
    }
}

CommaDecimalLocale::~CommaDecimalLocale()
{
    std::setlocale(LC_ALL, "C");
}

bool CommaDecimalLocale::writesCommas() const
{
    return m_name && std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

} // namespace testsupport

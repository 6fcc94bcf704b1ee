#pragma once

namespace testsupport {

// Switches the C library to a German locale, whose decimal separator is a comma, while alive,
// and back to "C" afterwards. Number code must give the same text under it.
class CommaDecimalLocale
{
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    // The locale chosen, or null when none is installed (Debian: locales-all).
    const char* name() const { return m_name; }
    // Whether the chosen locale really writes "0,5".
    bool writesCommas() const;

private:
    const char* m_name = nullptr;
};

} // namespace testsupport

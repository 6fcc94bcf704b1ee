#pragma once

namespace testsupport {

// A process locale whose decimal separator is a comma, for as long as the object lives: both the
// C locale and the C++ global one, so neither printf nor a stream can slip through. Number code
// must give the same text under it; back to "C" afterwards.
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
    bool writesCommas() const { return m_commas; }
    bool active() const { return m_commas; }

private:
    const char* m_name = nullptr;
    bool m_commas = false;
};

} // namespace testsupport

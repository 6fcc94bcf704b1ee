#pragma once

namespace testsupport {

// A process locale that writes "0,5", for as long as the object lives: both the C locale and
// the C++ global one, so neither printf nor a stream can slip through. active() is false when
// no such locale is installed (Debian: locales-all).
class CommaDecimalLocale
{
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active() const { return m_active; }

private:
    bool m_active = false;
};

} // namespace testsupport

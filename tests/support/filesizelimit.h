#pragma once

#include <QtGlobal>

namespace testsupport {

// While alive, no file this process writes can grow beyond maxBytes: writes past the limit fail
// the way they do on a full disk. Only where the platform has such a limit (isActive()).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 maxBytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return m_active; }

private:
    bool m_active = false;
    quint64 m_oldSoft = 0;
    quint64 m_oldHard = 0;
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace testsupport

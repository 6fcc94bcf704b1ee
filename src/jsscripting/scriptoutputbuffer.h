#pragma once

#include <QString>
#include <QStringList>

// The console lines of one script run, kept within a budget: a line costs twice its UTF-16
// length plus one (its bytes and a line break). The first line that does not fit is replaced
// by "[output truncated]" and nothing is kept after it. Owned by one engine thread.
struct ScriptOutputBuffer
{
    static constexpr int kEngineLimit = 1048576;

    QStringList lines;
    int limit = kEngineLimit;
    int used = 0;
    bool truncated = false;

    void append(const QString& line);
    // Before every run, so the budget applies to each run by itself.
    void clear();
};

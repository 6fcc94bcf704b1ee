#include "jsscripting/scriptoutputbuffer.h"

void ScriptOutputBuffer::append(const QString& line)
{
    if (truncated)
        return;
    // 64 bits: a line of a billion characters must not wrap around into "fits".
    const qint64 total = qint64(used) + 2 * qint64(line.size()) + 1;
    if (total <= limit) {
        used = static_cast<int>(total);
        lines.append(line);
        return;
    }
    lines.append(QStringLiteral("[output truncated]"));
    truncated = true;
}

void ScriptOutputBuffer::clear()
{
    lines.clear();
    used = 0;
    truncated = false;
}

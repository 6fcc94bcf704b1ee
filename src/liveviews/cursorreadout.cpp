/*
 * Samples each band's line at the cursor and keeps the results until the key of bands, first
 * cursor position and visible range changes. Lines swapped under an equal key go unnoticed until
 * invalidate is called.
 */
#include "liveviews/cursorreadout.h"

#include "liveviews/line.h"

#include <algorithm>
#include <cmath>

bool CursorReadout::isCurrent(const Key& key) const
{
    if (!m_valid || key.bandCount != m_key.bandCount || key.firstLineIndex != m_key.firstLineIndex
        || key.from != m_key.from || key.to != m_key.to)
        return false;
    const float a = key.firstX;
    const float b = m_key.firstX;
    const float scale = std::max(std::abs(a), std::abs(b));
    // Two zeros would divide zero by zero. Otherwise 0.5 and 0.500004 count as the same position
    // (8e-6 apart), 0.5 and 0.50001 do not (2e-5).
    return scale == 0.0f || std::abs(a - b) / scale <= 1e-5f;
}

void CursorReadout::update(const QList<StripBand>& bands, const QList<QSharedPointer<Line>>& lines,
                           const QList<float>& xs, double from, double to)
{
    Key key;
    key.bandCount = int(bands.size());
    key.firstLineIndex = bands.isEmpty() ? -1 : bands.first().lineIndex;
    key.firstX = xs.isEmpty() ? 0.0f : xs.first();
    // Zooming or panning under a still pointer puts another time under it.
    key.from = from;
    key.to = to;
    if (isCurrent(key))
        return;
    m_key = key;
    m_valid = true;
    ++m_builds;
    m_entries.clear();
    m_entries.reserve(bands.size());
    for (qsizetype i = 0; i < bands.size(); ++i) {
        const int index = bands[i].lineIndex;
        ReadoutEntry entry;
        // A band without a usable line still gets a default entry, so entry i belongs to band i.
        if (index >= 0 && index < lines.size() && lines[index]) {
            Line& line = *lines[index];
            entry.value = line.sampleAt(xs.value(i)).y;
            entry.name = line.name();
            entry.color = line.color();
        }
        m_entries.append(entry);
    }
}

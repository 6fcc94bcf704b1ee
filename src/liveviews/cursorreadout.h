#pragma once

#include "liveviews/stripbands.h"

#include <QColor>
#include <QList>
#include <QSharedPointer>
#include <QString>

class Line;

// The value of one band's line under the cursor.
struct ReadoutEntry
{
    float value = 0.0f;
    QString name;
    QColor color; // invalid for a band without a line
};

// The per-band values under the cursor of a line-strip plot. Sampling walks every band's line,
// so the list is kept until what it depends on changes: the bands, the cursor position or the
// visible range. GUI thread.
class CursorReadout
{
public:
    struct Key
    {
        int bandCount = -1;
        int firstLineIndex = -1;
        float firstX = 0.0f; // normalised, -1 … 1 across the first band's inner part
        double from = 0.0;
        double to = 0.0;
    };

    // xs: the normalised cursor position per band. Samples again only when the key changed
    // (x by a relative difference above 1e-5) or after invalidate.
    void update(const QList<StripBand>& bands, const QList<QSharedPointer<Line>>& lines,
                const QList<float>& xs, double from, double to);
    // A new layout: the next update samples whatever the key says.
    void invalidate() { m_valid = false; }

    const QList<ReadoutEntry>& entries() const { return m_entries; }
    // How often the lines were sampled; tests read it.
    int buildCount() const { return m_builds; }

private:
    bool isCurrent(const Key& key) const;

    QList<ReadoutEntry> m_entries;
    Key m_key;
    bool m_valid = false;
    int m_builds = 0;
};

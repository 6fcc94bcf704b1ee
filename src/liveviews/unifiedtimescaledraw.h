#pragma once

#include "liveviews/scaledraw.h"

// Time-axis labels of the unified plot: "mm:ss", "mm:ss.mmm" with milliseconds, "h:mm:ss" from
// one hour on.
class UnifiedTimeScaleDraw : public ScaleDraw
{
public:
    QString label(double seconds) const override;
};

#pragma once

#include "diagnostics/statmetric.h"

namespace kovra {

// Durations in nanoseconds; snapshots show them in milliseconds.
class TimingMetric : public StatMetric
{
public:
    explicit TimingMetric(const QString& name);
};

} // namespace kovra

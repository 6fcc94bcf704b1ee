#pragma once

#include "diagnostics/statmetric.h"

namespace kovra {

// Readings given to recordValue; the last one is its value.
class GaugeMetric : public StatMetric
{
public:
    explicit GaugeMetric(const QString& name, const QString& unit = QString());
};

} // namespace kovra

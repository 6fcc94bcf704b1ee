/*
 * Fixes the metric type to Gauge; StatMetric does the rest.
 */
#include "diagnostics/gaugemetric.h"

namespace kovra {

GaugeMetric::GaugeMetric(const QString& name, const QString& unit)
    : StatMetric(name, static_cast<int>(MetricType::Gauge), unit)
{
}

} // namespace kovra

/*
 * Sets up a StatMetric whose type is fixed to Counter.
 */
#include "diagnostics/countermetric.h"

namespace kovra {

CounterMetric::CounterMetric(const QString& name, const QString& unit)
    : StatMetric(name, static_cast<int>(MetricType::Counter), unit)
{
}

} // namespace kovra

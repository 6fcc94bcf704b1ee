/*
 * Fixes a StatMetric's type to Timing and unit to "ns".
 */
#include "diagnostics/timingmetric.h"

namespace kovra {

TimingMetric::TimingMetric(const QString& name)
    : StatMetric(name, static_cast<int>(MetricType::Timing), QStringLiteral("ns"))
{
}

} // namespace kovra

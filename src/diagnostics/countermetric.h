#pragma once

#include "diagnostics/statmetric.h"

namespace kovra {

// Increments; its count is the sum of all of them and its rate increments per second.
class CounterMetric : public StatMetric
{
public:
    explicit CounterMetric(const QString& name, const QString& unit = QString());
};

} // namespace kovra

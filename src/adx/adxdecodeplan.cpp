/*
 * Parses every equation and picks every label of a definition up front, then finds a value's
 * prepared entry by its address alone, so a copy of a value finds none.
 */
#include "adx/adxdecodeplan.h"

#include <functional>

AdxDecodePlan::AdxDecodePlan(const AdxDefinition& definition)
    : m_definition(definition)
{
    m_values.reserve(m_definition.values.size());
    for (const AdxValue& value : std::as_const(m_definition.values)) {
        m_values.append(Value{ AdxEquation(value.equation),
                               value.title.isEmpty() ? value.id : value.title, value.unitLabel() });
    }
}

const AdxDecodePlan::Value* AdxDecodePlan::prepared(const AdxValue& value) const
{
    const AdxValue* first = m_definition.values.constData();
    const AdxValue* last = first + m_definition.values.size();
    // std::less orders unrelated pointers too, which a plain < does not promise.
    const std::less<const AdxValue*> before;
    if (before(&value, first) || !before(&value, last))
        return nullptr;
    return &m_values[&value - first];
}

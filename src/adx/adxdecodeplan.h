#pragma once

#include "adx/adxdefinition.h"
#include "adx/adxequation.h"

#include <QList>
#include <QString>

// A definition made ready for decoding reply after reply: every equation read into tokens and
// every label worked out once, where the decoder would otherwise redo them for each reply.
// Immutable; it holds its own (shared) copy of the definition. Any thread.
class AdxDecodePlan
{
public:
    struct Value
    {
        AdxEquation equation;
        QString label; // the title, or the id when the title is empty
        QString unit; // AdxValue::unitLabel
    };

    AdxDecodePlan() = default;
    explicit AdxDecodePlan(const AdxDefinition& definition);

    const AdxDefinition& definition() const { return m_definition; }
    // The prepared form of a value of definition(); null for a value held anywhere else.
    const Value* prepared(const AdxValue& value) const;

private:
    AdxDefinition m_definition;
    QList<Value> m_values; // by index in m_definition.values
};

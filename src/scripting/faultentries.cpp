/*
 * Reshapes the generic result lists of a fault-reading job into one flat object per set. Each
 * result name is looked up in a small table: a hit becomes a named field of the entry, a miss goes
 * into the nested environment object.
 */
#include "scripting/faultentries.h"

#include <QJsonObject>
#include <QJsonValue>

namespace {

struct FaultField
{
    const char* resultName;
    const char* field;
};

// Adding a row publishes another result as a field of its own and thereby takes it out of
// "environment".
constexpr FaultField kFields[] = {
    { "F_ORT_NR", "code" },       { "F_ORT_TEXT", "description" }, { "F_HFK", "frequency" },
    { "F_READY", "readyStatus" }, { "F_VORHANDEN", "present" },
};

const char* fieldFor(const QString& resultName)
{
    for (const FaultField& f : kFields) {
        if (resultName == QLatin1String(f.resultName))
            return f.field;
    }
    return nullptr;
}

} // namespace

QJsonArray faultEntriesFromSets(const QJsonArray& sets)
{
    QJsonArray entries;
    for (const QJsonValue& setValue : sets) {
        // A set whose number is missing or not numeric reads as 0 and is skipped with the system
        // set.
        const QJsonObject set = setValue.toObject();
        // Set 0 is EDIABAS's own system set, not a fault.
        if (set.value(QLatin1String("setNumber")).toInt() == 0)
            continue;
        QJsonObject entry;
        QJsonObject environment;
        const QJsonArray results = set.value(QLatin1String("results")).toArray();
        for (const QJsonValue& resultValue : results) {
            const QJsonObject result = resultValue.toObject();
            const QString name = result.value(QLatin1String("name")).toString();
            const QJsonValue value = result.value(QLatin1String("value"));
            // insert replaces an existing key, so if a set repeats a name the last value wins.
            if (const char* field = fieldFor(name))
                entry.insert(QLatin1String(field), value);
            else
                environment.insert(name, value);
        }
        if (!environment.isEmpty())
            entry.insert(QStringLiteral("environment"), environment);
        if (!entry.isEmpty())
            entries.append(entry);
    }
    return entries;
}

/*
 * Checks a quantities file against the demo vehicle in two passes and stops at the first fault.
 * The JSON is parsed a second time next to the loaded catalog, because comparing the two shows
 * which rule the loading dropped. Then each result of the units in `ecus` and `benchEcus` is
 * classified, and a rule whose index never comes up is reported. `error` is written on failure
 * without a test, so it must not be null.
 */
#include "demoquantities.h"

#include "vehicledescription.h"

#include "jobsim/quantitycatalog.h"
#include "jobsim/simresultspec.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace demo {

bool checkQuantities(const QString& path, const VehicleDescription& vehicle, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("%1: not a JSON object (%2)").arg(path, pe.errorString());
        return false;
    }
    const QJsonArray rules = doc.object().value(QLatin1String("rules")).toArray();
    QuantityCatalog catalog;
    catalog.load(path);
    // Walks both lists in step: with A, B, C in the file and A, C loaded, index 1 holds C instead
    // of B, so rules[1] is named.
    if (catalog.rules.size() != rules.size()) {
        for (qsizetype i = 0; i < rules.size(); ++i) {
            const QJsonObject rule = rules.at(i).toObject();
            if (i >= catalog.rules.size()
                || catalog.rules.at(i).quantity
                    != rule.value(QLatin1String("quantity")).toString()) {
                *error = QStringLiteral("%1: rules[%2] is dropped: it needs a quantity and a name "
                                        "expression that compiles")
                             .arg(path)
                             .arg(i);
                return false;
            }
        }
    }

    // A rule that takes no result is a typo in a name or a unit the aliases miss.
    QSet<int> taken;
    for (const DemoEcu& ecu : vehicle.ecus + vehicle.benchEcus) {
        for (const DemoJob& job : ecu.jobs) {
            for (const DemoItem& result : job.results) {
                SimResultSpec spec;
                spec.name = result.name;
                spec.unit = result.unit;
                taken.insert(catalog.classify(spec, result.unit));
            }
        }
    }
    // `taken` holds whatever classify returned; a value that is no rule's index matches nothing
    // here.
    for (qsizetype i = 0; i < catalog.rules.size(); ++i) {
        if (!taken.contains(static_cast<int>(i))) {
            *error = QStringLiteral("%1: rules[%2] (%3) takes no result of the vehicle")
                         .arg(path)
                         .arg(i)
                         .arg(catalog.rules.at(i).quantity);
            return false;
        }
    }
    return true;
}

} // namespace demo

#include "demoscenariobuilder.h"

#include "vehicledescription.h"

#include "modulescan/modulescanconfig.h"
#include "modulescan/vehicleinfo.h"

#include <QJsonArray>

#include <algorithm>

namespace demo {

namespace {

// A stand-in result from a result's type and one value entry: a number or text, or an object
// holding "live" or "hex".
QJsonObject resultFor(const DemoItem& item, const QJsonValue& value)
{
    const QString format = standinFormat(item.type);
    QJsonObject r{ { QStringLiteral("name"), item.name }, { QStringLiteral("format"), format } };
    const QJsonObject o = value.toObject();
    if (value.isObject() && o.contains(QLatin1String("live"))) {
        r.insert(QStringLiteral("live"), o.value(QLatin1String("live")));
    } else if (value.isObject() && o.contains(QLatin1String("hex"))) {
        r.insert(QStringLiteral("hex"), o.value(QLatin1String("hex")));
    } else if (format == QLatin1String("binary")) {
        r.insert(QStringLiteral("hex"), value.toString());
    } else if (format == QLatin1String("text")) {
        const QString text
            = value.isDouble() ? QString::number(value.toDouble()) : value.toString();
        // Control units answer in a Windows code page, not UTF-8; the program must cope.
        const bool ascii
            = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (!ascii && QString::fromLatin1(text.toLatin1()) == text)
            r.insert(QStringLiteral("valueHex"), QString::fromLatin1(text.toLatin1().toHex()));
        else
            r.insert(QStringLiteral("value"), text);
    } else {
        r.insert(QStringLiteral("value"),
                 value.isBool() ? (value.toBool() ? 1 : 0) : value.toDouble());
    }
    for (auto it = item.standin.begin(); it != item.standin.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

// What a result answers when no set or argument names it.
QJsonValue defaultValue(const DemoItem& item)
{
    if (!item.live.isUndefined())
        return QJsonObject{ { QStringLiteral("live"), item.live } };
    if (!item.hex.isEmpty())
        return QJsonObject{ { QStringLiteral("hex"), item.hex } };
    return item.value;
}

QJsonArray setFor(const DemoJob& job, const QJsonObject& overrides, bool all)
{
    QJsonArray set;
    for (const DemoItem& r : job.results) {
        if (overrides.contains(r.name))
            set.append(resultFor(r, overrides.value(r.name)));
        else if (all)
            set.append(resultFor(r, defaultValue(r)));
    }
    return set;
}

// QJsonArray{ set } means an array holding the set to one compiler and a copy of the set to
// another.
QJsonArray listOfOne(const QJsonArray& set)
{
    QJsonArray list;
    list.append(set);
    return list;
}

// Fault entries and other data sets carry their own values; the unit companions of the values
// they name and "JOB_STATUS" in a last set of its own, as real units answer.
QJsonArray dataSetsFor(const DemoJob& job)
{
    QJsonArray sets;
    for (const QJsonObject& values : job.sets) {
        QJsonObject withUnits = values;
        for (const DemoItem& r : job.results) {
            if (!r.unit.isEmpty() && values.contains(r.name)) {
                const QString unitName
                    = (r.name.endsWith(QLatin1String("_WERT")) ? r.name.chopped(5) : r.name)
                    + QStringLiteral("_EINH");
                withUnits.insert(unitName, r.unit);
            }
        }
        withUnits.remove(QStringLiteral("JOB_STATUS"));
        sets.append(setFor(job, withUnits, false));
    }
    for (const DemoItem& r : job.results) {
        if (r.name == QLatin1String("JOB_STATUS"))
            sets.append(QJsonArray{ resultFor(r, defaultValue(r)) });
    }
    return sets;
}

const DemoItem* resultNamed(const DemoJob& job, const QString& name)
{
    const auto it = std::find_if(job.results.cbegin(), job.results.cend(),
                                 [&](const DemoItem& r) { return r.name == name; });
    return it == job.results.cend() ? nullptr : &*it;
}

QJsonObject okayResult();

// Each row answers with the result its RESULTNAME names and that result's unit companion; a
// block of rows ends with the status a good answer has.
QJsonObject argumentItemsFor(const DemoEcu& ecu, const DemoJob& job)
{
    const DemoTableArgument& arg = *job.byTable;
    const auto table = std::find_if(ecu.tables.cbegin(), ecu.tables.cend(),
                                    [&](const DemoTable& t) { return t.name == arg.table; });
    const qsizetype key = table->header.indexOf(arg.keyColumn);
    const qsizetype resultColumn = table->header.indexOf(QStringLiteral("RESULTNAME"));
    QJsonObject items;
    for (const QStringList& row : table->rows) {
        const DemoItem* value = resultNamed(job, row.value(resultColumn));
        QJsonArray results{ resultFor(*value, defaultValue(*value)) };
        if (!value->unit.isEmpty()) {
            const QString base = value->name.endsWith(QLatin1String("_WERT"))
                ? value->name.chopped(5)
                : value->name;
            if (const DemoItem* unit = resultNamed(job, base + QStringLiteral("_EINH")))
                results.append(resultFor(*unit, defaultValue(*unit)));
        }
        items.insert(row.value(key).trimmed(), results);
    }
    return QJsonObject{ { QStringLiteral("skip"), arg.skip },
                        { QStringLiteral("items"), items },
                        { QStringLiteral("after"), QJsonArray{ okayResult() } } };
}

// Units on a bus keep EDIABAS busy as long as a real one takes to answer; the state call waits
// that long, so every caller, polling or not, gets the answer at the pace of a car. A job that
// sets its own busy time keeps it.
void addTiming(QJsonObject& answer, const DemoJob& job, const BusTiming& bus)
{
    if (answer.contains(QLatin1String("busyMs")))
        return;
    const auto named = bus.jobs.constFind(job.name.toUpper());
    if (named != bus.jobs.constEnd()) {
        answer.insert(QStringLiteral("busyMs"), *named);
    } else {
        answer.insert(QStringLiteral("busyMs"), bus.jobMs);
        if (bus.perResultMs > 0)
            answer.insert(QStringLiteral("busyPerResultMs"), bus.perResultMs);
    }
    if (bus.jitterMs > 0)
        answer.insert(QStringLiteral("busyJitterMs"), bus.jitterMs);
    answer.insert(QStringLiteral("blockWhileBusy"), true);
}

QJsonObject jobFor(const DemoEcu& ecu, const DemoJob& job, const BusTiming* bus)
{
    QJsonObject answer = job.standin;
    QJsonArray sets;
    if (job.hasSets) {
        sets = dataSetsFor(job);
    } else if (job.byTable) {
        // Without rows named, only the status, which says what went wrong.
        if (const DemoItem* status = resultNamed(job, QStringLiteral("JOB_STATUS")))
            sets = listOfOne(QJsonArray{ resultFor(*status, defaultValue(*status)) });
        answer.insert(QStringLiteral("argumentItems"), argumentItemsFor(ecu, job));
    } else {
        sets = listOfOne(setFor(job, {}, true));
    }
    answer.insert(QStringLiteral("sets"), sets);
    if (!job.byArgument.isEmpty()) {
        QJsonObject byArgument;
        for (auto it = job.byArgument.begin(); it != job.byArgument.end(); ++it)
            byArgument.insert(
                it.key(),
                QJsonObject{ { QStringLiteral("sets"),
                               listOfOne(setFor(job, it.value().toObject(), true)) } });
        answer.insert(QStringLiteral("arguments"), byArgument);
    }
    if (bus)
        addTiming(answer, job, *bus);
    return answer;
}

QJsonObject textResult(const QString& name, const QString& value)
{
    DemoItem item;
    item.name = name;
    item.type = QStringLiteral("string");
    return resultFor(item, value);
}

QJsonObject okayResult()
{
    return textResult(QStringLiteral("JOB_STATUS"), QStringLiteral("OKAY"));
}

QJsonObject answerUnit(const QString& variant, const QString& job, const QJsonObject& answer)
{
    return QJsonObject{ { QStringLiteral("variant"), variant },
                        { QStringLiteral("jobs"), QJsonObject{ { job, answer } } } };
}

QJsonObject setsAnswer(const QJsonArray& sets)
{
    return QJsonObject{ { QStringLiteral("sets"), sets } };
}

// One set per unit with an address, as a gateway's functional identification lists them.
QJsonArray functionalSets(const VehicleDescription& vehicle)
{
    QJsonArray sets;
    for (const DemoEcu& ecu : vehicle.ecus) {
        if (ecu.address.isEmpty())
            continue;
        QJsonArray set{ textResult(QStringLiteral("ECU_ADR"), QStringLiteral("0x") + ecu.address),
                        textResult(QStringLiteral("ECU_GROBNAME"), ecu.shortName),
                        textResult(QStringLiteral("ECU_SGBD"), ecu.name),
                        textResult(QStringLiteral("ECU_GRUPPE"), ecu.group),
                        textResult(QStringLiteral("ECU_NAME"), ecu.description) };
        for (const DemoItem& id : ecu.identResults())
            set.append(resultFor(id, defaultValue(id)));
        set.append(okayResult());
        sets.append(set);
    }
    return sets;
}

// The answers the module scan's built-in configuration reads the vehicle from: the VIN, the
// type key database for the VIN's type key, and the functional identification on the KWP2000
// broadcast and the vehicle's generation.
void addScanAnswers(const VehicleDescription& vehicle, QJsonObject& ecus)
{
    const ModuleScanConfig config = ModuleScanConfig::builtInDefaults();
    const QString vin = vehicle.vehicle.value(QLatin1String("vin")).toString();
    if (!vin.isEmpty() && !config.vinSources.isEmpty()) {
        const VinSource& source = config.vinSources.first();
        ecus.insert(source.sgbd,
                    answerUnit(source.sgbd.toUpper(), source.job,
                               setsAnswer(listOfOne(
                                   QJsonArray{ textResult(source.result, vin), okayResult() }))));
    }

    if (const QString typeKey = typeKeyFromVin(vin); !typeKey.isEmpty()) {
        QJsonArray model;
        for (const auto& [key, result] : kTypeKeyFields) {
            const QString value = vehicle.vehicle.value(QLatin1String(key)).toString();
            if (!value.isEmpty())
                model.append(textResult(QLatin1String(result), value));
        }
        model.append(textResult(QStringLiteral("TYPSNR_TXT"), typeKey));
        model.append(okayResult());
        QJsonObject answer = setsAnswer(listOfOne(QJsonArray{
            textResult(QStringLiteral("JOB_STATUS"), QStringLiteral("ERROR_TYP_UNBEKANNT")) }));
        answer.insert(QStringLiteral("arguments"),
                      QJsonObject{ { typeKey, setsAnswer(listOfOne(model)) } });
        ecus.insert(config.fzgidentSgbd,
                    answerUnit(config.fzgidentSgbd.toUpper(), config.typeKeyJob, answer));
    }

    const QJsonArray sets = functionalSets(vehicle);
    if (sets.isEmpty())
        return;
    QStringList broadcast = config.functionalKwpSgbds;
    const QString generation = vehicle.vehicle.value(QLatin1String("generation")).toString();
    if (!generation.isEmpty() && !broadcast.contains(generation, Qt::CaseInsensitive))
        broadcast << generation.toLower();
    for (const QString& sgbd : std::as_const(broadcast))
        ecus.insert(sgbd, answerUnit(sgbd.toUpper(), config.functionalJob, setsAnswer(sets)));
}

} // namespace

QJsonObject standinScenario(const VehicleDescription& vehicle)
{
    QJsonObject scenario = vehicle.standin;
    scenario.insert(QStringLiteral("signals"), vehicle.liveSignals);
    QJsonObject ecus;
    for (const DemoEcu& ecu : vehicle.ecus + vehicle.benchEcus) {
        const auto bus = vehicle.buses.constFind(ecu.bus);
        const BusTiming* timing = bus == vehicle.buses.constEnd() ? nullptr : &*bus;
        QJsonObject jobs;
        for (const DemoJob& job : ecu.jobs)
            jobs.insert(job.name, jobFor(ecu, job, timing));
        const QJsonObject unit{ { QStringLiteral("variant"), ecu.variant },
                                { QStringLiteral("jobs"), jobs } };
        ecus.insert(ecu.name, unit);
        if (!ecu.group.isEmpty())
            ecus.insert(ecu.group, unit);
    }
    addScanAnswers(vehicle, ecus);
    scenario.insert(QStringLiteral("ecus"), ecus);
    return scenario;
}

} // namespace demo

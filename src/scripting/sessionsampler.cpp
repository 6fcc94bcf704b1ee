/*
 * Folds a session's rows, one at a time, into running statistics and a thinned series of samples,
 * so the rows themselves need not be kept. addRow relies on being called in time order: first and
 * last timestamps and the earliest extremes simply follow call order, and the first row also
 * supplies the unit and info texts. fieldsJson joins names, texts and statistics, so it belongs
 * after the last addRow.
 */
#include "scripting/sessionsampler.h"

#include "scripting/sessionqueryhelpers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

const QString kWertSuffix = QStringLiteral("_WERT");

bool isUnknownUnit(const QString& unit)
{
    return unit.isEmpty() || unit == QLatin1String("-");
}

} // namespace

void FieldStats::add(double value, qint64 ts)
{
    // The first value sets both extremes, since the zero defaults are not measured values. Values
    // 5, 3, 3 at times 10, 20, 30 give min 3 at 20, max 5 at 10 and sum 11 over count 3.
    if (count == 0 || value < min) {
        min = value;
        minAt = ts;
    }
    if (count == 0 || value > max) {
        max = value;
        maxAt = ts;
    }
    sum += value;
    ++count;
}

// The step is raised to at least 1 because addRow takes the row number modulo it.
SessionSampler::SessionSampler(const QStringList& names, const QList<int>& selected, qint64 step,
                               int limit)
    : m_names(names)
    , m_selected(selected)
    , m_step(step < 1 ? 1 : step)
    , m_limit(limit)
    , m_stats(selected.size())
{
    // Gaps stay out of the lookup, so no companion search lands on an unnamed index; of two equal
    // names the later index remains.
    for (int i = 0; i < names.size(); ++i)
        if (!names.at(i).isEmpty())
            m_indexOfName.insert(names.at(i), i);
}

void SessionSampler::addRow(qint64 ts, const QByteArray& vals)
{
    const QJsonArray values = QJsonDocument::fromJson(vals).array();
    const qint64 row = m_rowsRead++;
    if (row == 0) {
        m_firstTs = ts;
        takeCompanionTexts(values);
    }
    m_lastTs = ts;

    for (qsizetype i = 0; i < m_selected.size(); ++i) {
        const int idx = m_selected.at(i);
        // Strings, nulls and positions beyond a short row leave the count alone, so the average
        // covers only rows that held a number.
        if (idx < values.size() && values.at(idx).isDouble())
            m_stats[i].add(values.at(idx).toDouble(), ts);
    }

    // With step 3 and limit 2, rows 0 and 3 become samples and row 6 is refused. This return must
    // stay below the statistics, which take in the rows between samples too.
    if (row % m_step != 0 || m_samples.size() >= m_limit)
        return;
    QJsonObject sampleValues;
    for (const int idx : m_selected)
        if (idx < values.size())
            sampleValues.insert(m_names.at(idx), values.at(idx));
    m_samples.append(QJsonObject{
        { QStringLiteral("time"), formatTimestampMs(ts) },
        { QStringLiteral("ts"), ts },
        { QStringLiteral("values"), sampleValues },
    });
}

void SessionSampler::takeCompanionTexts(const QJsonArray& values)
{
    // Scans the names of all results, not just the selected ones, so a companion need not be
    // selected to supply its text.
    const qsizetype n = std::min(values.size(), m_names.size());
    for (qsizetype idx = 0; idx < n; ++idx) {
        const QString& name = m_names.at(idx);
        if (name.endsWith(QLatin1String("_INFO")))
            m_infoTexts.insert(int(idx), values.at(idx).toString());
        else if (name.endsWith(QLatin1String("_EINH")))
            m_unitTexts.insert(int(idx), values.at(idx).toString());
    }
}

// What the first row gave the companion of a result: "X_WERT" pairs with "X<suffix>", any other
// name with the name plus the suffix.
QString SessionSampler::companionText(const QString& name, const char* suffix,
                                      const QHash<int, QString>& texts) const
{
    // "OIL_WERT" with "_EINH" looks up "OIL_EINH", and so does plain "OIL".
    QString companion = name;
    if (companion.endsWith(kWertSuffix))
        companion.chop(kWertSuffix.size());
    companion += QLatin1String(suffix);
    const auto found = m_indexOfName.constFind(companion);
    return found == m_indexOfName.cend() ? QString() : texts.value(found.value());
}

QJsonArray SessionSampler::fieldsJson(const QStringList& units) const
{
    QJsonArray fields;
    for (qsizetype i = 0; i < m_selected.size(); ++i) {
        const int idx = m_selected.at(i);
        const QString& name = m_names.at(idx);
        QJsonObject field{ { QStringLiteral("name"), name } };

        QString unit = units.value(idx);
        // The definition's unit wins over the row's. A "-" is replaced only by a real unit;
        // otherwise it is reported as it stands.
        if (isUnknownUnit(unit)) {
            const QString fromRow = companionText(name, "_EINH", m_unitTexts);
            if (!isUnknownUnit(fromRow))
                unit = fromRow;
        }
        if (!unit.isEmpty())
            field.insert(QStringLiteral("unit"), unit);
        const QString info = companionText(name, "_INFO", m_infoTexts);
        if (!info.isEmpty())
            field.insert(QStringLiteral("info"), info);

        const FieldStats& stats = m_stats.at(i);
        // Keeps the average from dividing by zero and the zero defaults from passing as
        // measurements.
        if (stats.count > 0) {
            field.insert(QStringLiteral("min"), stats.min);
            field.insert(QStringLiteral("max"), stats.max);
            field.insert(QStringLiteral("minAt"), formatTimestampMs(stats.minAt));
            field.insert(QStringLiteral("maxAt"), formatTimestampMs(stats.maxAt));
            field.insert(QStringLiteral("avg"), stats.sum / stats.count);
        }
        fields.append(field);
    }
    return fields;
}

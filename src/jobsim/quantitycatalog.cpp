/*
 * Loads quantity rules, unit aliases and pooled statistics from a JSON file and looks results up
 * in them. classify converts the unit to its canonical form and returns the first rule whose name
 * conditions and units fit, so the order in the file decides between overlapping rules.
 * pooledStats compares its arguments exactly as given, so the unit has to go through canonicalUnit
 * beforehand. Loading must be finished before any lookup, since it clears the containers that
 * lookups read.
 */
#include "jobsim/quantitycatalog.h"

#include "jobsim/simresultspec.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace {

constexpr char kNoUnitKey[] = "(none)";

// An empty or broken expression matches nothing.
bool regexMatches(const QRegularExpression& expression, const QString& text)
{
    // An empty pattern would match any text, so without this test a rule that has no "exclude"
    // would exclude every name.
    return expression.isValid() && !expression.pattern().isEmpty()
        && expression.match(text).hasMatch();
}

std::optional<QuantityRule> readRule(const QJsonObject& object)
{
    QuantityRule rule;
    rule.quantity = object.value(QLatin1String("quantity")).toString();
    if (rule.quantity.isEmpty())
        return std::nullopt;
    // A missing "name" gives an empty pattern, which is valid and matches every name; such a rule
    // is narrowed by its other conditions alone.
    rule.namePattern = QRegularExpression(object.value(QLatin1String("name")).toString());
    if (!rule.namePattern.isValid())
        return std::nullopt;
    rule.exclude = QRegularExpression(object.value(QLatin1String("exclude")).toString());
    rule.also = QRegularExpression(object.value(QLatin1String("also")).toString());
    const QJsonValue units = object.value(QLatin1String("units"));
    if (units.isArray()) {
        // The presence of an array is what restricts the rule, not its contents: with an empty
        // array no unit fits and the rule takes nothing.
        rule.anyUnit = false;
        for (const QJsonValue& unit : units.toArray()) {
            if (unit.isString())
                rule.units.append(unit.toString());
        }
    }
    rule.driver
        = object.value(QLatin1String("driver")).toString(QLatin1String(QuantityRule::kNoDriver));
    return rule;
}

QHash<QString, QHash<QString, SimValueStats>> readUnits(const QJsonObject& units)
{
    QHash<QString, QHash<QString, SimValueStats>> byUnit;
    for (auto unit = units.constBegin(); unit != units.constEnd(); ++unit) {
        const QJsonObject modes = unit.value().toObject();
        // Other unit keys are stored as written, without going through canonicalUnit, so the file
        // has to use the canonical spelling for pooledStats to find them.
        QHash<QString, SimValueStats>& byMode
            = byUnit[unit.key() == QLatin1String(kNoUnitKey) ? QString() : unit.key()];
        for (auto mode = modes.constBegin(); mode != modes.constEnd(); ++mode)
            byMode.insert(mode.key(), SimValueStats::fromJson(mode.value().toObject()));
    }
    return byUnit;
}

} // namespace

bool QuantityCatalog::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Anything but an object reads as an empty one: the catalog is then empty.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    rules.clear();
    unitAliases.clear();
    pooled.clear();
    for (const QJsonValue& value : root.value(QLatin1String("rules")).toArray()) {
        // A dropped rule moves the later ones up: if the second of three is dropped, the third
        // gets index 1. The indices from classify therefore refer to this list, not to the file's
        // array.
        if (std::optional<QuantityRule> rule = readRule(value.toObject()))
            rules.append(std::move(*rule));
    }
    const QJsonObject aliases = root.value(QLatin1String("unitAliases")).toObject();
    // Keys are stored unchanged but looked up in normalised form, so they match only if written in
    // lower case, without square brackets or surplus blanks.
    for (auto it = aliases.constBegin(); it != aliases.constEnd(); ++it)
        unitAliases.insert(it.key(), it.value().toString());
    const QJsonObject quantities = root.value(QLatin1String("quantities")).toObject();
    for (auto it = quantities.constBegin(); it != quantities.constEnd(); ++it)
        pooled.insert(it.key(),
                      readUnits(it.value().toObject().value(QLatin1String("units")).toObject()));
    // Without rules the result is false, although aliases and statistics that were read stay
    // loaded.
    return !rules.isEmpty();
}

int QuantityCatalog::classify(const SimResultSpec& spec, const QString& unit) const
{
    // The patterns see the upper-cased name, so a pattern with lower-case letters needs its own
    // case-insensitive option.
    const QString name = spec.name.toUpper();
    // STAT_X and N_MOT_WERT pass, while JOB_STATUS satisfies neither condition and gives -1.
    if (!name.endsWith(QLatin1String("_WERT")) && !name.startsWith(QLatin1String("STAT")))
        return -1;
    // The unit, text and description results that stand beside a value.
    if (name.endsWith(QLatin1String("_EINH")) || name.endsWith(QLatin1String("_TEXT"))
        || name.endsWith(QLatin1String("_INFO")))
        return -1;
    const QString canonical = canonicalUnit(unit);
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const QuantityRule& rule = rules.at(i);
        if (!rule.namePattern.match(name).hasMatch())
            continue;
        if (!rule.also.pattern().isEmpty() && !regexMatches(rule.also, name))
            continue;
        if (regexMatches(rule.exclude, name))
            continue;
        if (rule.anyUnit || rule.units.contains(canonical))
            return static_cast<int>(i);
    }
    return -1;
}

QString QuantityCatalog::canonicalUnit(const QString& unit) const
{
    QString normalised = unit.trimmed().toLower();
    // A degree sign lost to a wrong code page comes back as the replacement character.
    normalised.replace(QChar(0xFFFD), QChar(0x00B0));
    normalised.remove(QLatin1Char('['));
    normalised.remove(QLatin1Char(']'));
    // Runs after the brackets are gone, so that blanks inside them vanish too: "[ KM/H ]" becomes
    // " km/h " and then "km/h".
    normalised = normalised.simplified();
    if (const auto alias = unitAliases.constFind(normalised); alias != unitAliases.constEnd())
        return *alias;
    // Without an alias the normalised form is discarded: " [KM/H] " comes back as "[KM/H]", with
    // case and brackets kept.
    return unit.trimmed();
}

const SimValueStats* QuantityCatalog::pooledStats(const QString& quantity, const QString& unit,
                                                  const QString& mode) const
{
    const auto byUnit = pooled.constFind(quantity);
    if (byUnit == pooled.constEnd())
        return nullptr;
    const auto byMode = byUnit->constFind(unit);
    if (byMode == byUnit->constEnd())
        return nullptr;
    const auto stats = byMode->constFind(mode);
    // The pointer leads into pooled and is valid only until the catalog is loaded again or
    // destroyed.
    return stats == byMode->constEnd() ? nullptr : &*stats;
}

#pragma once

#include "jobsim/simvaluestats.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct SimResultSpec;

// How result names map to one physical quantity.
struct QuantityRule
{
    static constexpr char kNoDriver[] = "constant";

    QString quantity;
    QRegularExpression namePattern; // always valid: a rule whose pattern is not is dropped
    QRegularExpression exclude; // empty: excludes nothing; invalid: never matches
    QRegularExpression also; // empty: no condition; invalid: the rule takes nothing
    bool anyUnit = true;
    QStringList units; // canonical units
    QString driver;
};

// The quantity rules, unit aliases and pooled statistics of "config/sim/quantities.json".
// Built once and then only read, so any thread may read it.
class QuantityCatalog
{
public:
    // Replaces the catalog with the file's contents when the file opens (an unparsable file
    // leaves it empty). True when it opened and gave at least one rule.
    bool load(const QString& path);
    // The index of the first rule that takes the result under that unit, or -1.
    int classify(const SimResultSpec& spec, const QString& unit) const;
    // The alias of the normalised unit, else the unit as written, trimmed.
    QString canonicalUnit(const QString& unit) const;
    // By canonical unit ("" for none) and engine-mode name; null when not recorded.
    const SimValueStats* pooledStats(const QString& quantity, const QString& unit,
                                     const QString& mode) const;

    QList<QuantityRule> rules; // file order
    QHash<QString, QString> unitAliases; // normalised unit -> canonical unit
    // quantity -> unit -> engine mode -> statistics
    QHash<QString, QHash<QString, QHash<QString, SimValueStats>>> pooled;
};

#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// The unit vocabulary of the Innovate MTS source: unit numbers and names, groups of units that
// convert into each other, the units offered per group, and the conversions. The tables are
// fixed at construction; used on its owner's thread.
class UnitConverter : public QObject
{
    Q_OBJECT
public:
    // The unit number of a unit that has none (a sensor definition without "num").
    static constexpr int kNoUnit = -999;
    // What convert() answers for a pair of units it has no rule for.
    static constexpr double kNoConversion = -999.0;

    explicit UnitConverter(QObject* parent = nullptr);

    // Only the listed directions exist: the reverse ones, a unit to itself and unknown numbers
    // answer kNoConversion. Some rules compute in single precision, as the readings are floats.
    static double convert(int fromUnit, int toUnit, float value);
    // Whether convert() has a rule for the pair; a reading can convert to -999 by itself.
    static bool canConvert(int fromUnit, int toUnit);
    // 0 for a unit without a group entry (unit 13 and every number outside the table).
    int unitGroup(int unit) const;
    // Empty when the number has no name.
    QString unitName(int unit) const;
    // The smallest unit number with exactly that name; -1 when none ("AFR" has no number).
    int unitId(const QString& name) const;
    // The units a user may choose within a group, in the order offered.
    static QStringList unitsOfGroup(int group);

private:
    QMap<int, QString> m_names;
    QMap<int, int> m_groups;
};

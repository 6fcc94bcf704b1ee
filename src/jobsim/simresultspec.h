#pragma once

#include "jobsim/simvaluestats.h"

#include <QHash>
#include <QList>
#include <QString>

// One entry of a value-text table: the text a value shows as.
struct SimValueText
{
    double value = 0;
    QString text;

    friend bool operator==(const SimValueText&, const SimValueText&) = default;
};

// The template of one simulated result. The job families fill it; the front turns it into a
// CJobResult with a number from the value model.
struct SimResultSpec
{
    QString name;
    QString format; // a canonical format name, see canonicalResultFormat
    QString unit;
    QString comment;
    // The answer of a text or binary result; a sample for a numeric one.
    QString text;
    // text holds the answer; a numeric result takes the number written in it when no
    // statistics apply.
    bool fixed = false;
    // By engine mode: "running", "off", "unknown".
    QHash<QString, SimValueStats> ownStats;
    QHash<QString, SimValueStats> siblingStats;
    QString siblingName;
    // The discrete values the result takes; empty for a continuous value.
    QList<double> values;
    QList<SimValueText> texts;
    bool hasRange = false;
    double min = 0;
    double max = 0;
    // Name under which the value is shared inside one result set; empty means name.
    QString valueKey;
    // For a text result: the result of the same set whose value it shows.
    QString valueFrom;

    QString sharedName() const { return valueKey.isEmpty() ? name : valueKey; }
    // Own statistics only: the mode's, else "unknown", else the largest; null without any.
    const SimValueStats* statsForMode(const QString& mode) const;

    friend bool operator==(const SimResultSpec&, const SimResultSpec&) = default;
};

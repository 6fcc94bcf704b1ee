#pragma once

#include "jobsim/simvaluestats.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// The records of one recorded ECU file ("config/sim/recorded/<ECU>.json"). Read-only once built.

struct RecordedText
{
    QString text;
    int count = 0;
};

// One cell of a recorded result set: the first three elements of its array.
struct RecordedCell
{
    QString name;
    QString value;
    QString type;
};

struct RecordedResult
{
    QString name;
    QString type;
    QString unit;
    QHash<QString, SimValueStats> stats; // by engine mode as written ("running", "off", ...)
    QList<RecordedText> texts; // most frequent first; equal counts in key order

    bool hasStatsOrTexts() const { return !stats.isEmpty() || !texts.isEmpty(); }
};

struct RecordedJob
{
    QString name; // as the file writes it
    QString family;
    int runs = 0;
    QMap<QString, int> jobStatus; // final JOB_STATUS -> runs that ended with it
    QMap<QString, int> apiErrors;
    double durationMedianMs = -1;
    QList<RecordedResult> results;
    QList<QList<RecordedCell>> sets; // the sample's result sets
    int setCount = 0;

    // The first result whose name equals the given one ignoring case.
    const RecordedResult* result(const QString& name) const;
};

class RecordedEcu
{
public:
    QString name; // "ecu"
    // By the job name upper-cased but not trimmed: a job recorded with blanks around its name
    // is never found, as lookups trim.
    QHash<QString, RecordedJob> jobs;
    // The keys of jobs in ascending order, so searches over all jobs answer alike in every run.
    QStringList jobKeys;

    // Of every job, in key order, the first result whose name equals the given one ignoring case.
    QList<const RecordedResult*> resultsNamed(const QString& name) const;

    // Null when the bytes are not a JSON object; error then gets the parser's text.
    static QSharedPointer<const RecordedEcu> fromJson(const QByteArray& bytes,
                                                      QString* error = nullptr);
};

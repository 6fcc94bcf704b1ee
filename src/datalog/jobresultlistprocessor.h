#pragma once

#include "jobs/cjobresult.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class CJob;

// Turns a job's results into the ones that are shown: hidden results and the "_EINH"/"_INFO"
// partners dropped, each "_WERT" result carrying its partner's unit, numbered from 0 in job
// order. Each user owns one and uses it from one thread.
class JobResultListProcessor : public QObject
{
    Q_OBJECT
public:
    explicit JobResultListProcessor(QObject* parent = nullptr);

    // Also writes the units it finds into the job's own "_WERT" results.
    void processJob(CJob& job);

    QMap<int, CJobResult> results() const { return resultMap; }
    // An empty result outside 0 to count() - 1.
    CJobResult resultAt(int index) const { return resultMap.value(index); }
    int count() const { return resultCount; }

    // When set, a "_WERT" result that already has a unit keeps it.
    bool keepExistingUnit = false;

private:
    QMap<QString, int> nameMap;
    QMap<int, CJobResult> resultMap;
    int resultCount = 0;
};

// The process-wide set of hidden-result patterns, replaced whole when the patterns change.
struct HiddenResultPatternSet
{
    QStringList patterns;
    QList<QRegularExpression> expressions;
};

QStringList defaultHiddenResultPatterns();
// The patterns in force: cleaned, and only those that compiled.
QStringList hiddenResultPatterns();
// Stores the cleaned list in the settings and puts its set in force: an empty text. Else the
// error text (an invalid pattern, or a failed write), and nothing changes.
QString setHiddenResultPatterns(const QStringList& patterns);
// Empty when every cleaned pattern compiles, else "'<pattern>': <error> (at offset <n>)" for
// the first that does not.
QString validateHiddenResultPatterns(const QStringList& patterns);
QStringList cleanHiddenPatterns(const QStringList& patterns);
// Invalid patterns are skipped.
QSharedPointer<const HiddenResultPatternSet> compileHiddenPatterns(const QStringList& patterns);
// Loaded from the settings on first use. Any thread.
QSharedPointer<const HiddenResultPatternSet> currentHiddenPatternSet();
bool isHiddenResult(const QString& name);

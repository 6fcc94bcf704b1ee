#pragma once

#include "modulescan/ediabasjobrunner.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

namespace testsupport {

// One data set of text results, as EDIABAS hands them over: {{"VARIANTE", "MSD80"}, ...}.
QList<CJobResult> resultSet(std::initializer_list<std::pair<const char*, QString>> results);
// An OK outcome with the sets as data sets 1 to n and an empty system set 0.
JobOutcome okOutcome(std::initializer_list<QList<CJobResult>> dataSets = {});
JobOutcome failedOutcome(const QString& message, JobOutcome::Status status = JobOutcome::ERROR);

// One answer of a script that a test table carries as data.
struct ScriptedAnswer
{
    QString sgbd;
    QString job;
    QString args;
    JobOutcome outcome;
};
using AnswerScript = QList<ScriptedAnswer>;

// A scan job runner that answers by (sgbd, job, argument) from a script and records every call.
// Used on the test thread only.
class ScriptedJobRunner : public EdiabasJobRunner
{
public:
    struct Call
    {
        QString sgbd;
        QString job;
        QString args;
        int timeoutMs = 0;

        bool operator==(const Call&) const = default;
    };

    // Answers queued for one job are given in turn; the last one repeats.
    void answer(const QString& sgbd, const QString& job, const JobOutcome& outcome,
                const QString& args = QString());
    void answer(const AnswerScript& script);

    JobOutcome run(const QString& sgbd, const QString& job, const QString& args,
                   int timeoutMs) override;
    // True once `cancelFromCall` calls have been run; never when it is negative.
    bool isCancelled() override;
    QString configValue(const QString& name) override;

    // "sgbd/job(args)" of every call, in order.
    QStringList jobs() const;

    JobOutcome unscripted = failedOutcome(QStringLiteral("IFH-0009: no response"));
    int cancelFromCall = -1;
    QHash<QString, QString> config;
    QList<Call> calls;

private:
    QHash<QString, QList<JobOutcome>> m_answers;
    QHash<QString, int> m_given;
};

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::AnswerScript)

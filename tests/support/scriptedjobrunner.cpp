/*
 * Plays the part of the job runner from a prepared script. answer() queues outcomes under a text
 * key made of SGBD, job and arguments; run() records the call, then picks the next outcome for
 * that key. The recorded calls also drive isCancelled() and jobs().
 */
#include "support/scriptedjobrunner.h"

#include <algorithm>

namespace testsupport {

namespace {

// Used both for script keys and for the texts of jobs(). The case of the names counts, so a script
// entry must be spelled as the scan calls it.
QString jobText(const QString& sgbd, const QString& job, const QString& args)
{
    return sgbd + QLatin1Char('/') + job + QLatin1Char('(') + args + QLatin1Char(')');
}

} // namespace

QList<CJobResult> resultSet(std::initializer_list<std::pair<const char*, QString>> results)
{
    QList<CJobResult> list;
    for (const auto& [name, text] : results) {
        CJobResult r;
        r.name = name;
        r.displayName = name;
        r.format = CJobResult::FormatText;
        r.formatName = CJobResult::formatNameFor(r.format);
        r.text = text;
        list.append(r);
    }
    return list;
}

JobOutcome okOutcome(std::initializer_list<QList<CJobResult>> dataSets)
{
    JobOutcome outcome(JobOutcome::OK, QString());
    // Set 0 is the system set, so it is filled even when there are no data sets and the given ones
    // start at 1.
    outcome.resultSets.insert(0, {});
    int set = 1;
    for (const QList<CJobResult>& results : dataSets)
        outcome.resultSets.insert(set++, results);
    return outcome;
}

JobOutcome failedOutcome(const QString& message, JobOutcome::Status status)
{
    return JobOutcome(status, message);
}

void ScriptedJobRunner::answer(const QString& sgbd, const QString& job, const JobOutcome& outcome,
                               const QString& args)
{
    m_answers[jobText(sgbd, job, args)].append(outcome);
}

void ScriptedJobRunner::answer(const AnswerScript& script)
{
    for (const ScriptedAnswer& a : script)
        answer(a.sgbd, a.job, a.outcome, a.args);
}

JobOutcome ScriptedJobRunner::run(const QString& sgbd, const QString& job, const QString& args,
                                  int timeoutMs)
{
    // Recorded before the lookup, so a call without a scripted answer also counts towards
    // cancelFromCall.
    calls.append({ sgbd, job, args, timeoutMs });
    const QString key = jobText(sgbd, job, args);
    const auto it = m_answers.constFind(key);
    if (it == m_answers.cend())
        return unscripted;
    // The count starts at 0 for a new key. With two answers queued, the calls get index 0, 1, 1
    // and so on. The list has at least one entry, because answer() creates a key only by appending
    // to it.
    const int given = m_given[key]++;
    return it->at(std::min<qsizetype>(given, it->size() - 1));
}

bool ScriptedJobRunner::isCancelled()
{
    // With 2 this turns true after the second call; with 0 it is true before the first.
    return cancelFromCall >= 0 && calls.size() >= cancelFromCall;
}

QString ScriptedJobRunner::configValue(const QString& name)
{
    return config.value(name);
}

QStringList ScriptedJobRunner::jobs() const
{
    QStringList texts;
    for (const Call& call : calls)
        texts << jobText(call.sgbd, call.job, call.args);
    return texts;
}

} // namespace testsupport

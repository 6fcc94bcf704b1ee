/*
 * Runs a job under the configured alternatives of an SGBD before its own name and keeps the first
 * name that answers OK for later calls. The constructor builds a cleaned list per normalised key;
 * run() reads that list and fills m_chosen, so what one job learns decides the name for the next.
 * An SGBD without alternatives goes straight to the inner runner, as do cancel checks and
 * configuration values.
 */
#include "modulescan/sgbdalternativesrunner.h"

#include "diagnostics/logformat.h"
#include "modulescan/jobresulthelpers.h"

namespace {

const char kLoggerName[] = "modulescan";
// SGBD names come from the configuration file.
constexpr int kNameMaxLen = 200;

QString sgbdKey(const QString& sgbd)
{
    return sgbd.trimmed().toLower();
}

} // namespace

SgbdAlternativesRunner::SgbdAlternativesRunner(EdiabasJobRunner* inner,
                                               const QHash<QString, QStringList>& alternatives)
    : m_inner(inner)
    , m_logger(log4cplus::Logger::getInstance(kLoggerName))
{
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it) {
        const QString own = it.key().trimmed();
        QStringList kept;
        // The own name is skipped because run() tries it last anyway. A list left empty is not
        // stored, so run() passes that SGBD straight through.
        for (const QString& item : it.value()) {
            const QString name = item.trimmed();
            if (!name.isEmpty() && name.compare(own, Qt::CaseInsensitive) != 0)
                kept << name;
        }
        if (!kept.isEmpty())
            m_alternatives.insert(sgbdKey(own), kept);
    }
}

JobOutcome SgbdAlternativesRunner::run(const QString& sgbd, const QString& job, const QString& args,
                                       int timeoutMs)
{
    const QString key = sgbdKey(sgbd);
    const auto found = m_alternatives.constFind(key);
    if (found == m_alternatives.cend())
        return m_inner->run(sgbd, job, args, timeoutMs);
    if (const auto it = m_chosen.constFind(key); it != m_chosen.cend())
        return m_inner->run(it.value(), job, args, timeoutMs);

    const QString sgbdText = logText(sgbd, kNameMaxLen);
    for (const QString& alternative : found.value()) {
        JobOutcome outcome = m_inner->run(alternative, job, args, timeoutMs);
        const QString alternativeText = logText(alternative, kNameMaxLen);
        if (outcome.status == JobOutcome::OK) {
            m_chosen.insert(key, alternative);
            KLOG_INFO(m_logger, "SGBD %S: %S answered, using it from now on", sgbdText,
                      alternativeText);
            return outcome;
        }
        // A cancelled attempt tells nothing about the name, so m_chosen stays unset and the next
        // call starts the list again.
        if (outcome.status == JobOutcome::CANCELLED || m_inner->isCancelled())
            return outcome;
        KLOG_INFO(m_logger, "SGBD %S: %S did not answer, trying %S", sgbdText, alternativeText,
                  sgbdText);
    }

    JobOutcome outcome = m_inner->run(sgbd, job, args, timeoutMs);
    // Stored whatever the outcome, so later calls skip the list. With two alternatives the first
    // call makes up to three attempts, each with the full timeoutMs; later calls make one.
    m_chosen.insert(key, sgbd);
    if (outcome.status == JobOutcome::OK)
        KLOG_INFO(m_logger, "SGBD %S: using it from now on", sgbdText);
    return outcome;
}

bool SgbdAlternativesRunner::isCancelled()
{
    return m_inner->isCancelled();
}

QString SgbdAlternativesRunner::configValue(const QString& name)
{
    return m_inner->configValue(name);
}

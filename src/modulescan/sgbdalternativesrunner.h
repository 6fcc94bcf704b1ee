#pragma once

#include "modulescan/ediabasjobrunner.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

// Replaces an SGBD that does not answer by the configured alternatives and remembers, for the
// rest of the scan, which name answered. Used by the scan thread only.
class SgbdAlternativesRunner : public EdiabasJobRunner
{
public:
    // `inner` is not owned and must outlive this runner. `alternatives` maps an SGBD name to
    // the names to try instead, in order.
    SgbdAlternativesRunner(EdiabasJobRunner* inner,
                           const QHash<QString, QStringList>& alternatives);

    JobOutcome run(const QString& sgbd, const QString& job, const QString& args,
                   int timeoutMs) override;
    bool isCancelled() override;
    QString configValue(const QString& name) override;

private:
    EdiabasJobRunner* m_inner = nullptr;
    QHash<QString, QStringList> m_alternatives; // key trimmed and lower-cased
    QHash<QString, QString> m_chosen; // same keys; the name to use from now on
    log4cplus::Logger m_logger;
};

#pragma once

#include "jobs/cjobresult.h"
#include "jobs/resultlist.h"
#include "modulescan/ediabasapijobrunner.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <log4cplus/logger.h>

// Finds the control unit behind the interface: on its own EDIABAS session it runs
// "INITIALISIERUNG" on each group of a short list (the last successful one first) until one
// names its variant, then "IDENT" on that group. Lives on a thread of its own; cancelled through
// that thread's interruption flag.
class EcuDetectWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr char kSettingsGroup[] = "ecudetect";
    static constexpr char kOrderKey[] = "order";
    // A job is broken off at its 201st poll of 50 ms.
    static constexpr int kJobTimeoutMs = 200 * EdiabasApiJobRunner::kPollMs;

    // `sleep` replaces the pauses of the EDIABAS session (tests); empty means real pauses.
    explicit EcuDetectWorker(QObject* parent = nullptr, EdiabasApiJobRunner::Sleep sleep = {});
    ~EcuDetectWorker() override;

    static QStringList builtInOrder();
    QList<QString> loadEcuOrder();
    void saveEcuOrder(const QList<QString>& order);

    // The final EDIABAS state; 1 means the results were read into `results`.
    int execApiJob(QString ecu, const QString& job, QString parameters, ResultList& results);
    // The results of one set of the last job.
    void fillResults(QList<CJobResult>& results, int set);

signals:
    void started();
    void progress(QString message);
    void ecuDetected(QString ecu, QString grpName, ResultList identResults);
    void detectionFailed();
    void finished();

public slots:
    // One whole detection: started() first, finished() last.
    void detect();

private:
    EdiabasApiJobRunner m_runner;
    ResultList m_lastResults;
    log4cplus::Logger m_logger;
};

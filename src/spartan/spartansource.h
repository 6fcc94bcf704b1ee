#pragma once

#include "spartan/spartansourceconfig.h"

#include <QString>
#include <QThread>

#include <log4cplus/logger.h>

#include <memory>

class SpartanConnectionLoop;

// The 14point7 Spartan 3 source: identifies the controller, polls its air/fuel ratio (and every
// few polls the sensor temperature) and publishes each reading as a job ("SPARTAN3" / "LAMBDA")
// into the job-result ring, reconnecting after a pause when contact is lost. The object lives on
// the GUI thread, which configures it before start(); the connections run on a carrier thread
// that run() starts, and the two signals reach their receivers queued.
class SpartanSource : public QThread
{
    Q_OBJECT
public:
    // How long a stop waits for the connection to end before leaving it to process exit.
    static constexpr int kDefaultStopBudgetMs = 5000;

    explicit SpartanSource(QObject* parent = nullptr, int stopBudgetMs = kDefaultStopBudgetMs);
    // Stops and joins; returns within the stop budget.
    ~SpartanSource() override;

    // The setters take effect at the next start().
    void setJobNames(const QString& ecuName, const QString& jobName);
    void loadSettings();
    void setSerialPort(const QString& portName, int baud);
    void setPortFactory(SpartanSourceConfig::PortFactory factory);
    const SpartanSourceConfig& config() const { return m_config; }

    // Waits up to ms unless a stop comes first; true while no stop was requested.
    bool waitForStop(int ms);

signals:
    void statusChanged(QString text);
    void identified(QString firmware, QString hardware, QString sensorType, double afrMultiplier);

public slots:
    // Returns at once; every wait ends, an exchange in progress within its reply time-out.
    void stop();

protected:
    void run() override;

private:
    void abandonCarrier(QThread* carrier);

    SpartanSourceConfig m_config;
    const int m_stopBudgetMs;
    std::shared_ptr<SpartanConnectionLoop> m_loop;
    log4cplus::Logger logger;
};

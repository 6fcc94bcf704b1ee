#pragma once

#include "elm/elmbridgeconfig.h"
#include "elm/elmserialbridge.h"

#include <QMutex>
#include <QObject>
#include <QString>

class QThread;

// Owns the ELM327 bridge: starts it on its own thread "ElmBridge" when the "elm327" settings
// ask for it and EdiabasLib is the loaded library, stops and restarts it, and reports its state.
// Lives on the GUI thread, where all its operations are called.
class ElmBridgeService : public QObject
{
    Q_OBJECT
public:
    // Created on first use and never destroyed.
    static ElmBridgeService* instance();

    explicit ElmBridgeService(QObject* parent = nullptr);
    ~ElmBridgeService() override;

    // True when the bridge runs afterwards; does not read the settings again while running.
    // Waits up to 5 s for the bridge thread.
    bool startIfConfigured();
    // Waits up to 5 s in all for the bridge to stop and its thread to finish.
    void stop();
    bool restart();

    bool isRunning() const;
    QString notRunningReason() const;
    QString status() const;
    ElmSerialBridge::State state() const;
    // The running bridge, for queued calls only (it lives on the bridge thread); null when
    // stopped.
    ElmSerialBridge* bridge() const { return m_bridge; }

signals:
    void stateChanged(ElmSerialBridge::State state);

public slots:
    void onBridgeStateChanged(ElmSerialBridge::State state);

private:
    QString reasonNotToStart(const ElmBridgeConfig& config) const;
    void setLastError(const QString& error);

    QThread* m_thread = nullptr;
    ElmSerialBridge* m_bridge = nullptr;
    // Tells the reports of the current bridge from those of one that was already given up.
    quint64 m_generation = 0;
    ElmBridgeConfig m_config;
    mutable QMutex m_mutex;
    ElmSerialBridge::State m_state = ElmSerialBridge::State::Stopped;
    QString m_lastError;
    QString m_notStartedReason;
};

#pragma once

#include "extsources/techedgewbo2streamhandler.h"
#include "jobs/serialportsettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The TechEdge WBo2 source behind the setup window's entry: its stream handler opens and reads
// the controller's port. No frame is decoded yet, so the source publishes no job. GUI thread.
class TechEdgeWBo2DataHandler : public QObject
{
    Q_OBJECT
public:
    explicit TechEdgeWBo2DataHandler(const QString& name, QObject* parent = nullptr);

    SerialPortSettings serialSettings() const { return stream.serialSettings(); }
    void setSerialSettings(const SerialPortSettings& settings);
    QString jobName() const { return name; }
    TechEdgeWBo2StreamHandler& streamHandler() { return stream; }

public slots:
    void start();
    void stop();
    void onPacketRead(QByteArray packet);

private:
    TechEdgeWBo2StreamHandler stream;
    QString name;
};

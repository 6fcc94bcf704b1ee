/*
 * Passes settings, start and stop on to the stream handler, which holds the port and its settings,
 * so there is no second copy to keep in step.
 */
#include "extsources/techedgewbo2datahandler.h"

TechEdgeWBo2DataHandler::TechEdgeWBo2DataHandler(const QString& name, QObject* parent)
    : QObject(parent)
    , name(name)
{
}

void TechEdgeWBo2DataHandler::setSerialSettings(const SerialPortSettings& settings)
{
    stream.setSerialSettings(settings);
}

void TechEdgeWBo2DataHandler::start()
{
    stream.start();
}

void TechEdgeWBo2DataHandler::stop()
{
    stream.stop();
}

void TechEdgeWBo2DataHandler::onPacketRead(QByteArray packet)
{
    Q_UNUSED(packet);
}

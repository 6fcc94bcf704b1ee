/*
 * Creates the store with empty containers and a logger named "gauges".
 */
#include "jobservices/gaugedefmanager.h"

GaugeDefManager::GaugeDefManager(QObject* parent)
    : QObject(parent)
    , m_logger(log4cplus::Logger::getInstance("gauges"))
{
}

GaugeDefManager::~GaugeDefManager() = default;

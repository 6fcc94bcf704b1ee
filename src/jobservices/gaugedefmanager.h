#pragma once

#include "jobservices/gaugedef.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

#include <log4cplus/logger.h>

// A store of gauge definitions and of named property lists, several per key. Lives on the GUI
// thread.
class GaugeDefManager : public QObject
{
    Q_OBJECT
public:
    using Properties = QHash<QString, QVariant>;
    using NamedProperties = QPair<QString, Properties>;

    explicit GaugeDefManager(QObject* parent = nullptr);
    ~GaugeDefManager() override;

private:
    log4cplus::Logger m_logger;
    QMultiHash<QString, GaugeDef> m_gaugeDefs;
    QMultiHash<QString, QList<NamedProperties>> m_namedLists;
};

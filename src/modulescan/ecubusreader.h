#pragma once

#include <QHash>
#include <QString>

#include <log4cplus/logger.h>

class EdiabasJobRunner;
struct EcuTopology;

// Asks the central gateway which modules it sees on each bus, one bus-list job per bus. Used
// by the scan thread only.
class EcuBusReader
{
public:
    // Neither pointer is owned; both must outlive the reader.
    EcuBusReader(EdiabasJobRunner* runner, const EcuTopology* topology, int timeoutMs);

    // ECU address (two upper-case hex digits) to bus name; an address keeps the bus of the
    // first list that names it. Stops before the next bus once the scan is cancelled.
    QHash<QString, QString> read();

private:
    EdiabasJobRunner* runner = nullptr;
    const EcuTopology* topology = nullptr;
    int timeoutMs = 0;
    log4cplus::Logger m_logger;
};

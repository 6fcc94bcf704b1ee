#pragma once

#include <QDomDocument>
#include <QList>
#include <QString>

#include <log4cplus/logger.h>

class CJob;

// The custom jobs of "config/customjobs.xml": virtual jobs over a real job of an ECU. Each call
// reads the file afresh, so callers keep the store on the stack. No lock.
class CustomJobsEditor
{
public:
    CustomJobsEditor();

    // The jobs whose "ecu" attribute equals the name exactly (case matters), in file order.
    QList<CJob> getCustomJobs(const QString& ecu);

private:
    bool loadDocument();

    QDomDocument document;
    QString path;
    log4cplus::Logger logger;
};

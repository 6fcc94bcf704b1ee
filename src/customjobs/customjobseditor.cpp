#include "customjobs/customjobseditor.h"

#include "customjobs/optionalconfigfile.h"
#include "diagnostics/logformat.h"
#include "jobs/cjob.h"

#include <QDomElement>
#include <QDomNodeList>
#include <QFile>

namespace {

std::string childText(const QDomNodeList& children, int index)
{
    return index < children.count() ? children.at(index).toElement().text().toStdString()
                                    : std::string();
}

} // namespace

CustomJobsEditor::CustomJobsEditor()
    : path(QStringLiteral("config/customjobs.xml"))
    , logger(log4cplus::Logger::getInstance("customjobseditor"))
{
}

bool CustomJobsEditor::loadDocument()
{
    document.clear();
    QFile file(path);
    if (!OptionalConfigFile::instance().open(file, logger, "customjobs config:%S not found!"))
        return false;
    // A broken file gives an empty document and with it no jobs.
    document.setContent(&file);
    return true;
}

QList<CJob> CustomJobsEditor::getCustomJobs(const QString& ecu)
{
    KLOG_DEBUG(logger, "getCustomJobs: %S", ecu);
    QList<CJob> jobs;
    if (!loadDocument())
        return jobs;
    const QDomElement root = document.documentElement();
    KLOG_DEBUG(logger, "root: %S", root.tagName());
    const QDomNodeList elements = root.elementsByTagName(QStringLiteral("customjob"));
    KLOG_DEBUG(logger, "customjob blocks found: %d", elements.count());
    for (int i = 0; i < elements.count(); ++i) {
        const QDomElement element = elements.at(i).toElement();
        const QDomNodeList children = element.childNodes();
        const QString elementEcu = element.attribute(QStringLiteral("ecu"));
        KLOG_TRACE(logger, "ecu: %S,childnodes:%d", elementEcu, children.count());
        if (elementEcu != ecu)
            continue;
        CJob job;
        job.ecu = elementEcu.toStdString();
        job.jobName = childText(children, 0);
        job.virtualName = childText(children, 1);
        job.comment = childText(children, 2);
        job.argument = childText(children, 3);
        job.displayName = job.comment;
        if (children.count() == 5)
            job.virtualDescription = childText(children, 4);
        jobs.append(job);
    }
    return jobs;
}

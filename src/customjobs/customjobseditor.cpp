/*
 * Reads and rewrites the XML file of custom jobs through a DOM document kept as a member. Readers
 * load the file and copy its elements into job values. Writers take the file lock, load, change
 * the tree and save it whole, holding the lock throughout. The steps share the member document, so
 * loading has to come before elements are collected or built. The texts of a job are told apart by
 * child position, so the order in which elements are built must stay the order in which they are
 * read.
 */
#include "customjobs/customjobseditor.h"

#include "diagnostics/optionalconfigfile.h"
#include "diagnostics/logformat.h"
#include "diagnostics/tracescope.h"
#include "jobs/cjob.h"
#include "platform/wholefile.h"

#include <QDomNodeList>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {

// One file for the whole process: the writers of every store take it in turn, or one store
// would write back a document without the other's change.
QMutex s_fileLock;

constexpr char kWriterMissing[] = "customjobfile:%S not found!";

std::string childText(const QDomNodeList& children, int index)
{
    return index < children.count() ? children.at(index).toElement().text().toStdString()
                                    : std::string();
}

// ECU, job name and virtual name together identify a job, compared exactly. A missing child counts
// as an empty text, so an element holding only a job name matches a job whose virtual name is
// empty.
bool matches(const QDomElement& element, const CJob& job)
{
    const QDomNodeList children = element.childNodes();
    return element.attribute(QStringLiteral("ecu")).toStdString() == job.ecu
        && childText(children, 0) == job.jobName && childText(children, 1) == job.virtualName;
}

} // namespace

CustomJobsEditor::CustomJobsEditor()
    : path(QStringLiteral("config/customjobs.xml"))
    , logger(log4cplus::Logger::getInstance("customjobseditor"))
{
}

// Returns false only when the file could not be opened. A file that fails to parse still gives
// true with an empty document, which writers recognise by its missing root.
bool CustomJobsEditor::loadDocument(const char* missingFormat)
{
    // Cleared before the open, so a failed load cannot leave the tree of an earlier call behind.
    document.clear();
    QFile file(path);
    if (!OptionalConfigFile::instance().open(file, logger, missingFormat))
        return false;
    QString error;
    int line = 0;
    int column = 0;
    // A broken file gives an empty document and with it no jobs; a writer then writes nothing,
    // where the part the parser had read would have replaced the whole file.
    if (!document.setContent(&file, &error, &line, &column)) {
        KLOG_WARN(logger, "customjobs config:%S line %d, column %d: %S", path, line, column, error);
        document.clear();
    }
    return true;
}

QList<QDomElement> CustomJobsEditor::jobElements(const char* countFormat)
{
    const QDomElement root = document.documentElement();
    KLOG_DEBUG(logger, "root: %S", root.tagName());
    // Collected first: the node list follows every change of the document.
    const QDomNodeList nodes = root.elementsByTagName(QStringLiteral("customjob"));
    // The list holds handles to the document's own nodes, not copies, so inserting, replacing or
    // removing through them changes the tree that is saved.
    QList<QDomElement> elements;
    elements.reserve(nodes.count());
    for (int i = 0; i < nodes.count(); ++i)
        elements.append(nodes.at(i).toElement());
    KLOG(logger, log4cplus::DEBUG_LOG_LEVEL, countFormat, int(elements.size()));
    return elements;
}

// A null pointer asks for the jobs of all ECUs. An empty name is a real filter: it selects
// elements whose "ecu" attribute is empty or absent.
QList<CJob> CustomJobsEditor::readJobs(const QString* ecu)
{
    QList<CJob> jobs;
    if (!loadDocument("customjobs config:%S not found!"))
        return jobs;
    const QList<QDomElement> elements
        = jobElements(ecu ? "customjob blocks found: %d" : "Configuration blocks found: %d");
    for (const QDomElement& element : elements) {
        const QDomNodeList children = element.childNodes();
        const QString elementEcu = element.attribute(QStringLiteral("ecu"));
        if (ecu) {
            KLOG_TRACE(logger, "ecu: %S,childnodes:%d", elementEcu, children.count());
            if (elementEcu != *ecu)
                continue;
        }
        CJob job;
        job.ecu = elementEcu.toStdString();
        job.jobName = childText(children, 0);
        job.virtualName = childText(children, 1);
        job.comment = childText(children, 2);
        job.argument = childText(children, 3);
        // Only the per-ECU reader, which the job lists use, shows the comment and a fifth text.
        if (ecu) {
            job.displayName = job.comment;
            // The fifth text is taken only when there are exactly five children. Elements built by
            // makeJobElement have four.
            if (children.count() == 5)
                job.virtualDescription = childText(children, 4);
        }
        jobs.append(job);
    }
    return jobs;
}

QList<CJob> CustomJobsEditor::getCustomJobs(const QString& ecu)
{
    KLOG_DEBUG(logger, "getCustomJobs: %S", ecu);
    return readJobs(&ecu);
}

QList<CJob> CustomJobsEditor::getCustomJobs()
{
    return readJobs(nullptr);
}

QDomElement CustomJobsEditor::makeJobElement(const CJob& job)
{
    // The element belongs to the store's document but is not yet placed in it; the caller inserts
    // it.
    QDomElement element = document.createElement(QStringLiteral("customjob"));
    element.setAttribute(QStringLiteral("ecu"), QString::fromStdString(job.ecu));
    const std::pair<const char*, const std::string*> children[] = {
        { "jobname", &job.jobName },
        { "virtualname", &job.virtualName },
        { "comment", &job.comment },
        { "argument", &job.argument },
    };
    // An empty text still gets its child element, because readers count positions: without an
    // empty "virtualname" the comment would move from index 2 to 1 and be read as the virtual
    // name.
    for (const auto& [tag, text] : children) {
        QDomElement child = document.createElement(QLatin1String(tag));
        const QString value = QString::fromStdString(*text);
        // The DOM reader drops text of blanks alone, so such a name would read back empty and
        // never match again; a CDATA section keeps it.
        if (!value.isEmpty() && value.trimmed().isEmpty())
            child.appendChild(document.createCDATASection(value));
        else if (!value.isEmpty())
            child.appendChild(document.createTextNode(value));
        element.appendChild(child);
    }
    return element;
}

// Call with the file lock held and keep it until after save(), as the collected elements reflect
// the file only as it was at this load. On false the caller's list is untouched.
bool CustomJobsEditor::loadForWriting(QList<QDomElement>& elements)
{
    if (!loadDocument(kWriterMissing))
        return false;
    if (document.documentElement().isNull()) {
        // Empty or broken: writing the empty document back would destroy what is there.
        KLOG_ERROR(logger, "customjobfile:%S has no root element; nothing written", path);
        return false;
    }
    elements = jobElements("customjob blocks found: %d");
    return true;
}

// Replaces the whole file with the member document, indented by one space per level. The outcome
// is passed on as the writer's own return value.
bool CustomJobsEditor::save()
{
    QString reason;
    switch (WholeFile::replaceText(path, document.toByteArray(1), &reason)) {
    case WholeFile::Status::Written:
        return true;
    case WholeFile::Status::OpenFailed:
        KLOG_ERROR(logger, "Can't open customjobs.xml: %S", reason);
        return false;
    case WholeFile::Status::WriteFailed:
        KLOG_ERROR(logger, "Can't save to customjobs.xml: %S", reason);
        return false;
    }
    return false;
}

bool CustomJobsEditor::addJobAndSave(const CJob& job)
{
    KLOG_SCOPE(logger, "addJobAndSave");
    // Taken before the load and held until return, so it covers the save too. The mutex is not
    // recursive: a writer calling another writer here would deadlock.
    QMutexLocker lock(&s_fileLock);
    QList<QDomElement> elements;
    if (!loadForWriting(elements))
        return false;
    // Built after the load, since loading clears and refills the document that the element belongs
    // to.
    const QDomElement added = makeJobElement(job);
    QDomElement before;
    // Finds the first job of the same ECU. With elements for ECUs A, B, B, a new job for B goes
    // between A and the first B, while one for C finds no match and goes before A.
    for (const QDomElement& element : std::as_const(elements)) {
        if (element.attribute(QStringLiteral("ecu")).toStdString() != job.ecu)
            continue;
        const QDomNodeList children = element.childNodes();
        KLOG_DEBUG(logger, "adding job, ecu: %S, job: %S, virtualjob: %S",
                   element.attribute(QStringLiteral("ecu")),
                   QString::fromStdString(childText(children, 0)),
                   QString::fromStdString(childText(children, 1)));
        before = element;
        break;
    }
    if (before.isNull() && !elements.isEmpty())
        before = elements.first();
    // Null here means the file has a root but no custom job yet, so the new element becomes the
    // root's first child, also when the root is empty.
    if (before.isNull()) {
        QDomElement root = document.documentElement();
        root.insertBefore(added, root.firstChild());
    } else {
        // The parent is taken from the neighbour and not assumed to be the root, because the tag
        // search also finds elements nested deeper.
        before.parentNode().insertBefore(added, before);
    }
    return save();
}

// Shared by update and delete, which differ only in what happens to a match. The loop does not
// stop at the first match, so duplicates are all treated alike.
bool CustomJobsEditor::changeMatching(const CJob& job, bool remove)
{
    QMutexLocker lock(&s_fileLock);
    QList<QDomElement> elements;
    if (!loadForWriting(elements))
        return false;
    for (const QDomElement& element : std::as_const(elements)) {
        if (!matches(element, job))
            continue;
        KLOG_DEBUG(logger, "%s, ecu: %S, job: %S, virtualjob: %S", remove ? "removing" : "updating",
                   QString::fromStdString(job.ecu), QString::fromStdString(job.jobName),
                   QString::fromStdString(job.virtualName));
        // A replacement is built anew for each match, because a DOM node can have only one place
        // in the tree; a shared one would move from match to match.
        if (remove)
            element.parentNode().removeChild(element);
        else
            element.parentNode().replaceChild(makeJobElement(job), element);
    }
    // Saves even when nothing matched, so true says that the file was written, not that a job was
    // found.
    return save();
}

bool CustomJobsEditor::updateJobAndSave(const CJob& job)
{
    KLOG_SCOPE(logger, "updateJobAndSave");
    return changeMatching(job, false);
}

bool CustomJobsEditor::delJobAndSave(const CJob& job)
{
    KLOG_SCOPE(logger, "delJobAndSave");
    return changeMatching(job, true);
}

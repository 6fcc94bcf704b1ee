/*
 * Finds the folder that holds the ECU description files and reads info text, jobs and tables out
 * of single files in it. The implementation setting picks a search rule, a fallback covers its
 * failure, and the outcome is kept in one process-wide object behind a read-write lock. Each
 * reader turns folder and name into a path through fileInFolder, opens its own PrgFileReader on it
 * and converts the Latin-1 bytes to QString. A refused or unknown name becomes an empty path,
 * which the readers answer with an empty or null result.
 */
#include "ediabas/prgutils.h"

#include "diagnostics/filelogger.h"
#include "diagnostics/logformat.h"
#include "ediabas/ediabasapidetect.h"
#include "ediabas/ediabasloader.h"
#include "ediabas/ediabassettings.h"
#include "ediabas/prgfilereader.h"
#include "shell/appsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>

namespace {

constexpr char kLoggerName[] = "prgutils";
constexpr auto logger = &fileLogger<kLoggerName>;

// Gathers candidate folders by priority: the loaded library's, the detected one's,
// EDIABAS_CONFIG_DIR, the defaults, then PATH. The first whose ediabas.ini names an existing
// directory wins, so the order of the appends decides between several installations.
QString bmwEcuFolder(const PRGUtils::EcuPathInputs& in)
{
    const QString library = EdiabasLoader::apiLibraryFileName();
    QStringList folders;
    if (!in.loadedLibraryPath.isEmpty())
        folders << QFileInfo(in.loadedLibraryPath).absolutePath();
    if (!in.detectedPath.isEmpty())
        folders << QFileInfo(in.detectedPath).absolutePath();
    const QString configDir = in.environment.value(QStringLiteral("EDIABAS_CONFIG_DIR"));
    if (!configDir.isEmpty())
        folders << configDir;
    folders << in.bmwDefaultFolders;
    const QStringList pathParts = in.environment.value(QStringLiteral("PATH"))
                                      .split(QDir::listSeparator(), Qt::SkipEmptyParts);
    // A PATH folder becomes a candidate only when the API library lies in it; an ediabas.ini alone
    // is not enough there.
    for (const QString& part : pathParts) {
        if (QFileInfo(QDir(part).filePath(library)).isFile())
            folders << part;
    }

    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (!QFileInfo(dir.filePath(QStringLiteral("ediabas.ini"))).isFile())
            continue;
        const QString ecu = EdiabasApiDetect::readEcuPathFromIni(dir.filePath(library));
        // An ini with an empty path or one that is no directory does not end the search; the next
        // candidate gets its turn.
        if (!ecu.isEmpty() && QFileInfo(ecu).isDir())
            return ecu;
    }

    QStringList probed;
    for (const QString& folder : folders)
        probed << QLatin1Char('"') + QDir::toNativeSeparators(folder) + QLatin1Char('"');
    KLOG_WARN(logger(),
              "[PRGUtils] [ediabas]/implementation=bmw but no usable ediabas.ini found. Probed "
              "dirs: %S",
              probed.isEmpty() ? QStringLiteral("(none)") : probed.join(QStringLiteral(", ")));
    // The empty result makes findEcuFolder use the fallback.
    return {};
}

// Tries the EcuPath entries of the config file in the order ecuPathEntries returns them and takes
// the first that is an existing directory. The application folder is the base handed over for
// relative entries, not the working directory.
QString ediabasLibEcuFolder(const PRGUtils::EcuPathInputs& in)
{
    QFile file(QDir(in.applicationDir).filePath(QStringLiteral("ediabaslib/EdiabasLib.config")));
    if (file.exists() && file.open(QIODevice::ReadOnly)) {
        const QStringList values
            = EdiabasApiDetect::ecuPathEntries(QString::fromUtf8(file.readAll()));
        for (const QString& value : values) {
            // An empty entry would otherwise name the program's own folder.
            if (value.isEmpty())
                continue;
            const QString folder = EdiabasApiDetect::absoluteEcuPath(value, in.applicationDir);
            if (QFileInfo(folder).isDir())
                return folder;
        }
    }
    KLOG_WARN(logger(),
              "[PRGUtils] [ediabas]/implementation=ediabaslib but "
              "./ediabaslib/EdiabasLib.config EcuPath could not be resolved; falling "
              "back.");
    return {};
}

// Prefers "ecu" under the working directory, but only if it holds at least one .prg file, hidden
// ones included. The last resort is returned without a look at the disk, so callers can receive a
// folder that does not exist.
QString fallbackEcuFolder(const PRGUtils::EcuPathInputs& in)
{
    const QDir local(QDir::current().absoluteFilePath(QStringLiteral("ecu")));
    if (local.exists()
        && !local.entryList({ QStringLiteral("*.prg") }, QDir::Files | QDir::Hidden).isEmpty())
        return local.absolutePath();
    return in.lastResortFolder;
}

// Takes the file name as given; unlike prgFilePath it adds no ".prg".
QString pathInFolder(const QString& folder, const QString& fileName)
{
    return PRGUtils::fileInFolder(folder, { fileName });
}

// Where the parser stands between two lines. The job is kept as a hash key and the items as
// indexes, not as pointers, because inserting into the hash or appending to a list may move the
// elements. At most one of the two indexes is 0 or more.
struct JobCursors
{
    // Kept apart from job because a bare "JOBNAME:" line opens a job whose name is empty.
    bool hasJob = false;
    QString job;
    qsizetype argument = -1;
    qsizetype result = -1;
};

// Handles one trimmed line of the info block. JOBNAME, ARG and RESULT open something new and move
// the cursors; the other keywords fill in what is open. Example: "RESULT:X" then "RESULTTYPE:int"
// gives result X the type int. Lines before the first JOBNAME and lines with other keywords are
// dropped.
void parseJobLine(const QString& line, QHash<QString, PrgJobInfo>& jobs, JobCursors& at)
{
    // The colon belongs to the keyword, so "ARG:" does not match "ARGTYPE:" and the order of the
    // tests below is free. Case counts, and blanks after the colon stay in the value.
    const auto valueAfter = [&line](const char* keyword, QString& value) {
        const QLatin1String word(keyword);
        if (!line.startsWith(word))
            return false;
        value = line.mid(word.size());
        return true;
    };
    // Joins comment lines with LF. Empty lines before the first text vanish, later ones stay: "a",
    // "" and "b" become "a", an empty line and "b".
    const auto appendComment = [](QString& comment, const QString& value) {
        if (comment.isEmpty())
            comment = value;
        else
            comment += QLatin1Char('\n') + value;
    };

    QString value;
    if (valueAfter("JOBNAME:", value)) {
        PrgJobInfo info;
        info.name = value;
        // A repeated job name replaces the earlier entry, so the details read for that one are
        // lost.
        jobs.insert(value, info);
        at = { true, value, -1, -1 };
        return;
    }
    // operator[] would insert a missing key; hasJob ensures that the key was inserted by an
    // earlier JOBNAME line.
    PrgJobInfo* current = at.hasJob ? &jobs[at.job] : nullptr;
    if (valueAfter("JOBCOMMENT:", value)) {
        if (current)
            current->comments.append(value);
    } else if (valueAfter("ARG:", value)) {
        if (current) {
            current->arguments.append({ value, {}, {} });
            at.argument = current->arguments.size() - 1;
            // Closes the open result, so a RESULTTYPE or RESULTCOMMENT after this line is ignored
            // until the next RESULT.
            at.result = -1;
        }
    } else if (valueAfter("ARGTYPE:", value)) {
        if (current && at.argument >= 0)
            current->arguments[at.argument].type = value;
    } else if (valueAfter("ARGCOMMENT:", value)) {
        if (current && at.argument >= 0)
            appendComment(current->arguments[at.argument].comment, value);
    } else if (valueAfter("RESULT:", value)) {
        if (current) {
            current->results.append({ value, {}, {} });
            at.result = current->results.size() - 1;
            at.argument = -1;
        }
    } else if (valueAfter("RESULTTYPE:", value)) {
        if (current && at.result >= 0)
            current->results[at.result].type = value;
    } else if (valueAfter("RESULTCOMMENT:", value)) {
        if (current && at.result >= 0)
            appendComment(current->results[at.result].comment, value);
    }
}

} // namespace

PRGUtils::EcuPathInputs PRGUtils::EcuPathInputs::current()
{
    EcuPathInputs in;
    AppSettings* settings = AppSettings::instance();
    const QString group = QLatin1String(EdiabasSettings::kGroup);
    in.implementation
        = settings->value(group, QLatin1String(EdiabasSettings::kImplementationKey)).toString();
    in.detectedPath
        = settings->value(group, QLatin1String(EdiabasSettings::kDetectedPathKey)).toString();
    const EdiabasLoader::ModuleInfo loaded = EdiabasLoader::currentlyLoaded();
    if (loaded.loaded)
        in.loadedLibraryPath = loaded.path;
    // applicationDirPath needs an application object; without one the working directory stands in.
    in.applicationDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QDir::currentPath();
    in.environment = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
    in.bmwDefaultFolders = { QStringLiteral("C:/EDIABAS/Bin") };
    in.lastResortFolder = QStringLiteral("C:/ediabas/ecu");
#else
    // Names the same place that fallbackEcuFolder tries first, so here the folder is returned even
    // when it holds no .prg file.
    in.lastResortFolder = QDir::current().absoluteFilePath(QStringLiteral("ecu"));
#endif
    return in;
}

PRGUtils& PRGUtils::instance()
{
    static PRGUtils s_instance;
    return s_instance;
}

// Folder, source and flag change under one write lock, so no reader sees the flag set before the
// folder is there.
void PRGUtils::store(const QString& folder, EcuFolderSource source)
{
    QWriteLocker lock(&m_lock);
    m_ecuFolder = folder;
    m_source = source;
    m_resolved = true;
}

// Checks the flag twice: first under the shared lock alone, the cheap path once resolved, then
// again under the mutex, because a thread that waited there finds the work done. Each read lock
// ends with its block; still held, it would deadlock with the write lock in store.
void PRGUtils::ensureResolved()
{
    {
        QReadLocker lock(&m_lock);
        if (m_resolved)
            return;
    }
    QMutexLocker once(&m_firstResolve);
    {
        QReadLocker lock(&m_lock);
        if (m_resolved)
            return;
    }
    EcuFolderSource source = EcuFolderSource::Fallback;
    // Runs without m_lock, so disk access does not block its users. Nothing called from here may
    // ask for ecuPath: the flag is still false and the same thread would wait for m_firstResolve
    // forever.
    const QString folder = findEcuFolder(EcuPathInputs::current(), &source);
    store(folder, source);
}

QString PRGUtils::ecuPath()
{
    PRGUtils& self = instance();
    self.ensureResolved();
    // The returned copy is made before the lock is released.
    QReadLocker lock(&self.m_lock);
    return self.m_ecuFolder;
}

PRGUtils::EcuFolderSource PRGUtils::ecuPathSource()
{
    PRGUtils& self = instance();
    self.ensureResolved();
    QReadLocker lock(&self.m_lock);
    return self.m_source;
}

QString PRGUtils::resolveEcuPath()
{
    return resolveEcuPath(EcuPathInputs::current());
}

// Searches anew even when a folder is already stored, and replaces it; this is how changed
// settings take effect.
QString PRGUtils::resolveEcuPath(const EcuPathInputs& inputs)
{
    EcuFolderSource source = EcuFolderSource::Fallback;
    const QString folder = findEcuFolder(inputs, &source);
    instance().store(folder, source);
    return folder;
}

QString PRGUtils::findEcuFolder(const EcuPathInputs& inputs)
{
    return findEcuFolder(inputs, nullptr);
}

// Lowers the case of the setting, treats an empty one as EdiabasLib and sends an unknown one
// straight to the fallback. source may be null.
QString PRGUtils::findEcuFolder(const EcuPathInputs& inputs, EcuFolderSource* source)
{
    QString implementation = inputs.implementation.toLower();
    if (implementation.isEmpty())
        implementation = QLatin1String(EdiabasSettings::kImplementationEdiabasLib);
    QString folder;
    EcuFolderSource found = EcuFolderSource::Fallback;
    if (implementation == QLatin1String(EdiabasSettings::kImplementationBmw)) {
        folder = bmwEcuFolder(inputs);
        found = EcuFolderSource::BmwIni;
    } else if (implementation == QLatin1String(EdiabasSettings::kImplementationEdiabasLib)) {
        folder = ediabasLibEcuFolder(inputs);
        found = EcuFolderSource::EdiabasLibConfig;
    }
    // Resets the source too, since the branches above set it before knowing whether their search
    // succeeded.
    if (folder.isEmpty()) {
        folder = fallbackEcuFolder(inputs);
        found = EcuFolderSource::Fallback;
    }
    if (source)
        *source = found;
    return folder;
}

bool PRGUtils::isBareFileName(const QString& name)
{
    // A control character (a line end in particular) would reach EDIABAS's own file lookup and
    // its trace lines.
    const bool control = std::any_of(name.cbegin(), name.cend(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; });
    // Both slashes and the colon are refused on every platform. ".." is refused anywhere in the
    // name, so "a..b.prg" fails as well.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QLatin1Char(':')) && !name.contains(QLatin1String("..")) && !control;
}

QString PRGUtils::prgFilePath(const QString& ecuName)
{
    return prgFilePath(ecuPath(), ecuName);
}

// Offers the name as given and with ".prg" added: "abc" gives "abc" and "abc.prg". A name that
// already has the extension, in any case, is simply offered twice.
QString PRGUtils::prgFilePath(const QString& folder, const QString& ecuName)
{
    const QString withExtension = ecuName.endsWith(QLatin1String(".prg"), Qt::CaseInsensitive)
        ? ecuName
        : ecuName + QLatin1String(".prg");
    return fileInFolder(folder, { ecuName, withExtension });
}

QString PRGUtils::fileInFolder(const QString& folder, const QStringList& names)
{
    if (folder.isEmpty())
        return {};
    // One unacceptable name rejects the whole list before the folder is searched.
    for (const QString& name : names) {
        if (!isBareFileName(name))
            return {};
    }
    // The one finder is used by all callers without a lock here, so it has to cope with concurrent
    // calls itself.
    return instance().m_finder.find(folder, names);
}

QString PRGUtils::readPrgDescription(const QString& ecuName)
{
    return readPrgDescription(ecuPath(), ecuName);
}

QString PRGUtils::readPrgDescription(const QString& folder, const QString& ecuName)
{
    PrgFileReader reader(prgFilePath(folder, ecuName));
    return reader.isOpen() ? QString::fromLatin1(reader.infoBlock()) : QString();
}

QString PRGUtils::readEcuDescription(const QString& ecuName)
{
    return readEcuDescription(ecuPath(), ecuName);
}

QString PRGUtils::readEcuDescription(const QString& folder, const QString& ecuName)
{
    PrgFileReader reader(prgFilePath(folder, ecuName));
    return reader.isOpen() ? QString::fromLatin1(reader.infoFirstLine()) : QString();
}

// Feeds the info block line by line to parseJobLine, with one set of cursors kept across the
// lines. The hash does not keep the file's order; listJobNames does.
QHash<QString, PrgJobInfo> PRGUtils::readJobDescriptions(const QString& folder,
                                                         const QString& fileName)
{
    PrgFileReader reader(pathInFolder(folder, fileName));
    if (!reader.isOpen())
        return {};
    const QStringList lines = QString::fromLatin1(reader.infoBlock()).split(QLatin1Char('\n'));
    QHash<QString, PrgJobInfo> jobs;
    JobCursors cursors;
    for (const QString& raw : lines) {
        // Also removes the CR of a CR LF line end.
        const QString line = raw.trimmed();
        if (!line.isEmpty())
            parseJobLine(line, jobs, cursors);
    }
    return jobs;
}

QStringList PRGUtils::listJobNames(const QString& folder, const QString& fileName)
{
    PrgFileReader reader(pathInFolder(folder, fileName));
    QStringList names;
    for (const QByteArray& entry : reader.jobDirectory())
        names << PrgFileReader::entryName(entry);
    return names;
}

QList<PrgJobEntry> PRGUtils::readJobInfos(const QString& folder, const QString& fileName)
{
    PrgFileReader reader(pathInFolder(folder, fileName));
    QList<PrgJobEntry> jobs;
    // The address follows the 64-byte name: 64 + 4 bytes make up the 68 of kJobEntrySize. Names
    // are trimmed here but not in listJobNames, so the two can differ in outer blanks.
    for (const QByteArray& entry : reader.jobDirectory())
        jobs.append(
            { PrgFileReader::entryName(entry).trimmed(), PrgFileReader::entryInt(entry, 64) });
    return jobs;
}

// Returns the names untrimmed, as readTable compares them.
QStringList PRGUtils::listTableNames(const QString& folder, const QString& fileName)
{
    PrgFileReader reader(pathInFolder(folder, fileName));
    QStringList names;
    for (const QByteArray& entry : reader.tableDirectory())
        names << PrgFileReader::entryName(entry);
    return names;
}

std::unique_ptr<PRGTable> PRGUtils::readTable(const QString& folder, const QString& fileName,
                                              const QString& tableName)
{
    // An entry whose name starts with NUL reads as an empty name and would otherwise match.
    if (tableName.isEmpty())
        return nullptr;
    PrgFileReader reader(pathInFolder(folder, fileName));
    for (const QByteArray& entry : reader.tableDirectory()) {
        if (PrgFileReader::entryName(entry) != tableName)
            continue;
        QByteArray text;
        qint32 rows = 0;
        qint32 columns = 0;
        // The first entry of that name decides; if its cells cannot be read, a later one of the
        // same name is not tried.
        if (!reader.readTableText(entry, text, rows, columns))
            return nullptr;
        return std::make_unique<PRGTable>(tableName, QString::fromLatin1(text), fileName, rows,
                                          columns);
    }
    return nullptr;
}

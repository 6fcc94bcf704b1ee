/*
 * Converts job-text .txt files to .po and has lconvert compile the .po files to .qm, reporting
 * through signals. The first step runs inside the call; the second is asynchronous: beginPass
 * calls startNextPo, which starts one process, and that process's signals lead back to startNextPo
 * until m_queue is empty. m_busy shuts out a second run until the current one ends, and m_failed
 * gathers failures for the closing finished signal. The static methods find the tool, keep the
 * settings and list the files of the translations folder.
 */
#include "translation/translationmanagerservice.h"

#include "diagnostics/logformat.h"
#include "ediabas/bivtopoconverter.h"
#include "shell/appsettings.h"
#include "translation/translationsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>

#include <log4cplus/logger.h>

#include <algorithm>

namespace {

constexpr char kLoggerName[] = "translationbuild";

#ifdef Q_OS_WIN
constexpr char kLconvertName[] = "lconvert.exe";
#else
constexpr char kLconvertName[] = "lconvert";
#endif

constexpr int kKillWaitMs = 1000;

// An empty folder name would mean the current directory to QDir, so callers test optional folders
// for emptiness first.
QString toolIn(const QString& folder)
{
    return QDir(folder).absoluteFilePath(QString::fromLatin1(kLconvertName));
}

QString setting(const char* key, const char* defaultValue)
{
    return AppSettings::instance()
        ->value(QLatin1String(TranslationSettings::kGroup), QLatin1String(key),
                QLatin1String(defaultValue))
        .toString();
}

void store(const char* key, const QString& value)
{
    AppSettings* settings = AppSettings::instance();
    settings->setValue(QLatin1String(TranslationSettings::kGroup), QLatin1String(key), value);
    settings->sync();
}

// Gives bare file names, without the folder, and an empty list when the folder does not exist.
QStringList filesIn(const QStringList& patterns)
{
    return QDir(TranslationManagerService::translationsDir())
        .entryList(patterns, QDir::Files, QDir::Name);
}

} // namespace

TranslationManagerService::ToolFolders TranslationManagerService::ToolFolders::system()
{
    return { QCoreApplication::applicationDirPath(),
             QLibraryInfo::path(QLibraryInfo::BinariesPath) };
}

TranslationManagerService::TranslationManagerService(QObject* parent)
    : QObject(parent)
{
}

TranslationManagerService::~TranslationManagerService()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // Our owner may be half destroyed already: the dying process must not call back.
    m_process->disconnect(this);
    m_process->kill();
    if (!m_process->waitForFinished(kKillWaitMs))
        KLOG_WARN(log4cplus::Logger::getInstance(kLoggerName),
                  "lconvert did not end within %d ms of being killed", kKillWaitMs);
}

// The first folder that has the tool wins: the program's own, then the user's, then Qt's. When
// none has it, the path beside the program comes back although no file is there, so callers check
// that it exists; their error message then names a place to put the tool.
QString TranslationManagerService::lconvertPath(const ToolFolders& folders)
{
    const QString besideProgram = toolIn(folders.program);
    if (QFileInfo::exists(besideProgram))
        return besideProgram;
    const QString custom = qtBinDir();
    if (!custom.isEmpty() && QFileInfo::exists(toolIn(custom)))
        return toolIn(custom);
    if (!folders.qtBinaries.isEmpty() && QFileInfo::exists(toolIn(folders.qtBinaries)))
        return toolIn(folders.qtBinaries);
    return besideProgram;
}

bool TranslationManagerService::isLconvertAvailable(const ToolFolders& folders)
{
    return QFileInfo::exists(lconvertPath(folders));
}

// Also true when the tool is found nowhere, because lconvertPath then falls back to the program
// folder; isLconvertAvailable tells the two cases apart.
bool TranslationManagerService::isLconvertInProgramDir(const ToolFolders& folders)
{
    return lconvertPath(folders) == toolIn(folders.program);
}

QString TranslationManagerService::currentLocale()
{
    return setting(TranslationSettings::kLocaleKey, TranslationSettings::kDefaultLocale);
}

void TranslationManagerService::saveLocale(const QString& locale)
{
    store(TranslationSettings::kLocaleKey, locale);
}

QString TranslationManagerService::qtBinDir()
{
    // Trimmed, so a setting of blanks counts as no folder.
    return setting(TranslationSettings::kQtBinDirKey, "").trimmed();
}

void TranslationManagerService::saveQtBinDir(const QString& folder)
{
    store(TranslationSettings::kQtBinDirKey, folder);
}

QString TranslationManagerService::iniFilePath()
{
    return AppSettings::instance()->filePath();
}

QString TranslationManagerService::translationsDir()
{
    // Worked out anew on each call, so a change of the current directory moves the folder too.
    return QDir::current().absoluteFilePath(
        QString::fromLatin1(TranslationSettings::kCatalogueFolder));
}

QStringList TranslationManagerService::findTxtFiles()
{
    QStringList files
        = filesIn({ QStringLiteral("custom_jobs*.txt"), QStringLiteral("jobs_all*.txt") });
    // The listing comes sorted with upper case first; this order ignores case, so
    // "custom_jobs_a.txt" stands before "custom_jobs_B.txt".
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return files;
}

// Takes every .po file in the folder, also those that no .txt file there produces.
QStringList TranslationManagerService::findPoFiles()
{
    return filesIn({ QStringLiteral("*.po") });
}

QStringList TranslationManagerService::findQmFiles()
{
    return filesIn({ QStringLiteral("jobs_all*.qm"), QStringLiteral("custom_jobs*.qm") });
}

QStringList TranslationManagerService::detectedLocales()
{
    // Both "jobs_all_de_DE.qm" and "custom_jobs_de_DE.txt" give "de_DE", which is listed once.
    // "jobs_all.txt" and "jobs_all_de.qm" give nothing, as both parts of the locale are required.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:jobs_all|custom_jobs)_([A-Za-z]{2,}_[A-Za-z]{2,})\\.(qm|txt)$"));
    QStringList locales;
    for (const QString& name : filesIn({ QStringLiteral("*.qm"), QStringLiteral("*.txt") })) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (match.hasMatch() && !locales.contains(match.captured(1)))
            locales << match.captured(1);
    }
    std::sort(locales.begin(), locales.end());
    return locales;
}

// Blocks the caller until the last file is done. A folder that does not exist or holds no source
// counts as failure; a file that fails makes the result false, but the files after it are still
// converted.
bool TranslationManagerService::convertTxtToPoNow()
{
    emit logLine(QStringLiteral("=== txt -> po conversion ==="));
    const QString dirPath = translationsDir();
    const QDir dir(dirPath);
    if (!dir.exists()) {
        emit logLine(QStringLiteral("ERROR: translations dir not found: %1").arg(dirPath));
        return false;
    }
    const QStringList files = findTxtFiles();
    if (files.isEmpty()) {
        emit logLine(QStringLiteral("No source .txt files found in %1").arg(dirPath));
        return false;
    }
    BivToPoConverter converter;
    bool allWritten = true;
    int n = 0;
    for (const QString& file : files) {
        // baseName ends at the first dot, so "jobs_all_de_DE.new.txt" is written to
        // "jobs_all_de_DE.po".
        const QString poName = QFileInfo(file).baseName() + QStringLiteral(".po");
        emit logLine(QStringLiteral("%1 -> %2").arg(file, poName));
        if (!converter.convert(dir.filePath(file), dir.filePath(poName))) {
            emit logLine(QStringLiteral("ERROR: cannot convert %1 to %2").arg(file, poName));
            allWritten = false;
        }
        // Failed files count as well, so three files always report 1, 2 and 3 of 3.
        emit progressChanged(++n, static_cast<int>(files.size()));
    }
    emit logLine(QStringLiteral("txt -> po done (%1 files)").arg(files.size()));
    return allWritten;
}

void TranslationManagerService::runTxtToPo()
{
    if (m_busy) {
        emit logLine(QStringLiteral("Busy — request ignored"));
        return;
    }
    // Set before started is emitted and cleared before finished: a slot on the first signal cannot
    // begin a second run, while a slot on the last one can.
    m_busy = true;
    emit started();
    const bool ok = convertTxtToPoNow();
    m_busy = false;
    emit finished(ok);
}

void TranslationManagerService::runPoToQm()
{
    if (m_busy) {
        emit logLine(QStringLiteral("Busy — request ignored"));
        return;
    }
    // Looked for once before the run, so an absent tool gives one message instead of a failed
    // start for each file. The early exits here send finished(false) without a started before it.
    const QString tool = lconvertPath(m_folders);
    if (!QFileInfo::exists(tool)) {
        emit logLine(QStringLiteral("ERROR: lconvert.exe not found at: %1").arg(tool));
        emit logLine(QStringLiteral("Put lconvert.exe next to kovra.exe, or set a custom Qt bin "
                                    "dir in the Translation Manager."));
        emit finished(false);
        return;
    }
    m_queue = findPoFiles();
    if (m_queue.isEmpty()) {
        emit logLine(QStringLiteral("No .po files found in %1").arg(translationsDir()));
        emit finished(false);
        return;
    }
    m_busy = true;
    m_failed = false;
    emit started();
    beginPass(tool);
}

// Both steps form one run with a single started. m_busy stays set when this method returns after a
// good start, and startNextPo clears it at the end; each early exit has to clear it itself.
void TranslationManagerService::regenerateAll()
{
    if (m_busy) {
        emit logLine(QStringLiteral("Busy — request ignored"));
        return;
    }
    m_busy = true;
    emit started();
    // A source that did not convert would leave a header-only .po, and compiling that would
    // replace a good catalogue with an empty one.
    if (!convertTxtToPoNow()) {
        m_busy = false;
        emit finished(false);
        return;
    }
    const QString tool = lconvertPath(m_folders);
    if (!QFileInfo::exists(tool)) {
        emit logLine(QStringLiteral("ERROR: lconvert.exe not found at: %1").arg(tool));
        m_busy = false;
        emit finished(false);
        return;
    }
    m_queue = findPoFiles();
    if (m_queue.isEmpty()) {
        emit logLine(QStringLiteral("No .po files generated — aborting."));
        m_busy = false;
        emit finished(false);
        return;
    }
    // Reset for each run, or a failure in an earlier one would make this one end as failed.
    m_failed = false;
    beginPass(tool);
}

void TranslationManagerService::cancel()
{
    if (!m_busy)
        return;
    emit logLine(QStringLiteral("Cancel requested"));
    // The queue is emptied before the kill, or the end of the killed process would start the next
    // file. The run is not over yet: onProcFinished sees the abnormal exit, sets m_failed, and
    // startNextPo then finds the queue empty and sends finished(false).
    m_queue.clear();
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->kill();
}

// The caller has filled m_queue and set m_busy. The tool path serves the log only, since
// startNextPo looks it up again for each file.
void TranslationManagerService::beginPass(const QString& tool)
{
    emit logLine(QStringLiteral("=== po -> qm conversion (%1 files) ===").arg(m_queue.size()));
    emit logLine(QStringLiteral("Using lconvert: %1").arg(tool));
    startNextPo();
}

void TranslationManagerService::startNextPo()
{
    if (m_queue.isEmpty()) {
        // Cleared before finished goes out, so a slot may start the next run at once.
        m_busy = false;
        emit logLine(QStringLiteral("po -> qm done"));
        emit finished(!m_failed);
        return;
    }
    const QDir dir(translationsDir());
    const QString source = dir.absoluteFilePath(m_queue.takeFirst());
    const QFileInfo sourceInfo(source);
    const QString target = dir.absoluteFilePath(sourceInfo.baseName() + QStringLiteral(".qm"));
    // One process object serves all files. Its signals are connected just here, because connecting
    // them again for each file would call the handlers several times.
    if (!m_process) {
        m_process = new QProcess(this);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        connect(m_process, &QProcess::readyReadStandardOutput, this,
                &TranslationManagerService::onProcStdout);
        connect(m_process, &QProcess::readyReadStandardError, this,
                &TranslationManagerService::onProcStderr);
        connect(m_process, &QProcess::finished, this, &TranslationManagerService::onProcFinished);
        connect(m_process, &QProcess::errorOccurred, this, &TranslationManagerService::onProcError);
    }
    emit logLine(QStringLiteral("> lconvert %1 -> %2")
                     .arg(sourceInfo.fileName(), QFileInfo(target).fileName()));
    m_process->setWorkingDirectory(dir.absolutePath());
    // Returns without waiting; the outcome comes through onProcFinished or, when the start fails,
    // onProcError. The arguments go as a list, so paths with blanks need no quotes.
    m_process->start(lconvertPath(m_folders),
                     { QStringLiteral("-verbose"), QStringLiteral("-i"), source,
                       QStringLiteral("-of"), QStringLiteral("qm"), QStringLiteral("-o"), target });
}

void TranslationManagerService::onProcStdout()
{
    logOutput(m_process->readAllStandardOutput());
}

void TranslationManagerService::onProcStderr()
{
    logOutput(m_process->readAllStandardError());
}

// Output bytes are read in the system's local encoding. "Done\r\n\r\n" splits into "Done\r" and
// "\r", and gives the single log line "Done".
void TranslationManagerService::logOutput(const QByteArray& bytes)
{
    const QStringList pieces
        = QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        // A CR LF line end leaves a piece of blanks, which is no line either.
        const QString line = piece.trimmed();
        if (!line.isEmpty())
            emit logLine(line);
    }
}

void TranslationManagerService::onProcFinished(int exitCode, QProcess::ExitStatus status)
{
    // Success needs both a normal exit and code 0; a killed process reports status 1, CrashExit.
    // One bad file marks the whole run as failed, but the rest of the queue is still worked
    // through.
    if (status != QProcess::NormalExit || exitCode != 0) {
        m_failed = true;
        emit logLine(QStringLiteral("lconvert exited with code %1 (status=%2)")
                         .arg(exitCode)
                         .arg(static_cast<int>(status)));
    }
    startNextPo();
}

void TranslationManagerService::onProcError(QProcess::ProcessError error)
{
    // A tool that never started sends no finished, and the pass would stay busy for good.
    if (error != QProcess::FailedToStart)
        return;
    // Other errors are left alone above because a crash is followed by finished; moving on here
    // too would call startNextPo twice for one file.
    m_failed = true;
    emit logLine(QStringLiteral("ERROR: cannot start lconvert: %1").arg(m_process->errorString()));
    // Not from inside the failed start: QProcess takes no new start there.
    QMetaObject::invokeMethod(
        this, [this] { startNextPo(); }, Qt::QueuedConnection);
}

/*
 * Gives log4cplus its appenders and keeps a table of levels by category, seeded from three
 * built-in lists. configure() takes the appenders from a properties file or builds a console and a
 * file appender. The enabled flag sits over the table: applyLevels() writes the stored levels to
 * the loggers while it is on and OFF while it is off, so the table survives switching. The
 * environment switches go through the public setters and follow the same rule.
 */
#include "diagnostics/runtimelogcontroller.h"

#include "diagnostics/loggerbyname.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QtDebug>

#include <log4cplus/configurator.h>
#include <log4cplus/consoleappender.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/initializer.h>
#include <log4cplus/layout.h>

namespace {

// Names must match the logger names exactly, including case ("DB", "CSVReader"), because the table
// lookup is case-sensitive.
const char* const kDebugCategories[] = {
    "ediabas",   "ecudetectworker",  "ecudetectwindow", "modulescan", "modulescan.job",
    "elmbridge", "customjobseditor", "customjobform",   "portpicker",
};

// The INPA engine traces every step of a running script at DEBUG, kilobytes a second; that is
// for whoever turns it on in the log configuration.
const char* const kInfoCategories[] = {
    "inpaengine",
};

const char* const kWarnCategories[] = {
    "modulescanwindow",
    "plotwindow",
    "runner",
    "DB",
    "jobhistory",
    "websocket",
    "can",
    "scripting",
    "datalogger",
    "globaljobreceiver",
    "innovate",
    "ai.chatpanel",
    "main",
    "qrunnerthread",
    "qextrunnerthread",
    "logging",
    "loggingservice",
    "jobqueue",
    "joblistloader",
    "plotwidget",
    "plotwidgetdata",
    "multicurve",
    "linestrip",
    "csvgraph",
    "chart",
    "CSVReader",
    "playback",
    "datatable",
    "customexpressions",
    "customcurve",
    "gauges",
    "plx",
    "wbo2",
    "14point7",
    "aem",
    "serial",
    "adx",
    "canadapter",
    "isotp",
    "bmwfastmsg",
    "ediabasutils",
    "ediabasloader",
    "datareceiver",
    "datareceiver2",
    "logrestable",
    "resultTableView",
    "resPros",
    "perf",
    "ecujoblist",
    "filereader",
    "extsourcemanager",
    "chart3d",
    "proxy",
    "innovatestream",
    "log_rule",
    "logging2",
};

// Encodes the path the way Qt encodes file names, since the log4cplus calls here take narrow
// strings.
std::string nativePath(const QString& path)
{
    return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString();
}

} // namespace

RuntimeLogController& RuntimeLogController::instance()
{
    static RuntimeLogController* const s_instance = new RuntimeLogController;
    return *s_instance;
}

RuntimeLogController::RuntimeLogController()
{
    // insert() replaces an earlier entry, so a name put in two lists would take the level of the
    // later loop.
    for (const char* name : kDebugCategories)
        m_categoryLevels.insert(QString::fromLatin1(name), kDebugLevel);
    for (const char* name : kInfoCategories)
        m_categoryLevels.insert(QString::fromLatin1(name), kInfoLevel);
    for (const char* name : kWarnCategories)
        m_categoryLevels.insert(QString::fromLatin1(name), kWarnLevel);
}

RuntimeLogController::~RuntimeLogController() = default;

void RuntimeLogController::configure()
{
    log4cplus::initialize();
    const QString properties = QDir::current().absoluteFilePath(QLatin1String(kPropertiesFile));
    if (QFile::exists(properties)) {
        // Applied before the file is read, so a level the file gives to a category in the table
        // wins over the stored one.
        applyLevels();
        log4cplus::PropertyConfigurator::doConfigure(nativePath(properties));
    } else {
        installDefaultAppenders();
        applyLevels();
    }

    // Root ends at WARN in both branches, and so does each existing logger outside the table, even
    // if the properties file gave it another level. Loggers created later without a level inherit
    // from their nearest ancestor that has one, in the end root.
    log4cplus::Logger::getRoot().setLogLevel(kWarnLevel);
    for (log4cplus::Logger& logger : log4cplus::Logger::getCurrentLoggers()) {
        if (!m_categoryLevels.contains(QString::fromStdString(logger.getName())))
            logger.setLogLevel(kWarnLevel);
    }
}

void RuntimeLogController::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    applyLevels();
}

void RuntimeLogController::setCategoryLevel(const QString& category, int level)
{
    // Stored even while logging is off; setEnabled(true) then brings it to the logger through
    // applyLevels().
    m_categoryLevels.insert(category, level);
    if (m_enabled)
        loggerByName(category).setLogLevel(level);
}

int RuntimeLogController::categoryLevel(const QString& category) const
{
    return m_categoryLevels.value(category, -1);
}

void RuntimeLogController::applyEnvironment(const QByteArray& enableLogging,
                                            const QByteArray& devLogging)
{
    bool ok = false;
    // Zero, an empty value or text that is no integer leaves the flag as it is, so this switch can
    // turn logging on but not off.
    const int enable = enableLogging.trimmed().toInt(&ok);
    if (ok && enable != 0)
        setEnabled(true);
    for (const QString& category : devLoggingCategories(QString::fromLocal8Bit(devLogging)))
        setCategoryLevel(category, kDebugLevel);
}

void RuntimeLogController::applyEnvironment()
{
    applyEnvironment(qgetenv("KOVRA_ENABLE_LOGGING"), qgetenv("KOVRA_DEV_LOGGING"));
}

QStringList RuntimeLogController::devLoggingCategories(const QString& value)
{
    // " can, ,isotp" gives "can" and "isotp"; an empty value gives an empty list.
    QStringList out;
    for (const QString& part : value.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

void RuntimeLogController::applyLevels()
{
    // Root is set as well because loggers without a level of their own follow it.
    log4cplus::Logger::getRoot().setLogLevel(m_enabled ? kWarnLevel : kOffLevel);
    for (auto it = m_categoryLevels.cbegin(); it != m_categoryLevels.cend(); ++it)
        loggerByName(it.key()).setLogLevel(m_enabled ? it.value() : kOffLevel);
}

void RuntimeLogController::installDefaultAppenders()
{
    const log4cplus::tstring pattern = kDefaultPattern;
    log4cplus::SharedAppenderPtr console(new log4cplus::ConsoleAppender(false, false));
    console->setLayout(std::make_unique<log4cplus::PatternLayout>(pattern));

    // The name is chosen, and its lock taken, before the appender exists: the appender opens with
    // trunc and would wipe the log of a running instance.
    m_logFilePath = chooseLogFile();
    log4cplus::SharedAppenderPtr file(
        new log4cplus::FileAppender(nativePath(m_logFilePath), std::ios_base::trunc, true, false));
    file->setLayout(std::make_unique<log4cplus::PatternLayout>(pattern));

    log4cplus::Logger root = log4cplus::Logger::getRoot();
    root.addAppender(console);
    root.addAppender(file);
}

QString RuntimeLogController::chooseLogFile()
{
    const QString path = QDir::current().absoluteFilePath(QLatin1String(kLogFile));

    // Opening the file does not fail on Linux while another instance writes it, so a lock
    // beside it tells a live log from a left-over one (a dead owner's lock counts as stale).
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // Zero turns off expiry by age; with Qt's default of 30 seconds a long-running owner could
    // lose its lock. tryLock(0) then fails at once instead of waiting.
    lock->setStaleLockTime(0);
    bool usable = lock->tryLock(0);
    if (usable) {
        // Append mode keeps the probe from emptying an existing file, though it creates a missing
        // one.
        QFile probe(path);
        usable = probe.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    if (usable) {
        // Moving the lock into the member keeps it held after the return; left in the local
        // pointer it would be released here, as happens when the probe fails.
        m_logLock = std::move(lock);
        return path;
    }

    // The process id keeps names of running instances apart, for example "kovra-4711.log", so no
    // lock is taken for it.
    const QString fallback = QDir::current().absoluteFilePath(
        QStringLiteral("kovra-%1.log").arg(QCoreApplication::applicationPid()));
    qWarning().noquote() << "kovra.log is not writable (locked by another instance?); logging to"
                         << fallback << "instead";
    return fallback;
}

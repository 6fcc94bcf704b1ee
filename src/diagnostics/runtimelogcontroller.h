#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

// Sets log4cplus up once at start and owns the level of every logger category. Lives on the
// GUI thread; used only during start-up and from settings, so it takes no lock.
class RuntimeLogController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDebugLevel = 10000;
    static constexpr int kInfoLevel = 20000;
    static constexpr int kWarnLevel = 30000;
    static constexpr int kOffLevel = 60000;

    static constexpr char kPropertiesFile[] = "log4cplus.properties";
    static constexpr char kLogFile[] = "kovra.log";
    static constexpr char kDefaultPattern[] = "%D{%Y-%m-%d %H:%M:%S,%q} [%t] %-5p %c: %m%n";

    // Created on first use and never deleted, so it outlives every logger use at shutdown.
    static RuntimeLogController& instance();

    RuntimeLogController();
    ~RuntimeLogController() override;

    // Reads "log4cplus.properties" from the current folder when it exists, otherwise installs
    // the console appender and "kovra.log" there. Call once, before worker threads exist.
    void configure();

    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    void setCategoryLevel(const QString& category, int level);
    // Stored level of a category, or -1 when the table does not hold it.
    int categoryLevel(const QString& category) const;
    QStringList categories() const { return m_categoryLevels.keys(); }

    // The file the default file appender writes, empty when a properties file was used.
    QString logFilePath() const { return m_logFilePath; }

    // Start-up switches: "KOVRA_ENABLE_LOGGING" (a non-zero integer enables logging) and
    // "KOVRA_DEV_LOGGING" (comma-separated categories raised to DEBUG).
    void applyEnvironment(const QByteArray& enableLogging, const QByteArray& devLogging);
    void applyEnvironment();
    static QStringList devLoggingCategories(const QString& value);

private:
    void applyLevels();
    void installDefaultAppenders();
    QString chooseLogFile();

    QHash<QString, int> m_categoryLevels;
    bool m_enabled = true;
    QString m_logFilePath;
    // Held for the life of the process so a second instance does not truncate our live log.
    std::unique_ptr<QLockFile> m_logLock;
};

#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Builds the job-text catalogues of the "translations" folder in the current directory: the
// .txt sources become .po files here (synchronously), then Qt's lconvert compiles every .po into
// a .qm, one child process at a time. Lives on the GUI thread; process notifications arrive
// through its event loop.
class TranslationManagerService : public QObject
{
    Q_OBJECT
public:
    // Where lconvert is looked for besides the "qtBinDir" setting.
    struct ToolFolders
    {
        QString program; // tried first
        QString qtBinaries; // Qt's own tools, tried last
        static ToolFolders system();
    };

    explicit TranslationManagerService(QObject* parent = nullptr);
    // Kills a running lconvert and waits up to a second for it.
    ~TranslationManagerService() override;

    void setToolFolders(const ToolFolders& folders) { m_folders = folders; }
    ToolFolders toolFolders() const { return m_folders; }

    static QString lconvertPath(const ToolFolders& folders = ToolFolders::system());
    static bool isLconvertAvailable(const ToolFolders& folders = ToolFolders::system());
    static bool isLconvertInProgramDir(const ToolFolders& folders = ToolFolders::system());

    static QString currentLocale();
    static void saveLocale(const QString& locale);
    static QString qtBinDir();
    static void saveQtBinDir(const QString& folder);
    static QString iniFilePath();

    static QString translationsDir();
    // "custom_jobs*.txt" and "jobs_all*.txt", sorted by name ignoring case.
    static QStringList findTxtFiles();
    static QStringList findPoFiles();
    // "jobs_all*.qm" and "custom_jobs*.qm".
    static QStringList findQmFiles();
    // The locales named by the .qm and .txt files, each once, sorted.
    static QStringList detectedLocales();

    // Stage 1 alone: no busy check and no started/finished. False when the folder or its
    // sources are missing, or when any source could not be converted.
    bool convertTxtToPoNow();

    bool isBusy() const { return m_busy; }

public slots:
    void runTxtToPo();
    void runPoToQm();
    // Stage 1, then stage 2 only when every source converted.
    void regenerateAll();
    void cancel();

signals:
    void logLine(QString line);
    void started();
    void finished(bool ok);
    void progressChanged(int current, int total);

private slots:
    void onProcStdout();
    void onProcStderr();
    void onProcFinished(int exitCode, QProcess::ExitStatus status);
    void onProcError(QProcess::ProcessError error);

private:
    void beginPass(const QString& tool);
    void startNextPo();
    void logOutput(const QByteArray& bytes);

    QProcess* m_process = nullptr;
    QStringList m_queue;
    bool m_busy = false;
    bool m_failed = false;
    ToolFolders m_folders = ToolFolders::system();
};

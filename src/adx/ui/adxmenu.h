#pragma once

#include <QObject>
#include <QPointer>

#include <log4cplus/logger.h>

#include <functional>

class QMenu;
class QUrl;
class QWidget;
struct AdxLibraryEntry;
struct AdxLibraryJob;

// Fills the ADX menu from the definition files each time it is about to show; a chosen job opens
// its plot view with a run lease, which keeps it polled while the view lives. GUI thread.
class AdxMenu : public QObject
{
    Q_OBJECT
public:
    // What the menu's fixed entries act on; unset ones leave their entry disabled.
    struct Hooks
    {
        std::function<bool()> isRecording;
        std::function<QString()> recordingPath;
        std::function<void(bool on)> setRecording;
        std::function<void()> sendLogs;
    };
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    // Message boxes open over boxParent.
    explicit AdxMenu(QWidget* boxParent, QObject* parent = nullptr);

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // The system's file browser unless set.
    void setFolderOpener(FolderOpener opener) { m_openFolder = std::move(opener); }

    void fill(QMenu* menu);
    // False, after a warning box, when no view opened.
    bool start(const AdxLibraryEntry& entry, const AdxLibraryJob& job);

private:
    void addRecordingEntries(QMenu* menu);
    void addDefinitions(QMenu* menu);
    void openAdxFolder();

    QPointer<QWidget> m_boxParent;
    Hooks m_hooks;
    FolderOpener m_openFolder;
    log4cplus::Logger m_logger;
};

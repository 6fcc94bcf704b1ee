#pragma once

#include "phonelink/ui/webpages.h"
#include "shell/ui/toolhost.h"
#include "shell/ui/toolhosting.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <log4cplus/logger.h>

#include <functional>
#include <type_traits>
#include <utility>

class CJob;
class QAction;
class QWidget;
class WindowHandle;
class WindowHost;

namespace Ui {
class MainWindow;
}

// The one place where each menu action meets its tool. The table in toollaunchers.cpp holds one
// row per window an action opens, with the hosting the row names; a tool registers by providing
// its factory for the action in provideTools(), one line. An action none of whose rows has a
// factory stays disabled, so nothing clickable does nothing. Each trigger opens new windows,
// except a single-instance dialog. GUI thread.
class ToolLaunchers : public QObject
{
    Q_OBJECT
public:
    enum class Hosting {
        Document, // a document; shown
        DocumentWithDockToggle, // the same, and the Window menu may move it into the docks
        Tool, // a tool under its id and title (a dock where the host docks); activated
        ModalDialog, // a QDialog run application-modal in its own event loop, then deleted
        SingleDialog, // a non-modal dialog; a second trigger raises the open one
        Call, // the factory does the work and returns nothing
    };

    // Answers the URL of a page the launchers open; false when no browser could take it.
    using UrlOpener = std::function<bool(const QUrl&)>;
    // The chosen path, or empty when the user cancelled.
    using FileChooser
        = std::function<QString(QWidget* parent, const QString& title, const QString& filter)>;

    // Long enough for the placeholder to be painted before the tool's construction blocks.
    static constexpr int kLoadingDelayMs = 50;

    // `descriptionTranslations` is the Translations menu's action that the form does not hold.
    ToolLaunchers(ToolHost& host, WindowHost* windowHost, const Ui::MainWindow& ui,
                  QAction* descriptionTranslations, QObject* parent = nullptr);
    ~ToolLaunchers() override;

    // Registers a tool: make(ToolHost&) returns the new window, or nothing for a launcher that
    // only calls. The optional after-open step takes the window as the factory made it, then
    // optionally the host and the file the row asked for: after(W&), after(W&, ToolHost&) or
    // after(W&, ToolHost&, const QString& file). It runs once the window is hosted and shown; for
    // a dialog, before it shows. The factory fills the action's first row without one; an action
    // whose rows all have one gets its first replaced.
    template<typename Make> void provide(QAction* action, Make make)
    {
        provide(action, std::move(make), NoStep{});
    }
    template<typename Make, typename After> void provide(QAction* action, Make make, After after)
    {
        provideRow(action, -1, std::move(make), std::move(after));
    }
    // As provide, into the action's row rowOfAction (0 its first, -1 the first without a tool),
    // whether or not the rows before it have their tools yet.
    template<typename Make> void provideRow(QAction* action, int rowOfAction, Make make)
    {
        provideRow(action, rowOfAction, std::move(make), NoStep{});
    }
    template<typename Make, typename After>
    void provideRow(QAction* action, int rowOfAction, Make make, After after);

    bool isProvided(const QAction* action) const;
    // Runs the action's launcher as its trigger does; the first window it opened, or null (also
    // while a loading placeholder stands in for the window).
    QWidget* launch(QAction* action);
    // Closes the single-instance dialog the action opened, if one is open.
    void closeOpenDialog(QAction* action);

    void setUrlOpener(UrlOpener opener);
    void setFileChooser(FileChooser chooser);
    // The folder searched first for the program's pages; the program's folder by default.
    void setProgramFolder(const QString& folder);
    void setLoadingDelay(int ms);
    void openJobControlPage();
    // The live 3D surface of the job's results, or of the first job it sees for an empty job;
    // hosted, shown and deleted on close. Its frame, or null when the host made none.
    static QWidget* openSurfaceWindow(ToolHost& host, const CJob& job);

private:
    struct NoStep
    {
    };
    using Factory = std::function<QWidget*(ToolHost&)>;
    using Step = std::function<void(QWidget*, ToolHost&, const QString& file)>;
    struct Row;

    void addRows(const Ui::MainWindow& ui, QAction* descriptionTranslations);
    void provideTools(const Ui::MainWindow& ui, QAction* descriptionTranslations);
    void provideFactory(QAction* action, int rowOfAction, Factory make, Step after);
    QWidget* launchRow(qsizetype index);
    QWidget* openWindow(Row& row, const QString& file);
    QWidget* runModal(Row& row, QWidget* widget, const QString& file);
    QWidget* openDialog(Row& row, QWidget* widget, const QString& file);
    // Rows are never added after construction, so an index stays valid.
    void openBehindPlaceholder(qsizetype rowIndex, const QString& file);
    WindowHandle* hostWindow(const Row& row, QWidget* widget);
    void finishFrame(const Row& row, WindowHandle* handle);
    WebPages::Setup webPageSetup() const;

    ToolHost& m_host;
    ToolHosting m_hosting;
    QList<Row> m_rows;
    UrlOpener m_urlOpener;
    FileChooser m_fileChooser;
    QString m_programFolder;
    int m_loadingDelayMs = kLoadingDelayMs;
    log4cplus::Logger m_logger;
};

template<typename Make, typename After>
void ToolLaunchers::provideRow(QAction* action, int rowOfAction, Make make, After after)
{
    using Made = std::invoke_result_t<Make&, ToolHost&>;
    if constexpr (std::is_void_v<Made>) {
        static_assert(std::is_same_v<After, NoStep>, "a launcher that only calls has no step");
        provideFactory(action, rowOfAction,
                       [make = std::move(make)](ToolHost& host) mutable -> QWidget* {
                           make(host);
                           return nullptr;
                       },
                       {});
    } else {
        static_assert(std::is_pointer_v<Made>, "a tool factory returns a new widget");
        using Window = std::remove_pointer_t<Made>;
        static_assert(std::is_base_of_v<QWidget, Window>, "a tool factory returns a new widget");
        Step step;
        if constexpr (!std::is_same_v<After, NoStep>) {
            step = [after = std::move(after)](QWidget* widget, ToolHost& host,
                                              const QString& file) mutable {
                // The step receives exactly the widget its factory made.
                Window& window = *static_cast<Window*>(widget);
                if constexpr (std::is_invocable_v<After&, Window&, ToolHost&, const QString&>) {
                    after(window, host, file);
                } else if constexpr (std::is_invocable_v<After&, Window&, ToolHost&>) {
                    after(window, host);
                } else {
                    static_assert(std::is_invocable_v<After&, Window&>,
                                  "an after-open step takes the window, then optionally the "
                                  "host and the chosen file");
                    after(window);
                }
            };
        }
        provideFactory(
            action, rowOfAction,
            [make = std::move(make)](ToolHost& host) mutable -> QWidget* { return make(host); },
            std::move(step));
    }
}

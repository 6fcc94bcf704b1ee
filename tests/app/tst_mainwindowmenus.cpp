/*
 * Checks what the main window offers the user: the order of its tool bar and menus, the icons of
 * its actions, which tools stay hidden, the menus filled on opening, and the size and tool bar
 * position kept between two windows. Menus and tool bars are flattened to lists of strings, and
 * icons are rendered to images, so both compare with a plain equality. The data-driven tests keep
 * their expected values in the matching _data function. Tests of the fixed layout borrow one
 * lazily made window; those that depend on the window mode write the setting first and then make
 * their own, which ends the borrowed one.
 */
#include "app/mainwindow.h"
#include "jobservices/ui/ecujoblistwindow.h"
#include "shell/appsettings.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "support/mainwindowrig.h"
#include "support/standinsession.h"

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// One ECU without jobs: these tests need a session to open a window on, not job results.
const QByteArray kDescription = R"({ "ecus": { "D_MOTOR": { "jobs": {} } } })";

// Gives a separator as "|" and a submenu by its title, so one list can show the whole structure.
// Mnemonic marks stay in, as in "&File".
QString entryText(const QAction* action)
{
    if (action->isSeparator())
        return QStringLiteral("|");
    return action->menu() ? action->menu()->title() : action->text();
}

// Keeps the order and skips nothing: hidden actions and neighbouring separators appear too. The
// File menu, for example, gives "|", "Detect ECU", "|", "|".
QStringList texts(const QList<QAction*>& actions)
{
    QStringList out;
    for (const QAction* action : actions)
        out << entryText(action);
    return out;
}

// QIcon has no comparison of its own, so icons are compared as pixels, drawn at 28 x 28, the icon
// size of the main tool bar.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(28, 28)).toImage();
}

// A wrong id gives a null image. Two null images are equal, so a caller has to check for null
// before comparing.
QImage resourceImage(const QString& id)
{
    return iconImage(QIcon(QStringLiteral(":/icons/toolbar/%1.svg").arg(id)));
}

} // namespace

// One process, one kovra.ini (fixed at first use): each test starts from an emptied file. The
// checks that only read share one window, as every window takes a while to shut down; the
// process-wide services allow one window at a time, so a test making its own ends the shared one.
class TestMainWindowMenus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void toolBarShowsTheToolsInOrder();
    void formActionsCarryTheirIcons_data();
    void formActionsCarryTheirIcons();
    void hiddenToolsExistButStayInvisible_data();
    void hiddenToolsExistButStayInvisible();
    void menusHoldTheirEntriesInOrder_data();
    void menusHoldTheirEntriesInOrder();
    void adxMenuWaitsForItsFiller();
    void svgButtonShowsTheIconWithoutText();
    void windowMenuListsTheOpenWindowsWhenShown_data();
    void windowMenuListsTheOpenWindowsWhenShown();
    void reopenedWindowKeepsItsSizeAndToolBar_data();
    void reopenedWindowKeepsItsSizeAndToolBar();

private:
    // The pointer is borrowed from m_shared and dies with the next makeWindow(), so fetch it anew
    // in each test and do not keep it.
    MainWindow* sharedWindow();
    std::unique_ptr<MainWindow> makeWindow();
    QMenu* menuTitled(MainWindow& window, const QString& title) const;
    AppSettings& settings() { return *AppSettings::instance(); }

    // Declared before m_shared, so it is destroyed after it: the session outlasts the window that
    // uses it.
    std::unique_ptr<testsupport::StandinSession> m_session;
    std::unique_ptr<MainWindow> m_shared;
};

void TestMainWindowMenus::initTestCase()
{
    m_session = std::make_unique<testsupport::StandinSession>(kDescription);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->error()));
}

// Does nothing if the last test made its own window, as m_shared is already null then.
void TestMainWindowMenus::cleanupTestCase()
{
    m_shared.reset();
}

// Runs before every test and data row, also while the shared window is alive. The file is closed
// when ini goes out of scope, before the test body writes any setting.
void TestMainWindowMenus::init()
{
    QFile ini(settings().filePath());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
}

// Makes the window on first use and again after a makeWindow() has ended it. The tests that call
// this write no settings, so it does not matter which of them comes first.
MainWindow* TestMainWindowMenus::sharedWindow()
{
    if (!m_shared) {
        m_shared = testsupport::MainWindowRig::makeWindow(QStringList{ QStringLiteral("Kovr0") });
        // Only a warning, because QVERIFY returns without a value and cannot stand in a function
        // that returns a pointer.
        if (!QTest::qWaitForWindowExposed(m_shared.get()))
            qWarning("the shared window was not exposed");
    }
    return m_shared.get();
}

std::unique_ptr<MainWindow> TestMainWindowMenus::makeWindow()
{
    // The shared window must be gone before the next one is built, so this cannot move below the
    // call. The caller owns the new window.
    m_shared.reset();
    return testsupport::MainWindowRig::makeWindow(QStringList{ QStringLiteral("Kovr0") });
}

// Looks only at the top level of the menu bar and compares the raw title, so the mnemonic mark
// belongs in the argument: "&Window" is found, "Window" is not. Gives null if no menu matches.
QMenu* TestMainWindowMenus::menuTitled(MainWindow& window, const QString& title) const
{
    for (QAction* action : window.menuBar()->actions()) {
        if (action->menu() && action->menu()->title() == title)
            return action->menu();
    }
    return nullptr;
}

void TestMainWindowMenus::toolBarShowsTheToolsInOrder()
{
    MainWindow* window = sharedWindow();
    auto* toolBar = window->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    QVERIFY(toolBar);
    QCOMPARE(toolBar->windowTitle(), QStringLiteral("Main toolbar"));
    QCOMPARE(toolBar->iconSize(), QSize(28, 28));
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    // The list also holds "Web View" and "Bar Graph", which are hidden: actions() returns an
    // action whether it is visible or not.
    const QStringList expected = {
        "Detect ECU",
        "|",
        "Module Scanner",
        "Data Logger",
        "Job History",
        "Custom jobs",
        "Custom expressions",
        "Job Tool",
        "|",
        "Log Viewer",
        "Chart2D",
        "Multi plot window",
        "3D Surface",
        "Bar Graph",
        "&External source",
        "|",
        "Scripts",
        "AI Chat",
        "INPA Engine",
        "Web View",
        "Web Interface for Kovra",
        "|",
        "Stats",
        "Job Translation Files...",
        "Settings...",
        "Info",
    };
    QCOMPARE(texts(toolBar->actions()), expected);
    // The tool bar shows icons only, so an action without one would leave the user a blank button.
    for (const QAction* action : toolBar->actions()) {
        if (!action->isSeparator())
            QVERIFY2(!iconImage(action->icon()).isNull(), qPrintable(action->text()));
    }
}

void TestMainWindowMenus::formActionsCarryTheirIcons_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("icon");
    // Object name first, then the name of the SVG file. The two often differ, as with
    // "actionOpen_CSV" and "log-viewer", so one cannot be derived from the other.
    const char* const table[][2] = {
        { "actionDetect_ECU", "detect-ecu" },
        { "actionModule_Scanner", "module-scanner" },
        { "actionLogging", "data-logger" },
        { "actionCustom_jobs", "custom-jobs" },
        { "actionJob_History", "job-history" },
        { "actionAI_Chat", "ai-chat" },
        { "actionScripts", "scripts" },
        { "actionOpen_CSV", "log-viewer" },
        { "actionChart2D", "chart2d" },
        { "actionMulti_plot_window", "multi-plot" },
        { "actionMap3D", "surface-3d" },
        { "actionJob_Tool", "job-tool" },
        { "actionWeb_View", "web-view" },
        { "actionCustom_expressions", "custom-expressions" },
        { "actionJob_Control", "web-interface" },
        { "actionBar_Graph", "bar-graph" },
        { "actionINPA_Engine", "inpa-engine" },
        { "actionStats", "stats" },
        { "actionPhone_Link", "phone-link" },
        { "actionSerial_Port_2", "settings" },
        { "actionTranslations", "translations" },
        { "actionExternal_source", "gauges" },
        { "actionPLX_Config", "plx-config" },
        { "actionInnovate_Config", "innovate-config" },
        { "actionInnovate", "innovate-sim" },
        { "actionDonate", "info" },
        { "actionDescription_Translations", "edit-translations" },
    };
    // The object name doubles as the row's name, so a failure names the action at once.
    for (const auto& row : table)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
}

void TestMainWindowMenus::formActionsCarryTheirIcons()
{
    QFETCH(QString, objectName);
    QFETCH(QString, icon);
    MainWindow* window = sharedWindow();
    auto* action = window->findChild<QAction*>(objectName);
    QVERIFY(action);
    const QImage expected = resourceImage(icon);
    // Without this check a misspelt file name and an action without an icon would compare as
    // equal.
    QVERIFY(!expected.isNull());
    QCOMPARE(iconImage(action->icon()), expected);
}

void TestMainWindowMenus::hiddenToolsExistButStayInvisible_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::newRow("Phone Link") << QStringLiteral("actionPhone_Link");
    QTest::newRow("Web View") << QStringLiteral("actionWeb_View");
    QTest::newRow("Bar Graph") << QStringLiteral("actionBar_Graph");
}

void TestMainWindowMenus::hiddenToolsExistButStayInvisible()
{
    QFETCH(QString, objectName);
    MainWindow* window = sharedWindow();
    auto* action = window->findChild<QAction*>(objectName);
    QVERIFY(action);
    QVERIFY(!action->isVisible());
    // The action is still an entry of the Tools menu: it is hidden by its visibility, not taken
    // out.
    QVERIFY(menuTitled(*window, QStringLiteral("Tools"))->actions().contains(action));
    auto* toolBar = window->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    // Null for an action that is not on the tool bar, such as Phone Link; Web View and Bar Graph
    // are on it and have a button that must not show.
    QWidget* button = toolBar->widgetForAction(action);
    QVERIFY(!button || !button->isVisible());
    // Their neighbours show.
    for (const char* shown : { "actionExternal_source", "actionSerial_Port_2", "actionStats" }) {
        // Guards against passing for the wrong reason: if every action were invisible, the checks
        // above would succeed as well.
        auto* visible = window->findChild<QAction*>(QString::fromLatin1(shown));
        QVERIFY2(visible && visible->isVisible(), shown);
    }
}

void TestMainWindowMenus::menusHoldTheirEntriesInOrder_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("entries");
    // An empty menu name stands for the menu bar itself.
    QTest::newRow("menu bar") << QString() << QStringList{ "&File",        "Tools",
                                                           "Translations", "External Source",
                                                           "Themes",       "&Window",
                                                           "About" };
    QTest::newRow("File") << QStringLiteral("&File") << QStringList{ "|", "Detect ECU", "|", "|" };
    // Names the hidden entries too, such as "Phone Link", since texts() does not look at
    // visibility.
    QTest::newRow("Tools") << QStringLiteral("Tools")
                           << QStringList{ "Module Scanner",
                                           "ADX",
                                           "|",
                                           "Data Logger",
                                           "Custom jobs",
                                           "Job History",
                                           "AI Chat",
                                           "Scripts",
                                           "Log Viewer",
                                           "Chart2D",
                                           "Multi plot window",
                                           "3D Surface",
                                           "Job Tool",
                                           "Web View",
                                           "Custom expressions",
                                           "Web Interface for Kovra",
                                           "Bar Graph",
                                           "INPA Engine",
                                           "|",
                                           "Stats",
                                           "Phone Link",
                                           "|",
                                           "Settings..." };
    QTest::newRow("Translations")
        << QStringLiteral("Translations")
        << QStringList{ "Job Translation Files...",
                        QString::fromUtf8("Description Translations (DE \u2192 EN)...") };
    QTest::newRow("External Source")
        << QStringLiteral("External Source")
        << QStringList{ "&External source", "PLX Config", "Innovate Config", "Innovate Simulator" };
    QTest::newRow("About") << QStringLiteral("About") << QStringList{ "Info" };
}

void TestMainWindowMenus::menusHoldTheirEntriesInOrder()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, entries);
    MainWindow* window = sharedWindow();
    // The menu bar has no title to look up, so its own actions are compared directly.
    if (menu.isEmpty()) {
        QCOMPARE(texts(window->menuBar()->actions()), entries);
        return;
    }
    QMenu* found = menuTitled(*window, menu);
    QVERIFY(found);
    QCOMPARE(texts(found->actions()), entries);
}

// Follows the filler through its life: installed at start-up, replaced by one that counts its
// calls, then removed.
void TestMainWindowMenus::adxMenuWaitsForItsFiller()
{
    MainWindow* window = sharedWindow();
    auto* adx = window->findChild<QMenu*>(QStringLiteral("menuAdx"));
    QVERIFY(adx);
    QCOMPARE(adx->title(), QStringLiteral("ADX"));
    QVERIFY(adx->toolTipsVisible());
    QCOMPARE(iconImage(adx->icon()), resourceImage(QStringLiteral("adx")));
    // The ADX set-up installs its filler in the last start-up step.
    QVERIFY(adx->menuAction()->isEnabled());

    int fills = 0;
    // The lambda holds a reference to the local counter while the shared window outlives this
    // test, so the filler must be replaced before the function returns; the empty one set below
    // does that.
    window->setAdxMenuFiller([&fills](QMenu* menu) {
        ++fills;
        menu->clear();
        menu->addAction(QStringLiteral("Record ADX log"));
    });
    QVERIFY(adx->menuAction()->isEnabled());
    // Emitting aboutToShow runs the filler without opening a popup. Two openings must fill twice,
    // and because the filler clears the menu first, one entry remains and not two.
    emit adx->aboutToShow();
    emit adx->aboutToShow();
    QCOMPARE(fills, 2);
    QCOMPARE(texts(adx->actions()), QStringList{ "Record ADX log" });

    // An empty filler disables the menu and is not called on opening. The shared window keeps this
    // state, so a later test on the same window finds ADX disabled.
    window->setAdxMenuFiller({});
    QVERIFY(!adx->menuAction()->isEnabled());
    emit adx->aboutToShow();
    QCOMPARE(fills, 2);
}

void TestMainWindowMenus::windowMenuListsTheOpenWindowsWhenShown_data()
{
    QTest::addColumn<QString>("mode");
    // The extra entry expected in this mode; empty where there is none.
    QTest::addColumn<QString>("toggle");
    QTest::newRow("mdi") << QStringLiteral("mdi") << QString();
    // The ECU job list is docked and has no toggle.
    QTest::newRow("ads") << QStringLiteral("ads")
                         << QStringLiteral("&Move active window to documents area");
}

void TestMainWindowMenus::windowMenuListsTheOpenWindowsWhenShown()
{
    QFETCH(QString, mode);
    QFETCH(QString, toggle);
    // Written before makeWindow(), as the mode has to be known when the window is built.
    settings().setValue(QStringLiteral("ui"), QStringLiteral("windowMode"), mode);
    auto window = makeWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QMenu* menu = menuTitled(*window, QStringLiteral("&Window"));
    QVERIFY(menu);
    // An entry is its number as mnemonic, two spaces and the window's title.
    const QString list = QStringLiteral("&1  ") + window->ecuJobListWindow()->windowTitle();

    // The list is built on this signal, so the menu can be read without being opened on screen.
    emit menu->aboutToShow();
    QStringList expected = { "&Tile", "&Cascade", "C&lose all" };
    if (!toggle.isEmpty())
        expected << toggle;
    // Gives five entries in "mdi" and six in "ads", where the toggle stands before the separator.
    expected << "|" << list;
    QCOMPARE(texts(menu->actions()), expected);
    // Index 3 is the toggle, right after the three fixed entries.
    if (!toggle.isEmpty())
        QVERIFY(!menu->actions().at(3)->isEnabled());

    // Rebuilt from the live list on the next opening.
    auto* document = new QWidget;
    // "[*]" is Qt's placeholder for the mark of unsaved changes; the menu has to show the title
    // without it.
    document->setWindowTitle(QStringLiteral("Results[*]"));
    QVERIFY(window->windowHost()->openWindow(document, WindowOptions()));
    emit menu->aboutToShow();
    // Skips the entries already checked, so exactly one new entry may follow them: the document,
    // numbered 2.
    QCOMPARE(texts(menu->actions()).mid(expected.size()), QStringList{ "&2  Results" });
}

void TestMainWindowMenus::svgButtonShowsTheIconWithoutText()
{
    MainWindow* window = sharedWindow();
    const QString path = QStringLiteral(":/icons/toolbar/stats.svg");
    // The button comes without a parent, as checked below, so the caller must own it; here the
    // unique_ptr does.
    std::unique_ptr<QToolButton> button(window->createSvgButton(path));
    QVERIFY(button->text().isEmpty());
    QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    QCOMPARE(button->iconSize(), QSize(48, 48));
    // Equal minimum and maximum fix the height at the icon's 48, while the width may grow with the
    // layout.
    QCOMPARE(button->minimumHeight(), 48);
    QCOMPARE(button->maximumHeight(), 48);
    QCOMPARE(button->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(button->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(button->autoRaise());
    QVERIFY(!button->parent());
    QCOMPARE(button->icon().pixmap(QSize(48, 48)).toImage(),
             QIcon(path).pixmap(QSize(48, 48)).toImage());

    // The second argument sets both the icon size and the height; left out, it is 48.
    std::unique_ptr<QToolButton> small(window->createSvgButton(path, 24));
    QCOMPARE(small->iconSize(), QSize(24, 24));
    QCOMPARE(small->maximumHeight(), 24);
}

void TestMainWindowMenus::reopenedWindowKeepsItsSizeAndToolBar_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("mdi") << QStringLiteral("mdi");
    QTest::newRow("ads") << QStringLiteral("ads");
}

// Both windows live inside one data row, so init() does not empty the settings between them and
// the second can find what the first one stored.
void TestMainWindowMenus::reopenedWindowKeepsItsSizeAndToolBar()
{
    QFETCH(QString, mode);
    settings().setValue(QStringLiteral("ui"), QStringLiteral("windowMode"), mode);
    // An uneven size that a default is unlikely to match, so finding it again points to the stored
    // state.
    const QSize size(1010, 707);
    {
        auto window = makeWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->resize(size);
        auto* toolBar = window->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
        // Adding a tool bar the window already has moves it to the given area.
        window->addToolBar(Qt::LeftToolBarArea, toolBar);
        // Waits for the resize to take effect before closing, so the new size is the one in force
        // when the window ends.
        QTRY_COMPARE(window->size(), size);
        QVERIFY(window->close());
    }
    auto window = makeWindow();
    // Called by hand on the new window; the size is then awaited, as the window system may apply
    // it later.
    window->restoreWindowState();
    QTRY_COMPARE(window->size(), size);
    auto* toolBar = window->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
    // The tool bar is looked up again, because the first window's one was destroyed with it.
    QCOMPARE(window->toolBarArea(toolBar), Qt::LeftToolBarArea);
}

QTEST_MAIN(TestMainWindowMenus)
#include "tst_mainwindowmenus.moc"

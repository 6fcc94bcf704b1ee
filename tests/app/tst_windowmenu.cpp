/*
 * Checks which entries WindowMenu puts into a QMenu and what triggering them does to the windows
 * of a host. A test creates the host with makeHost, opens labelled windows with open, has fill
 * rebuild the menu, and then finds entries by their text. The host pointer is null until makeHost
 * has run, so nothing may be opened or filled before it. An entry reflects the windows as they
 * were at the last fill, so tests that change the active window or its place fill again before
 * they look at the menu.
 */
#include "app/windowmenu.h"
#include "shell/ui/mdiarea.h"
#include "shell/ui/windowhandle.h"
#include "shell/ui/windowhost.h"
#include "shell/ui/windowhostchoice.h"
#include "support/tempworkdir.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <memory>

namespace {

// Separators become "|", so the layout of a whole menu can be compared with one string list.
QStringList texts(const QMenu& menu)
{
    QStringList out;
    for (const QAction* action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return out;
}

// The text must match exactly, including the "&" of the mnemonic and the two spaces after a
// window's number, as in "&3  t3". The first match wins, and null means there is no such entry.
QAction* findAction(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// QIcon has no comparison of its own, so icons are compared by the pixels they render at one fixed
// size.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage();
}

// The toggle is worded after the move it would make, so finding one text or the other also tells
// which side the active window is on.
const QString kToDocuments = QStringLiteral("&Move active window to documents area");
const QString kToDocks = QStringLiteral("&Dock active window");

} // namespace

class TestWindowMenu : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs init and cleanup around every test function and every data row, so no window,
    // menu entry or file passes from one to the next.
    void init();
    void cleanup();

    void withoutWindowsOnlyDisabledArranging_data();
    void withoutWindowsOnlyDisabledArranging();
    void dockedActiveWindowMovesToTheDocuments();
    void activeWindowWithoutToggleGetsADisabledToggle();
    void entriesAreNumberedAndActivate();
    void titlesDropMarkersAndNameUntitledWindows_data();
    void titlesDropMarkersAndNameUntitledWindows();
    void entriesOfAClosedWindowDoNothing();
    void entryActivatesTheDocumentBehindAFocusedDock();
    void arrangingReachesTheHost();

private:
    void makeHost(bool docking);
    WindowHandle* open(const QString& title, int placement = WindowOptions::Document,
                       bool dockToggle = false);
    // The WindowMenu is a temporary that is gone when this statement ends. The actions it leaves
    // in m_menu are triggered later, so they have to work without it.
    void fill() { WindowMenu(m_host).fill(m_menu.get()); }

    std::unique_ptr<testsupport::TempWorkDir> m_dir; // the documents area writes into it
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<QMenu> m_menu;
    // Not owned through this pointer; cleanup clears it once the main window has been destroyed.
    WindowHost* m_host = nullptr;
};

void TestWindowMenu::init()
{
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_dir->isValid());
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(1000, 800);
    m_menu = std::make_unique<QMenu>();
}

// The order matters: the menu goes first because its actions act on the host's windows, and the
// directory goes last so that it still exists while the documents area is torn down.
void TestWindowMenu::cleanup()
{
    m_menu.reset();
    m_window.reset();
    m_host = nullptr;
    m_dir.reset();
}

// Call once at the start of a test. A failed QVERIFY in here marks the test as failed but returns
// only from this helper, so the caller runs on.
void TestWindowMenu::makeHost(bool docking)
{
    // The main window is the parent, so the area is destroyed with it in cleanup.
    auto* area = new MdiArea(m_window.get());
    m_host = WindowHostChoice::fromValues(docking ? QStringLiteral("ads") : QStringLiteral("mdi"),
                                          QStringLiteral("docked"))
                 .createHost(m_window.get(), area);
    // The window is on screen before anything is opened, since the tests depend on activation and
    // on real geometry.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The title goes both into the options and onto the widget itself. The host must exist already.
WindowHandle* TestWindowMenu::open(const QString& title, int placement, bool dockToggle)
{
    WindowOptions options;
    options.title = title;
    options.placement = placement;
    options.dockToggle = dockToggle;
    auto* content = new QLabel(title);
    content->setWindowTitle(title);
    WindowHandle* handle = m_host->openWindow(content, options);
    // Shown only after the host has received it; a label without a parent would otherwise come up
    // as a top-level window of its own.
    content->show();
    return handle;
}

void TestWindowMenu::withoutWindowsOnlyDisabledArranging_data()
{
    QTest::addColumn<bool>("docking");
    QTest::addColumn<QStringList>("entries");
    const QStringList arranging = { "&Tile", "&Cascade", "C&lose all" };
    QTest::newRow("mdi: no dock toggle") << false << arranging;
    // With docking the toggle is present even when no window is open. It then carries the docking
    // text and stands last, as the fourth entry.
    QTest::newRow("docking: with the toggle") << true << (arranging + QStringList{ kToDocks });
}

void TestWindowMenu::withoutWindowsOnlyDisabledArranging()
{
    QFETCH(bool, docking);
    QFETCH(QStringList, entries);
    makeHost(docking);
    // This entry would turn up in the comparison below if fill added to the menu instead of
    // replacing its content.
    m_menu->addAction(QStringLiteral("stale"));
    fill();
    // The list has no "|" in it, so a menu without windows must not end in a separator either.
    QCOMPARE(texts(*m_menu), entries);
    for (const QAction* action : m_menu->actions())
        QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
}

void TestWindowMenu::dockedActiveWindowMovesToTheDocuments()
{
    makeHost(true);
    WindowHandle* handle = open(QStringLiteral("Tool"), WindowOptions::Dock, true);
    handle->activate();
    // Activation of a docked window may need the event loop, so the test polls for it before the
    // menu is filled from the active window.
    QTRY_COMPARE(m_host->activeWindow(), handle);
    fill();
    QAction* toggle = findAction(*m_menu, kToDocuments);
    QVERIFY(toggle);
    QVERIFY(toggle->isEnabled());
    QCOMPARE(iconImage(toggle->icon()),
             iconImage(QIcon(QStringLiteral(":/icons/toolbar/undock.svg"))));
    // Two null images compare equal, so without this check a missing icon resource would pass the
    // comparison above.
    QVERIFY(!iconImage(toggle->icon()).isNull());

    // Guards against a move that rebuilds the content: the QPointer turns null if the widget is
    // deleted, and the comparison below then fails.
    QPointer<QWidget> content = handle->content();
    toggle->trigger();
    QCOMPARE(handle->options().placement, int(WindowOptions::Document));
    QVERIFY(handle->subWindow());
    QCOMPARE(handle->content(), content.data());
    // The same handle must survive the move, neither duplicated nor replaced.
    QCOMPARE(m_host->windows(), QList<WindowHandle*>{ handle });

    // Back again from the document side.
    QTRY_COMPARE(m_host->activeWindow(), handle);
    fill();
    QAction* back = findAction(*m_menu, kToDocks);
    QVERIFY(back && back->isEnabled());
    QCOMPARE(iconImage(back->icon()), iconImage(QIcon(QStringLiteral(":/icons/toolbar/dock.svg"))));
    back->trigger();
    QVERIFY(m_host->isDocked(handle));
}

// A window opened without dockToggle still shows the entry, but disabled, and triggering it from
// code must leave the window docked.
void TestWindowMenu::activeWindowWithoutToggleGetsADisabledToggle()
{
    makeHost(true);
    WindowHandle* list = open(QStringLiteral("ECU list"), WindowOptions::Dock, false);
    list->activate();
    QTRY_COMPARE(m_host->activeWindow(), list);
    fill();
    QAction* toggle = findAction(*m_menu, kToDocuments);
    QVERIFY(toggle);
    QVERIFY(!toggle->isEnabled());
    toggle->trigger();
    QVERIFY(m_host->isDocked(list));
}

void TestWindowMenu::entriesAreNumberedAndActivate()
{
    makeHost(false);
    QList<WindowHandle*> handles;
    // Twelve windows go past the ninth, where the mnemonics end: "&9  t9" is followed by "10  t10"
    // without an "&".
    for (int i = 1; i <= 12; ++i)
        handles << open(QStringLiteral("t%1").arg(i));
    handles.at(4)->activate();
    QCOMPARE(m_host->activeWindow(), handles.at(4));
    fill();

    QStringList expected = { "&Tile", "&Cascade", "C&lose all", "|" };
    for (int i = 1; i <= 9; ++i)
        expected << QStringLiteral("&%1  t%1").arg(i);
    for (int i = 10; i <= 12; ++i)
        expected << QStringLiteral("%1  t%1").arg(i);
    QCOMPARE(texts(*m_menu), expected);
    for (int i = 1; i <= 12; ++i) {
        // Three arranging entries and the separator take indexes 0 to 3, so window i stands at 3 +
        // i. The active window, handles.at(4), is number 5 at index 8 and the only one checked.
        const QAction* entry = m_menu->actions().at(3 + i);
        QVERIFY(entry->isCheckable());
        QCOMPARE(entry->isChecked(), i == 5);
    }
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_menu->actions().at(i)->isEnabled());

    // Entry numbers start at 1 and the list at 0, so entry 3 belongs to handles.at(2).
    findAction(*m_menu, QStringLiteral("&3  t3"))->trigger();
    QCOMPARE(m_host->activeWindow(), handles.at(2));
}

void TestWindowMenu::titlesDropMarkersAndNameUntitledWindows_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("entry");
    QTest::newRow("modified marker") << QStringLiteral("Log[*]") << QStringLiteral("&1  Log");
    // "[*]" is Qt's placeholder for the modified mark in a window title. All of them go, not just
    // the first.
    QTest::newRow("every marker") << QStringLiteral("[*]A[*]B") << QStringLiteral("&1  AB");
    QTest::newRow("no title") << QString() << QStringLiteral("&1  (untitled)");
    QTest::newRow("only a marker") << QStringLiteral("[*]") << QStringLiteral("&1  (untitled)");
    // Catches numbering done by chained arg() calls, which would replace the "%1" inside a title
    // that was already inserted.
    QTest::newRow("placeholder text") << QStringLiteral("%1 %2") << QStringLiteral("&1  %1 %2");
}

void TestWindowMenu::titlesDropMarkersAndNameUntitledWindows()
{
    QFETCH(QString, title);
    QFETCH(QString, entry);
    makeHost(false);
    open(title);
    fill();
    // Only one window is open, so its entry is the last action of the menu.
    QCOMPARE(m_menu->actions().last()->text(), entry);
}

// Triggers actions from a menu filled before a window was closed. They must neither bring the
// window back nor disturb the one that is left.
void TestWindowMenu::entriesOfAClosedWindowDoNothing()
{
    makeHost(true);
    WindowHandle* document = open(QStringLiteral("doc"));
    WindowHandle* tool = open(QStringLiteral("tool"), WindowOptions::Dock, true);
    tool->activate();
    QTRY_COMPARE(m_host->activeWindow(), tool);
    fill();
    QAction* toggle = findAction(*m_menu, kToDocuments);
    QAction* toolEntry = findAction(*m_menu, QStringLiteral("&2  tool"));
    QVERIFY(toggle && toggle->isEnabled());
    QVERIFY(toolEntry);

    // Becomes null when the handle is deleted, which lets the test see that moment without
    // touching a dangling pointer.
    QPointer<WindowHandle> closing = tool;
    tool->close();
    QTRY_VERIFY(!m_host->windows().contains(closing.data()));
    // The closed window's handle lingers until its deferred deletion; it used to stay the
    // active one meanwhile.
    QVERIFY(m_host->activeWindow() != closing.data() || closing.isNull());
    document->activate();
    // While the handle may still await its deferred deletion, and once it has gone.
    for (int round = 0; round < 2; ++round) {
        toggle->trigger();
        toolEntry->trigger();
        QCOMPARE(m_host->windows(), QList<WindowHandle*>{ document });
        QCOMPARE(m_host->activeWindow(), document);
        // Runs the event loop until the handle is deleted, so the second round triggers the same
        // two actions with their window gone for good.
        QTRY_VERIFY(closing.isNull());
    }
}

void TestWindowMenu::entryActivatesTheDocumentBehindAFocusedDock()
{
    makeHost(true);
    WindowHandle* document = open(QStringLiteral("doc"));
    WindowHandle* tool = open(QStringLiteral("tool"), WindowOptions::Dock, true);
    // The document is activated first so that it already is the area's active sub-window when the
    // dock takes the focus.
    document->activate();
    tool->activate();
    QTRY_COMPARE(m_host->activeWindow(), tool);
    fill();
    // The document stayed the area's active sub-window, so the area reported no change and the
    // dock used to stay the active window, its entry checked and the toggle aimed at it.
    findAction(*m_menu, QStringLiteral("&1  doc"))->trigger();
    QCOMPARE(m_host->activeWindow(), document);
    fill();
    QVERIFY(findAction(*m_menu, QStringLiteral("&1  doc"))->isChecked());
    QVERIFY(!findAction(*m_menu, QStringLiteral("&2  tool"))->isChecked());
    // The docking text shows that the toggle now aims at the document; for the dock it would offer
    // the move to the documents area.
    QVERIFY(findAction(*m_menu, kToDocks));
}

void TestWindowMenu::arrangingReachesTheHost()
{
    makeHost(false);
    QPointer<WindowHandle> first = open(QStringLiteral("a"));
    QPointer<WindowHandle> second = open(QStringLiteral("b"));
    // Both windows get the same rectangle, so they overlap completely and only the Tile entry can
    // have separated them.
    first->subWindow()->setGeometry(0, 0, 200, 150);
    second->subWindow()->setGeometry(0, 0, 200, 150);
    fill();
    findAction(*m_menu, QStringLiteral("&Tile"))->trigger();
    // Tiled side by side over the whole area.
    QVERIFY(!first->subWindow()->geometry().intersects(second->subWindow()->geometry()));

    fill();
    findAction(*m_menu, QStringLiteral("C&lose all"))->trigger();
    // Closing may finish in the event loop, so the test polls for an empty window list.
    QTRY_VERIFY(m_host->windows().isEmpty());
}

// The widgets need the QApplication that this macro creates. The moc file is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestWindowMenu)
#include "tst_windowmenu.moc"

/*
 * Builds small INPA scripts from text, runs them in the engine window and checks what a user would
 * see: frame title, message line, status light, overlay and text output. Scripts run on another
 * thread, so a test clicks or types and then waits for a title or message before it goes on; a
 * title set by a script proves that its code was reached. The work folder is made once and shared,
 * while installations get folders of their own and init() drops the remembered INPA folder. The
 * status light's wording is also checked from plain input values, without a window.
 */
#include "inpa/inpasessioncoordinator.h"
#include "inpa/inpasettings.h"
#include "inpa/ui/inpaenginewindow.h"
#include "inpa/ui/scriptselectdialog.h"
#include "inpaengine/src/runtime/frame_renderer.h"
#include "inpaengine/src/ui/inpa_graphic_screen.h"
#include "shell/appsettings.h"
#include "support/filedialoganswer.h"
#include "support/inpaenginerig.h"
#include "support/inpascriptfile.h"
#include "support/modalanswerer.h"
#include "support/tempworkdir.h"
#include "support/testfiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <utility>

using testsupport::InpaEngineRig;
using testsupport::ModalAnswerer;
using Inputs = InpaEngineWindow::StatusInputs;
using State = InpaEngineWindow::RunState;

// Lets the struct travel through the test data table, which stores its cells as meta types.
Q_DECLARE_METATYPE(InpaEngineWindow::StatusInputs)

namespace {

QString call(const QString& function, const QStringList& texts = {})
{
    return testsupport::inpaSysCall(function, texts);
}

// Used as key code: the new title is the visible sign that the key arrived at the script.
QString titleCall(const QString& title)
{
    return call(QStringLiteral("settitle"), { title });
}

// A script showing the title whose menu runs each key's code; start runs after the title.
QString script(const QString& title, const QList<std::pair<int, QString>>& keys = {},
               const QString& start = {})
{
    // Without keys there is no menu, and the script just shows its title and runs the start code.
    // The number in a key pair is the menu item: 1 is F1, and 15 is Shift+F5.
    return keys.isEmpty() ? testsupport::inpaTitledScript(title, start)
                          : testsupport::inpaMenuScript(title, keys, start);
}

// A screen that waits for keys instead of refreshing.
const QString kStillScreen = QStringLiteral("frame|pushref screen 1|pushimm bool 0|"
                                            "call sys setscreen|.screen 1 \"s\"|");

// Keeps the event loop going while it waits, so that results from the runner thread can be
// delivered. Gives up with false after 10 seconds.
bool waitUntil(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 10000);
}

} // namespace

// The engine window running scripts on the real runner thread and the INPA simulator, driven by
// clicks and keys, in a temporary working folder with its own kovra.ini.
class TestInpaEngineWindowRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void runIpoWithAnEmptyFieldAsksForTheFile_data();
    void runIpoWithAnEmptyFieldAsksForTheFile();
    void plainRunInTheSimulatorNeedsItsJson();
    void startInpaInTheSimulatorTakesTheScriptsJson_data();
    void startInpaInTheSimulatorTakesTheScriptsJson();
    void unservedScriptRequestsAreReported_data();
    void unservedScriptRequestsAreReported();
    void sessionFollowsPickedAndChangedScriptsUntilStopped();
    void scriptPickedAfterTheSessionEndedStartsNothing();
    void endOverlayTellsHowTheScriptEnded_data();
    void endOverlayTellsHowTheScriptEnded();
    void statusLightFollowsTheRunState_data();
    void statusLightFollowsTheRunState();
    void statusLightIsRestyledOnlyWhenItChanges();
    void keysReachTheScriptOnlyWhileItRuns();

private:
    QString writeScript(const QString& name, const QString& source) const;
    // An English installation in a fresh folder with the start script and further files.
    QString install(const QString& startScript, const QMap<QString, QString>& scripts = {}) const;
    // Simulator mode with the test's simulator definition, or none.
    void simulate(InpaEngineRig& rig, bool withJson = true) const;

    // Created in initTestCase() and kept for the whole run, so files written by one test are still
    // there in the next.
    std::unique_ptr<testsupport::TempWorkDir> m_work;
    QString m_simJson;
};

void TestInpaEngineWindowRun::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
    // The tests remove and store settings, so the run stops here unless the settings file lies in
    // the temporary folder. Otherwise the user's own settings would be changed.
    QVERIFY(AppSettings::instance()->filePath().startsWith(m_work->path()));
    // A definition without jobs is enough, as the scripts here set titles, open screens and
    // request other scripts but run no ECU job.
    m_simJson = m_work->writeFile(QStringLiteral("sim/plain.json"), R"({ "jobs": {} })");
}

void TestInpaEngineWindowRun::init()
{
    // Start INPA stores the folder it was given. Removing it before each test keeps one test's
    // installation from turning up in the next window.
    AppSettings::instance()->remove(QLatin1String(InpaSettings::kGroup),
                                    QLatin1String(InpaSettings::kFolderKey));
}

QString TestInpaEngineWindowRun::writeScript(const QString& name, const QString& source) const
{
    return testsupport::writeInpaScript(m_work->filePath(name), source);
}

QString TestInpaEngineWindowRun::install(const QString& startScript,
                                         const QMap<QString, QString>& scripts) const
{
    // The counter lives across calls, giving inpa1, inpa2 and so on, so no installation sees files
    // left by an earlier data row.
    static int count = 0;
    const QString root = m_work->filePath(QStringLiteral("inpa%1").arg(++count));
    QMap<QString, QString> files = scripts;
    // Inserted last, so the start script replaces an entry of the same name in the given files.
    files.insert(QStringLiteral("CFGDAT/STARTUS.IPO"), startScript);
    // A failed write yields an empty path, which callers pass on without checking; the test then
    // fails at a later comparison or wait.
    if (!testsupport::writeInpaInstallation(root, QStringLiteral("ENGLISH"), files))
        return QString();
    return root;
}

void TestInpaEngineWindowRun::simulate(InpaEngineRig& rig, bool withJson) const
{
    // Index 1 is the simulator entry. Without JSON the field is emptied explicitly, so a value
    // already in it does not count.
    rig.mode().setCurrentIndex(1);
    rig.field("simJsonEdit").setText(withJson ? m_simJson : QString());
}

void TestInpaEngineWindowRun::runIpoWithAnEmptyFieldAsksForTheFile_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("cancelled") << false;
    QTest::newRow("chosen") << true;
}

void TestInpaEngineWindowRun::runIpoWithAnEmptyFieldAsksForTheFile()
{
    QFETCH(bool, choose);
    const QString path = writeScript(QStringLiteral("CHOSEN.IPO"), script("chosen"));
    InpaEngineRig rig;
    simulate(rig);
    QStringList titles;
    // An empty path makes the answer a cancel. The titles list is declared before the answerer,
    // since the handler writes to it through a pointer.
    ModalAnswerer answerer(testsupport::fileDialogAnswer(choose ? path : QString(), &titles));
    rig.button("runIpoButton").click();
    QCOMPARE(titles, QStringList{ "Run IPO file" });
    if (!choose) {
        // A cancelled choice must leave no trace: no path, no output, no run, and a button that
        // can be pressed again.
        QCOMPARE(rig.field("ipoEdit").text(), QString());
        QCOMPARE(rig.textView().toPlainText(), QString());
        QVERIFY(!rig.coordinator().isRunning());
        QVERIFY(rig.button("runIpoButton").isEnabled());
        return;
    }
    // The chosen path goes into the field and the same click starts the script, without a second
    // press.
    QCOMPARE(rig.field("ipoEdit").text(), QDir::toNativeSeparators(path));
    QVERIFY(rig.waitForTitle(QStringLiteral("chosen")));
    QVERIFY(!rig.button("runIpoButton").isEnabled());
    QVERIFY(rig.button("stopButton").isEnabled());
}

void TestInpaEngineWindowRun::plainRunInTheSimulatorNeedsItsJson()
{
    const QString path = writeScript(QStringLiteral("PLAIN.IPO"), script("plain"));
    InpaEngineRig rig;
    simulate(rig, false);
    rig.field("ipoEdit").setText(path);
    ModalAnswerer answerer;
    rig.button("runIpoButton").click();
    // The refusal appears in the text output and not in a message box, which the empty box list
    // below confirms.
    QCOMPARE(rig.textView().toPlainText(),
             QStringLiteral("[error] Simulator mode selected but no JSON specified.\n"));
    QVERIFY(!rig.coordinator().isRunning());
    QVERIFY(answerer.boxes().isEmpty());

    // The same window is used again, to show that the refused run left nothing behind that blocks
    // the next one.
    rig.field("simJsonEdit").setText(m_simJson);
    rig.button("runIpoButton").click();
    QVERIFY(rig.waitForTitle(QStringLiteral("plain")));
}

// Start INPA looks for a JSON named after the start script, in the folder that the field points
// to. For jsons/MSD80.json the folder is jsons, and STARTUS.IPO matches StartUs.JSON there in
// spite of the different case. The folder others holds no such file, so "(none)" is expected.
void TestInpaEngineWindowRun::startInpaInTheSimulatorTakesTheScriptsJson_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("taken");
    const QString jsons = m_work->filePath(QStringLiteral("jsons"));
    const QString others = m_work->filePath(QStringLiteral("others"));
    // MSD80.json lies in both folders, so taking the named file itself instead of the script's own
    // would show up in the output.
    for (const char* file : { "jsons/MSD80.json", "jsons/StartUs.JSON", "others/MSD80.json" })
        QVERIFY(!m_work->writeFile(QLatin1String(file), R"({ "jobs": {} })").isEmpty());
    QTest::newRow("no JSON") << ""
                             << "(none)";
    QTest::newRow("named file's folder, any case")
        << jsons + "/MSD80.json" << jsons + "/StartUs.JSON";
    QTest::newRow("named folder") << jsons << jsons + "/StartUs.JSON";
    QTest::newRow("no match in the folder") << others + "/MSD80.json"
                                            << "(none)";
}

void TestInpaEngineWindowRun::startInpaInTheSimulatorTakesTheScriptsJson()
{
    QFETCH(QString, field);
    QFETCH(QString, taken);
    const QString root = install(script("start"));
    InpaEngineRig rig;
    // Unlike a plain run, this start goes ahead without a JSON, so the rows expecting "(none)"
    // still reach the title below.
    simulate(rig, false);
    rig.field("simJsonEdit").setText(field);
    rig.field("inpaFolderEdit").setText(root);
    rig.button("startInpaButton").click();
    // Read right after the click without waiting, so the start line has to be written before the
    // click returns.
    QCOMPARE(rig.textView().toPlainText(),
             QStringLiteral("[INPA STARTUS.IPO, simulator %1]\n").arg(taken));
    QCOMPARE(rig.field("ipoEdit").text(),
             QDir::toNativeSeparators(root + QStringLiteral("/CFGDAT/STARTUS.IPO")));
    QVERIFY(rig.waitForTitle(QStringLiteral("start")));
    // Starting also stores the folder, in the form in which it was typed into the field.
    QCOMPARE(
        AppSettings::instance()
            ->value(QLatin1String(InpaSettings::kGroup), QLatin1String(InpaSettings::kFolderKey))
            .toString(),
        root);
}

void TestInpaEngineWindowRun::unservedScriptRequestsAreReported_data()
{
    QTest::addColumn<bool>("session");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message"); // %1: the installation's root

    // E46.ENG does exist in CFGDAT, so this row is refused because of the plain run and not for
    // want of the list.
    QTest::newRow("select in a plain run")
        << false << "scriptselect"
        << "E46.ENG"
        << "scriptselect(E46.ENG) ignored - use Start INPA to run the INPA start screen";
    QTest::newRow("select of an unknown list")
        << true << "scriptselect"
        << "NONE.ENG"
        << "scriptselect: NONE.ENG not found in CFGDAT or SGDAT";
    // Names come from the script: one climbing out of the folders is not looked up.
    QTest::newRow("select climbing out")
        << true << "scriptselect"
        << "../../E46.ENG"
        << "scriptselect: ../../E46.ENG not found in CFGDAT or SGDAT";
    // The lower-case name finds the directory DIR.ENG, which cannot be read as a file. The message
    // gives the path as it is on disk, not as the script wrote it.
    QTest::newRow("select of an unreadable list") << true << "scriptselect"
                                                  << "dir.eng"
                                                  << "scriptselect: cannot read %1/CFGDAT/DIR.ENG";
    QTest::newRow("change in a plain run")
        << false << "scriptchange"
        << "CHILD"
        << "scriptchange(CHILD) ignored - not started with Start INPA";
    QTest::newRow("change to an unknown script") << true << "scriptchange"
                                                 << "NOPE"
                                                 << "scriptchange(NOPE) ignored - not in SGDAT";
    // SGDAT does contain CHILD.IPO, but a name with a path in front is not reduced to its file
    // name and so matches nothing.
    QTest::newRow("change naming a path")
        << true << "scriptchange"
        << "C:/EC-APPS/INPA/SGDAT/CHILD.IPO"
        << "scriptchange(C:/EC-APPS/INPA/SGDAT/CHILD.IPO) ignored - not in SGDAT";
}

void TestInpaEngineWindowRun::unservedScriptRequestsAreReported()
{
    QFETCH(bool, session);
    QFETCH(QString, function);
    QFETCH(QString, name);
    QFETCH(QString, message);
    // The request is part of the start code and follows the title, so no key press is needed to
    // trigger it.
    const QString start = script("start", {}, call(function, { name }));
    const QString root = install(start, { { QStringLiteral("SGDAT/CHILD.IPO"), script("child") } });
    // The select list exists in CFGDAT, and where the climbing name leads.
    const QByteArray list = "[ROOT]\nENTRY=child,Child\n";
    QVERIFY(testsupport::writeBytes(root + QStringLiteral("/CFGDAT/E46.ENG"), list));
    // This resolves to E46.ENG beside the installation folder. With a real list there, "not found"
    // shows that the name was turned away rather than that the file was absent.
    QVERIFY(testsupport::writeBytes(root + QStringLiteral("/CFGDAT/../../E46.ENG"), list));
    QVERIFY(QDir(root).mkpath(QStringLiteral("CFGDAT/DIR.ENG")));

    InpaEngineRig rig;
    // A plain run in the simulator needs a JSON, a session does not, so the JSON is given just for
    // the plain rows.
    simulate(rig, !session);
    // A dialog that should not open is turned down.
    ModalAnswerer answerer;
    if (session) {
        rig.field("inpaFolderEdit").setText(root);
        rig.button("startInpaButton").click();
    } else {
        rig.field("ipoEdit").setText(root + QStringLiteral("/CFGDAT/STARTUS.IPO"));
        rig.button("runIpoButton").click();
    }
    // The root is filled in only where the message has a placeholder, because arg() warns when
    // there is none to replace.
    const QString expected = message.contains(QLatin1String("%1")) ? message.arg(root) : message;
    QVERIFY2(rig.waitForMessage(expected), qPrintable(rig.message()));
    // A request that cannot be served is reported but does not end the script: it keeps running
    // and its title stays on the screen.
    QVERIFY(rig.coordinator().isRunning());
    QVERIFY(answerer.boxes().isEmpty());
    QCOMPARE(rig.screen().frame().title, QStringLiteral("start"));
}

void TestInpaEngineWindowRun::sessionFollowsPickedAndChangedScriptsUntilStopped()
{
    // Key 1 of the start script opens the select list and key 2 changes straight to the child,
    // which ends on its own key 1. Both ways name the child in lower case although the file is
    // CHILD.IPO.
    const QString root
        = install(script("start",
                         { { 1, call(QStringLiteral("scriptselect"), { "E46.ENG" }) },
                           { 2, call(QStringLiteral("scriptchange"), { "child" }) } }),
                  { { QStringLiteral("SGDAT/CHILD.IPO"),
                      script("child", { { 1, call(QStringLiteral("exit")) } }) } });
    QVERIFY(testsupport::writeBytes(root + QStringLiteral("/CFGDAT/E46.ENG"),
                                    "[ROOT]\nENTRY=child,The child\n"));
    InpaEngineRig rig;
    simulate(rig, false);
    rig.field("inpaFolderEdit").setText(root);
    QStringList picked;
    // The handler may be called for other modal windows too, so it leaves alone what is not the
    // select dialog.
    ModalAnswerer answerer([&picked](QWidget* modal) {
        auto* dialog = qobject_cast<ScriptSelectDialog*>(modal);
        if (!dialog)
            return;
        picked << dialog->windowTitle();
        // The first Start enters the script list, the second starts its script.
        QPushButton* start = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        start->click();
        start->click();
    });

    rig.button("startInpaButton").click();
    QVERIFY(rig.waitForTitle(QStringLiteral("start")));
    QVERIFY(!rig.button("startInpaButton").isEnabled());
    QVERIFY(!rig.button("findScriptButton").isEnabled());
    // The rest of the light's text depends on timing, so just the seven letters of "Running" are
    // compared.
    QCOMPARE(rig.light().left(7), QStringLiteral("Running"));

    // Handled by the start script's menu. The dialog opens, the handler picks the entry, and the
    // child's title shows that the session moved on.
    QTest::keyClick(&rig.window(), Qt::Key_F1);
    QVERIFY(rig.waitForTitle(QStringLiteral("child")));
    QCOMPARE(picked.size(), 1);
    QVERIFY(picked.first().endsWith(QStringLiteral(" - E46.ENG")));
    const QString child = root + QStringLiteral("/SGDAT/CHILD.IPO");
    // The script field follows the session and now names the child instead of the start script.
    QCOMPARE(rig.field("ipoEdit").text(), QDir::toNativeSeparators(child));

    // The child ends by itself: the start screen comes back.
    QTest::keyClick(&rig.window(), Qt::Key_F1);
    QVERIFY(rig.waitForTitle(QStringLiteral("start")));
    QTest::keyClick(&rig.window(), Qt::Key_F2);
    QVERIFY(rig.waitForTitle(QStringLiteral("child")));
    // Changing from one script to another is not an end of the session, so the overlay must stay
    // hidden.
    QVERIFY(!rig.screen().overlayVisible());

    rig.button("stopButton").click();
    // The stop has to reach the runner thread first, so the overlay and light are read only after
    // the window is idle.
    QVERIFY(rig.waitForIdle());
    QVERIFY(rig.screen().overlayVisible());
    QCOMPARE(rig.screen().overlayText(), QStringLiteral("Stopped\nPress Run to start again"));
    QCOMPARE(rig.message(), QStringLiteral("The script was stopped. Press Run to start it again."));
    QCOMPARE(rig.light(), QStringLiteral("Stopped"));
    QCOMPARE(rig.textView().styleSheet(), QStringLiteral("QPlainTextEdit { color: gray; }"));
    QVERIFY(rig.button("startInpaButton").isEnabled());
    QVERIFY(rig.button("runIpoButton").isEnabled());
    // Stopping keeps the last frame: the child's title is still there behind the overlay.
    QCOMPARE(rig.screen().frame().title, QStringLiteral("child"));

    // Keys without a script tell how to go on.
    rig.label("messageLabel").clear();
    QTest::keyClick(&rig.window(), Qt::Key_F4);
    QCOMPARE(rig.message(), QStringLiteral("The script was stopped. Press Run to start it again."));

    // A new start clears the notice.
    rig.button("startInpaButton").click();
    QVERIFY(rig.waitForTitle(QStringLiteral("start")));
    QVERIFY(!rig.screen().overlayVisible());
    // The start may put other text in the message line, so the check excludes just the notices,
    // which begin with "The script ".
    QVERIFY2(!rig.message().startsWith(QStringLiteral("The script ")), qPrintable(rig.message()));
    QCOMPARE(rig.textView().styleSheet(), QString());
}

void TestInpaEngineWindowRun::scriptPickedAfterTheSessionEndedStartsNothing()
{
    const QString root
        = install(script("start", { { 1, call(QStringLiteral("scriptselect"), { "E46.ENG" }) } }),
                  { { QStringLiteral("SGDAT/CHILD.IPO"), script("child") } });
    QVERIFY(testsupport::writeBytes(root + QStringLiteral("/CFGDAT/E46.ENG"),
                                    "[ROOT]\nENTRY=child,The child\n"));
    InpaEngineRig rig;
    simulate(rig, false);
    rig.field("inpaFolderEdit").setText(root);
    bool picked = false;
    // The captured rig and flag are declared before the answerer, so they are still alive whenever
    // the handler runs.
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<ScriptSelectDialog*>(modal);
        if (!dialog)
            return;
        // The session ends while the list is open.
        rig.button("stopButton").click();
        // The wait runs inside the open dialog, so the session is over before an entry is picked.
        // A failure here leaves just the handler, and picked then stays false and fails the test
        // below.
        QVERIFY(waitUntil([&] { return rig.light() == QStringLiteral("Stopped"); }));
        QPushButton* start = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        start->click();
        start->click();
        // Set last, so that the test goes on only after both Start clicks have been handled.
        picked = true;
    });
    rig.button("startInpaButton").click();
    QVERIFY(rig.waitForTitle(QStringLiteral("start")));
    QTest::keyClick(&rig.window(), Qt::Key_F1);
    // The list opens after the key has gone to the script and its request has come back, so the
    // flag must be polled.
    QTRY_VERIFY_WITH_TIMEOUT(picked, 10000);
    QVERIFY(!rig.coordinator().isRunning());
    QVERIFY(!rig.button("stopButton").isEnabled());
    // Had the pick been obeyed, the child would be running and the title could change; the old
    // frame and the disabled Stop button show that nothing started.
    QCOMPARE(rig.screen().frame().title, QStringLiteral("start"));
}

void TestInpaEngineWindowRun::endOverlayTellsHowTheScriptEnded_data()
{
    QTest::addColumn<bool>("broken");
    QTest::newRow("by itself") << false;
    QTest::newRow("after an error") << true;
}

void TestInpaEngineWindowRun::endOverlayTellsHowTheScriptEnded()
{
    QFETCH(bool, broken);
    // The broken file is plain text, which fails while loading. The other script calls exit right
    // after its title.
    const QString path = broken
        ? m_work->writeFile(QStringLiteral("BROKEN.IPO"), "no IPO file")
        : writeScript(QStringLiteral("DONE.IPO"), script("done", {}, call(QStringLiteral("exit"))));
    InpaEngineRig rig;
    simulate(rig);
    rig.field("ipoEdit").setText(path);
    rig.button("runIpoButton").click();
    QVERIFY(rig.waitForIdle());
    // The overlay is waited for on its own, as it may appear a little later than the idle state.
    QVERIFY(waitUntil([&] { return rig.screen().overlayVisible(); }));
    QString expected = QStringLiteral("Script ended\n");
    if (broken) {
        // The reason is taken from the text output instead of being spelled out here, so the
        // loader may reword it. The overlay must repeat its first 120 characters on a line between
        // the two fixed ones.
        const QRegularExpression failed(QStringLiteral("\\[INPA load failed: (.*)\\]"));
        const QRegularExpressionMatch match = failed.match(rig.textView().toPlainText());
        QVERIFY2(match.hasMatch(), qPrintable(rig.textView().toPlainText()));
        expected += QStringLiteral("after an error: ") + match.captured(1).left(120) + '\n';
    }
    QCOMPARE(rig.screen().overlayText(), expected + QStringLiteral("Press Run to start it again"));
    QCOMPARE(rig.message(), QStringLiteral("The script has ended. Press Run to start it again."));
    // The light does not tell the two endings apart; the cause is given in the overlay.
    QCOMPARE(rig.light(), QStringLiteral("Script ended"));
}

void TestInpaEngineWindowRun::statusLightFollowsTheRunState_data()
{
    QTest::addColumn<Inputs>("inputs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");
    const QString amber = QStringLiteral("#ef6c00");
    const QString green = QStringLiteral("#2e7d32");
    const QString job = QStringLiteral("D_MOTOR STATUS_LESEN");
    // 63 characters, so a text shortened to 60 loses exactly the "cut" at its end.
    const QString longText = QString(60, 'a') + QStringLiteral("cut");

    QTest::newRow("idle") << Inputs{} << "No script running"
                          << "#9e9e9e";
    QTest::newRow("starting") << Inputs{ .state = State::Starting } << "Starting..."
                              << "#757575";
    // The error text is ignored once the script has ended: the light gives the plain end state.
    QTest::newRow("ended") << Inputs{ .state = State::Ended, .errorText = "x" } << "Script ended"
                           << "#616161";
    QTest::newRow("stopped") << Inputs{ .state = State::Stopped } << "Stopped"
                             << "#616161";
    // A job pending for 9 s would count as late, but an open box comes first because the script is
    // waiting for the user.
    QTest::newRow("box open before a late job") << Inputs{ .state = State::Running,
                                                           .boxOpen = true,
                                                           .jobPending = true,
                                                           .jobName = job,
                                                           .jobMs = 9000 }
                                                << "Waiting for your answer"
                                                << "#1565c0";
    // The halt text is shortened before the hint is added, so "press an F-key" stays readable with
    // a long text.
    QTest::newRow("halted refresh")
        << Inputs{ .state = State::Running, .refreshHalted = true, .haltText = longText }
        << "Refresh stopped: " + QString(60, 'a') + " - press an F-key" << amber;
    // Exactly 2000 ms is not late yet, so the light still shows the last update: 1500 ms becomes
    // 1.5 s.
    QTest::newRow("job answered within 2 s") << Inputs{ .state = State::Running,
                                                        .jobPending = true,
                                                        .jobName = job,
                                                        .jobMs = 2000,
                                                        .activityMs = 1500 }
                                             << "Running \u00b7 updated 1.5 s ago" << green;
    // Past 2000 ms the job is named. Whole seconds are cut off, not rounded, so 2999 ms reads as 2
    // s.
    QTest::newRow("job waiting") << Inputs{ .state = State::Running,
                                            .jobPending = true,
                                            .jobName = job,
                                            .jobMs = 2999 }
                                 << "Waiting for ECU: D_MOTOR STATUS_LESEN \u00b7 2 s" << amber;
    // An error is shown up to 9999 ms. The next row, at 10000 ms, has dropped it and falls back to
    // the still screen's text.
    QTest::newRow("fresh error") << Inputs{ .state = State::Running,
                                            .errorText = longText,
                                            .errorMs = 9999 }
                                 << "Script error: " + QString(60, 'a') << "#c62828";
    QTest::newRow("old error on a still screen") << Inputs{
        .state = State::Running, .screenCyclic = false, .errorText = longText, .errorMs = 10000
    } << "Running \u00b7 waiting for a key" << green;
    // A cyclic screen should keep refreshing, so silence counts as busy: 6900 ms gives 6 s. The
    // row after it sets the limit, as exactly 5000 ms still reads as updated.
    QTest::newRow("cyclic screen silent")
        << Inputs{ .state = State::Running, .activityMs = 6900 }
        << "Script busy, screen not refreshing \u00b7 6 s" << amber;
    QTest::newRow("cyclic screen at 5 s") << Inputs{ .state = State::Running, .activityMs = 5000 }
                                          << "Running \u00b7 updated 5.0 s ago" << green;
    // A screen that does not refresh has nothing to be late with, so even ten minutes of silence
    // stay green.
    QTest::newRow("still screen waits")
        << Inputs{ .state = State::Running, .screenCyclic = false, .activityMs = 600000 }
        << "Running \u00b7 waiting for a key" << green;
}

void TestInpaEngineWindowRun::statusLightFollowsTheRunState()
{
    QFETCH(Inputs, inputs);
    QFETCH(QString, text);
    QFETCH(QString, colour);
    // Called on the class without a window: the result depends on the inputs alone, which makes
    // the exact limits testable without waiting.
    const InpaEngineWindow::StatusLight light = InpaEngineWindow::statusLightFor(inputs);
    QCOMPARE(light.text, text);
    QCOMPARE(light.colour, colour);
}

void TestInpaEngineWindowRun::statusLightIsRestyledOnlyWhenItChanges()
{
    // Counts the light's restyles.
    struct Watcher : QObject
    {
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Qt sends this event to a widget when its style sheet is set, so the count shows how
            // often the light is really restyled.
            if (event->type() == QEvent::StyleChange)
                ++restyles;
            // The event is passed on, so the label still takes over its new style.
            return false;
        }
        int restyles = 0;
    } watcher;

    const QString path
        = writeScript(QStringLiteral("STILL.IPO"), script("still", {}, kStillScreen));
    InpaEngineRig rig;
    QLabel& light = rig.label("statusLight");
    light.installEventFilter(&watcher);
    QTimer* timer = nullptr;
    // The window's refresh timer has no name to look up, so it is recognised by its 250 ms
    // interval and by being active.
    for (QTimer* candidate : rig.window().findChildren<QTimer*>()) {
        if (candidate->interval() == 250 && candidate->isActive())
            timer = candidate;
    }
    QVERIFY(timer);
    QSignalSpy ticks(timer, &QTimer::timeout);
    // Four ticks are about one second of refreshing with an unchanged state, in which the style
    // must not be set again.
    QVERIFY(waitUntil([&] { return ticks.count() >= 4; }));
    QCOMPARE(watcher.restyles, 0);

    simulate(rig);
    rig.field("ipoEdit").setText(path);
    rig.button("runIpoButton").click();
    // The still screen matters here: its text holds no running seconds, so it can stay the same
    // from tick to tick.
    QVERIFY(waitUntil(
        [&] { return rig.light() == QStringLiteral("Running \u00b7 waiting for a key"); }));
    // At least one, since the light may or may not pass through the starting state, depending on
    // when a tick falls.
    QVERIFY(watcher.restyles >= 1);
    QVERIFY(light.styleSheet().contains(QStringLiteral("background: #2e7d32;")));

    // Counting begins again once the light has settled, so the restyles of the start are left out.
    watcher.restyles = 0;
    ticks.clear();
    QVERIFY(waitUntil([&] { return ticks.count() >= 4; }));
    QCOMPARE(watcher.restyles, 0);
    QCOMPARE(rig.light(), QStringLiteral("Running \u00b7 waiting for a key"));
}

void TestInpaEngineWindowRun::keysReachTheScriptOnlyWhileItRuns()
{
    const QString path = writeScript(
        QStringLiteral("KEYS.IPO"),
        script("keys",
               { { 1, titleCall("F1") }, { 2, titleCall("F2") }, { 15, titleCall("S5") } }));
    InpaEngineRig rig;
    simulate(rig);
    rig.field("ipoEdit").setText(path);
    InpaEngineWindow& window = rig.window();
    // A key event is created as accepted, so it is ignored first; being accepted afterwards then
    // means that the window took it. sendEvent() delivers at once, so the result can be returned
    // directly.
    const auto sent = [&window](QEvent::Type type, int key) {
        QKeyEvent event(type, key, Qt::NoModifier);
        event.ignore();
        QApplication::sendEvent(&window, &event);
        return event.isAccepted();
    };

    // No script: no shortcut is held back, no scrolling, and F-keys tell how to go on.
    QVERIFY(!sent(QEvent::ShortcutOverride, Qt::Key_F1));
    QVERIFY(!sent(QEvent::KeyPress, Qt::Key_Up));
    // F11 is left alone both here and while a script runs, and it brings up no notice.
    QVERIFY(!sent(QEvent::KeyPress, Qt::Key_F11));
    QCOMPARE(rig.message(), QString());
    QVERIFY(sent(QEvent::KeyPress, Qt::Key_F5));
    QCOMPARE(rig.message(), QStringLiteral("The script has ended. Press Run to start it again."));
    rig.label("messageLabel").clear();
    // The button areas come from the same layout function for the screen's current size, so clicks
    // hit the right keys as long as the screen is not resized. The list counts from 0: keys[1] is
    // F2.
    const auto keys
        = Inpa::FrameRenderer::computeFrameLayout(QRectF(rig.screen().rect())).keyButtons;
    QTest::mouseClick(&rig.screen(), Qt::LeftButton, {}, keys[2].center().toPoint());
    QCOMPARE(rig.message(), QStringLiteral("The script has ended. Press Run to start it again."));

    rig.button("runIpoButton").click();
    QVERIFY(rig.waitForTitle(QStringLiteral("keys")));
    // Now F1 is claimed for the script, while F12 stays free for shortcuts.
    QVERIFY(sent(QEvent::ShortcutOverride, Qt::Key_F1));
    QVERIFY(!sent(QEvent::ShortcutOverride, Qt::Key_F12));
    // The scrolling keys are taken while a script runs, although the menu has no item for them.
    QVERIFY(sent(QEvent::KeyPress, Qt::Key_Down));
    QVERIFY(sent(QEvent::KeyPress, Qt::Key_PageUp));
    QVERIFY(!sent(QEvent::KeyPress, Qt::Key_F11));

    QTest::keyClick(&window, Qt::Key_F1);
    QVERIFY(rig.waitForTitle(QStringLiteral("F1")));
    // Shift moves the F-keys up by ten, so Shift+F5 reaches menu item 15 and sets the title S5.
    QTest::keyClick(&window, Qt::Key_F5, Qt::ShiftModifier);
    QVERIFY(rig.waitForTitle(QStringLiteral("S5")));
    // Shift must be released again, or the click on the second key button would not arrive as
    // plain F2.
    QVERIFY(!rig.screen().shiftDown());
    QTest::mouseClick(&rig.screen(), Qt::LeftButton, {}, keys[1].center().toPoint());
    QVERIFY(rig.waitForTitle(QStringLiteral("F2")));
    // The mouse click must not take the focus away from the window, where the key presses are
    // handled.
    QCOMPARE(window.focusWidget(), &window);
}

QTEST_MAIN(TestInpaEngineWindowRun)
#include "tst_inpaenginewindowrun.moc"

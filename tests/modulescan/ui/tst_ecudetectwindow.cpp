#include "jobs/ediabasuserlock.h"
#include "modulescan/ecudetectworker.h"
#include "modulescan/ui/ecudetectwindow.h"
#include "shell/appsettings.h"
#include "shell/ui/windowhandle.h"
#include "shell/windowoptions.h"
#include "support/fakewindowhost.h"
#include "support/logcollector.h"
#include "support/modalanswerer.h"
#include "support/standinsession.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <memory>

using testsupport::LogCollector;
using testsupport::ModalAnswerer;

namespace {

// The engine control unit answers through D_MOTOR only; D_0012 is not there at all.
const QByteArray kScenario = R"({
 "ecus": {
  "D_MOTOR": { "variant": "MSD80", "jobs": {
   "INITIALISIERUNG": {},
   "IDENT": { "sets": [[ { "name": "ID_BMW_NR", "format": "text", "value": "7558785" },
                         { "name": "ID_SG_ADR", "format": "long", "value": 18 } ]] } } }
 }
})";

// D_0012 answers, but names no variant; D_MOTOR's IDENT fails.
const QByteArray kEmptyVariant = R"({
 "ecus": {
  "D_0012": { "variant": "", "jobs": { "INITIALISIERUNG": {} } },
  "D_MOTOR": { "variant": "<MSD&80>", "jobs": {
   "INITIALISIERUNG": {},
   "IDENT": { "error": { "code": 19, "text": "IFH-0009: NO RESPONSE" } } } }
 }
})";

// The job hangs and also ignores a break, so only a reset of the session gets rid of it.
const QByteArray kStuck = R"({
 "ecus": { "D_0012": { "jobs": { "INITIALISIERUNG": { "stuck": true, "ignoreBreak": true } } } }
})";

const QByteArray kInitFails = R"({ "init": { "fail": true } })";

// Finds the window's children by object name. The window owns them, so a Widgets must not be used
// once its window has been destroyed.
struct Widgets
{
    explicit Widgets(EcuDetectWindow& window)
        : detect(window.findChild<QPushButton*>(QStringLiteral("detectButton")))
        , log(window.findChild<QTextEdit*>(QStringLiteral("textEdit")))
        , ecu(window.findChild<QLabel*>(QStringLiteral("lblECU")))
    {
    }
    // An empty log gives a list with one empty string, not an empty list.
    QStringList lines() const { return log->toPlainText().split(QLatin1Char('\n')); }

    QPushButton* detect;
    QTextEdit* log;
    QLabel* ecu;
};

// What the results dialog showed when it was answered.
struct SeenDialog
{
    QString title;
    QStringList rows;
    // Starts as true, so the test for a row that cannot be selected passes only if a cell was
    // really read.
    bool firstSelectable = true;
    // The window behind it at that moment: OK may close it.
    QString label;
    QStringList log;
};

} // namespace

class TestEcuDetectWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void detectsThroughTheGroupThatAnswers();
    void emptyVariantIsPassedOverAndFailedIdentShowsNoRows();
    void storedOrder_data();
    void storedOrder();
    void failedInitEndsAtOnce();
    void refusedBorrowLeavesDetectEnabled();
    void escapeKeepsTheWindowAndTheNextDetectDropsTheDialog();
    void destroyingTheWindowBreaksAStuckJob();

private:
    // Presses Detect and waits until the detection has ended; the results dialog is read and
    // then answered with OK (accept) or Escape.
    void detect(EcuDetectWindow& window, bool accept = true);
    void setOrder(const QString& text);
    QString savedOrder() const;

    std::unique_ptr<testsupport::StandinSession> m_session;
    SeenDialog m_seen;
};

void TestEcuDetectWindow::initTestCase()
{
    // Queued connections copy their arguments through the meta-type system, which has to know the
    // type.
    qRegisterMetaType<ResultList>();
    m_session = std::make_unique<testsupport::StandinSession>(kScenario);
    QVERIFY2(m_session->isValid(), qPrintable(m_session->error()));
}

void TestEcuDetectWindow::init()
{
    QVERIFY(m_session->useDescription(kScenario));
    m_session->resetStats();
    // A successful detection saves a new order with the group that answered in front. Left in
    // place, it would change which group the next test sees queried first.
    AppSettings::instance()->remove(QLatin1String(EcuDetectWorker::kSettingsGroup),
                                    QLatin1String(EcuDetectWorker::kOrderKey));
    m_seen = {};
}

void TestEcuDetectWindow::setOrder(const QString& text)
{
    AppSettings::instance()->setValue(QLatin1String(EcuDetectWorker::kSettingsGroup),
                                      QLatin1String(EcuDetectWorker::kOrderKey), text);
}

QString TestEcuDetectWindow::savedOrder() const
{
    // Pending values are written out before a second QSettings looks at the file. The key is
    // spelled out below rather than taken from the worker's constants, so a renamed group or key
    // fails the tests.
    AppSettings::instance()->sync();
    QSettings ini(AppSettings::instance()->filePath(), QSettings::IniFormat);
    return ini.value(QStringLiteral("ecudetect/order")).toString();
}

void TestEcuDetectWindow::detect(EcuDetectWindow& window, bool accept)
{
    // Has to exist before the click, since the dialog is answered from this callback while the
    // detection is still under way.
    ModalAnswerer answerer([this, accept](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog)
            return;
        m_seen.title = dialog->windowTitle();
        // Label and log are copied now because, after OK, the window may no longer be there to
        // ask.
        if (auto* window = qobject_cast<EcuDetectWindow*>(dialog->parentWidget())) {
            const Widgets w(*window);
            m_seen.label = w.ecu->text();
            m_seen.log = w.lines();
        }
        if (auto* table = dialog->findChild<QTableWidget*>()) {
            for (int r = 0; r < table->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < table->columnCount(); ++c)
                    cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
                // A row becomes one string, with a missing item as empty text: name, value and
                // type give "ID_SG_ADR|18|long", and a lone message in the first of three columns
                // ends in "||".
                m_seen.rows << cells.join(QLatin1Char('|'));
            }
            if (table->item(0, 0))
                m_seen.firstSelectable = table->item(0, 0)->flags() & Qt::ItemIsSelectable;
        }
        if (accept)
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // OK closes the window: the button may be gone when the detection has ended.
    QPointer<QPushButton> button = Widgets(window).detect;
    QTest::mouseClick(button, Qt::LeftButton);
    // This relies on the click having disabled the button. It ends when the button is enabled
    // again or when the window has taken it along, which turns the QPointer null.
    QTRY_VERIFY_WITH_TIMEOUT(!button || button->isEnabled(), 20000);
}

void TestEcuDetectWindow::detectsThroughTheGroupThatAnswers()
{
    testsupport::FakeWindowHost host;
    // Made with new because the window goes away with its host window, as the last checks show
    // through alive.
    auto* window = new EcuDetectWindow();
    // Replaces the worker's pauses with nothing, so the test does not wait for them.
    window->setWorkerSleep([](int) {});
    QPointer<EcuDetectWindow> alive(window);
    WindowHandle* handle = host.openWindow(window, WindowOptions());
    QVERIFY(handle);
    handle->frame()->show();
    QCOMPARE(window->windowTitle(), QStringLiteral("Detect Ecu"));
    QSignalSpy detected(window, &EcuDetectWindow::ecuDetected);

    detect(*window);
    QCOMPARE(detected.count(), 1);
    QCOMPARE(detected.at(0).at(0).toString(), QStringLiteral("MSD80"));
    QCOMPARE(m_seen.label, QStringLiteral("MSD80"));
    const QStringList lines = m_seen.log;
    // D_0012 is missing from the scenario, so its query is followed by an error line; the next
    // group, D_MOTOR, answers and has its IDENT run.
    QCOMPARE(lines.mid(0, 5),
             (QStringList{ "Detection started...", "Querying: D_0012",
                           "SYS-0002: ECU OBJECT FILE NOT FOUND", "Querying: D_MOTOR",
                           "Running IDENT on D_MOTOR..." }));
    QCOMPARE(lines.at(5), QStringLiteral("Detected: MSD80 (D_MOTOR)"));
    // D_MOTOR answered and moves to the front; D_0012, which was queried first, comes next.
    QCOMPARE(savedOrder(),
             QStringLiteral(R"(["D_MOTOR","D_0012","D_MOTOR2","G_MOTOR","G_MOTOR2"])"));

    QCOMPARE(m_seen.title, QStringLiteral("IDENT Results \u2014 MSD80 (D_MOTOR)"));
    // The system set's seven results and the data set's two, each set in its own order.
    QCOMPARE(m_seen.rows.size(), 9);
    QVERIFY(m_seen.rows.contains(QStringLiteral("VARIANTE|MSD80|text")));
    // Joining the rows with line feeds lets one search check both rows, their order and that
    // nothing stands between them.
    QVERIFY2(m_seen.rows.join(QLatin1Char('\n'))
                 .contains(QStringLiteral("ID_BMW_NR|7558785|text\nID_SG_ADR|18|long")),
             qPrintable(m_seen.rows.join(QLatin1Char('\n'))));
    // OK closed the host window.
    QTRY_VERIFY(!alive);
    QCOMPARE(m_session->stat("init"), m_session->stat("end"));
}

void TestEcuDetectWindow::emptyVariantIsPassedOverAndFailedIdentShowsNoRows()
{
    QVERIFY(m_session->useDescription(kEmptyVariant));
    LogCollector log(QStringLiteral("ecudetectworker"), log4cplus::WARN_LOG_LEVEL);
    EcuDetectWindow window;
    window.setWorkerSleep([](int) {});
    // These pointers stay good after detect(), because Escape closes only the dialog and the
    // window lives on the stack.
    Widgets w(window);
    detect(window, false);
    // The two queries follow each other directly: an empty variant leaves no line of its own in
    // between and counts as no detection.
    QCOMPARE(w.lines().mid(1, 2), (QStringList{ "Querying: D_0012", "Querying: D_MOTOR" }));
    // Names from the car show as given, never as markup.
    QCOMPARE(w.ecu->text(), QStringLiteral("<MSD&80>"));
    QCOMPARE(w.ecu->textFormat(), Qt::PlainText);
    QVERIFY(w.lines().contains(QStringLiteral("Detected: <MSD&80> (D_MOTOR)")));
    // The failed IDENT still opens the dialog, with one message row that cannot be selected in
    // place of results.
    QCOMPARE(m_seen.rows, QStringList{ "No IDENT results available||" });
    QVERIFY(!m_seen.firstSelectable);
    QVERIFY(log.contains(QStringLiteral("IDENT job failed: IFH-0009: NO RESPONSE")));
    QCOMPARE(savedOrder(),
             QStringLiteral(R"(["D_MOTOR","D_0012","D_MOTOR2","G_MOTOR","G_MOTOR2"])"));
}

void TestEcuDetectWindow::storedOrder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("order");
    const QStringList builtIn = EcuDetectWorker::builtInOrder();
    // A null string means that nothing is stored. It differs from an empty one, and storedOrder()
    // then leaves the key unset as init() left it.
    QTest::newRow("none") << QString() << builtIn;
    QTest::newRow("empty array") << "[]" << builtIn;
    QTest::newRow("not JSON") << "x" << builtIn;
    QTest::newRow("an object") << R"({"a":1})" << builtIn;
    QTest::newRow("stored") << R"(["G_MOTOR","D_MOTOR"])" << QStringList{ "G_MOTOR", "D_MOTOR" };
    // An entry that is not a string is kept as an empty name instead of being dropped, so the list
    // keeps its length of two.
    QTest::newRow("a number among names") << R"(["A",5])" << QStringList{ "A", "" };
}

void TestEcuDetectWindow::storedOrder()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, order);
    if (!stored.isNull())
        setOrder(stored);
    EcuDetectWorker worker;
    QCOMPARE(worker.loadEcuOrder(), order);
    // Saving replaces whatever the row had stored, whether or not that could be read.
    worker.saveEcuOrder({ QStringLiteral("X"), QStringLiteral("Y") });
    QCOMPARE(savedOrder(), QStringLiteral(R"(["X","Y"])"));
}

void TestEcuDetectWindow::failedInitEndsAtOnce()
{
    QVERIFY(m_session->useDescription(kInitFails));
    m_session->resetStats();
    EcuDetectWindow window;
    window.setWorkerSleep([](int) {});
    Widgets w(window);
    detect(window);
    QCOMPARE(w.lines(),
             (QStringList{ "Detection started...", "Detection failed \u2014 no ECU found." }));
    // A session that never came up must not be ended either.
    QCOMPARE(m_session->stat("end"), 0);
    // Still empty after init() cleared it, so no dialog was shown.
    QVERIFY(m_seen.title.isEmpty());
}

void TestEcuDetectWindow::refusedBorrowLeavesDetectEnabled()
{
    // The test itself holds the lock, and with a borrow timeout of 0 the window is refused without
    // a wait.
    QVERIFY(EdiabasUserLock::instance().tryLock(0));
    EcuDetectWindow window;
    window.setBorrowTimeoutMs(0);
    Widgets w(window);
    QTest::mouseClick(w.detect, Qt::LeftButton);
    // Released before the checks, since a failed check returns from the test and would leave the
    // lock held for those that follow.
    EdiabasUserLock::instance().unlock();
    QCOMPARE(w.lines(),
             QStringList{ "Cannot start: the job runner did not release the EDIABAS "
                          "session. Stop running jobs and try again." });
    QVERIFY(w.detect->isEnabled());
    QCOMPARE(m_session->stat("init"), 0);
}

void TestEcuDetectWindow::escapeKeepsTheWindowAndTheNextDetectDropsTheDialog()
{
    EcuDetectWindow window;
    window.setWorkerSleep([](int) {});
    detect(window, false);
    QPointer<QDialog> first = window.identResultsDialog();
    QVERIFY(first);
    // Escape only hides the first dialog. The window keeps it until the next detection, which
    // deletes it and makes another.
    QVERIFY(!first->isVisible());
    detect(window, false);
    QVERIFY(!first);
    QVERIFY(window.identResultsDialog());
}

void TestEcuDetectWindow::destroyingTheWindowBreaksAStuckJob()
{
    QVERIFY(m_session->useDescription(kStuck));
    m_session->resetStats();
    LogCollector log(QStringLiteral(""), log4cplus::WARN_LOG_LEVEL);
    auto window = std::make_unique<EcuDetectWindow>();
    // Real pauses: the job is stuck until the window goes.
    Widgets w(*window);
    // Clicked directly, because detect() would wait for an end that does not come while the window
    // lives.
    QTest::mouseClick(w.detect, Qt::LeftButton);
    QTRY_VERIFY(w.lines().contains(QStringLiteral("Querying: D_0012")));
    // The query line alone does not show that the job has begun; the session's own counter does.
    QTRY_COMPARE(m_session->stat("job"), 1);
    const int ends = m_session->stat("end");
    const int inits = m_session->stat("init");
    // The checks below do not wait, so the thread has to be finished when the destructor returns.
    // The pointers in w are dead from here on.
    window.reset();
    // Broken off at the next poll, ignored, so the session was reset; the thread has ended.
    QVERIFY(m_session->stat("break") >= 1);
    QCOMPARE(m_session->stat("init"), inits + 1);
    // The reset ends the stuck session and opens a new one, which is then ended as well. With 1
    // init and 0 ends before, both counters finish at 2 and no session stays open.
    QCOMPARE(m_session->stat("end"), ends + 2);
    QVERIFY(log.contains(QStringLiteral("EDIABAS stuck in APIBUSY after apiBreak(), resetting "
                                        "session")));
    QVERIFY(!log.contains(QStringLiteral("did not stop in time")));
    QCOMPARE(m_session->stat("openSessions"), 0);
}

QTEST_MAIN(TestEcuDetectWindow)
#include "tst_ecudetectwindow.moc"

#include "ediabas/prgutils.h"
#include "jobs/ediabasuserlock.h"
#include "modulescan/modulescansettings.h"
#include "modulescan/scannedvehiclestore.h"
#include "modulescan/ui/modulescanwindow.h"
#include "shell/appsettings.h"
#include "shell/windowsettings.h"
#include "support/heldtranslations.h"
#include "support/logcollector.h"
#include "support/modalanswerer.h"
#include "support/runnerthreadharness.h"
#include "support/scanscenarios.h"
#include "support/standinsession.h"
#include "support/testfiles.h"
#include "support/testtoolhost.h"
#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

using testsupport::ModalAnswerer;

namespace {

// Written by init() for each test; useHangingVehicle() puts the patient one in its place.
const QByteArray kFastConfig = testsupport::fastScanConfig();
// Long enough that a hanging job ends only when the scan is cancelled.
const QByteArray kPatientConfig = R"({ "timeoutsMs": { "functional": 120000,
    "functionalRetry": 120000 } })";

// The further pass after the broadcast hangs until it is broken off: where a test cancels or
// closes the window.
const QByteArray kHangingVehicle
    = testsupport::kwpVehicleScenario(testsupport::KwpHang::InAFurtherPass);

// The log line of the further pass's job, which hangs.
const QString kHangingJob = QStringLiteral(">> e60/IDENT_FUNKTIONAL() timeout");

const QByteArray kInitFails
    = R"({ "init": { "fail": true, "text": "IFH-0018: INITIALIZATION ERROR" } })";

// Reads the file anew at each call from the folder that the environment variable KOVR0_DEMO_DIR
// names. The variable must be set for the test run, as the demo ECU folder is found through it
// too.
QByteArray demoScenario()
{
    return testsupport::readBytes(
        QDir(qEnvironmentVariable("KOVR0_DEMO_DIR")).filePath(QStringLiteral("standin.json")));
}

// Finds the window's children by their object names, which are therefore part of what these tests
// fix. The pointers belong to the window and end with it.
struct Widgets
{
    explicit Widgets(ModuleScanWindow& w)
        : saved(w.findChild<QComboBox*>(QStringLiteral("savedCombo")))
        , remove(w.findChild<QPushButton*>(QStringLiteral("removeButton")))
        , vehicle(w.findChild<QLabel*>(QStringLiteral("vehicleLabel")))
        , quickScan(w.findChild<QPushButton*>(QStringLiteral("quickScanButton")))
        , cancel(w.findChild<QPushButton*>(QStringLiteral("cancelButton")))
        , debug(w.findChild<QPushButton*>(QStringLiteral("debugButton")))
        , english(w.findChild<QCheckBox*>(QStringLiteral("englishCheck")))
        , exportButton(w.findChild<QPushButton*>(QStringLiteral("exportButton")))
        , progress(w.findChild<QProgressBar*>(QStringLiteral("progressBar")))
        , status(w.findChild<QLabel*>(QStringLiteral("statusLabel")))
        , table(w.findChild<QTableWidget*>(QStringLiteral("moduleTable")))
        , tabs(w.findChild<QTabWidget*>(QStringLiteral("tabs")))
        , logPage(w.findChild<QWidget*>(QStringLiteral("logPage")))
        , log(w.findChild<QPlainTextEdit*>(QStringLiteral("logView")))
        , saveLog(w.findChild<QPushButton*>(QStringLiteral("saveLogButton")))
    {
    }
    QString cell(int row, int column) const
    {
        // A missing item reads as "-", so it can be told from an item whose text is empty, such as
        // the address of a module that has none.
        return table->item(row, column) ? table->item(row, column)->text() : QStringLiteral("-");
    }

    QComboBox* saved;
    QPushButton* remove;
    QLabel* vehicle;
    QPushButton* quickScan;
    QPushButton* cancel;
    QPushButton* debug;
    QCheckBox* english;
    QPushButton* exportButton;
    QProgressBar* progress;
    QLabel* status;
    QTableWidget* table;
    QTabWidget* tabs;
    QWidget* logPage;
    QPlainTextEdit* log;
    QPushButton* saveLog;
};

ModuleInfo module(const QString& address, const QString& grp, const QString& variant,
                  ModuleInfo::Status status = ModuleInfo::Present)
{
    ModuleInfo m;
    m.address = address;
    m.grp = grp;
    m.variant = variant;
    m.setStatus(status);
    return m;
}

// A stored scan with fixed values, which the expected texts of several tests repeat. Its date, its
// duration and its six modules show up in the combo box, the status line and the exported list.
VehicleScanRecord savedScan(const QString& vin)
{
    VehicleScanRecord record;
    record.vehicle.vin = vin;
    record.vehicle.series = QStringLiteral("E90");
    record.vehicle.salesName = QStringLiteral("335i");
    record.scannedAt = QDateTime(QDate(2026, 1, 2), QTime(10, 0));
    record.mode = QStringLiteral("quick");
    record.durationMs = 12345;
    // The addresses are two hexadecimal digits without a prefix: i = 0 gives "10" and i = 5 gives
    // "15", with the groups D_0 to D_5 and the variants V0 to V5.
    for (int i = 0; i < 6; ++i)
        record.modules << module(QStringLiteral("%1").arg(0x10 + i, 2, 16, QLatin1Char('0')),
                                 QStringLiteral("D_%1").arg(i), QStringLiteral("V%1").arg(i));
    return record;
}

} // namespace

class TestModuleScanWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void quickScanFollowsTheDemoVehicleAndReturnsEdiabas();
    void cancelKeepsTheRowsFoundSoFar();
    void closingDuringAScanReturnsEdiabasOnceTheThreadHasEnded();
    void failedStartShowsTheEdiabasError();
    void refusedBorrowStaysIdleWithoutAThread();
    void rowsMergeByKeyAndShowTheModule();
    void progress_data();
    void progress();
    void englishDescriptionsFollowTheCache();
    void savedVehiclesAreListedShownAndRemoved();
    void removeLeavesAnUnreadableStoreAlone();
    void jobListOpensOnlyForAPresentModuleWhileIdle();
    void debugLogTabFollowsTheButton();
    void debugLogIsSavedAndAFailedSaveIsReported();
    void csvQuoting_data();
    void csvQuoting();
    void exportWritesCsvOrJsonByTheName();
    void failedExportIsReportedAndKeepsNoFile();

private:
    // Checks that the path resolver settles on the given folder, after which scans are to use it.
    void useEcuFolder(const QString& folder);
    // The hanging vehicle over an empty ECU folder; the scan waits in its further pass.
    void useHangingVehicle();
    bool waitIdle(ModuleScanWindow& window, int timeoutMs = 30000);
    void writeStore(const QList<VehicleScanRecord>& records);
    QString storePath() const { return ScannedVehicleStore::defaultPath(); }

    // Made once and kept for all tests. Its work folder also takes the scan configuration and the
    // files that the tests export.
    std::unique_ptr<testsupport::StandinSession> m_session;
    QString m_demoEcuFolder;
    QString m_emptyEcuFolder;
};

void TestModuleScanWindow::initTestCase()
{
    m_session = std::make_unique<testsupport::StandinSession>(demoScenario());
    QVERIFY2(m_session->isValid(), qPrintable(m_session->error()));
    m_demoEcuFolder = QDir(qEnvironmentVariable("KOVR0_DEMO_DIR")).filePath(QStringLiteral("ecu"));
    // Lies in the session's work folder and stays empty, for the vehicle that needs no ECU files.
    m_emptyEcuFolder = m_session->work().filePath(QStringLiteral("ecu"));
    QVERIFY(QDir().mkpath(m_emptyEcuFolder));
    // The test of the English texts needs a description to stay pending until it enters the
    // translation itself.
    testsupport::holdDescriptionTranslations();
}

void TestModuleScanWindow::init()
{
    QVERIFY(m_session->useDescription(demoScenario()));
    m_session->resetStats();
    // Undoes useHangingVehicle() of an earlier test, as the description above and the
    // configuration below do.
    useEcuFolder(m_demoEcuFolder);
    QVERIFY(!m_session->work()
                 .writeFile(QStringLiteral("config/modulescan.json"), kFastConfig)
                 .isEmpty());
    QFile::remove(storePath());
    // Without a stored choice a new window starts with the German descriptions.
    AppSettings::instance()->remove(QLatin1String(WindowSettings::kGroup),
                                    QLatin1String(ModuleScanSettings::kEnglishKey));
}

void TestModuleScanWindow::cleanup()
{
    // Checked after each test, so a borrow or a session that was not returned is reported at the
    // test that kept it and not at a later one.
    QVERIFY(!EdiabasUserLock::instance().isLocked());
    QCOMPARE(m_session->stat("openSessions"), 0);
}

void TestModuleScanWindow::useEcuFolder(const QString& folder)
{
    PRGUtils::EcuPathInputs inputs;
    // With no implementation to look for, the resolver has to fall back on the last resort folder;
    // the comparison fails if any other place wins.
    inputs.implementation = QStringLiteral("none");
    inputs.lastResortFolder = folder;
    QCOMPARE(PRGUtils::resolveEcuPath(inputs), folder);
}

// Has to run before the click on the scan button. The tests wait 15 s for the hang and 30 s for
// the idle window, both far below the 120 s of the patient configuration, so a job that times out
// by itself cannot pass for a cancelled one.
void TestModuleScanWindow::useHangingVehicle()
{
    QVERIFY(m_session->useDescription(kHangingVehicle));
    useEcuFolder(m_emptyEcuFolder);
    QVERIFY(!m_session->work()
                 .writeFile(QStringLiteral("config/modulescan.json"), kPatientConfig)
                 .isEmpty());
}

bool TestModuleScanWindow::waitIdle(ModuleScanWindow& window, int timeoutMs)
{
    // Runs the event loop while it waits, so the window can handle the end of its thread. It gives
    // false when the time is up, which callers have to check.
    return QTest::qWaitFor([&window] { return !window.isScanning(); }, timeoutMs);
}

void TestModuleScanWindow::writeStore(const QList<VehicleScanRecord>& records)
{
    ScannedVehicleStore store(storePath());
    // Inserted from last to first, because the window lists the record stored last at the top. For
    // the records A and B, B is stored first and the combo box then shows A, B as given.
    for (auto it = records.crbegin(); it != records.crend(); ++it)
        store.upsert(*it);
    QVERIFY(store.save());
}

void TestModuleScanWindow::quickScanFollowsTheDemoVehicleAndReturnsEdiabas()
{
    // Declared before the host and the window, so it is destroyed after them and the runner
    // outlives everything that may still borrow from it.
    testsupport::RunnerThreadHarness runner;
    runner.start();
    testsupport::TestToolHost host(runner.runner());
    ModuleScanWindow window(nullptr, &host);
    window.show();
    Widgets w(window);
    QCOMPARE(w.vehicle->text(), QStringLiteral("<i>Not identified yet</i>"));
    QVERIFY(!w.cancel->isEnabled());
    QVERIFY(!w.exportButton->isEnabled());

    QTest::mouseClick(w.quickScan, Qt::LeftButton);
    // Checked without a wait: the click itself has to take the session and switch the buttons,
    // before any event of the scan has been handled.
    QVERIFY(window.isScanning());
    QVERIFY(runner.runner()->isEdiabasLent());
    QVERIFY(!w.quickScan->isEnabled());
    QVERIFY(!w.saved->isEnabled());
    QVERIFY(!w.remove->isEnabled());
    QVERIFY(!w.exportButton->isEnabled());
    QVERIFY(w.cancel->isEnabled());
    QCOMPARE(w.table->toolTip(), QStringLiteral("Scan running - Cancel to stop it"));

    QVERIFY(waitIdle(window));
    QCOMPARE(w.status->text(), QStringLiteral("Scan complete. 6 modules found."));
    QCOMPARE(w.table->rowCount(), 6);
    QCOMPARE(window.shownModules().size(), 6);
    QVERIFY2(w.vehicle->text().startsWith(QStringLiteral("<b>Model:</b> E90 335i")),
             qPrintable(w.vehicle->text()));
    QVERIFY(w.vehicle->text().contains(QStringLiteral("<b>VIN:</b> WBAPM71090A123456")));
    // The finished scan was stored as a vehicle and selected in the list, although init() had
    // removed the store.
    QCOMPARE(w.saved->currentData().toString(), QStringLiteral("WBAPM71090A123456"));
    QVERIFY(w.saved->currentText().startsWith(QStringLiteral("E90 335i")));
    QVERIFY(w.remove->isEnabled());
    QVERIFY(w.exportButton->isEnabled());
    QVERIFY(!w.cancel->isEnabled());
    QVERIFY(w.table->toolTip().isEmpty());
    // A bar at 1 of 1 is full, whatever the number of steps was.
    QCOMPARE(w.progress->maximum(), 1);
    QCOMPARE(w.progress->value(), 1);
    // The thread, the scanner and the borrow are gone with the scan.
    QVERIFY(!runner.runner()->isEdiabasLent());
    QVERIFY(!EdiabasUserLock::instance().isLocked());
}

void TestModuleScanWindow::cancelKeepsTheRowsFoundSoFar()
{
    useHangingVehicle();
    ModuleScanWindow window;
    Widgets w(window);
    // Set up before the click so that the line of the hanging job cannot be missed.
    testsupport::LogCollector jobs(QStringLiteral("modulescan.job"), log4cplus::DEBUG_LOG_LEVEL);
    QTest::mouseClick(w.quickScan, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(jobs.contains(kHangingJob), 15000);

    QTest::mouseClick(w.cancel, Qt::LeftButton);
    // Read right after the click, while the thread is still to end: neither scanning nor
    // cancelling again is possible in that time.
    QCOMPARE(w.status->text(), QStringLiteral("Cancelling..."));
    QVERIFY(!w.cancel->isEnabled());
    QVERIFY(!w.quickScan->isEnabled());
    QVERIFY(waitIdle(window));
    // Both modules came from before the hang, so breaking off the further pass must not lose them.
    QCOMPARE(w.status->text(), QStringLiteral("Scan cancelled. 2 modules found."));
    QCOMPARE(w.table->rowCount(), 2);
    QCOMPARE(w.cell(0, 1), QStringLiteral("0x12"));
    QVERIFY(w.quickScan->isEnabled());
}

void TestModuleScanWindow::closingDuringAScanReturnsEdiabasOnceTheThreadHasEnded()
{
    useHangingVehicle();
    testsupport::RunnerThreadHarness runner;
    runner.start();
    testsupport::TestToolHost host(runner.runner());
    // Made with new because WA_DeleteOnClose deletes it; w and window must not be used after it
    // has closed.
    auto* window = new ModuleScanWindow(nullptr, &host);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    Widgets w(*window);
    testsupport::LogCollector jobs(QStringLiteral("modulescan.job"), log4cplus::DEBUG_LOG_LEVEL);
    QTest::mouseClick(w.quickScan, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(jobs.contains(kHangingJob), 15000);
    QVERIFY(runner.runner()->isEdiabasLent());

    QPointer<ModuleScanWindow> alive(window);
    window->close();
    QTRY_VERIFY(!alive);
    // The window may go first. The borrow comes back only when the broken-off thread has ended, so
    // it gets a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(!runner.runner()->isEdiabasLent(), 15000);
    QVERIFY(!EdiabasUserLock::instance().isLocked());
}

void TestModuleScanWindow::failedStartShowsTheEdiabasError()
{
    QVERIFY(m_session->useDescription(kInitFails));
    ModuleScanWindow window;
    Widgets w(window);
    QTest::mouseClick(w.quickScan, Qt::LeftButton);
    QVERIFY(waitIdle(window));
    QVERIFY2(w.status->text().startsWith(QStringLiteral("EDIABAS could not be started: ")),
             qPrintable(w.status->text()));
    // The message contains text from EDIABAS, which must not be read as markup.
    QCOMPARE(w.status->textFormat(), Qt::PlainText);
    QCOMPARE(w.table->rowCount(), 0);
    QVERIFY(w.quickScan->isEnabled());
}

void TestModuleScanWindow::refusedBorrowStaysIdleWithoutAThread()
{
    // The test takes the lock that the scan needs, and the borrow timeout of 0 makes the refusal
    // immediate.
    QVERIFY(EdiabasUserLock::instance().tryLock(0));
    ModuleScanWindow window;
    window.setBorrowTimeoutMs(0);
    Widgets w(window);
    QTest::mouseClick(w.quickScan, Qt::LeftButton);
    // Unlocked ahead of the checks: one that fails leaves the function at once, and the lock would
    // stay taken.
    EdiabasUserLock::instance().unlock();
    QCOMPARE(w.status->text(),
             QStringLiteral("Cannot start: the job runner did not release the EDIABAS session."));
    QVERIFY(!window.isScanning());
    QVERIFY(w.quickScan->isEnabled());
    QVERIFY(!w.cancel->isEnabled());
    // The refusal came before EDIABAS was touched.
    QCOMPARE(m_session->stat("init"), 0);
}

void TestModuleScanWindow::rowsMergeByKeyAndShowTheModule()
{
    ModuleScanWindow window;
    Widgets w(window);
    // First reported without a variant. The second report has the same address and group, so it
    // fills in row 0 instead of adding a row.
    ModuleInfo engine = module(QStringLiteral("12"), QStringLiteral("D_MOTOR"), QString());
    window.onModuleFound(engine);
    engine.variant = QStringLiteral("MSD80");
    engine.prg = QStringLiteral("MSD80.prg");
    engine.supplier = QStringLiteral("<b>Bosch</b>");
    engine.source = ModuleInfo::Functional;
    window.onModuleFound(engine);
    // Same group, another address: another module.
    window.onModuleFound(module(QStringLiteral("13"), QStringLiteral("D_MOTOR"),
                                QStringLiteral("MSD81"), ModuleInfo::ExpectedNoAnswer));
    // No address: known by its group.
    ModuleInfo lights
        = module(QString(), QStringLiteral("d_lm"), QStringLiteral("FRM"), ModuleInfo::NotInSvt);
    lights.shortName = QStringLiteral("FRM");
    window.onModuleFound(lights);
    // The label takes the place of the short name in the name column, and the short name moves to
    // the details, as the last check shows.
    lights.label = QStringLiteral("Footwell module");
    window.onModuleFound(lights);
    window.onModuleFound(module(QStringLiteral("60"), QStringLiteral("D_KOMBI"),
                                QStringLiteral("KOMBI90"), ModuleInfo::NotPresent));

    // Six reports make four rows: the engine and the lights came twice each.
    QCOMPARE(w.table->rowCount(), 4);
    QCOMPARE(window.shownModules().size(), 4);
    QCOMPARE(w.cell(0, 1), QStringLiteral("0x12"));
    QCOMPARE(w.cell(0, 5), QStringLiteral("MSD80"));
    QCOMPARE(w.cell(1, 1), QStringLiteral("0x13"));
    QCOMPARE(w.cell(2, 1), QString());
    QCOMPARE(w.cell(2, 2), QStringLiteral("Footwell module"));

    // In row order, the colours for Present, ExpectedNoAnswer, NotInSvt and NotPresent.
    const QList<QColor> colours = { QColor(39, 191, 115), QColor(224, 138, 30),
                                    QColor(61, 142, 224), QColor(156, 156, 156) };
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(w.cell(row, 6), moduleStatusText(window.shownModules().at(row).status));
        QCOMPARE(w.table->item(row, 6)->foreground().color(), colours.at(row));
    }

    // The first column keeps the details as plain text under Qt::UserRole, while the tool tips
    // carry the escaped form of the same text.
    const QString details = w.table->item(0, 0)->data(Qt::UserRole).toString();
    QCOMPARE(details,
             QStringLiteral("PRG: MSD80.prg\nSupplier: <b>Bosch</b>\nFound by: functional"));
    // Escaped, so the tool tip never renders the car's texts as markup.
    QCOMPARE(w.table->item(0, 3)->toolTip(), details.toHtmlEscaped());
    QCOMPARE(w.table->item(2, 0)->data(Qt::UserRole).toString(),
             QStringLiteral("ECU name: FRM\nFound by: %1").arg(moduleSourceName(lights.source)));
}

void TestModuleScanWindow::progress_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("maximum");
    // Without a total the label shows no count, and the maximum of 0 together with the minimum of
    // 0 turns a QProgressBar into a busy indicator.
    QTest::newRow("no total") << 3 << 0 << QString() << "step" << 0;
    QTest::newRow("counted") << 2 << 5 << QString() << "[2/5] step" << 5;
    QTest::newRow("counted, status") << 2 << 5 << "slow"
                                     << "[2/5] step - slow" << 5;
    QTest::newRow("no total, status") << 0 << 0 << "slow"
                                      << "step - slow" << 0;
}

void TestModuleScanWindow::progress()
{
    QFETCH(int, current);
    QFETCH(int, total);
    QFETCH(QString, status);
    QFETCH(QString, label);
    QFETCH(int, maximum);
    ModuleScanWindow window;
    Widgets w(window);
    window.onProgress(current, total, QStringLiteral("step"), status);
    QCOMPARE(w.status->text(), label);
    QCOMPARE(w.progress->minimum(), 0);
    QCOMPARE(w.progress->maximum(), maximum);
    // A bar without a range has no value worth comparing.
    if (total > 0)
        QCOMPARE(w.progress->value(), current);
}

void TestModuleScanWindow::englishDescriptionsFollowTheCache()
{
    // The two spaces have to survive: the cell shows the text exactly as the module gave it, and
    // the same string is the key for the cache and the translator.
    const QString german = QStringLiteral("Fu\u00dfraummodul  Licht");
    ModuleInfo lights = module(QStringLiteral("72"), QStringLiteral("D_LM"), QStringLiteral("FRM"));
    lights.description = german;
    lights.prg = QStringLiteral("FRM_90.prg");
    {
        // The block ends the first window before the second is made, so the second can know the
        // choice only from the settings.
        ModuleScanWindow window;
        Widgets w(window);
        QVERIFY(!w.english->isChecked());
        window.onModuleFound(lights);
        QCOMPARE(w.cell(0, 8), german);
        // While the box is not ticked, no translation is asked for.
        QVERIFY(!DescriptionTranslator::instance()->isPending(german));

        QTest::mouseClick(w.english, Qt::LeftButton);
        QVERIFY(AppSettings::instance()
                    ->value(QLatin1String(WindowSettings::kGroup),
                            QLatin1String(ModuleScanSettings::kEnglishKey))
                    .toBool());
        // Unknown: the German text stays until a translation arrives.
        QCOMPARE(w.cell(0, 8), german);
        QVERIFY(DescriptionTranslator::instance()->isPending(german));

        DescriptionCache::Entry entry;
        entry.english = QStringLiteral("Footwell module \u2013 lights\u2026");
        entry.backend = QStringLiteral("manual");
        QSignalSpy changed(DescriptionCache::instance(), &DescriptionCache::entryChanged);
        // The window is not told directly; the cell has to change through the cache's signal.
        QVERIFY(DescriptionCache::instance()->setEntry(german, entry));
        QCOMPARE(changed.count(), 1);
        // The cell shows plain characters for typographic ones: the en dash becomes "-" and the
        // ellipsis becomes three dots.
        QCOMPARE(w.cell(0, 8), QStringLiteral("Footwell module - lights..."));
        // With English in the cell, the German original moves to the tool tip, ahead of the other
        // details.
        QCOMPARE(w.table->item(0, 8)->toolTip(),
                 QStringLiteral("German: %1\nPRG: FRM_90.prg\nFound by: %2")
                     .arg(german, moduleSourceName(lights.source))
                     .toHtmlEscaped());
    }
    // Stored: the next window starts in English and shows the known text at once.
    ModuleScanWindow window;
    Widgets w(window);
    QVERIFY(w.english->isChecked());
    window.onModuleFound(lights);
    QCOMPARE(w.cell(0, 8), QStringLiteral("Footwell module - lights..."));
    // Back to German at once, and the stored choice follows, though the translation is still in
    // the cache.
    QTest::mouseClick(w.english, Qt::LeftButton);
    QCOMPARE(w.cell(0, 8), german);
    QVERIFY(!AppSettings::instance()
                 ->value(QLatin1String(WindowSettings::kGroup),
                         QLatin1String(ModuleScanSettings::kEnglishKey))
                 .toBool());
}

void TestModuleScanWindow::savedVehiclesAreListedShownAndRemoved()
{
    writeStore({ savedScan(QStringLiteral("WBAPM71090A123456")),
                 savedScan(QStringLiteral("WBA3A5C50CF123456")) });
    ModuleScanWindow window;
    Widgets w(window);
    QCOMPARE(w.saved->count(), 2);
    QCOMPARE(w.saved->itemText(0),
             QStringLiteral("E90 335i - WBAPM71090A123456  -  6 modules, 2026-01-02 10:00"));
    // Stored vehicles are listed, but none is selected or shown until one is chosen, so there is
    // nothing to remove yet.
    QCOMPARE(w.saved->currentIndex(), -1);
    QVERIFY(!w.remove->isEnabled());

    w.saved->setCurrentIndex(1);
    // Setting the index from code does not emit activated() as a choice by the user does, so the
    // slot is called by hand.
    window.onSavedVehicleSelected(1);
    // The stored 12345 ms are shown as seconds with one decimal, 12.3 s.
    QCOMPARE(w.status->text(),
             QStringLiteral("6 modules, scanned 2026-01-02 10:00 (quick scan, 12.3 s)"));
    QCOMPARE(w.table->rowCount(), 6);
    QCOMPARE(window.shownVehicle().vin, QStringLiteral("WBA3A5C50CF123456"));
    QVERIFY(w.remove->isEnabled());
    QVERIFY(w.exportButton->isEnabled());

    // Without a callback of its own it agrees to the question. It must exist before the click,
    // which does not return while the box is open.
    ModalAnswerer answerer;
    QTest::mouseClick(w.remove, Qt::LeftButton);
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Remove vehicle"));
    QVERIFY(answerer.boxes().first().text.startsWith(
        QStringLiteral("Remove E90 335i - WBA3A5C50CF123456  -  6 modules")));
    // A second store reads the file again, which shows that the removal was saved and not only
    // taken out of the list.
    ScannedVehicleStore store(storePath());
    QVERIFY(store.load());
    QCOMPARE(store.records().size(), 1);
    QCOMPARE(store.records().first().vehicle.vin, QStringLiteral("WBAPM71090A123456"));
    QCOMPARE(w.saved->count(), 1);
    QCOMPARE(w.saved->currentIndex(), -1);
    QVERIFY(!w.remove->isEnabled());
    // The panel and the table keep what they show.
    QCOMPARE(w.table->rowCount(), 6);
}

void TestModuleScanWindow::removeLeavesAnUnreadableStoreAlone()
{
    writeStore({ savedScan(QStringLiteral("WBAPM71090A123456")) });
    ModuleScanWindow window;
    Widgets w(window);
    w.saved->setCurrentIndex(0);
    window.onSavedVehicleSelected(0);
    // Broken behind the window's back: removing must not save an empty store over it.
    const QByteArray broken = testsupport::readBytes(storePath()).chopped(5);
    QVERIFY(testsupport::writeBytes(storePath(), broken));

    ModalAnswerer answerer;
    QTest::mouseClick(w.remove, Qt::LeftButton);
    // The question comes first and is agreed to; the second box reports that the store could not
    // be read.
    QCOMPARE(answerer.boxes().size(), 2);
    QCOMPARE(answerer.boxes().at(1).title, QStringLiteral("Remove vehicle"));
    QVERIFY(answerer.boxes().at(1).warning);
    QVERIFY(!answerer.boxes().at(1).text.isEmpty());
    QCOMPARE(testsupport::readBytes(storePath()), broken);
    // Nothing was left beside the store either, such as a copy or a temporary file.
    QCOMPARE(QDir(QFileInfo(storePath()).path()).entryList(QDir::Files).size(), 1);
    // The list follows what can be read from the file now, which is nothing.
    QCOMPARE(w.saved->count(), 0);
}

void TestModuleScanWindow::jobListOpensOnlyForAPresentModuleWhileIdle()
{
    testsupport::TestToolHost host;
    ModuleScanWindow window(nullptr, &host);
    window.show();
    // The mouse positions below come from the laid-out table, so the window has to be on the
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Widgets w(window);
    window.onModuleFound(
        module(QStringLiteral("12"), QStringLiteral("D_MOTOR"), QStringLiteral("MSD80")));
    window.onModuleFound(module(QStringLiteral("60"), QStringLiteral("D_KOMBI"),
                                QStringLiteral("KOMBI90"), ModuleInfo::ExpectedNoAnswer));
    window.onModuleFound(module(QStringLiteral("72"), QStringLiteral("D_LM"), QString()));

    const QPoint cell = w.table->visualItemRect(w.table->item(0, 2)).center();
    QTest::mouseClick(w.table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(w.table->viewport(), Qt::LeftButton, {}, cell);
    // One entry after a click and a double click: a single click opens nothing.
    QCOMPARE(host.shownEcus, QStringList{ "MSD80" });
    // Works on the current row, which the clicks have set to row 0.
    window.onOpenJobListClicked();
    QCOMPARE(host.shownEcus.size(), 2);
    // Not present, or present without a variant: nothing to open.
    for (int row : { 1, 2 }) {
        // Row 1 has a variant but did not answer; row 2 is present but has no variant. Both ways
        // of opening are tried on each.
        w.table->setCurrentCell(row, 0);
        window.onTableDoubleClicked(row, 0);
        window.onOpenJobListClicked();
    }
    QCOMPARE(host.shownEcus.size(), 2);

    // While a scan runs, table actions do nothing.
    useHangingVehicle();
    testsupport::LogCollector jobs(QStringLiteral("modulescan.job"), log4cplus::DEBUG_LOG_LEVEL);
    QTest::mouseClick(w.quickScan, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(jobs.contains(kHangingJob), 15000);
    // Makes sure that there is a present module with a variant, so that only the running scan can
    // be what stops the job list from opening.
    window.onModuleFound(
        module(QStringLiteral("12"), QStringLiteral("D_MOTOR"), QStringLiteral("MSD80")));
    w.table->setCurrentCell(0, 0);
    window.onTableDoubleClicked(0, 0);
    window.onOpenJobListClicked();
    QCOMPARE(host.shownEcus.size(), 2);
    QTest::mouseClick(w.cancel, Qt::LeftButton);
    QVERIFY(waitIdle(window));
    // The same action on the same row opens the list again once the scan has ended, so it was not
    // the row that prevented it.
    w.table->setCurrentCell(0, 0);
    window.onTableDoubleClicked(0, 0);
    QCOMPARE(host.shownEcus.size(), 3);
}

void TestModuleScanWindow::debugLogTabFollowsTheButton()
{
    ModuleScanWindow window;
    Widgets w(window);
    QCOMPARE(w.tabs->count(), 1);
    // The close button may sit on either side depending on the style, so both sides are checked:
    // the module tab cannot be closed.
    QVERIFY(!w.tabs->tabBar()->tabButton(0, QTabBar::RightSide));
    QVERIFY(!w.tabs->tabBar()->tabButton(0, QTabBar::LeftSide));
    QVERIFY(!w.logPage->isVisible());

    QTest::mouseClick(w.debug, Qt::LeftButton);
    QVERIFY(w.debug->isChecked());
    QCOMPARE(w.tabs->count(), 2);
    QCOMPARE(w.tabs->currentWidget(), w.logPage);
    QCOMPARE(w.tabs->tabText(1), QStringLiteral("Debug log"));
    // The line may reach the view through the event loop, so it is waited for.
    QTRY_VERIFY(w.log->toPlainText().contains(QStringLiteral("debug log on, scanning=false")));
    const QStringList lines = w.log->toPlainText().split(QLatin1Char('\n'));
    QVERIFY2(lines.size() >= 3, qPrintable(w.log->toPlainText()));
    const QRegularExpression header(
        QStringLiteral(R"(^=== Module Scanner debug log, \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d ===$)"));
    QVERIFY2(header.match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1),
             QStringLiteral("Kovr0 %1, %2, Qt %3")
                 .arg(QStringLiteral(KOVR0_VERSION), QSysInfo::prettyProductName(),
                      QString::fromLatin1(qVersion())));
    // Only the end is compared, as what stands before it in the line is left open here.
    QVERIFY2(lines.at(2).endsWith(QStringLiteral("modulescanwindow: debug log on, scanning=false")),
             qPrintable(lines.at(2)));
    QVERIFY(ModuleScanWindow::debugLogHeader().endsWith(QLatin1Char('\n')));

    // Switching on what is already on must not add a second tab or another header.
    window.setDebugLogging(true);
    QCOMPARE(w.tabs->count(), 2);
    QCOMPARE(w.log->toPlainText().count(QStringLiteral("=== Module Scanner debug log")), 1);

    // Closing the tab switches the log off; the text stays for the next time.
    emit w.tabs->tabCloseRequested(1);
    QVERIFY(!w.debug->isChecked());
    QCOMPARE(w.tabs->count(), 1);
    log4cplus::Logger::getInstance("modulescan").log(log4cplus::INFO_LOG_LEVEL, "after off");
    // Handles whatever was queued, so a line that was still being collected would show up before
    // the check.
    QCoreApplication::processEvents();
    QVERIFY(!w.log->toPlainText().contains(QStringLiteral("after off")));
    window.setDebugLogging(true);
    QVERIFY(w.debug->isChecked());
    // Switching on again adds a header below the kept text: one from the first time and one from
    // now.
    QCOMPARE(w.log->toPlainText().count(QStringLiteral("=== Module Scanner debug log")), 2);
    // A request to close the module tab is ignored.
    emit w.tabs->tabCloseRequested(0);
    QCOMPARE(w.tabs->count(), 2);
}

void TestModuleScanWindow::debugLogIsSavedAndAFailedSaveIsReported()
{
    ModuleScanWindow window;
    Widgets w(window);
    // Umlauts take two bytes each in UTF-8, so a file written in another encoding would differ in
    // the comparison below.
    w.log->setPlainText(QStringLiteral("line \u00e4\u00f6\u00fc"));
    const QString target = m_session->work().filePath(QStringLiteral("debug.log"));
    QString caption;
    QString preset;
    // Stands in for the file dialog: it gets the caption, the suggested name and the filter, and
    // returns the chosen path.
    window.setFileChooser([&](const QString& c, const QString& p, const QString&) {
        caption = c;
        preset = p;
        return target;
    });
    QTest::mouseClick(w.saveLog, Qt::LeftButton);
    QCOMPARE(caption, QStringLiteral("Save debug log"));
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^modulescan_\d{8}_\d{6}\.log$)"))
                 .match(preset)
                 .hasMatch(),
             qPrintable(preset));
    QCOMPARE(testsupport::readBytes(target), QStringLiteral("line \u00e4\u00f6\u00fc").toUtf8());

    // A folder cannot be opened for writing as a file, which makes the save fail without any
    // change of permissions.
    const QString folder = m_session->work().filePath(QStringLiteral("a-folder"));
    QVERIFY(QDir().mkpath(folder));
    window.setFileChooser([&](const QString&, const QString&, const QString&) { return folder; });
    ModalAnswerer answerer;
    QTest::mouseClick(w.saveLog, Qt::LeftButton);
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Save debug log"));
    QVERIFY2(
        answerer.boxes().first().text.startsWith(QStringLiteral("Cannot write %1: ").arg(folder)),
        qPrintable(answerer.summary()));
}

// A field is put in quotes only when it contains a comma, a quote or a line break, and quotes
// inside are doubled: 6" Display becomes "6"" Display" with its outer quotes.
void TestModuleScanWindow::csvQuoting_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "Motor"
                           << "Motor";
    QTest::newRow("comma") << "Motor, Getriebe"
                           << "\"Motor, Getriebe\"";
    QTest::newRow("quote") << "6\" Display"
                           << "\"6\"\" Display\"";
    QTest::newRow("line feed") << "Zeile 1\nZeile 2"
                               << "\"Zeile 1\nZeile 2\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\"";
}

void TestModuleScanWindow::csvQuoting()
{
    QFETCH(QString, description);
    QFETCH(QString, field);
    ModuleScanWindow window;
    ModuleInfo m = module(QStringLiteral("12"), QStringLiteral("D_MOTOR"), QStringLiteral("MSD80"));
    m.description = description;
    m.prg = QStringLiteral("MSD80.prg");
    window.onModuleFound(m);
    const QString target = m_session->work().filePath(QStringLiteral("quoting.csv"));
    window.setFileChooser([&](const QString&, const QString&, const QString&) { return target; });
    window.onExportClicked();
    const QString text = QString::fromUtf8(testsupport::readBytes(target));
    const QString header = QStringLiteral("Category,Address,Name,Bus,Group,Variant,Status,Part "
                                          "no,HW no,Supplier,Date,Description,PRG\n");
    const int start = text.indexOf(header);
    // Greater than 0, because a heading line comes before the column names.
    QVERIFY(start > 0);
    // Compares everything up to the end of the file, so there is exactly one row. Category, name
    // and bus are empty, and so are the four fields between status and description. Both texts go
    // into one arg() call, so a percent sign in the first could not be taken for a place marker.
    QCOMPARE(text.mid(start + header.size()),
             QStringLiteral(",12,,,D_MOTOR,MSD80,%1,,,,,%2,MSD80.prg\n")
                 .arg(moduleStatusText(ModuleInfo::Present), field));
}

void TestModuleScanWindow::exportWritesCsvOrJsonByTheName()
{
    writeStore({ savedScan(QStringLiteral("WBAPM71090A123456")) });
    ModuleScanWindow window;
    Widgets w(window);
    QVERIFY(!w.exportButton->isEnabled());
    // Shows the stored vehicle, which gives the window something to export.
    window.onSavedVehicleSelected(0);
    QVERIFY(w.exportButton->isEnabled());

    QString path;
    QString caption;
    QString filter;
    window.setFileChooser([&](const QString& c, const QString&, const QString& f) {
        caption = c;
        filter = f;
        // Captured by reference, so each later assignment to path changes the next answer. It is
        // empty at first, which is how a cancelled dialog answers.
        return path;
    });
    // A cancelled dialog writes nothing.
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    QCOMPARE(caption, QStringLiteral("Export Module List"));
    QCOMPARE(filter, QStringLiteral("JSON (*.json);;CSV (*.csv)"));

    // A name that does not end in .json is written as CSV.
    path = m_session->work().filePath(QStringLiteral("list.txt"));
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    const QStringList lines
        = QString::fromUtf8(testsupport::readBytes(path)).split(QLatin1Char('\n'));
    // Two heading lines, six modules and the empty piece behind the last line feed make nine.
    QCOMPARE(lines.size(), 2 + 6 + 1);
    QCOMPARE(lines.at(0), QStringLiteral("# E90 335i - WBAPM71090A123456"));
    QCOMPARE(lines.at(1),
             QStringLiteral("Category,Address,Name,Bus,Group,Variant,Status,Part "
                            "no,HW no,Supplier,Date,Description,PRG"));
    QCOMPARE(lines.at(2).split(QLatin1Char(',')).size(), 13);
    QVERIFY(lines.last().isEmpty());

    // The ending counts in upper case too.
    path = m_session->work().filePath(QStringLiteral("X.JSON"));
    // The second of leeway allows for a time that is written without its fraction.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QTest::mouseClick(w.exportButton, Qt::LeftButton);
    const QJsonObject json = QJsonDocument::fromJson(testsupport::readBytes(path)).object();
    // The exported JSON has the form of a scan record, so the same reader takes it back for the
    // comparison.
    const VehicleScanRecord record = VehicleScanRecord::fromJson(json);
    QCOMPARE(record.vehicle, window.shownVehicle());
    QCOMPARE(record.modules, window.shownModules());
    // An export is no scan: mode and duration stay empty although the stored record has "quick"
    // and 12345 ms, and the time is that of the export.
    QCOMPARE(record.mode, QString());
    QCOMPARE(record.durationMs, qint64(0));
    QVERIFY2(record.scannedAt >= before, qPrintable(record.scannedAt.toString(Qt::ISODate)));
}

void TestModuleScanWindow::failedExportIsReportedAndKeepsNoFile()
{
    ModuleScanWindow window;
    window.onModuleFound(
        module(QStringLiteral("12"), QStringLiteral("D_MOTOR"), QStringLiteral("MSD80")));
    // The target name is already taken by a folder, so the file cannot be put there.
    const QString folder = m_session->work().filePath(QStringLiteral("export.csv"));
    QVERIFY(QDir().mkpath(folder));
    window.setFileChooser([&](const QString&, const QString&, const QString&) { return folder; });
    ModalAnswerer answerer;
    window.onExportClicked();
    QCOMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes().first().title, QStringLiteral("Export Module List"));
    QVERIFY(answerer.boxes().first().warning);
    QVERIFY2(
        answerer.boxes().first().text.startsWith(QStringLiteral("Cannot write %1: ").arg(folder)),
        qPrintable(answerer.summary()));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(QDir(folder).isEmpty());
    // Only the folder itself matches the pattern, so the failed write left no temporary file
    // beside it.
    QCOMPARE(QDir(m_session->work().path()).entryList({ QStringLiteral("export.csv*") }).size(), 1);
}

QTEST_MAIN(TestModuleScanWindow)
#include "tst_modulescanwindow.moc"

/*
 * Exercises the ECU job list window end to end against a temporary work directory filled with
 * small ECU, job, scan and translation files. Setup writes those files once, builds the job-name
 * catalogue and replaces the view factories of JobViews, so opening a job yields a plain label
 * that the fixture can count. The tests then open a fresh window, drive its combos, lists and
 * check boxes, and compare widget contents, stored settings, the job queue and log lines. The
 * directory, AppSettings, JobQueue and DescriptionCache are shared between tests, so cleanup
 * resets part of that state and tests that alter files put them back themselves.
 */
#include "ediabas/prgutils.h"
#include "ediabas/ui/serialportpickerdialog.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobservice.h"
#include "jobservices/jobviews.h"
#include "jobservices/ui/ecujoblistwindow.h"
#include "modulescan/scannedvehiclestore.h"
#include "shell/appsettings.h"
#include "support/ecujobfixture.h"
#include "support/heldtranslations.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"
#include "support/windowactivation.h"
#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>

using namespace testsupport;

namespace {

// Catalogue source for two job names. IDENT, for example, is listed as "Identifikation" once the
// compiled catalogue is in place.
constexpr char kTs[] = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_EN">
<context>
    <name>JOB_S</name>
    <message><source>STATUS_LESEN</source><translation>Status lesen</translation></message>
    <message><source>IDENT</source><translation>Identifikation</translation></message>
</context>
</TS>
)";

constexpr char kDescriptions[] = R"({"version": 1, "entries": {
  "Status  lesen": {"en": "Status \u2013 read\u2026", "backend": "manual", "time": 1}
}})";

// Returns the displayed text of the rows, hidden ones included, so it shows translation and order
// but not the effect of a filter.
QStringList texts(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Returns the job names behind the rows a filter left visible. It reads JobNameRole instead of the
// text, so the result is the same with or without the translated catalogue.
QStringList visibleNames(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        if (!list->item(i)->isHidden())
            out << list->item(i)->data(EcuJobListWindow::JobNameRole).toString();
    }
    return out;
}

} // namespace

// Qt Test runs initTestCase once and cleanup after each test function, and also after each data
// row. The remaining private slots are the tests, except the _data slot, which supplies rows.
class TestEcuJobListWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void ecuComboShowsListAndLastPlotEcu_data();
    void ecuComboShowsListAndLastPlotEcu();
    void emptyEcuListSelectsNothing();
    void focusedEcuNameShowsItsStart();
    void carFilterListsScannedModules();
    void savedScanChangeReloadsCars();
    void selectEcuFindsOrAddsEcus();
    void tabsListCustomJobsFirst();
    void filtersAndHideArgs();
    void englishNamesFromCache();
    void detailPaneDescribesCurrentJob();
    void doubleClickQueuesOnceAndRaises();
    void cancelledSerialPickerStartsNothing();
    void closeIsIgnoredAndSplitterSaved();

private:
    std::unique_ptr<EcuJobListWindow> makeWindow();
    void doubleClick(QListWidget* list, int row);

    // Lives as long as the fixture, so a file changed by one test is seen by the next.
    std::unique_ptr<TempWorkDir> m_dir;
    // Stays false if lrelease is absent, fails or takes more than 30 seconds. Checks on translated
    // names are then left out instead of failing.
    bool m_haveCatalogue = false;
    // QPointer turns null when a view is destroyed elsewhere, so cleanup can delete the entries
    // without freeing a view twice.
    QList<QPointer<QWidget>> m_views;
    // Number of times JobViews asked for an existing view to be raised since the last cleanup.
    int m_raised = 0;
};

void TestEcuJobListWindow::initTestCase()
{
    registerJobMetaTypes();
    // Comes before the fixture files are written, as they belong in this directory.
    m_dir = std::make_unique<TempWorkDir>();
    QString error;
    QVERIFY2(ecujobfixture::writeAll(&error), qPrintable(error));
    m_dir->writeFile("translations/descriptions_de_en.json", kDescriptions);
    // Keeps requested translations waiting, so englishNamesFromCache can inspect the pending list
    // and supply the English text itself.
    testsupport::holdDescriptionTranslations();

    // The job-name catalogue is a compiled .qm, built here by the real tool.
    const QString ts = m_dir->writeFile("translations/jobs_all_en_EN.ts", kTs);
    const QString lrelease = QLibraryInfo::path(QLibraryInfo::BinariesPath) + "/lrelease";
    if (QFile::exists(lrelease)) {
        // The exit code is read only if the tool ended in time, thanks to the short-circuit in the
        // condition.
        QProcess tool;
        tool.start(lrelease, { ts, "-qm", m_dir->filePath("translations/jobs_all_en_EN.qm") });
        m_haveCatalogue = tool.waitForFinished(30000) && tool.exitCode() == 0;
    }

    AppSettings::instance()->setValue("windows", "lastPlotEcu", "getriebe");
    // The first callback stands in for creating a job view and the second for raising one.
    // Together they let a test tell a newly opened job from one that was already open.
    JobViews::instance()->setViewFactories(
        [this](const CJob& job, JobViews::Kind, const JobKey&) {
            auto* view = new QLabel(QString::fromStdString(job.jobName));
            m_views << view;
            return view;
        },
        [this](QWidget*) { ++m_raised; });
}

// Removes the views first because the queue is expected to drain once they are gone. The wait is a
// polling one, since jobs may leave the queue only after events have been processed. The settings
// are reset because the windows store the chosen ECU, car and language there, and the next window
// would start from them.
void TestEcuJobListWindow::cleanup()
{
    for (const QPointer<QWidget>& view : std::as_const(m_views))
        delete view.data();
    m_views.clear();
    m_raised = 0;
    QTRY_COMPARE(JobQueue::instance()->count(), 0);
    AppSettings::instance()->setValue("windows", "lastPlotEcu", "getriebe");
    AppSettings::instance()->remove("windows", "ecuJobsVehicle");
    AppSettings::instance()->setValue("windows", "ecuJobsEnglish", false);
}

std::unique_ptr<EcuJobListWindow> TestEcuJobListWindow::makeWindow()
{
    return ecujobfixture::openWindow();
}

// visualItemRect gives viewport coordinates, so both events go to the viewport and not to the list
// widget itself.
void TestEcuJobListWindow::doubleClick(QListWidget* list, int row)
{
    const QPoint at = list->visualItemRect(list->item(row)).center();
    // The view takes a double click only after a press on the same item.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Pairs a stored ECU name with the one the window should start on. "motor" finds MOTOR regardless
// of case, while an unlisted or empty name falls back to the first entry, GETRIEBE.
void TestEcuJobListWindow::ecuComboShowsListAndLastPlotEcu_data()
{
    QTest::addColumn<QString>("lastPlotEcu");
    QTest::addColumn<QString>("selected");
    QTest::newRow("other case") << "motor"
                                << "MOTOR";
    QTest::newRow("not listed") << "KLIMA"
                                << "GETRIEBE";
    QTest::newRow("none") << ""
                          << "GETRIEBE";
}

void TestEcuJobListWindow::ecuComboShowsListAndLastPlotEcu()
{
    QFETCH(QString, lastPlotEcu);
    QFETCH(QString, selected);
    // Has to be stored before the window opens, because the start selection is taken from it.
    AppSettings::instance()->setValue("windows", "lastPlotEcu", lastPlotEcu);
    auto window = makeWindow();
    QVERIFY(window);
    auto* combo = window->findChild<QComboBox*>("comboEcu");
    // An ECU with a description is shown as name, dash and description; one without shows the bare
    // name. The item data holds just the name, which is why the checks below compare currentData
    // with "MOTOR" and not with the full text.
    const QStringList shown{ "GETRIEBE", QStringLiteral("MOTOR — Motor DME"),
                             QStringLiteral("X_SERIAL — Serial box") };
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    QCOMPARE(items, shown);
    QCOMPARE(combo->currentData().toString(), selected);
    QCOMPARE(window->selectedEcu(), selected);
    // The jobs of the start ECU are loaded on opening, without any user selection.
    QVERIFY(window->findChild<QListWidget*>("listJobs")->count() > 0);
    QCOMPARE(window->findChild<QLabel*>("lblEcuPath")->text(),
             "ECU files: " + QDir::toNativeSeparators(QDir(m_dir->filePath("ecu")).absolutePath()));
}

void TestEcuJobListWindow::focusedEcuNameShowsItsStart()
{
    // Selecting the whole name on focus put the cursor at its end, so a long entry showed its
    // tail ("0 — DME Motorelektronik ...") instead of the ECU's name.
    auto window = makeWindow();
    QVERIFY(window);
    // Keyboard focus is only delivered to an active window, so the focus step below depends on
    // this.
    QVERIFY(testsupport::showActive(*window));
    auto* combo = window->findChild<QComboBox*>("comboEcu");
    // Scales the name with the combo so that it does not fit: a width of 200 pixels gives 50
    // letters after the 8-character prefix.
    const QString name = QStringLiteral("MOTOR — ") + QString(combo->width() / 4, QLatin1Char('x'));
    combo->addItem(name, QStringLiteral("MOTOR"));
    combo->setCurrentIndex(combo->count() - 1);
    QLineEdit* edit = combo->lineEdit();
    QCOMPARE(edit->text(), name);
    combo->setFocus(Qt::TabFocusReason);
    // Polled because the cursor may be moved only after the focus event has been handled. The next
    // check makes sure that moving it did not drop the selection of the whole name.
    QTRY_COMPARE(edit->cursorPosition(), 0);
    QCOMPARE(edit->selectedText(), name);
}

void TestEcuJobListWindow::emptyEcuListSelectsNothing()
{
    // Hides the ECU list while the window is built. The directory is renamed back before the
    // window is checked, so a failed check there cannot leave the later tests without it.
    QVERIFY(QDir().rename("jobs", "jobs_off"));
    auto window = makeWindow();
    QVERIFY(QDir().rename("jobs_off", "jobs"));
    QVERIFY(window);
    auto* combo = window->findChild<QComboBox*>("comboEcu");
    QCOMPARE(combo->count(), 0);
    QCOMPARE(combo->currentIndex(), -1);
    QVERIFY(window->selectedEcu().isEmpty());
    QCOMPARE(window->findChild<QListWidget*>("listJobs")->count(), 0);

    // An ECU added to the empty combo is current at once and used to load no jobs.
    window->selectEcu("motor");
    QCOMPARE(combo->currentText(), QStringLiteral("MOTOR"));
    QCOMPARE(window->selectedEcu(), QStringLiteral("MOTOR"));
    QCOMPARE(window->findChild<QListWidget*>("listJobs")->count(), 2);
}

void TestEcuJobListWindow::carFilterListsScannedModules()
{
    auto window = makeWindow();
    QVERIFY(window);
    auto* vehicles = window->findChild<QComboBox*>("comboVehicle");
    auto* combo = window->findChild<QComboBox*>("comboEcu");
    // Index 0 is the entry for all ECUs and index 1 the scanned car from the fixture.
    QCOMPARE(vehicles->count(), 2);
    QCOMPARE(vehicles->itemText(1), QStringLiteral("E90 330i - WBA12345678901234 (4 modules)"));

    QSignalSpy selected(window.get(), &EcuJobListWindow::ecuSelected);
    vehicles->setCurrentIndex(1);
    // The car's title counts 4 modules, but just one of them leads to an entry here.
    QCOMPARE(combo->count(), 1);
    QCOMPARE(combo->itemText(0), QStringLiteral("0x12 DME — MOTOR (PT-CAN)"));
    QCOMPARE(window->selectedEcu(), QStringLiteral("MOTOR"));
    // Refilling the combo must be reported as a single selection, not as one signal per
    // intermediate change.
    QCOMPARE(selected.size(), 1);
    QCOMPARE(AppSettings::instance()->value("windows", "ecuJobsVehicle").toString(),
             QString::fromLatin1(ecujobfixture::kVin));

    {
        // A new window starts on the stored car.
        auto second = makeWindow();
        QVERIFY(second);
        QCOMPARE(second->findChild<QComboBox*>("comboVehicle")->currentIndex(), 1);
        QCOMPARE(second->findChild<QComboBox*>("comboEcu")->count(), 1);
    }

    // GETRIEBE is not present in the car: the filter goes back to all ECUs.
    const int index = window->findOrAddEcu("GETRIEBE");
    QCOMPARE(vehicles->currentIndex(), 0);
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemData(index).toString(), QStringLiteral("GETRIEBE"));
    QVERIFY(AppSettings::instance()->value("windows", "ecuJobsVehicle").toString().isEmpty());
}

void TestEcuJobListWindow::savedScanChangeReloadsCars()
{
    auto window = makeWindow();
    QVERIFY(window);
    auto* vehicles = window->findChild<QComboBox*>("comboVehicle");
    QCOMPARE(vehicles->count(), 2);
    const QByteArray original = ecujobfixture::scanFile(ecujobfixture::kVin, false);
    QByteArray two = original;
    // Relies on the scan file ending in "]}" on its own line. The closing part is replaced by a
    // comma, a second vehicle and the same ending, so the text remains valid JSON with one more
    // car.
    two.replace("\n]}\n", ",\n {\"vehicle\": {\"vin\": \"WBAOTHER\"}, \"modules\": []}\n]}\n");
    m_dir->writeFile("data/scanned_vehicles.json", two);
    // The window notices the file change asynchronously, hence the polling with a limit of 5
    // seconds. The count goes from 2 to 3: all ECUs, the original car and the new one.
    QTRY_COMPARE_WITH_TIMEOUT(vehicles->count(), 3, 5000);
    QCOMPARE(vehicles->itemText(2), QStringLiteral("WBAOTHER (0 modules)"));

    // A file that no longer parses leaves only "All ECUs".
    m_dir->writeFile("data/scanned_vehicles.json", "{ not json");
    QTRY_COMPARE_WITH_TIMEOUT(vehicles->count(), 1, 5000);
    // Shows that the window recovers from an unreadable file, and also restores the shared scan
    // data for the tests that follow.
    m_dir->writeFile("data/scanned_vehicles.json", original);
    QTRY_COMPARE_WITH_TIMEOUT(vehicles->count(), 2, 5000);
}

void TestEcuJobListWindow::selectEcuFindsOrAddsEcus()
{
    auto window = makeWindow();
    QVERIFY(window);
    auto* combo = window->findChild<QComboBox*>("comboEcu");
    QSignalSpy selected(window.get(), &EcuJobListWindow::ecuSelected);
    LogCollector log(QStringLiteral("ecujoblist"));

    window->selectEcu("motor");
    QCOMPARE(window->selectedEcu(), QStringLiteral("MOTOR"));
    // Taking the signal out leaves the spy empty if "motor" was reported once. The isEmpty check
    // after "NOPE" therefore covers both a repeated signal and one for an ECU without a file.
    QCOMPARE(selected.takeFirst().value(0).toString(), QStringLiteral("MOTOR"));

    window->selectEcu("NOPE");
    QVERIFY(log.contains("selectEcu: no NOPE.prg", log4cplus::WARN_LOG_LEVEL));
    QCOMPARE(window->selectedEcu(), QStringLiteral("MOTOR"));
    QVERIFY(selected.isEmpty());

    // Creates an ECU file that exists on disk but is missing from the list file. It can go as soon
    // as selectEcu returns, and the combo then holds the 3 listed ECUs plus KLIMA.
    QVERIFY(QFile::copy("ecu/GETRIEBE.prg", "ecu/KLIMA.prg"));
    window->selectEcu("klima");
    QVERIFY(QFile::remove("ecu/KLIMA.prg"));
    QVERIFY(log.contains("ECU KLIMA is not in jobs/eculist.txt, added to the list",
                         log4cplus::INFO_LOG_LEVEL));
    QCOMPARE(combo->count(), 4);
    QCOMPARE(combo->currentText(), QStringLiteral("KLIMA"));
    QCOMPARE(window->selectedEcu(), QStringLiteral("KLIMA"));
}

void TestEcuJobListWindow::tabsListCustomJobsFirst()
{
    auto window = makeWindow();
    QVERIFY(window);
    window->selectEcu("MOTOR");
    auto* jobs = window->findChild<QListWidget*>("listJobs");
    auto* custom = window->findChild<QListWidget*>("listCustomJobs");
    auto* tabs = window->findChild<QTabWidget*>("tabJobs");
    // The order is that of the job index, not alphabetical. Custom jobs take indexes 0 and 1, so
    // the first ECU job below has index 2 although it sits in row 0 of its own list.
    QCOMPARE(texts(custom), (QStringList{ "Custom B", "Custom A" }));
    for (int row = 0; row < custom->count(); ++row) {
        QCOMPARE(custom->item(row)->data(EcuJobListWindow::PrgIndexRole).toInt(), row);
        QVERIFY(custom->item(row)->data(EcuJobListWindow::HighlightRole).toBool());
    }
    QCOMPARE(jobs->item(0)->data(EcuJobListWindow::PrgIndexRole).toInt(), 2);
    QCOMPARE(jobs->item(0)->data(EcuJobListWindow::JobNameRole).toString(),
             QStringLiteral("STATUS_LESEN"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("ECU jobs (2)"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Custom jobs (2)"));
    if (m_haveCatalogue) {
        QCOMPARE(jobs->item(0)->text(), QStringLiteral("Status lesen"));
        QCOMPARE(jobs->item(0)->data(EcuJobListWindow::TranslatedNameRole).toString(),
                 QStringLiteral("Status lesen"));
    }

    // A serial ECU without its BIV file lists nothing.
    QVERIFY(QFile::rename("jobs/serialjobs/X_SERIAL.biv", "jobs/serialjobs/X_SERIAL.off"));
    window->selectEcu("X_SERIAL");
    QVERIFY(QFile::rename("jobs/serialjobs/X_SERIAL.off", "jobs/serialjobs/X_SERIAL.biv"));
    QCOMPARE(jobs->count(), 0);
    QCOMPARE(custom->count(), 0);
    QCOMPARE(tabs->tabText(0), QStringLiteral("ECU jobs (0)"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Custom jobs (0)"));
}

void TestEcuJobListWindow::filtersAndHideArgs()
{
    auto window = makeWindow();
    QVERIFY(window);
    window->selectEcu("MOTOR");
    auto* jobs = window->findChild<QListWidget*>("listJobs");
    auto* custom = window->findChild<QListWidget*>("listCustomJobs");
    auto* filter = window->findChild<QLineEdit*>("txtJobsFilter");
    auto* hideArgs = window->findChild<QCheckBox*>("chkHideArgs");
    LogCollector log(QStringLiteral("ecujoblist"));

    // Matches inside STATUS_LESEN without regard to case, even when the row displays "Status
    // lesen", so the raw job name is searched too.
    filter->setText("s_l");
    QCOMPARE(visibleNames(jobs), QStringList{ "STATUS_LESEN" });
    // The dot is taken literally. As a regular expression it would match the underscore and keep
    // the row visible.
    filter->setText("s.l");
    QVERIFY(visibleNames(jobs).isEmpty());
    // Here the displayed title matches, while visibleNames reports IDENT, the job that this custom
    // entry calls.
    filter->setText("custom b");
    QCOMPARE(visibleNames(custom), QStringList{ "IDENT" });
    filter->clear();

    // Custom job A brings its own argument, but the SGBD job it calls takes one.
    hideArgs->setChecked(true);
    QCOMPARE(visibleNames(jobs), QStringList{ "IDENT" });
    QCOMPARE(visibleNames(custom), QStringList{ "IDENT" });
    hideArgs->setChecked(false);
    QCOMPARE(visibleNames(jobs).size(), 2);

    // Loading clears the filter text without showing a stale list.
    filter->setText("ident");
    window->selectEcu("GETRIEBE");
    QVERIFY(filter->text().isEmpty());
    QCOMPARE(visibleNames(jobs), QStringList{ "IDENT" });
    // The collector has been listening since before the first filter change, so this covers the
    // filtering as well as the reload.
    QVERIFY(!log.contains("count mismatch"));
}

void TestEcuJobListWindow::englishNamesFromCache()
{
    if (!m_haveCatalogue)
        QSKIP("lrelease is needed to build the job-name catalogue");
    auto window = makeWindow();
    QVERIFY(window);
    window->selectEcu("MOTOR");
    auto* jobs = window->findChild<QListWidget*>("listJobs");
    auto* english = window->findChild<QCheckBox*>("englishCheck");
    QVERIFY(!english->isChecked());
    QCOMPARE(texts(jobs), (QStringList{ "Status lesen", "Identifikation" }));

    english->setChecked(true);
    QVERIFY(AppSettings::instance()->value("windows", "ecuJobsEnglish").toBool());
    // The cached text holds an en dash and an ellipsis character, which the list shows as "-" and
    // "...". The tooltip keeps the untranslated name.
    QCOMPARE(jobs->item(0)->text(), QStringLiteral("Status - read..."));
    QCOMPARE(jobs->item(0)->toolTip(), QStringLiteral("Status lesen"));
    // Without a cache entry the row keeps its German name and the name is queued for translation.
    QCOMPARE(jobs->item(1)->text(), QStringLiteral("Identifikation"));
    QCOMPARE(DescriptionTranslator::instance()->pending(), QStringList{ "Identifikation" });
    // Switching off and on again requests the same name a second time, which must not add a
    // duplicate to the pending list.
    english->setChecked(false);
    english->setChecked(true);
    QCOMPARE(DescriptionTranslator::instance()->pending(), QStringList{ "Identifikation" });

    // The filter also finds the English text.
    window->findChild<QLineEdit*>("txtJobsFilter")->setText("ident");
    DescriptionCache::Entry entry;
    entry.english = QStringLiteral("Identification \u2026");
    // Storing the entry updates the open window at once, with no event loop run in between, and
    // the filter set above stays in force.
    QVERIFY(DescriptionCache::instance()->setEntry("Identifikation", entry));
    QCOMPARE(jobs->item(1)->text(), QStringLiteral("Identification ..."));
    QCOMPARE(jobs->item(1)->toolTip(), QStringLiteral("Identifikation"));
    QCOMPARE(visibleNames(jobs), QStringList{ "IDENT" });

    english->setChecked(false);
    QCOMPARE(texts(jobs), (QStringList{ "Status lesen", "Identifikation" }));
    QVERIFY(jobs->item(0)->toolTip().isEmpty());
}

void TestEcuJobListWindow::detailPaneDescribesCurrentJob()
{
    auto window = makeWindow();
    QVERIFY(window);
    window->selectEcu("MOTOR");
    auto* detail = window->findChild<QTextEdit*>("detailView");
    window->findChild<QListWidget*>("listJobs")->setCurrentRow(0);
    const QString text = detail->toPlainText();
    QVERIFY2(text.contains("Arguments: 1 required"), qPrintable(text));
    // An escaped cut used to show the "&" of the comment as "&a...".
    QVERIFY(text.contains(QString(117, 'c') + "x&y..."));

    window->findChild<QListWidget*>("listCustomJobs")->setCurrentRow(1);
    QVERIFY(detail->toPlainText().contains("STAT_A"));
    // An index of -1 stands for no job and empties the pane.
    window->populateDetailPanel(-1);
    QVERIFY(detail->toPlainText().isEmpty());
}

void TestEcuJobListWindow::doubleClickQueuesOnceAndRaises()
{
    auto window = makeWindow();
    QVERIFY(window);
    window->selectEcu("MOTOR");
    auto* jobs = window->findChild<QListWidget*>("listJobs");
    QCOMPARE(JobQueue::instance()->count(), 0);

    // Row 1 is IDENT, which needs no arguments, so the double click can start it directly.
    doubleClick(jobs, 1);
    QCOMPARE(m_views.size(), 1);
    QCOMPARE(JobQueue::instance()->count(), 1);
    QCOMPARE(JobQueue::instance()->jobs().first().jobName, std::string("IDENT"));

    // A repeated double click must reuse the open view: the factory is not called again, the raise
    // callback runs once, and the service still has one row with one holder.
    doubleClick(jobs, 1);
    QCOMPARE(m_views.size(), 1);
    QCOMPARE(m_raised, 1);
    QCOMPARE(JobQueue::instance()->count(), 1);
    const QList<JobServiceRow> rows = JobService::instance()->rows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().holders.size(), 1);
}

void TestEcuJobListWindow::cancelledSerialPickerStartsNothing()
{
    AppSettings::instance()->setValue("serial", "port", "");
    // A detected port would be used without showing the dialog, so there would be nothing to
    // cancel.
    if (!SerialPortPickerDialog::tryAutoDetect().isEmpty())
        QSKIP("this machine has a serial adapter that is picked without asking");
    auto window = makeWindow();
    QVERIFY(window);
    window->selectEcu("X_SERIAL");
    auto* jobs = window->findChild<QListWidget*>("listJobs");
    QCOMPARE(jobs->count(), 1);

    bool rejected = false;
    QTimer closer;
    // The double click does not return while the picker is open, so the dialog has to be closed
    // from a timer that runs in its event loop. The timer repeats every 20 ms because the dialog
    // may not be visible at the first tick.
    connect(&closer, &QTimer::timeout, this, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<SerialPortPickerDialog*>(widget);
                dialog && dialog->isVisible()) {
                rejected = true;
                dialog->reject();
            }
        }
    });
    closer.start(20);
    // Created without a logger name, as the messages checked below come from two loggers,
    // "ecujoblist" and "serial".
    LogCollector log;
    doubleClick(jobs, 0);
    closer.stop();
    // Proves that the picker really appeared. Without this, an empty queue could also mean that
    // the double click had no effect.
    QVERIFY(rejected);
    QVERIFY(m_views.isEmpty());
    QCOMPARE(JobQueue::instance()->count(), 0);
    QVERIFY(log.contains("serial job aborted: no COM port selected", log4cplus::INFO_LOG_LEVEL,
                         "ecujoblist"));
    QVERIFY(log.contains("serial port selection cancelled; serial job not started",
                         log4cplus::INFO_LOG_LEVEL, "serial"));
    QVERIFY(AppSettings::instance()->value("serial", "port").toString().isEmpty());
}

void TestEcuJobListWindow::closeIsIgnoredAndSplitterSaved()
{
    // Clears any value left by an earlier window, so the one read below must come from this test.
    AppSettings::instance()->remove("windows", "ecuJobsSplitter");
    {
        auto window = makeWindow();
        QVERIFY(window);
        // close() returns false when the window ignores the close event. The window then stays
        // visible and goes away only when the block ends.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
    }
    // Read after the window has been destroyed, so a value saved as late as its destruction is
    // included. It is stored as Base64 text, and decoding must give at least one byte.
    const QString saved = AppSettings::instance()->value("windows", "ecuJobsSplitter").toString();
    QVERIFY(!QByteArray::fromBase64(saved.toLatin1()).isEmpty());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestEcuJobListWindow)
#include "tst_ecujoblistwindow.moc"

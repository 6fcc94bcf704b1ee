/*
 * Drives the custom job form with clicks and keys and checks both what it shows and what lands in
 * the store file. initTestCase() writes the description files and the text catalogue once, while
 * init() rewrites the store before each test because most tests edit it. open() sets the host's
 * ECU and then builds the form on FormHost, which collects the browsers and plot windows that the
 * form opens. cleanup() takes everything down again, including the jobs left in the shared queue.
 */
#include "app/viewfactories.h"
#include "customjobs/ui/createjobdialog.h"
#include "customjobs/ui/customjobtableview.h"
#include "customjobs/ui/managecustomjobform.h"
#include "customjobs/ui/prgtabletest.h"
#include "ediabas/prgutils.h"
#include "jobs/cjob.h"
#include "jobs/jobmetatypes.h"
#include "jobs/jobqueue.h"
#include "jobservices/jobviews.h"
#include "liveviews/datareceiver.h"
#include "plots/ui/plotwindow.h"
#include "prgwriter/prgfilewriter.h"
#include "shell/appsettings.h"
#include "shell/windowsettings.h"
#include "support/fakewindowhost.h"
#include "support/jobtextcatalogue.h"
#include "support/logcollector.h"
#include "support/modalanswerer.h"
#include "support/plottoolhost.h"
#include "support/tempworkdir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::ModalAnswerer;
using testsupport::TempWorkDir;

namespace {

// storeBytes() opens this relative path directly, while init() writes it through the work
// directory, so the process has to run inside that directory for the two to meet.
constexpr char kStorePath[] = "config/customjobs.xml";

// The first key differs from the table, where the result is called "drehzahl": finding "Engine
// speed" needs the lookup to bridge the case, the STAT_ prefix and the _WERT suffix. TEMP has no
// entry at all.
const QByteArray kCatalogue = R"ts(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_EN">
<context>
    <name>RES_L</name>
    <message><source>STAT_DREHZAHL_WERT</source><translation>Engine speed</translation></message>
    <message><source>STAT_LEER_WERT</source><translation>-</translation></message>
</context>
</TS>
)ts";

// The texts are inserted unescaped, so they must hold no markup characters. In the argument, parts
// are separated by semicolons, and the first part is the header that the form treats as fixed.
QByteArray job(const char* ecu, const char* jobName, const char* virtualName, const char* comment,
               const char* argument)
{
    return QByteArray(" <customjob ecu=\"") + ecu + "\"><jobname>" + jobName
        + "</jobname><virtualname>" + virtualName + "</virtualname><comment>" + comment
        + "</comment><argument>" + argument + "</argument></customjob>\n";
}

// MOTOR: two jobs over the measurement table, one without an argument column, one without a
// table; KLIMA: a status job whose table has a SERVICE column; DME: a 4-character job; NOPRG
// has no description file.
const QByteArray kStore = "<?xml version=\"1.0\"?>\n<customjobs>\n"
    + job("MOTOR", "STATUS_MESSWERTBLOCK_LESEN", "SET_1", "Engine", "3;0x1000;0x2000;0x9999")
    + job("MOTOR", "STATUS_MESSWERTBLOCK_LESEN", "SET_2", "Engine 2", "3;0x3000")
    + job("MOTOR", "STATUS_MESSWERTBLOCK_LESEN", "NOCOL", "No column", "")
    + job("MOTOR", "IDENT", "IDENT_1", "Ident", "")
    + job("KLIMA", "STATUS_LESEN", "SET_1", "Climate", "ARG;ATEMP")
    + job("DME", "MW_SELECT_LESEN_NORM", "SET_1", "Dme", "")
    + job("NOPRG", "STATUS_MESSWERTBLOCK_LESEN", "SET_1", "Lost", "3;0x1000") + "</customjobs>\n";

// Stops at the first file that fails to write. NOPRG deliberately gets no file here, and the
// measurement table has no 0x9999, which the stored MOTOR job SET_1 asks for.
bool writePrgFiles(const QString& folder, QString* error)
{
    PrgFileWriter motor;
    motor.setDescription(QStringLiteral("ECU:Motor"));
    motor.addJobEntry(QStringLiteral("STATUS_MESSWERTBLOCK_LESEN"));
    motor.addJobEntry(QStringLiteral("IDENT"));
    motor.addTable("MESSWERTETAB", { "ARG", "ID", "RESULTNAME", "INFO", "MUL", "DIV" },
                   { { "IDREH", "0x1000", "drehzahl", "Motordrehzahl", "1", "4" },
                     { "ILEER", "0x2000", "STAT_LEER_WERT", "Leerlauf", "1", "1" },
                     { "ITEMP", "0x3000", "TEMP", "Kuehlmittel", "1", "1" } });
    PrgFileWriter klima;
    klima.setDescription(QStringLiteral("ECU:Klima"));
    klima.addJobEntry(QStringLiteral("STATUS_LESEN"));
    // The SERVICE values cover both outcomes of the form's check: "22" and "2E;22" contain 22 and
    // can be read, while "31" and "2E" do not and are refused.
    klima.addTable("SG_FUNKTIONEN", { "ARG", "ID", "RESULTNAME", "SERVICE", "INFO" },
                   { { "ATEMP", "0x10", "STAT_AUSSEN", "22", "Aussen" },
                     { "LESBAR", "0x11", "STAT_LESBAR", "2E;22", "Lesbar" },
                     { "ROUTINE", "0x20", "STAT_R", "31", "Routine" },
                     { "SCHREIB", "0x30", "STAT_S", "2E", "Schreiben" } });
    PrgFileWriter dme;
    dme.setDescription(QStringLiteral("ECU:Dme"));
    dme.addJobEntry(QStringLiteral("MW_SELECT_LESEN_NORM"));
    // This table has other column names than the two above and writes its address with 0x, which
    // the stored argument must lose: 0x0A1B becomes 0A1B.
    dme.addTable("BETRIEBSWTAB", { "NAME", "ADR_ALT", "LNAME" },
                 { { "STAT_DRUCK", "0x0A1B", "Druck" } });
    return motor.write(folder + "/MOTOR.prg", error) && klima.write(folder + "/KLIMA.prg", error)
        && dme.write(folder + "/DME.prg", error);
}

QByteArray storeBytes()
{
    // The marker keeps a file that is missing or can't be opened apart from an empty one when
    // bytes are compared before and after an action.
    QFile file(QString::fromLatin1(kStorePath));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A text element of a stored custom job, or "<none>" when no job has the ECU and virtual name.
QString storedField(const QString& ecu, const QString& virtualName, const QString& field)
{
    const QByteArray bytes = storeBytes();
    const QString text = QString::fromUtf8(bytes);
    const QString start = QStringLiteral("ecu=\"%1\"").arg(ecu);
    // Steps from one element of the ECU to the next until the virtual name fits. For MOTOR and
    // SET_2 the first hit is the SET_1 element, and searching on from at + 1 keeps the loop from
    // finding that one again. With duplicates the first match wins.
    for (qsizetype at = text.indexOf(start); at >= 0; at = text.indexOf(start, at + 1)) {
        const QString element = text.mid(at, text.indexOf(QLatin1String("</customjob>"), at) - at);
        if (!element.contains("<virtualname>" + virtualName + "</virtualname>"))
            continue;
        const QString open = "<" + field + ">";
        const qsizetype from = element.indexOf(open);
        if (from < 0)
            return QString(); // written as an empty element
        // For "<argument>3</argument>" the opening tag starts at 0 and is 10 long and the closing
        // tag starts at 11, so 11 - 0 - 10 leaves one character, "3". The text is cut out as
        // written, with no entities decoded.
        const qsizetype to = element.indexOf("</" + field + ">");
        return element.mid(from + open.size(), to - from - open.size());
    }
    return QStringLiteral("<none>");
}

QString storedArgument(const QString& ecu, const QString& virtualName)
{
    return storedField(ecu, virtualName, QStringLiteral("argument"));
}

// Records what the form hosts; the browsers it opens go with the host.
class FormHost : public testsupport::PlotToolHost
{
public:
    ~FormHost() override { closeHosted(); }
    QString currentEcu() const override { return ecu; }
    // No subwindow is made and the widget gets no parent here, so the host has to delete it
    // itself.
    QMdiSubWindow* addSubWindow(QWidget* widget) override
    {
        hosted << widget;
        return nullptr;
    }
    // A widget that has already been destroyed leaves a null QPointer, and deleting null does
    // nothing. This can therefore run in cleanup() and again in the destructor.
    void closeHosted()
    {
        for (const QPointer<QWidget>& widget : std::as_const(hosted))
            delete widget.data();
        hosted.clear();
    }

    QString ecu;
    QList<QPointer<QWidget>> hosted;
};

} // namespace

class TestManageCustomJobForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void nextVirtualNameLooksAtTheChosenEcusSetNames_data();
    void nextVirtualNameLooksAtTheChosenEcusSetNames();
    void startsAtTheMainWindowsEcuEvenWithoutJobs();
    void startsAtTheLastPlotEcuWithoutACurrentEcu();
    void jobPartsAreExplainedFromTheTable();
    void jobWithoutTableOrColumnShowsAnEmptyTable_data();
    void jobWithoutTableOrColumnShowsAnEmptyTable();
    void browserRowAppendsItsArgumentValue_data();
    void browserRowAppendsItsArgumentValue();
    void rowTheJobCannotReadIsRefused_data();
    void rowTheJobCannotReadIsRefused();
    void browserOfAnotherEcuChangesNothing();
    void tableOpensABrowserPerClick();
    void deleteKeyRemovesAPart_data();
    void deleteKeyRemovesAPart();
    void rowDragsKeepTheHeaderAndSaveOnlyRealReorders();
    void liveEditReachesTheRunningPlotWindow();
    void newJobCopiesTheChosenJobUnderTheNextName();
    void newJobIsRefused_data();
    void newJobIsRefused();
    void deletingTheLastJobOfAnEcuDropsTheEcu();
    void failedSavesAreShown();

private:
    // Replaces the form of an earlier call in the same test, if there is one.
    ManageCustomJobForm& open(const QString& ecu);
    template<typename T> T* child(const char* name) const
    {
        // Aborts the whole run with the missing name, so callers can use the pointer unchecked.
        // The names are the object names in the form and have to change together with it.
        T* found = m_form->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QComboBox* ecus() const { return child<QComboBox>("cmbEcu"); }
    QComboBox* jobs() const { return child<QComboBox>("cmbJobs"); }
    CustomJobTableVIew* table() const { return child<CustomJobTableVIew>("tableView"); }
    // Picks the item with the text by keyboard, as a user steps through the list.
    void choose(QComboBox* combo, const QString& text);
    QStringList column(int c) const;
    QStringList rowTexts(int r) const;
    // Opens a browser with "Table..." and double-clicks the row holding the cell text.
    void doubleClickRow(PRGTableTest* browser, const QString& cell);
    PRGTableTest* openBrowser();

    // Members are destroyed in reverse order, so the form goes before the host that it calls when
    // it opens browsers and plot windows.
    std::unique_ptr<TempWorkDir> m_work;
    FormHost m_host;
    testsupport::FakeWindowHost m_windows;
    std::unique_ptr<ViewFactories> m_views;
    std::unique_ptr<ManageCustomJobForm> m_form;
};

// Runs once, before the first init(). If a check fails here, Qt Test runs none of the test
// functions, which would lack their tables and texts.
void TestManageCustomJobForm::initTestCase()
{
    registerJobMetaTypes();
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(!m_work->writeFile("kovra.ini", {}).isEmpty());
    QString error;
    QVERIFY2(testsupport::writeJobTextCatalogue(*m_work, kCatalogue, &error), qPrintable(error));
    const QString ecuFolder = m_work->filePath(QStringLiteral("ecu"));
    QVERIFY(QDir().mkpath(ecuFolder));
    QVERIFY2(writePrgFiles(ecuFolder, &error), qPrintable(error));
    // Only the last resort folder is filled in, so the resolver must end there. The compare stops
    // the run if it settles on another folder, where the description files of this test would not
    // be found.
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.lastResortFolder = ecuFolder;
    QCOMPARE(PRGUtils::resolveEcuPath(inputs), ecuFolder);
    // Plot windows made by these factories come from m_host and end up in its list, where the
    // tests find them and cleanup() deletes them. The lambda holds this, so cleanupTestCase()
    // uninstalls the factories before dropping them.
    m_views
        = std::make_unique<ViewFactories>(&m_windows, [this](const CJob& job, const JobKey& key) {
              return m_host.createPlotWindow(job, {}, key);
          });
    m_views->install(JobViews::instance());
}

void TestManageCustomJobForm::init()
{
    QVERIFY(!m_work->writeFile(kStorePath, kStore).isEmpty());
    m_host.ecu.clear();
    // The setting outlives a test, and the ECU stored by startsAtTheLastPlotEcuWithoutACurrentEcu
    // would otherwise carry over into later tests.
    AppSettings::instance()->remove(QLatin1String(WindowSettings::kGroup),
                                    QLatin1String(WindowSettings::kLastPlotEcuKey));
}

void TestManageCustomJobForm::cleanup()
{
    // The form goes first, while the browsers and windows it opened still exist.
    m_form.reset();
    m_host.closeHosted();
    // A window that a test has deleted itself, as the live edit test does, is a null QPointer here
    // and is skipped by delete.
    for (const QPointer<PlotWindow>& window : std::as_const(m_host.windows))
        delete window.data();
    m_host.windows.clear();
    // The queue is shared through instance() and is not rebuilt per test, so a job left in it
    // could be found by the next one.
    for (CJob queued : JobQueue::instance()->jobs())
        JobQueue::instance()->removeJob(queued);
}

void TestManageCustomJobForm::cleanupTestCase()
{
    m_views->uninstall();
    m_views.reset();
}

ManageCustomJobForm& TestManageCustomJobForm::open(const QString& ecu)
{
    // Must be set before the form is built, since the form picks its starting ECU from the host.
    m_host.ecu = ecu;
    m_form = std::make_unique<ManageCustomJobForm>(m_host);
    m_form->show();
    return *m_form;
}

void TestManageCustomJobForm::choose(QComboBox* combo, const QString& text)
{
    // Stepping passes through the items in between: going from KLIMA to NOPRG selects MOTOR on the
    // way, and the form reacts to that too. With equal texts the first one is chosen. A text that
    // is not listed fails the test but leaves only this helper.
    const int wanted = combo->findText(text);
    QVERIFY2(wanted >= 0, qPrintable(text));
    combo->setFocus();
    // Each key press has to move the current item by one, otherwise the loop would not end.
    while (combo->currentIndex() > wanted)
        QTest::keyClick(combo, Qt::Key_Up);
    while (combo->currentIndex() < wanted)
        QTest::keyClick(combo, Qt::Key_Down);
}

// Reads the rows in model order. Dragging a row header changes only the visual order, so a drag
// appears here only once the form has rebuilt the model.
QStringList TestManageCustomJobForm::column(int c) const
{
    QStringList cells;
    const QAbstractItemModel* model = table()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        cells << model->index(r, c).data().toString();
    return cells;
}

QStringList TestManageCustomJobForm::rowTexts(int r) const
{
    QStringList cells;
    const QAbstractItemModel* model = table()->model();
    // Stops before the fifth column, "English", which is checked only by its header.
    for (int c = 0; c < 4; ++c)
        cells << model->index(r, c).data().toString();
    return cells;
}

PRGTableTest* TestManageCustomJobForm::openBrowser()
{
    // Returns null when the click added no widget or more than one, and also when the new one is
    // of another type, so callers check the result before using it.
    const qsizetype before = m_host.hosted.size();
    QTest::mouseClick(child<QPushButton>("pushButton"), Qt::LeftButton);
    if (m_host.hosted.size() != before + 1)
        return nullptr;
    return qobject_cast<PRGTableTest*>(m_host.hosted.last().data());
}

void TestManageCustomJobForm::doubleClickRow(PRGTableTest* browser, const QString& cell)
{
    auto* view = browser->findChild<QTableView*>(QStringLiteral("tableView"));
    QVERIFY(view);
    const QAbstractItemModel* model = view->model();
    QModelIndex found;
    // The search stops at the first row with exactly this text in a column, so a test names a cell
    // that is unique in the table, such as "ITEMP".
    for (int r = 0; r < model->rowCount() && !found.isValid(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            if (model->index(r, c).data().toString() == cell)
                found = model->index(r, c);
        }
    }
    QVERIFY2(found.isValid(), qPrintable(cell));
    // visualRect() is relative to the viewport, so a row scrolled out of view would put the click
    // outside it.
    view->scrollTo(found);
    const QPoint at = view->visualRect(found).center();
    // A real double-click begins with a plain click. Both go to the viewport, which is the widget
    // that receives mouse events in an item view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

void TestManageCustomJobForm::nextVirtualNameLooksAtTheChosenEcusSetNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("expected");
    // The next name is the highest SET_ number plus one. SET_1 and SET_3 give SET_4, so gaps are
    // not filled, and SET_10 beats SET_2 because numbers are compared, not texts. IDENT_1 has a
    // number but not the SET prefix, and "A_SET_5" has "SET_5" after its first underscore, so
    // neither counts.
    QTest::newRow("none") << QStringList{ "IDENT_1" } << "SET_1";
    QTest::newRow("gap") << QStringList{ "SET_1", "SET_3" } << "SET_4";
    QTest::newRow("numeric order") << QStringList{ "SET_10", "SET_2" } << "SET_11";
    QTest::newRow("not a number after the first underscore") << QStringList{ "A_SET_5" } << "SET_1";
}

void TestManageCustomJobForm::nextVirtualNameLooksAtTheChosenEcusSetNames()
{
    QFETCH(QStringList, names);
    QFETCH(QString, expected);
    // The SET_99 of another ECU must be ignored, otherwise SET_100 would come out.
    QByteArray store = "<customjobs>\n" + job("OTHER", "STATUS_LESEN", "SET_99", "Other", "ARG");
    for (const QString& name : names)
        store += job("MOTOR", "STATUS_MESSWERTBLOCK_LESEN", qPrintable(name), "x", "3");
    QVERIFY(!m_work->writeFile(kStorePath, store + "</customjobs>\n").isEmpty());
    open("MOTOR");
    QCOMPARE(jobs()->count(), names.size());
    QCOMPARE(m_form->nextVirtualName(), expected);
}

void TestManageCustomJobForm::startsAtTheMainWindowsEcuEvenWithoutJobs()
{
    open("FRESH");
    // Four ECUs come from the store and FRESH is added behind them. Its index 4 shows that it is
    // appended and not sorted in, where it would come after DME.
    QCOMPARE(ecus()->count(), 5);
    QCOMPARE(ecus()->itemText(4), QStringLiteral("FRESH"));
    QCOMPARE(ecus()->currentIndex(), 4);
    QCOMPARE(child<QLabel>("lblJobs")->text(), QStringLiteral("Custom job (0)"));
    QVERIFY(child<QLabel>("lblNoJobs")->isVisible());
    QCOMPARE(table()->model()->rowCount(), 0);

    choose(ecus(), "MOTOR");
    QCOMPARE(child<QLabel>("lblJobs")->text(), QStringLiteral("Custom job (4)"));
    QVERIFY(!child<QLabel>("lblNoJobs")->isVisible());
    // MOTOR's first job has the argument "3;0x1000;0x2000;0x9999", which gives one row for each of
    // its four parts.
    QCOMPARE(table()->model()->rowCount(), 4);

    choose(ecus(), "FRESH");
    QCOMPARE(jobs()->count(), 0);
    QCOMPARE(table()->model()->rowCount(), 0);
    QVERIFY(child<QLabel>("lblNoJobs")->isVisible());
}

void TestManageCustomJobForm::startsAtTheLastPlotEcuWithoutACurrentEcu()
{
    // KLIMA is not the first entry, so landing on it proves that the setting was used and not a
    // default of index 0.
    AppSettings::instance()->setValue(QLatin1String(WindowSettings::kGroup),
                                      QLatin1String(WindowSettings::kLastPlotEcuKey), "KLIMA");
    open(QString());
    QStringList listed;
    for (int i = 0; i < ecus()->count(); ++i)
        listed << ecus()->itemText(i);
    QCOMPARE(listed, (QStringList{ "DME", "KLIMA", "MOTOR", "NOPRG" }));
    QCOMPARE(ecus()->currentText(), QStringLiteral("KLIMA"));
    QCOMPARE(jobs()->currentText(), QStringLiteral("Climate"));
    QCOMPARE(child<QLineEdit>("txtJobName")->text(), QStringLiteral("STATUS_LESEN"));
}

void TestManageCustomJobForm::jobPartsAreExplainedFromTheTable()
{
    open("MOTOR");
    QCOMPARE(jobs()->currentText(), QStringLiteral("Engine"));
    QCOMPARE(child<QLineEdit>("txtJobName")->text(), QStringLiteral("STATUS_MESSWERTBLOCK_LESEN"));
    const QAbstractItemModel* model = table()->model();
    QCOMPARE(model->columnCount(), 5);
    QCOMPARE(model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("English"));
    // The columns are the stored part, the table's ARG, the catalogue text and the table's INFO.
    // The header part "3" is not looked up, and a part without a table row keeps its place with a
    // message instead of being dropped.
    QCOMPARE(rowTexts(0), (QStringList{ "3", "", "", "argument header (fixed)" }));
    QCOMPARE(rowTexts(1), (QStringList{ "0x1000", "IDREH", "Engine speed", "Motordrehzahl" }));
    // A catalogue entry of "-" means no translation.
    QCOMPARE(rowTexts(2), (QStringList{ "0x2000", "ILEER", "", "Leerlauf" }));
    QCOMPARE(rowTexts(3), (QStringList{ "ARG '0x9999' NOT FOUND IN TABLE", "", "", "" }));
}

void TestManageCustomJobForm::jobWithoutTableOrColumnShowsAnEmptyTable_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("jobText");
    QTest::addColumn<QString>("logged");
    // "Lost" has the argument "3;0x1000" and still shows no rows, because without a description
    // file there is no table to explain it.
    QTest::newRow("no description file") << "NOPRG"
                                         << "Lost"
                                         << "table not found";
    QTest::newRow("no argument column") << "MOTOR"
                                        << "No column"
                                        << "tableArg NULL!";
    QTest::newRow("job without a table") << "MOTOR"
                                         << "Ident"
                                         << "table not found";
}

void TestManageCustomJobForm::jobWithoutTableOrColumnShowsAnEmptyTable()
{
    QFETCH(QString, ecu);
    QFETCH(QString, jobText);
    QFETCH(QString, logged);
    // Created before the form so that messages logged while it loads are collected too.
    testsupport::LogCollector log(QStringLiteral("customjobform"));
    open("MOTOR");
    // The table starts filled, so the later zero shows that old rows are cleared when the new job
    // can't be explained.
    QVERIFY(table()->model()->rowCount() > 0);
    if (ecu != "MOTOR")
        choose(ecus(), ecu);
    choose(jobs(), jobText);
    QCOMPARE(jobs()->currentText(), jobText);
    QCOMPARE(table()->model()->rowCount(), 0);
    QVERIFY2(log.hasMessage(logged), qPrintable(log.messages().join('\n')));
}

void TestManageCustomJobForm::browserRowAppendsItsArgumentValue_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("jobText");
    QTest::addColumn<QString>("virtualName");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("rows");
    // The same value may go in twice.
    QTest::newRow("measurement id, second job stays current") << "MOTOR"
                                                              << "Engine 2"
                                                              << "SET_2"
                                                              << "ITEMP"
                                                              << "3;0x3000;0x3000" << 3;
    // The stored argument is empty here, so the first value goes in without a leading semicolon.
    QTest::newRow("4-character id without its 0x") << "DME"
                                                   << "Dme"
                                                   << "SET_1"
                                                   << "STAT_DRUCK"
                                                   << "0A1B" << 1;
    // KLIMA stores the ARG name and not the ID: the row with ID 0x11 adds "LESBAR".
    QTest::newRow("service with 22 among others") << "KLIMA"
                                                  << "Climate"
                                                  << "SET_1"
                                                  << "LESBAR"
                                                  << "ARG;ATEMP;LESBAR" << 3;
}

void TestManageCustomJobForm::browserRowAppendsItsArgumentValue()
{
    QFETCH(QString, ecu);
    QFETCH(QString, jobText);
    QFETCH(QString, virtualName);
    QFETCH(QString, cell);
    QFETCH(QString, argument);
    QFETCH(int, rows);
    open(ecu);
    choose(jobs(), jobText);
    PRGTableTest* browser = openBrowser();
    QVERIFY(browser);
    doubleClickRow(browser, cell);
    QCOMPARE(storedArgument(ecu, virtualName), argument);
    // Saving rebuilds the lists, and the job chosen before has to be current again afterwards.
    // "Engine 2" is the second entry, so a jump back to the first would show.
    QCOMPARE(jobs()->currentText(), jobText);
    QCOMPARE(table()->model()->rowCount(), rows);
}

void TestManageCustomJobForm::rowTheJobCannotReadIsRefused_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("text");
    // The message names the row, the job, the SERVICE value and its kind, so a change of wording
    // in the form has to be repeated here.
    QTest::newRow("routine") << "ROUTINE"
                             << "ROUTINE can't be read with STATUS_LESEN (SERVICE 31: routine).\n"
                                "Pick an entry whose SERVICE has 22.";
    QTest::newRow("write") << "SCHREIB"
                           << "SCHREIB can't be read with STATUS_LESEN (SERVICE 2E: write / "
                              "control).\nPick an entry whose SERVICE has 22.";
}

void TestManageCustomJobForm::rowTheJobCannotReadIsRefused()
{
    QFETCH(QString, cell);
    QFETCH(QString, text);
    open("KLIMA");
    PRGTableTest* browser = openBrowser();
    QVERIFY(browser);
    const QByteArray before = storeBytes();
    // Has to exist before the double-click, so that it is there to answer the message box.
    ModalAnswerer answerer;
    doubleClickRow(browser, cell);
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes()[0].title, QStringLiteral("Custom jobs"));
    QCOMPARE(answerer.boxes()[0].text, text);
    QCOMPARE(storeBytes(), before);
    // Still only ARG and ATEMP, so the refused value is neither stored nor shown.
    QCOMPARE(table()->model()->rowCount(), 2);
}

void TestManageCustomJobForm::browserOfAnotherEcuChangesNothing()
{
    open("MOTOR");
    PRGTableTest* browser = openBrowser();
    QVERIFY(browser);
    // The browser stays open with MOTOR's table while the form moves on. Taking its row now would
    // put a MOTOR id into a KLIMA job.
    choose(ecus(), "KLIMA");
    const QByteArray before = storeBytes();
    doubleClickRow(browser, "ITEMP");
    QCOMPARE(storeBytes(), before);
    QCOMPARE(column(0), (QStringList{ "ARG", "ATEMP" }));
}

void TestManageCustomJobForm::tableOpensABrowserPerClick()
{
    testsupport::LogCollector log(QStringLiteral("customjobform"));
    open("MOTOR");
    PRGTableTest* first = openBrowser();
    PRGTableTest* second = openBrowser();
    QVERIFY(first && second && first != second);
    QVERIFY(first->isVisible() && second->isVisible());
    const auto shownTable = [](PRGTableTest* browser) {
        return browser->findChild<QComboBox*>("cmdTableName")->currentText();
    };
    QCOMPARE(shownTable(first), QStringLiteral("MESSWERTETAB"));
    QCOMPARE(first->findChild<QLineEdit*>("editEcuFileName")->text(), QStringLiteral("MOTOR.prg"));

    // A job without a table still opens a browser. The log then names the job and table pair that
    // the ECU does support.
    choose(jobs(), "Ident");
    QVERIFY(openBrowser());
    QVERIFY2(log.hasMessage("Table... : job name 'IDENT' has no table. The ECU's job/table pair "
                            "would be job 'STATUS_MESSWERTBLOCK_LESEN', table 'MESSWERTETAB' "
                            "(empty = no supported job)"),
             qPrintable(log.messages().join('\n')));
    QCOMPARE(m_host.hosted.size(), 3);
}

void TestManageCustomJobForm::deleteKeyRemovesAPart_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("argument");
    // The row number equals the position in the argument: deleting row 2 of
    // "3;0x1000;0x2000;0x9999" removes 0x2000. Row 0 is the header and stays, and row -1 stands
    // for no current index.
    QTest::newRow("delete") << int(Qt::Key_Delete) << 2 << "3;0x1000;0x9999";
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << 3 << "3;0x1000;0x2000";
    QTest::newRow("fixed header row") << int(Qt::Key_Delete) << 0 << "3;0x1000;0x2000;0x9999";
    QTest::newRow("no current row") << int(Qt::Key_Delete) << -1 << "3;0x1000;0x2000;0x9999";
    QTest::newRow("other key") << int(Qt::Key_X) << 2 << "3;0x1000;0x2000;0x9999";
}

void TestManageCustomJobForm::deleteKeyRemovesAPart()
{
    QFETCH(int, key);
    QFETCH(int, row);
    QFETCH(QString, argument);
    open("MOTOR");
    const QByteArray before = storeBytes();
    table()->setCurrentIndex(row >= 0 ? table()->model()->index(row, 0) : QModelIndex());
    QTest::keyClick(table(), Qt::Key(key));
    QCOMPARE(storedArgument("MOTOR", "SET_1"), argument);
    // The cases that must not change anything also compare the whole file, not just this one
    // argument.
    if (argument == "3;0x1000;0x2000;0x9999")
        QCOMPARE(storeBytes(), before);
    QCOMPARE(table()->model()->rowCount(), int(argument.split(';').size()));
}

void TestManageCustomJobForm::rowDragsKeepTheHeaderAndSaveOnlyRealReorders()
{
    open("MOTOR");
    // moveSection() takes visual positions and leaves the model alone. The form has to turn the
    // new order into a new argument itself.
    QHeaderView* rows = table()->verticalHeader();
    const QByteArray before = storeBytes();
    const QStringList stored = column(0);

    // Into the fixed header: refused, the stored order returns.
    rows->moveSection(2, 0);
    // The form checks the order from a posted event, so the result is not there yet when
    // moveSection() returns.
    QTRY_COMPARE(rows->logicalIndex(0), 0);
    QCOMPARE(storeBytes(), before);
    QCOMPARE(rows->visualIndex(2), 2);
    QCOMPARE(column(0), stored);

    // Away and back: nothing to save.
    rows->moveSection(1, 3);
    rows->moveSection(3, 1);
    // Both posted re-checks run and find the stored order.
    QCoreApplication::processEvents();
    // Two drags post two checks, and the file is compared only after both have had their turn.
    QCoreApplication::processEvents();
    QCOMPARE(storeBytes(), before);

    rows->moveSection(1, 3);
    // Moving visual row 1 to 3 takes 0x1000 behind 0x9999, while "3" stays in front.
    QTRY_COMPARE(storedArgument("MOTOR", "SET_1"), QStringLiteral("3;0x2000;0x9999;0x1000"));
    // After the save the model itself has the new order and the header is back to its plain one.
    // If the header kept its moved sections as well, the drag would be applied twice on screen.
    QCOMPARE(rows->logicalIndex(1), 1);
    QCOMPARE(column(0).at(3), QStringLiteral("0x1000"));
}

void TestManageCustomJobForm::liveEditReachesTheRunningPlotWindow()
{
    testsupport::LogCollector log(QStringLiteral("customjobform"));
    open("MOTOR");
    choose(jobs(), "Engine 2");
    QTest::mouseClick(child<QPushButton>("pushButton_2"), Qt::LeftButton);
    QCOMPARE(m_host.windows.size(), 1);
    PlotWindow* window = m_host.windows.first();
    QVERIFY(window && window->holdsLease());
    QCOMPARE(window->job().virtualName, std::string("SET_2"));
    // The key is taken once and still finds the job after its argument has changed, so the
    // argument must not be part of it.
    const QString queueKey = JobQueue::keyFor(window->job());
    const auto queuedArgument = [&queueKey]() -> std::string {
        const auto queued = JobQueue::instance()->findJob(queueKey);
        return queued ? queued->argument : std::string("<not queued>");
    };
    // The job need not be in the queue as soon as the click returns, so this waits for it.
    QTRY_COMPARE(queuedArgument(), std::string("3;0x3000"));

    PRGTableTest* browser = openBrowser();
    QVERIFY(browser);
    doubleClickRow(browser, "IDREH");
    QCOMPARE(storedArgument("MOTOR", "SET_2"), QStringLiteral("3;0x3000;0x1000"));
    // With Live Edit off the store gets the new part while the open window and the queued job keep
    // the old argument.
    QCOMPARE(window->job().argument, std::string("3;0x3000"));
    QCOMPARE(queuedArgument(), std::string("3;0x3000"));

    // A check box reacts only on its indicator and text. The default click position is the centre
    // of the widget, which can lie beyond both when the box is stretched.
    QTest::mouseClick(child<QCheckBox>("chkLiveEdit"), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(child<QCheckBox>("chkLiveEdit")->isChecked());
    doubleClickRow(browser, "ILEER");
    QCOMPARE(storedArgument("MOTOR", "SET_2"), QStringLiteral("3;0x3000;0x1000;0x2000"));
    // The queued job gets the whole stored argument, including the 0x1000 that was added while
    // Live Edit was off.
    QTRY_COMPARE(queuedArgument(), std::string("3;0x3000;0x1000;0x2000"));
    QVERIFY2(log.contains("now runs with '3;0x3000;0x1000;0x2000'"),
             qPrintable(log.messages().join('\n')));

    // Live Edit stays on but now has no window to reach, so deleting row 3, which is 0x2000, must
    // still be saved and only logged.
    delete window;
    table()->setCurrentIndex(table()->model()->index(3, 0));
    QTest::keyClick(table(), Qt::Key_Delete);
    QCOMPARE(storedArgument("MOTOR", "SET_2"), QStringLiteral("3;0x3000;0x1000"));
    QVERIFY2(log.contains("Live Edit: no open plot window for ")
                 && log.contains(", argument only saved"),
             qPrintable(log.messages().join('\n')));
}

void TestManageCustomJobForm::newJobCopiesTheChosenJobUnderTheNextName()
{
    open("MOTOR");
    choose(jobs(), "Engine 2");
    QStringList proposed;
    bool cancel = true;
    // The handler refers to cancel, so the same answerer rejects the first dialog and accepts the
    // second. The plain compares after each click rely on the dialog being finished by the time
    // mouseClick() returns.
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<CreateJobDialog*>(modal);
        QVERIFY(dialog);
        proposed = QStringList{ dialog->getEcu(), dialog->getVirtualName(), dialog->getComment() };
        if (cancel) {
            dialog->reject();
            return;
        }
        dialog->setComment(QStringLiteral("Fresh"));
        dialog->accept();
    });
    const QByteArray before = storeBytes();
    QTest::mouseClick(child<QPushButton>("btnNewJob"), Qt::LeftButton);
    // SET_1 and SET_2 are taken, so SET_3 is proposed. The ECU and the comment come from the
    // chosen job.
    QCOMPARE(proposed, (QStringList{ "MOTOR", "SET_3", "Engine 2" }));
    QCOMPARE(storeBytes(), before);

    cancel = false;
    QTest::mouseClick(child<QPushButton>("btnNewJob"), Qt::LeftButton);
    QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.summary()));
    // Only the header part is taken over: "3;0x3000" of the chosen job becomes "3", leaving the
    // new job without measurements.
    QCOMPARE(storedArgument("MOTOR", "SET_3"), QStringLiteral("3"));
    QCOMPARE(storedField("MOTOR", "SET_3", "jobname"),
             QStringLiteral("STATUS_MESSWERTBLOCK_LESEN"));
    QCOMPARE(storedField("MOTOR", "SET_3", "comment"), QStringLiteral("Fresh"));
    QCOMPARE(ecus()->currentText(), QStringLiteral("MOTOR"));
    // The new job is listed first and selected, although four older ones exist.
    QCOMPARE(jobs()->currentIndex(), 0);
    QCOMPARE(jobs()->itemText(0), QStringLiteral("Fresh"));
    QCOMPARE(jobs()->count(), 5);
    QCOMPARE(column(0), QStringList{ "3" });
}

void TestManageCustomJobForm::newJobIsRefused_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("virtualName");
    QTest::addColumn<QString>("text");
    // NOPRG has no description file and so no job with a table to build on. In the second case the
    // name SET_2 is already used by the same job of the same ECU.
    QTest::newRow("no table job") << "NOPRG"
                                  << "SET_7"
                                  << "Can't find table/jobinfo for ecu:NOPRG";
    QTest::newRow("match key taken")
        << "MOTOR"
        << "SET_2"
        << "MOTOR already has a custom job named 'SET_2' for STATUS_MESSWERTBLOCK_LESEN.\nPick "
           "another virtual name.";
}

void TestManageCustomJobForm::newJobIsRefused()
{
    QFETCH(QString, ecu);
    QFETCH(QString, virtualName);
    QFETCH(QString, text);
    open("MOTOR");
    ModalAnswerer answerer([&](QWidget* modal) {
        auto* dialog = qobject_cast<CreateJobDialog*>(modal);
        QVERIFY(dialog);
        // The values typed here replace the proposed ones, so the form has to check what the
        // dialog returns and not what it suggested.
        dialog->setEcu(ecu);
        dialog->setVirtualName(virtualName);
        dialog->accept();
    });
    const QByteArray before = storeBytes();
    QTest::mouseClick(child<QPushButton>("btnNewJob"), Qt::LeftButton);
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes()[0].text, text);
    QCOMPARE(storeBytes(), before);
}

void TestManageCustomJobForm::deletingTheLastJobOfAnEcuDropsTheEcu()
{
    open("KLIMA");
    QTest::mouseClick(child<QPushButton>("btnDelJob"), Qt::LeftButton);
    QCOMPARE(storedArgument("KLIMA", "SET_1"), QStringLiteral("<none>"));
    // The host still reports KLIMA as its ECU, yet the form does not list it again once its last
    // job is gone. The first remaining ECU takes its place.
    QCOMPARE(ecus()->findText("KLIMA"), -1);
    QCOMPARE(ecus()->currentText(), QStringLiteral("DME"));
    QCOMPARE(jobs()->currentText(), QStringLiteral("Dme"));

    // Deleting one of several keeps the ECU; deleting all leaves nothing shown.
    choose(ecus(), "MOTOR");
    choose(jobs(), "Engine 2");
    QTest::mouseClick(child<QPushButton>("btnDelJob"), Qt::LeftButton);
    QCOMPARE(ecus()->currentText(), QStringLiteral("MOTOR"));
    QCOMPARE(jobs()->count(), 3);
    QCOMPARE(storedArgument("MOTOR", "SET_1"), QStringLiteral("3;0x1000;0x2000;0x9999"));
    // Each click must remove one job, here five in all: one of DME, three of MOTOR and one of
    // NOPRG. An ECU disappears with its last job, which ends the loop.
    while (ecus()->count() > 0)
        QTest::mouseClick(child<QPushButton>("btnDelJob"), Qt::LeftButton);
    QCOMPARE(jobs()->count(), 0);
    QCOMPARE(table()->model()->rowCount(), 0);
    QVERIFY(child<QLabel>("lblNoJobs")->isVisible());
    // The space keeps the root element "<customjobs" from matching.
    QVERIFY(!storeBytes().contains("<customjob "));
}

void TestManageCustomJobForm::failedSavesAreShown()
{
    open("MOTOR");
    // With the store file gone, saving has to fail instead of writing a new file holding only what
    // the form remembers.
    QVERIFY(QFile::remove(QString::fromLatin1(kStorePath)));
    // Accepts the create dialog with its proposed values and leaves other modal windows alone.
    ModalAnswerer answerer([](QWidget* modal) {
        if (auto* dialog = qobject_cast<CreateJobDialog*>(modal))
            dialog->accept();
    });
    table()->setCurrentIndex(table()->model()->index(2, 0));
    QTest::keyClick(table(), Qt::Key_Delete);
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes()[0].text,
             QStringLiteral("Custom jobs could not be saved to config/customjobs.xml"));
    QVERIFY(answerer.boxes()[0].warning);
    // Read back from the store, which now holds nothing.
    QCOMPARE(jobs()->count(), 0);

    // Forgets the first box, so that a count of 1 below means that the second action showed a box
    // of its own.
    answerer.clear();
    QTest::mouseClick(child<QPushButton>("btnNewJob"), Qt::LeftButton);
    QTRY_COMPARE(answerer.boxes().size(), 1);
    QCOMPARE(answerer.boxes()[0].text,
             QStringLiteral("Custom jobs could not be saved to config/customjobs.xml"));
    // Neither failed save may have created the file.
    QVERIFY(!QFile::exists(QString::fromLatin1(kStorePath)));
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestManageCustomJobForm)
#include "tst_managecustomjobform.moc"

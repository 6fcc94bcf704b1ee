/*
 * Exercises the PRG table browser through its widgets: the file name field, the table list, the
 * view, the compact button and the search field. initTestCase prepares one temporary folder with
 * the translation data and the PRG files, and the tests share it. A test then gets a browser from
 * open, keeps it in m_browser, operates its widgets and compares what the view's model holds with
 * literal texts. The widget finders look inside m_browser, so it has to be set before they are
 * used. The compact setting outlives a browser, which is why init resets it before each test.
 */
#include "customjobs/customjobssettings.h"
#include "customjobs/hiddentablecolumns.h"
#include "customjobs/ui/prgtabletest.h"
#include "customjobs/ui/prgtableview.h"
#include "ediabas/prgutils.h"
#include "prgwriter/prgfilewriter.h"
#include "shell/appsettings.h"
#include "support/jobtextcatalogue.h"
#include "support/tempworkdir.h"
#include "translation/translationmgr.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using testsupport::TempWorkDir;

namespace {

// Two entries: one usable, one that stands for "no translation".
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

// The keys have single spaces, while the first INFO text of the fixture has two between its words,
// so a match proves that the lookup simplifies white space. Kuehlmittel has no entry on purpose.
const QByteArray kDescriptions = R"json({"version": 1, "entries": {
  "Motordrehzahl aktuell": {"en": "Current engine speed", "backend": "manual"},
  "Leerlauf Sollwert": {"en": "Idle set point", "backend": "manual"}
}})json";

// Six columns again, but not the six of the file: MUL and DIV drop out and the last two are added
// by the browser.
const QStringList kShownMesswerte{
    "ARG", "ID", "RESULTNAME", "INFO", "Long orig. descr.", "English"
};

// Writes one PRG file whose five tables each serve a different case. The table order here is
// deliberately not alphabetical, because the browser is expected to sort the names. Changing a
// cell means changing the literal texts in the tests that read it.
bool writeMotor(const QString& path, QString* error)
{
    PrgFileWriter motor;
    motor.setDescription(QStringLiteral("ECU:Motor:test unit"));
    // Lower-case result name: the catalogue is asked in upper case.
    motor.addTable("MESSWERTETAB", { "ARG", "ID", "RESULTNAME", "INFO", "MUL", "DIV" },
                   { { "IDREH", "0x1000", "drehzahl", "Motordrehzahl  aktuell", "1", "4" },
                     { "ILEER", "0x2000", "STAT_LEER_WERT", "Leerlauf Sollwert", "1", "1" },
                     { "ITEMP", "0x3000", "TEMP", "Kuehlmittel", "1", "1" } });
    // Result name and INFO text would both find a translation, so untranslated cells in this table
    // show that translation was not applied, rather than that nothing was found.
    motor.addTable("FORTTEXTE", { "ARG", "RESULTNAME", "INFO" },
                   { { "F1", "drehzahl", "Motordrehzahl aktuell" } });
    // With one column a line has no separator, and an empty text also splits into one cell. The
    // cell count alone therefore cannot tell a blank rest from a real row here.
    motor.addTable("ONESPALTE", { "ARG" }, { { "A" }, { "B" } });
    // A cell holding a tab makes its line one cell longer than the header.
    motor.addTable("KAPUTT", { "ARG", "TEXT" }, { { "ok", "fine" }, { "bad", "x\ty" } });
    // Builds ARG plus one column for each hidden name. The row gets A1 and then 0, 1, 2 and so on,
    // one cell per column, since a line with a different cell count than the header would not be
    // shown.
    QStringList all{ "ARG" };
    all << hiddenTableColumns();
    QStringList row{ "A1" };
    for (int i = 0; i < hiddenTableColumns().size(); ++i)
        row << QString::number(i);
    motor.addTable("ALLEVERSTECKT", all, { row });
    return motor.write(path, error);
}

// Asks the model, so columns that the view merely hides are included; shownHeaders leaves those
// out.
QStringList headers(const QAbstractItemModel* model)
{
    QStringList names;
    for (int c = 0; c < model->columnCount(); ++c)
        names << model->headerData(c, Qt::Horizontal).toString();
    return names;
}

// The row number counts in the model's present order, after sorting and filtering, and not in the
// order of the file.
QStringList rowTexts(const QAbstractItemModel* model, int row)
{
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c)
        cells << model->index(row, c).data().toString();
    return cells;
}

// Mostly used with column 0, where the ARG values identify the rows, so one comparison checks both
// which rows are left and their order.
QStringList columnTexts(const QAbstractItemModel* model, int column)
{
    QStringList cells;
    for (int r = 0; r < model->rowCount(); ++r)
        cells << model->index(r, column).data().toString();
    return cells;
}

} // namespace

// The work folder lives for the whole run and the browser for one test. Members are destroyed in
// reverse order, so a browser still open at the end goes before the folder its files are in.
class TestPRGTableTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void messwerteTableHidesCodingColumnsAndTranslates();
    void leavesOutEveryHiddenColumnOfTheSharedList();
    void otherTablesStayUntranslated();
    void showsOnlyLinesWithTheHeadersCellCount_data();
    void showsOnlyLinesWithTheHeadersCellCount();
    void fileCheckColoursTheNameAndListsTables_data();
    void fileCheckColoursTheNameAndListsTables();
    void unknownTableShowsTheFirstInSortedOrder();
    void compactKeepsKeyColumnsAndIsRemembered();
    void searchIsCaseInsensitiveRegexOverAllColumns();
    void tablesAreReadOncePerBrowserAndFailuresKeepTheShownTable();
    void copyPutsSelectedCellsOnTheClipboardInShownOrder();
    void returnAndDoubleClickReportTheOpenersRow();

private:
    // The caller owns the browser and has to store it in m_browser before using the finders below.
    std::unique_ptr<PRGTableTest> open(const QString& ecu, const QString& table);
    // The finders go by object name, and findChild returns null when no child of that type has the
    // name. Renaming a widget in the browser therefore breaks these tests at run time, not at
    // compile time.
    QLineEdit* fileField() const { return m_browser->findChild<QLineEdit*>("editEcuFileName"); }
    QComboBox* tables() const { return m_browser->findChild<QComboBox*>("cmdTableName"); }
    PRGTableView* view() const { return m_browser->findChild<PRGTableView*>("tableView"); }
    QToolButton* compact() const { return m_browser->findChild<QToolButton*>("btnCompact"); }
    QStringList shownHeaders() const;

    std::unique_ptr<TempWorkDir> m_work;
    QString m_ecuFolder;
    std::unique_ptr<PRGTableTest> m_browser;
};

// Runs once before the tests. If a check fails here, Qt Test skips the test functions, so they can
// rely on the folder, the catalogue and the PRG files being there.
void TestPRGTableTest::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(!m_work->writeFile("kovra.ini", {}).isEmpty());
    QVERIFY(!m_work->writeFile("translations/descriptions_de_en.json", kDescriptions).isEmpty());
    QString error;
    QVERIFY2(testsupport::writeJobTextCatalogue(*m_work, kCatalogue, &error), qPrintable(error));
    QVERIFY(TranslationMgr::instance()->isLoaded());

    m_ecuFolder = m_work->filePath(QStringLiteral("ecu"));
    // Creates the ecu folder and sub in one call.
    QVERIFY(QDir().mkpath(m_ecuFolder + QStringLiteral("/sub")));
    QVERIFY2(writeMotor(m_ecuFolder + "/MOTOR.prg", &error), qPrintable(error));
    // This copy and the next exist on disk but lie outside the plain folder: one below it, one
    // beside it. The file check has to refuse both, which would prove nothing if the files were
    // absent.
    QVERIFY2(writeMotor(m_ecuFolder + "/sub/INNEN.prg", &error), qPrintable(error));
    QVERIFY2(writeMotor(m_work->filePath("AUSSEN.prg"), &error), qPrintable(error));
    // The tests name files without a folder, as in MOTOR, so the folder is settled here before the
    // first browser opens. The comparison makes sure it is the temporary one and not one found on
    // the machine.
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.lastResortFolder = m_ecuFolder;
    QCOMPARE(PRGUtils::resolveEcuPath(inputs), m_ecuFolder);
}

// Several tests end with the compact view switched on, and a new browser takes over the stored
// state. Without this reset the result of a test would depend on which one ran before it.
void TestPRGTableTest::init()
{
    using namespace CustomJobsSettings;
    QVERIFY(AppSettings::instance()->setValue(kPrgTableGroup, kCompactKey, false));
}

// Qt Test calls this after a failed test too, so no old browser is alive when init changes the
// setting for the next test.
void TestPRGTableTest::cleanup()
{
    m_browser.reset();
}

// Sets the file first and the table second, because the table name is looked up in that file. The
// ECU name is given without its suffix: MOTOR shows up in the file field as MOTOR.prg.
std::unique_ptr<PRGTableTest> TestPRGTableTest::open(const QString& ecu, const QString& table)
{
    auto browser = std::make_unique<PRGTableTest>(nullptr);
    browser->setPRG(ecu);
    browser->setTable(table);
    return browser;
}

// Lists the columns a user would see, in the model's order. Columns dragged to another place in
// the header would not change the result.
QStringList TestPRGTableTest::shownHeaders() const
{
    QStringList names;
    const QAbstractItemModel* model = view()->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (!view()->isColumnHidden(c))
            names << model->headerData(c, Qt::Horizontal).toString();
    }
    return names;
}

// Follows the three rows through both translation sources: the first is found in both, the second
// in the descriptions alone, the third in neither.
void TestPRGTableTest::messwerteTableHidesCodingColumnsAndTranslates()
{
    m_browser = open("MOTOR", "MESSWERTETAB");
    const QAbstractItemModel* model = view()->model();
    QCOMPARE(headers(model), kShownMesswerte);
    QCOMPARE(shownHeaders(), kShownMesswerte);
    QCOMPARE(model->rowCount(), 3);
    // INFO: the catalogue's text where usable, else the German text; the long column always
    // German; English from the description cache by the simplified text.
    QCOMPARE(rowTexts(model, 0),
             QStringList({ "IDREH", "0x1000", "drehzahl", "Engine speed", "Motordrehzahl  aktuell",
                           "Current engine speed" }));
    // The catalogue does know this result name, but its text is a dash, which counts as no
    // translation, so INFO falls back to the German text.
    QCOMPARE(rowTexts(model, 1),
             QStringList({ "ILEER", "0x2000", "STAT_LEER_WERT", "Leerlauf Sollwert",
                           "Leerlauf Sollwert", "Idle set point" }));
    QCOMPARE(rowTexts(model, 2),
             QStringList({ "ITEMP", "0x3000", "TEMP", "Kuehlmittel", "Kuehlmittel", "" }));
    QVERIFY(view()->horizontalHeader()->sectionsMovable());
}

void TestPRGTableTest::leavesOutEveryHiddenColumnOfTheSharedList()
{
    // Spelled out in full so that a change to the shared list fails here and has to be made on
    // purpose.
    QCOMPARE(hiddenTableColumns(),
             QStringList({ "L/H", "MUL", "DIV", "ADD", "TELEGRAM", "FACT_A", "FACT_B", "DATA_TYPE",
                           "COMPU_TYPE", "BYTE", "ANZ", "POS_ADR", "LEN_ADR", "VALUE", "RANGE",
                           "MEAS", "MASK" }));
    m_browser = open("MOTOR", "ALLEVERSTECKT");
    // The long description column is added even though this table has no INFO column to fill it
    // from, which leaves its cell empty.
    QCOMPARE(headers(view()->model()), QStringList({ "ARG", "Long orig. descr." }));
    QCOMPARE(rowTexts(view()->model(), 0), QStringList({ "A1", "" }));
}

void TestPRGTableTest::otherTablesStayUntranslated()
{
    // Switched away from a translated table, so no English column is left over either.
    m_browser = open("MOTOR", "MESSWERTETAB");
    m_browser->setTable("FORTTEXTE");
    const QAbstractItemModel* model = view()->model();
    // The long description column stays for an untranslated table too, but its cell is empty
    // although INFO has a text.
    QCOMPARE(headers(model), QStringList({ "ARG", "RESULTNAME", "INFO", "Long orig. descr." }));
    QCOMPARE(rowTexts(model, 0), QStringList({ "F1", "drehzahl", "Motordrehzahl aktuell", "" }));
}

void TestPRGTableTest::showsOnlyLinesWithTheHeadersCellCount_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("firstColumn");
    QTest::newRow("longer line left out") << "KAPUTT" << QStringList{ "ok" };
    // Used to show the empty text after the last line feed as a blank row.
    QTest::newRow("one column, no blank row") << "ONESPALTE" << QStringList{ "A", "B" };
}

void TestPRGTableTest::showsOnlyLinesWithTheHeadersCellCount()
{
    QFETCH(QString, table);
    QFETCH(QStringList, firstColumn);
    m_browser = open("MOTOR", table);
    // The first column is enough to name the rows: in KAPUTT the line starting with bad splits
    // into three cells under a header of two and must not appear.
    QCOMPARE(columnTexts(view()->model(), 0), firstColumn);
}

void TestPRGTableTest::fileCheckColoursTheNameAndListsTables_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("exists");
    // Alphabetical, unlike the order in which writeMotor adds the tables.
    const QStringList sorted{ "ALLEVERSTECKT", "FORTTEXTE", "KAPUTT", "MESSWERTETAB", "ONESPALTE" };
    QTest::addColumn<QStringList>("tables");
    // Used to be looked for behind a backslash, so no file ever showed as present.
    QTest::newRow("existing") << "MOTOR.prg" << true << sorted;
    QTest::newRow("other case, as the readers find it") << "motor.PRG" << true << sorted;
    QTest::newRow("missing") << "NOPE.prg" << false << QStringList();
    QTest::newRow("folder part") << "sub/INNEN.prg" << false << QStringList();
    QTest::newRow("outside the folder") << "../AUSSEN.prg" << false << QStringList();
    // A folder of this name exists, so a check for mere existence would accept it. The empty text
    // in the next row is the same trap, since it would lead to the ECU folder itself.
    QTest::newRow("the folder itself") << "sub" << false << QStringList();
    QTest::newRow("empty") << "" << false << QStringList();
}

// Starts from a valid file, so the list is filled before the text changes. A name that is refused
// must therefore empty the list, not just fail to fill it.
void TestPRGTableTest::fileCheckColoursTheNameAndListsTables()
{
    QFETCH(QString, text);
    QFETCH(bool, exists);
    QFETCH(QStringList, tables);
    m_browser = open("MOTOR", "MESSWERTETAB");
    fileField()->setText(text);
    const QColor colour = exists ? QColor(Qt::black) : QColor(Qt::red);
    // Qt picks the palette group by the state of the widget and its window. A colour set for one
    // group alone would vanish as soon as the window loses focus.
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
        QCOMPARE(fileField()->palette().color(group, QPalette::Text), colour);
    QStringList listed;
    // The fetched local variable tables hides the method of that name, hence the explicit this.
    for (int i = 0; i < this->tables()->count(); ++i)
        listed << this->tables()->itemText(i);
    QCOMPARE(listed, tables);
}

// The first in sorted order is ALLEVERSTECKT, whereas the first in the file is MESSWERTETAB, so
// the expected headers tell the two apart.
void TestPRGTableTest::unknownTableShowsTheFirstInSortedOrder()
{
    m_browser = open("MOTOR", "GIBTESNICHT");
    QCOMPARE(fileField()->text(), QStringLiteral("MOTOR.prg"));
    QCOMPARE(tables()->currentText(), QStringLiteral("ALLEVERSTECKT"));
    QCOMPARE(headers(view()->model()), QStringList({ "ARG", "Long orig. descr." }));
}

void TestPRGTableTest::compactKeepsKeyColumnsAndIsRemembered()
{
    using namespace CustomJobsSettings;
    m_browser = open("MOTOR", "MESSWERTETAB");
    QVERIFY(!compact()->isChecked());
    // From here the view hides ID, the one column missing from the list below compared with
    // kShownMesswerte.
    compact()->toggle();
    const QStringList compactHeaders{ "ARG", "RESULTNAME", "INFO", "Long orig. descr.", "English" };
    QCOMPARE(shownHeaders(), compactHeaders);
    QCOMPARE(AppSettings::instance()->value(kPrgTableGroup, kCompactKey).toBool(), true);

    // An untranslated table keeps only its key column.
    m_browser->setTable("FORTTEXTE");
    QCOMPARE(shownHeaders(), QStringList({ "ARG" }));

    // Opened while the first browser still exists, so the state must have been stored at the
    // toggle and not when a browser closes.
    auto second = open("MOTOR", "MESSWERTETAB");
    // compact() would look into m_browser, which is still the first browser, so the button is
    // searched for in the new one.
    QVERIFY(second->findChild<QToolButton*>("btnCompact")->isChecked());
    // The assignment destroys the first browser; the finders work on the second from now on.
    m_browser = std::move(second);
    QCOMPARE(shownHeaders(), compactHeaders);

    compact()->toggle();
    QCOMPARE(shownHeaders(), kShownMesswerte);
    QCOMPARE(AppSettings::instance()->value(kPrgTableGroup, kCompactKey).toBool(), false);
}

void TestPRGTableTest::searchIsCaseInsensitiveRegexOverAllColumns()
{
    m_browser = open("MOTOR", "MESSWERTETAB");
    // Hides ID, so that a hit in that column shows that hidden columns are searched too.
    compact()->toggle();
    auto* search = m_browser->findChild<QLineEdit*>("lineEdit");
    const QAbstractItemModel* model = view()->model();

    // "0X3" only in the ID column, which the compact view hides; "idle" only in English.
    search->setText("^0X3|IDLE");
    // ITEMP matches through 0x3000 and ILEER through Idle set point. No cell of IDREH starts with
    // 0x3 or contains idle.
    QCOMPARE(columnTexts(model, 0), QStringList({ "ILEER", "ITEMP" }));
    QCOMPARE(shownHeaders(),
             QStringList({ "ARG", "RESULTNAME", "INFO", "Long orig. descr.", "English" }));
    // INFO shows Engine speed in this row, so the hit comes from the long description, whose two
    // spaces need the \s+.
    search->setText("motordrehzahl\\s+aktuell");
    QCOMPARE(columnTexts(model, 0), QStringList({ "IDREH" }));

    // An unfinished pattern keeps the last filter instead of hiding every row.
    search->setText("motordrehzahl(");
    QCOMPARE(columnTexts(model, 0), QStringList({ "IDREH" }));
    QCOMPARE(search->palette().color(QPalette::Text), QColor(Qt::red));
    // An empty pattern must undo both effects: all three rows return and the red text colour goes.
    search->clear();
    QCOMPARE(model->rowCount(), 3);
    QVERIFY(search->palette().color(QPalette::Text) != QColor(Qt::red));
}

void TestPRGTableTest::tablesAreReadOncePerBrowserAndFailuresKeepTheShownTable()
{
    const QString path = m_ecuFolder + "/CACHE.prg";
    // Replaces the file under the same path. The ARG value marks which version a browser has read,
    // and withSecond decides whether the table ZWEITE is in it.
    auto writeCache = [&path](const QString& arg, bool withSecond) {
        PrgFileWriter file;
        file.addTable("MESSWERTETAB", { "ARG", "RESULTNAME", "INFO" }, { { arg, "X", "Text" } });
        if (withSecond)
            file.addTable("ZWEITE", { "ARG" }, { { "Z" } });
        return file.write(path, nullptr);
    };
    QVERIFY(writeCache("ALT", true));
    m_browser = open("CACHE", "MESSWERTETAB");
    QCOMPARE(columnTexts(view()->model(), 0), QStringList({ "ALT" }));

    // The new version differs in its ARG value and has lost ZWEITE, while the open browser still
    // holds what it read before.
    QVERIFY(writeCache("NEU", false));
    auto* refresh = m_browser->findChild<QPushButton*>("pushButton");
    refresh->click();
    QCOMPARE(columnTexts(view()->model(), 0), QStringList({ "ALT" }));
    {
        // A second browser reads the new version at the same time, so the kept tables belong to
        // one browser and are not shared. The inner scope closes it again before the test goes on
        // with m_browser.
        auto fresh = open("CACHE", "MESSWERTETAB");
        QCOMPARE(columnTexts(fresh->findChild<PRGTableView*>("tableView")->model(), 0),
                 QStringList({ "NEU" }));
    }

    // The drop-down still offers the table the file has lost.
    tables()->setCurrentIndex(tables()->findText("ZWEITE"));
    refresh->click();
    QCOMPARE(columnTexts(view()->model(), 0), QStringList({ "ALT" }));

    // With the file gone, the table can come only from what the browser already holds.
    QVERIFY(QFile::remove(path));
    tables()->setCurrentIndex(tables()->findText("MESSWERTETAB"));
    refresh->click();
    QCOMPARE(columnTexts(view()->model(), 0), QStringList({ "ALT" }));
}

void TestPRGTableTest::copyPutsSelectedCellsOnTheClipboardInShownOrder()
{
    m_browser = open("MOTOR", "MESSWERTETAB");
    // Sorting makes the shown order the reverse of the file's, so a copy in file order would be
    // noticed.
    view()->sortByColumn(0, Qt::DescendingOrder);
    const QAbstractItemModel* model = view()->model();
    QCOMPARE(columnTexts(model, 0), QStringList({ "ITEMP", "ILEER", "IDREH" }));

    // A marker text: copying with nothing selected must leave the clipboard as it was.
    QApplication::clipboard()->setText("before");
    QTest::keySequence(view(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));

    QItemSelectionModel* selection = view()->selectionModel();
    // Selected in a jumbled order on purpose. The copy goes by position: row 0 gives ITEMP, a tab
    // and 0x3000, row 1 gives ILEER alone, without a tab for its unselected neighbour. Each row
    // ends with a line feed.
    for (auto [row, column] : { std::pair{ 1, 0 }, std::pair{ 0, 1 }, std::pair{ 0, 0 } })
        selection->select(model->index(row, column), QItemSelectionModel::Select);
    QTest::keySequence(view(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ITEMP\t0x3000\nILEER\n"));

    // A whole row, with the compact view hiding ID: what is seen is what is copied.
    compact()->toggle();
    selection->clearSelection();
    // Row 2 is IDREH after the descending sort. Its 0x1000 is missing from the expected text
    // because ID is hidden.
    view()->selectRow(2);
    QTest::keySequence(view(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("IDREH\tdrehzahl\tEngine speed\tMotordrehzahl  aktuell\t"
                            "Current engine speed\n"));
}

void TestPRGTableTest::returnAndDoubleClickReportTheOpenersRow()
{
    m_browser = open("MOTOR", "MESSWERTETAB");
    compact()->toggle();
    view()->sortByColumn(0, Qt::DescendingOrder);
    QSignalSpy reported(m_browser.get(), &PRGTableTest::dblClicked);

    // No cell is current yet, so there is no row to report.
    QTest::keyClick(view(), Qt::Key_Return);
    QCOMPARE(reported.count(), 0);

    const QAbstractItemModel* model = view()->model();
    // Row 2 in the sorted view is the first line of the file. Reporting the row must go through
    // the shown order, or ITEMP would come out here.
    view()->setCurrentIndex(model->index(2, 3));
    QTest::keyClick(view(), Qt::Key_Enter);
    QCOMPARE(reported.count(), 1);
    QCOMPARE(reported.at(0).at(0).toString(), QStringLiteral("MOTOR"));
    QCOMPARE(reported.at(0).at(1).toString(), QStringLiteral("MESSWERTETAB"));
    // Every cell of the row, the hidden ID and the added columns too.
    QCOMPARE(reported.at(0).at(2).toStringList(),
             QStringList({ "IDREH", "0x1000", "drehzahl", "Engine speed", "Motordrehzahl  aktuell",
                           "Current engine speed" }));

    // Later choices in the browser do not change the names it reports.
    tables()->setCurrentIndex(tables()->findText("FORTTEXTE"));
    m_browser->findChild<QPushButton*>("pushButton")->click();
    m_browser->show();
    // The cell's rectangle and the mouse events need a window that is laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_browser.get()));
    // visualRect gives viewport coordinates, which is why the clicks go to the viewport and not to
    // the view.
    const QRect cell = view()->visualRect(view()->model()->index(0, 0));
    // A widget double-click in Qt Test is the second press only; the first press comes before.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, cell.center());
    // One more than before: the single click that precedes the double-click must not report
    // anything.
    QCOMPARE(reported.count(), 2);
    QCOMPARE(reported.at(1).at(0).toString(), QStringLiteral("MOTOR"));
    QCOMPARE(reported.at(1).at(1).toString(), QStringLiteral("MESSWERTETAB"));
    QCOMPARE(reported.at(1).at(2).toStringList(),
             QStringList({ "F1", "drehzahl", "Motordrehzahl aktuell", "" }));
}

// Widgets and the clipboard need a QApplication, which this macro creates. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPRGTableTest)
#include "tst_prgtabletest.moc"

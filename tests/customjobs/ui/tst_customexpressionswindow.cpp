/*
 * Feeds the custom expressions window a small XML file from a temporary work directory and checks
 * what a user would see: the status label, the table through its proxy, the filter box and the
 * Refresh button. A test writes the file first and builds the window afterwards, because the rows
 * are expected as soon as the window exists. Later changes to the file show up only after a
 * refresh. The model is also read directly for flags, tips and headers, which the proxy would
 * otherwise stand in front of.
 */
#include "customjobs/customexpressionsmodel.h"
#include "customjobs/ui/customexpressionswindow.h"
#include "support/tempworkdir.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// Relative path, used through the work directory helper and also straight with QFile::remove, so
// both reach the same file only while the process runs inside that work directory.
constexpr char kPath[] = "config/customexpressions.xml";

// The texts go into the XML unescaped, so callers must pass no markup characters. A null unit
// leaves the element out altogether, as for V1, which is a different input from an empty unit.
QByteArray result(const char* name, const char* expression, const char* unit = nullptr)
{
    QByteArray xml = QByteArray("<result><resultname>") + name + "</resultname><expression>"
        + expression + "</expression>";
    if (unit)
        xml += QByteArray("<unit>") + unit + "</unit>";
    return xml + "</result>";
}

// Twelve listed rows, three of them holding "adr" in some column and case, and a blank-named
// result that would be a fourth.
QByteArray twelveRows()
{
    // Rows by position: 0 to 3 belong to D50M57A0, 4 to 7 to MSV70 and 8 to 11 to N63, the
    // blank-named result taking no row. The tests index by these numbers, so a result inserted in
    // the middle shifts V3 from row 6 and W1 from row 8.
    return "<expressions>"
           "<customexpression><ecu>D50M57A0</ecu><job>STATUS_LESEN</job>"
        + result("BOOST", "P*1.0", "hPa") + result("OIL", "T-40", "C")
        + result("LOAD", "L/100", "%") + result("ADR_SUM", "A+B")
        + "</customexpression>"
          "<customexpression>\n  <ecu> MSV70 </ecu><job>IDENT</job>"
        + result("V1", "1") + result("V2", "2") + result(" V3 ", " Ladr*3 ") + result("V4", "4")
        + result("   ", "ADR")
        + "</customexpression>"
          "<customexpression><job>STATUS_BLOCK_LESEN</job><ecu>N63</ecu>"
        + result("W1", "1", "kPa") + result("W2", "2") + result("W3", "3", "ADR")
        + result("W4", "4") + "</customexpression></expressions>";
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no test sees a
// file or window left by another.
class TestCustomExpressionsWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listsEveryNamedResultInFileOrder();
    void modelIsReadOnlyWithTipsOnNameAndFormula();
    void filterCountsTheRowsShown();
    void refreshKeepsTheFilter();
    void unreadableFileShowsNoExpressions_data();
    void unreadableFileShowsNoExpressions();

private:
    void writeConfig(const QByteArray& xml);
    QString status() const;
    QString cell(int row, int column) const;

    std::unique_ptr<testsupport::TempWorkDir> m_work;
    std::unique_ptr<CustomExpressionsWindow> m_window;
};

void TestCustomExpressionsWindow::init()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestCustomExpressionsWindow::cleanup()
{
    // The window goes before the directory it has read from.
    m_window.reset();
    m_work.reset();
}

void TestCustomExpressionsWindow::writeConfig(const QByteArray& xml)
{
    // An empty return value counts as a failed write. QVERIFY leaves only this helper, so the
    // calling test still runs on after a failure here.
    QVERIFY(!m_work->writeFile(QString::fromLatin1(kPath), xml).isEmpty());
}

QString TestCustomExpressionsWindow::status() const
{
    return m_window->findChild<QLabel*>(QStringLiteral("lblStatus"))->text();
}

// What the table shows, through the proxy.
QString TestCustomExpressionsWindow::cell(int row, int column) const
{
    // Rows are counted after filtering: with "adr" typed, row 1 is V3, which is row 6 without a
    // filter. An index outside the shown rows yields an empty string.
    const QAbstractItemModel* shown
        = m_window->findChild<QTableView*>(QStringLiteral("tblExpressions"))->model();
    return shown->index(row, column).data().toString();
}

void TestCustomExpressionsWindow::listsEveryNamedResultInFileOrder()
{
    writeConfig(twelveRows());
    m_window = std::make_unique<CustomExpressionsWindow>();
    m_window->show();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Custom Expressions"));
    QCOMPARE(status(), QStringLiteral("12 expressions"));
    const QStringList first{ cell(0, 0), cell(0, 1), cell(0, 2), cell(0, 3), cell(0, 4) };
    QCOMPARE(first, (QStringList{ "D50M57A0", "STATUS_LESEN", "BOOST", "P*1.0", "hPa" }));
    // Trimmed texts, and the blank-named result skipped.
    QCOMPARE(cell(6, 0), QStringLiteral("MSV70"));
    QCOMPARE(cell(6, 2), QStringLiteral("V3"));
    QCOMPARE(cell(6, 3), QStringLiteral("Ladr*3"));
    QCOMPARE(cell(8, 2), QStringLiteral("W1"));
    // The job named before the ECU is read by its tag.
    QCOMPARE(cell(8, 0), QStringLiteral("N63"));
    QCOMPARE(cell(8, 1), QStringLiteral("STATUS_BLOCK_LESEN"));
    QCOMPARE(cell(11, 2), QStringLiteral("W4"));
}

void TestCustomExpressionsWindow::modelIsReadOnlyWithTipsOnNameAndFormula()
{
    writeConfig(twelveRows());
    m_window = std::make_unique<CustomExpressionsWindow>();
    const CustomExpressionsModel& model = *m_window->model();
    QCOMPARE(model.columnCount(), 5);
    // A valid parent index gives 5 as well, so the column count does not depend on the parent.
    QCOMPARE(model.columnCount(model.index(0, 0)), 5);
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << model.headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{ "ECU", "Job", "Result Name", "Expression", "Unit" }));
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    for (int c = 0; c < 5; ++c) {
        const QModelIndex index = model.index(0, c);
        // 33 is ItemIsSelectable (1) plus ItemIsEnabled (32), so ItemIsEditable is absent. The
        // alignment 129 below is AlignLeft (1) plus AlignVCenter (128).
        QCOMPARE(int(model.flags(index)), 33);
        QCOMPARE(index.data(Qt::TextAlignmentRole).toInt(), 129);
        QCOMPARE(index.data(Qt::EditRole), index.data(Qt::DisplayRole));
        const bool tip = c == 2 || c == 3;
        QCOMPARE(index.data(Qt::ToolTipRole).isValid(), tip);
        if (tip)
            QCOMPARE(index.data(Qt::ToolTipRole), index.data());
        QVERIFY(!index.data(Qt::DecorationRole).isValid());
    }
    // Rows end at 11, so row 12 is the first one past the end.
    QVERIFY(!model.data(model.index(0, 0).siblingAtRow(12)).isValid());
    QVERIFY(!model.data(QModelIndex()).isValid());
}

void TestCustomExpressionsWindow::filterCountsTheRowsShown()
{
    writeConfig(twelveRows());
    m_window = std::make_unique<CustomExpressionsWindow>();
    m_window->show();
    auto* filter = m_window->findChild<QLineEdit*>(QStringLiteral("txtFilter"));
    QTest::keyClicks(filter, QStringLiteral("ADR"));
    QCOMPARE(status(), QStringLiteral("3 of 12 expressions shown"));
    // Any column, any case: the result name, the formula and the unit.
    QCOMPARE((QStringList{ cell(0, 2), cell(1, 2), cell(2, 2) }),
             (QStringList{ "ADR_SUM", "V3", "W3" }));
    filter->clear();
    QCOMPARE(status(), QStringLiteral("12 expressions"));
}

void TestCustomExpressionsWindow::refreshKeepsTheFilter()
{
    writeConfig(twelveRows());
    m_window = std::make_unique<CustomExpressionsWindow>();
    m_window->show();
    auto* filter = m_window->findChild<QLineEdit*>(QStringLiteral("txtFilter"));
    QTest::keyClicks(filter, QStringLiteral("adr"));
    QByteArray more = twelveRows();
    // Adds two rows, of which only NEW_ADR matches, so 12 rows become 14 and 3 matches become 4. A
    // filter lost on refresh would show as the plain "14 expressions".
    more.replace("</expressions>",
                 "<customexpression><ecu>X</ecu><job>J</job>" + result("NEW_ADR", "1")
                     + result("OTHER", "2") + "</customexpression></expressions>");
    writeConfig(more);
    QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("btnRefresh")),
                      Qt::LeftButton);
    QCOMPARE(filter->text(), QStringLiteral("adr"));
    QCOMPARE(status(), QStringLiteral("4 of 14 expressions shown"));
}

void TestCustomExpressionsWindow::unreadableFileShowsNoExpressions_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << false << QByteArray();
    QTest::newRow("not well-formed") << true << QByteArray("<expressions><customexpression>");
}

void TestCustomExpressionsWindow::unreadableFileShowsNoExpressions()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    writeConfig(twelveRows());
    m_window = std::make_unique<CustomExpressionsWindow>();
    // Twelve rows are loaded first, so the zero after the refresh proves that old rows are dropped
    // when reading fails, not just that nothing was ever loaded.
    QCOMPARE(status(), QStringLiteral("12 expressions"));
    QFile::remove(QString::fromLatin1(kPath));
    if (present)
        writeConfig(content);
    m_window->onRefreshClicked();
    QCOMPARE(m_window->model()->rowCount(), 0);
    QCOMPARE(status(), QStringLiteral("0 expressions"));
}

QTEST_MAIN(TestCustomExpressionsWindow)
#include "tst_customexpressionswindow.moc"

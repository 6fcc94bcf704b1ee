/*
 * Checks how the results of a job become table rows with a label, a unit and a value column, and
 * what later jobs may change in them. Each test fills a view through build() and reads it back
 * through the model. updateJobResults pairs fresh results with the existing rows by name, and
 * refresh then announces the changed range. Both take a flag: true limits them to the value
 * column, false includes the labels. Rows are made only when the model is reset, so an update
 * neither adds nor removes any.
 */
#include "jobs/cjob.h"
#include "jobs/jobmetatypes.h"
#include "plots/ui/resulttablemodel.h"
#include "plots/ui/resulttabletestform.h"
#include "plots/ui/resulttableview.h"
#include "shell/appsettings.h"
#include "support/jobresultbuilder.h"
#include "support/tempworkdir.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using testsupport::jobResult;

// Keeps the given order, which decides the row order and how results of the same name are paired.
CJob jobWith(std::initializer_list<CJobResult> results)
{
    CJob job("MSD80", "STATUS_MESSWERTE");
    for (const CJobResult& r : results)
        job.addResult(r);
    return job;
}

// The window's calling order when a job becomes its new job.
void build(ResultTableView& view, CJob job)
{
    view.resetModel(job);
    view.setJob(job);
    // False asks for the full update, so label and unit cells are filled along with the values.
    // With true they would be left alone.
    view.updateJobResults(job, false);
    view.resultModel()->refresh(false);
}

// Column 0 is the label, 1 the unit, 2 the value. An invalid variant also comes out as an empty
// string here, so tests that care about the difference call data() themselves.
QString cell(ResultTableView& view, int row, int column)
{
    ResultTableModel* m = view.resultModel();
    return m->data(m->index(row, column), Qt::DisplayRole).toString();
}

} // namespace

class TestResultTableView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void valueColumnFollowsTheResultFormat_data();
    void valueColumnFollowsTheResultFormat();
    void rowsLeaveOutHiddenAndPartnerResults();
    void jobsWithoutDisplayedResultsGiveNoRows_data();
    void jobsWithoutDisplayedResultsGiveNoRows();
    void resultsOfOneNamePairOffInOrder();
    void valueUpdateTouchesOnlyTheValueColumn();
    void missingFreshResultKeepsTheBuildingValues();
    void onlyTheFirstColumnIsCheckable();
    void clearedTableReadsAsEmpty();

private:
    // Lives as long as the test object, so the settings file stays in the temporary folder through
    // all tests.
    std::unique_ptr<testsupport::TempWorkDir> m_dir;
};

void TestResultTableView::initTestCase()
{
    registerJobMetaTypes();
    m_dir = std::make_unique<testsupport::TempWorkDir>();
    // The settings must come from the temporary folder; otherwise the tests would work on the
    // user's own file.
    QVERIFY(AppSettings::instance()->filePath().startsWith(m_dir->path()));
}

// Every row carries both a text and a real number, and the format decides which one is shown: real
// results use the number, the other formats the text. Precision matters only for real results of a
// telegram job.
void TestResultTableView::valueColumnFollowsTheResultFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("real");
    QTest::addColumn<QString>("precision");
    QTest::addColumn<bool>("telegram");
    QTest::addColumn<QString>("shown");

    using R = CJobResult;
    // The text is read as a number and cut, not rounded: 12.7 gives 12, and -3.9 in the next row
    // gives -3.
    QTest::newRow("integer truncates")
        << int(R::FormatInteger) << "12.7" << 0.0 << "" << false << "12";
    QTest::newRow("integer toward zero")
        << int(R::FormatInteger) << "-3.9" << 0.0 << "" << false << "-3";
    // Text that is no number shows as 0 rather than as an empty cell.
    QTest::newRow("integer not a number")
        << int(R::FormatInteger) << "x" << 0.0 << "" << false << "0";
    // Converting 1e20 to int used to be undefined behaviour.
    QTest::newRow("integer above range")
        << int(R::FormatInteger) << "1e20" << 0.0 << "" << false << "2147483647";
    // Long has the same 32-bit limits as integer: -1e20 stops at the smallest int, and infinity in
    // the next row at the largest.
    QTest::newRow("long below range")
        << int(R::FormatLong) << "-1e20" << 0.0 << "" << false << "-2147483648";
    QTest::newRow("long infinite")
        << int(R::FormatLong) << "inf" << 0.0 << "" << false << "2147483647";
    // Without a telegram the precision ".1" is ignored and three decimals are shown.
    QTest::newRow("real, ordinary job")
        << int(R::FormatReal) << "2.5E+00" << 2.5 << ".1" << false << "2.500";
    QTest::newRow("real, telegram .1") << int(R::FormatReal) << "" << 2.5 << ".1" << true << "2.5";
    // An empty precision gives six decimals, the usual default of printf's %f.
    QTest::newRow("real, telegram empty")
        << int(R::FormatReal) << "" << 2.5 << "" << true << "2.500000";
    // A precision that is no number format falls back to three decimals, as in an ordinary job.
    QTest::newRow("real, telegram letter")
        << int(R::FormatReal) << "" << 2.5 << "a" << true << "2.500";
    // "6.2" asks for six characters with two decimals. "2.50" has four, so two blanks go in front.
    QTest::newRow("real, telegram width")
        << int(R::FormatReal) << "" << 2.5 << "6.2" << true << "  2.50";
    QTest::newRow("text") << int(R::FormatText) << "OKAY" << 0.0 << "" << false << "OKAY";
    QTest::newRow("binary") << int(R::FormatBinary) << "0A 0B" << 0.0 << "" << false << "0A 0B";
    QTest::newRow("word") << int(R::FormatWord) << "513" << 0.0 << "" << true << "513";
}

void TestResultTableView::valueColumnFollowsTheResultFormat()
{
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(double, real);
    QFETCH(QString, precision);
    QFETCH(bool, telegram);
    QFETCH(QString, shown);

    // The name has neither a hidden prefix nor a partner suffix, so the job gives exactly one row.
    CJobResult r = jobResult("VALUE", format, text, real);
    r.numberFormat = precision.toStdString();
    CJob job = jobWith({ r });
    if (telegram)
        job.telegram = "12 05 0B 03";
    ResultTableView view;
    build(view, job);
    QCOMPARE(view.rowCount(), 1);
    QCOMPARE(cell(view, 0, 2), shown);
}

void TestResultTableView::rowsLeaveOutHiddenAndPartnerResults()
{
    // Nine results give five rows. The _TEL_ result is hidden, and the _EINH and _INFO results do
    // not get rows of their own. The two DUP results both stay, since equal names are not merged.
    CJobResult other = jobResult("OTHER", CJobResult::FormatText, "x");
    other.displayName = "Other value";
    CJob job = jobWith({
        jobResult("_TEL_ANTWORT", CJobResult::FormatBinary, "00"),
        jobResult("STAT_SPEED_WERT", CJobResult::FormatReal, "", 88.0),
        jobResult("STAT_SPEED_EINH", CJobResult::FormatText, "km/h"),
        jobResult("STAT_SPEED_INFO", CJobResult::FormatText, "Speed"),
        jobResult("STAT_FLAG_WERT", CJobResult::FormatInteger, "1"),
        jobResult("STAT_FLAG_EINH", CJobResult::FormatText, "-"),
        other,
        jobResult("DUP", CJobResult::FormatText, "a"),
        jobResult("DUP", CJobResult::FormatText, "b"),
    });
    ResultTableTestForm form;
    // The view belongs to the form here, so the form has to outlive this reference.
    ResultTableView& view = *form.tableView();
    build(view, job);

    QCOMPARE(view.rowCount(), 5);
    // A display name replaces the result name where one is set, as for "Other value".
    const QStringList labels{ "STAT_SPEED_WERT", "STAT_FLAG_WERT", "Other value", "DUP", "DUP" };
    // The unit comes from the _EINH partner, "km/h" for the speed. A partner holding "-" counts as
    // no unit, and then the name of the format is shown, as for results without a partner.
    const QStringList units{ "km/h", "integer", "text", "text", "text" };
    const QStringList values{ "88.000", "1", "x", "a", "b" };
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(cell(view, row, 0), labels[row]);
        QCOMPARE(cell(view, row, 1), units[row]);
        QCOMPARE(cell(view, row, 2), values[row]);
        QCOMPARE(view.resultModel()->data(view.resultModel()->index(row, 0), Qt::CheckStateRole),
                 QVariant(int(Qt::Unchecked)));
    }
    // The label cell carries the whole result as user data, with the partner's unit already copied
    // in: the speed result was created without one. The other cells hold an empty string, which is
    // still a valid variant.
    const auto stored = view.resultModel()->userData(0, 0).value<CJobResult>();
    QCOMPARE(stored.name, std::string("STAT_SPEED_WERT"));
    QCOMPARE(stored.unit, std::string("km/h"));
    QCOMPARE(view.resultModel()->userData(0, 1), QVariant(QString()));
}

void TestResultTableView::jobsWithoutDisplayedResultsGiveNoRows_data()
{
    QTest::addColumn<CJob>("job");
    QTest::newRow("no results") << jobWith({});
    // There is no A_WERT here, yet A_EINH and A_INFO are still left out: the suffix alone decides,
    // not the presence of a main result.
    QTest::newRow("hidden and partners only")
        << jobWith({ jobResult("_TEL_AUFTRAG", CJobResult::FormatBinary, "12"),
                     jobResult("A_EINH", CJobResult::FormatText, "V"),
                     jobResult("A_INFO", CJobResult::FormatText, "info") });
}

void TestResultTableView::jobsWithoutDisplayedResultsGiveNoRows()
{
    QFETCH(CJob, job);
    ResultTableView view;
    build(view, job);
    QCOMPARE(view.rowCount(), 0);
    // Created after build(), so it counts only the refresh below. An empty table has no first and
    // last cell to announce, so no signal may come.
    QSignalSpy changed(view.resultModel(), &ResultTableModel::dataChanged);
    view.resultModel()->refresh(true);
    QCOMPARE(changed.count(), 0);
}

void TestResultTableView::resultsOfOneNamePairOffInOrder()
{
    ResultTableView view;
    build(view,
          jobWith({ jobResult("X", CJobResult::FormatText, "1"),
                    jobResult("Y", CJobResult::FormatText, "y"),
                    jobResult("X", CJobResult::FormatText, "2") }));
    // The order differs from the building job: Y moved to the end. The first fresh X goes to the
    // first X row and the second X to the second, so the rows read 10, yy, 20.
    CJob fresh = jobWith({ jobResult("X", CJobResult::FormatText, "10"),
                           jobResult("X", CJobResult::FormatText, "20"),
                           jobResult("Y", CJobResult::FormatText, "yy") });
    view.updateJobResults(fresh, true);
    QCOMPARE(cell(view, 0, 2), QStringLiteral("10"));
    QCOMPARE(cell(view, 1, 2), QStringLiteral("yy"));
    QCOMPARE(cell(view, 2, 2), QStringLiteral("20"));
}

void TestResultTableView::valueUpdateTouchesOnlyTheValueColumn()
{
    CJobResult speed = jobResult("SPEED", CJobResult::FormatReal, "", 1.0);
    speed.displayName = "Speed";
    speed.unit = "km/h";
    ResultTableView view;
    build(view, jobWith({ speed, jobResult("GEAR", CJobResult::FormatInteger, "3") }));

    // Brings a new display name and no unit. If the value update copied more than the value,
    // "Speed" or "km/h" would be lost.
    CJobResult fresh = jobResult("SPEED", CJobResult::FormatReal, "", 42.0);
    fresh.displayName = "Geschwindigkeit";
    CJob next = jobWith({ fresh, jobResult("GEAR", CJobResult::FormatInteger, "4") });
    QSignalSpy changed(view.resultModel(), &ResultTableModel::dataChanged);
    view.updateJobResults(next, true);
    // Update and refresh together emit one signal, whose range runs from the first to the last row
    // in column 2.
    view.resultModel()->refresh(true);

    QCOMPARE(cell(view, 0, 0), QStringLiteral("Speed"));
    QCOMPARE(cell(view, 0, 1), QStringLiteral("km/h"));
    QCOMPARE(cell(view, 0, 2), QStringLiteral("42.000"));
    QCOMPARE(cell(view, 1, 2), QStringLiteral("4"));
    // The stored result keeps the number from build(), 1.0, while the cell already shows 42.000.
    // Code that needs the current value must not take it from the user data.
    QCOMPARE(view.resultModel()->userData(0, 0).value<CJobResult>().realValue, 1.0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].value<QModelIndex>(), view.resultModel()->index(0, 2));
    QCOMPARE(changed[0][1].value<QModelIndex>(), view.resultModel()->index(1, 2));

    // The same job again, now as a full update: the label changes to the new display name and the
    // announced range begins at column 0.
    view.updateJobResults(next, false);
    view.resultModel()->refresh(false);
    QCOMPARE(cell(view, 0, 0), QStringLiteral("Geschwindigkeit"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed[1][0].value<QModelIndex>(), view.resultModel()->index(0, 0));
}

void TestResultTableView::missingFreshResultKeepsTheBuildingValues()
{
    ResultTableView view;
    build(view,
          jobWith({ jobResult("A", CJobResult::FormatText, "first"),
                    jobResult("B", CJobResult::FormatInteger, "7") }));
    // A has no counterpart and keeps its old text, B goes from 7 to 8, and NEW gets no row because
    // the rows were fixed at the reset.
    CJob fresh = jobWith({ jobResult("B", CJobResult::FormatInteger, "8"),
                           jobResult("NEW", CJobResult::FormatText, "n") });
    view.updateJobResults(fresh, false);
    QCOMPARE(view.rowCount(), 2);
    QCOMPARE(cell(view, 0, 2), QStringLiteral("first"));
    QCOMPARE(cell(view, 1, 2), QStringLiteral("8"));
}

void TestResultTableView::onlyTheFirstColumnIsCheckable()
{
    ResultTableView view;
    build(view,
          jobWith({ jobResult("A", CJobResult::FormatText, "a"),
                    jobResult("B", CJobResult::FormatText, "b"),
                    jobResult("C", CJobResult::FormatText, "c"),
                    jobResult("D", CJobResult::FormatText, "d") }));
    ResultTableModel* m = view.resultModel();
    QSignalSpy checked(m, &ResultTableModel::itemChecked);

    // An accepted check is reported once through itemChecked, with row, column and the new state.
    QVERIFY(m->setData(m->index(3, 0), int(Qt::Checked), Qt::CheckStateRole));
    QCOMPARE(checked.count(), 1);
    QCOMPARE(checked[0][0].toInt(), 3);
    QCOMPARE(checked[0][1].toInt(), 0);
    QCOMPARE(checked[0][2].value<Qt::CheckState>(), Qt::Checked);
    QCOMPARE(m->data(m->index(3, 0), Qt::CheckStateRole), QVariant(int(Qt::Checked)));

    // Neither a check outside column 0 nor an edit of the label is accepted. Both return false,
    // emit nothing and leave the cell as it was.
    QVERIFY(!m->setData(m->index(3, 1), int(Qt::Checked), Qt::CheckStateRole));
    QVERIFY(!m->setData(m->index(3, 0), QStringLiteral("x"), Qt::EditRole));
    QCOMPARE(checked.count(), 1);
    QCOMPARE(cell(view, 3, 0), QStringLiteral("D"));
    // An invalid variant tells Qt's item delegate to draw no check box in this cell.
    QVERIFY(!m->data(m->index(3, 1), Qt::CheckStateRole).isValid());

    const Qt::ItemFlags first = m->flags(m->index(0, 0));
    QVERIFY(first.testFlag(Qt::ItemIsUserCheckable));
    QVERIFY(first.testFlag(Qt::ItemIsSelectable));
    QVERIFY(first.testFlag(Qt::ItemIsEnabled));
    // Compared as a whole: the unit and value cells are enabled but cannot be selected, so a
    // selection consists of label cells only.
    QCOMPARE(m->flags(m->index(0, 1)), Qt::ItemFlags(Qt::ItemIsEnabled));
    QCOMPARE(m->flags(m->index(0, 2)), Qt::ItemFlags(Qt::ItemIsEnabled));
}

void TestResultTableView::clearedTableReadsAsEmpty()
{
    ResultTableView view;
    build(view, jobWith({ jobResult("A", CJobResult::FormatText, "a") }));
    // The view gets a size and is shown, so the grab at the end has cells to paint.
    view.resize(300, 100);
    view.show();
    ResultTableModel* m = view.resultModel();
    m->clear();
    // The counts outlive the cells until the next reset; reading a cell used to read past them.
    QCOMPARE(m->rowCount(), 1);
    QVERIFY(!m->data(m->index(0, 0), Qt::DisplayRole).isValid());
    QVERIFY(!m->userData(0, 0).isValid());
    // A text that arrives after the clear has no cell to go to. There is nothing to compare; the
    // call just has to return without touching the emptied storage.
    m->setText(0, 2, QStringLiteral("late"));
    // Grabbing paints the view, which makes it ask the model for the row that is still counted.
    QVERIFY(!view.grab().isNull());
}

QTEST_MAIN(TestResultTableView)
#include "tst_resulttableview.moc"

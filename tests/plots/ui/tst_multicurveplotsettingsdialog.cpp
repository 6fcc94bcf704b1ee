/*
 * Drives the dialog in which the user ticks job results for a plot, through its public setters and
 * the child widgets found by object name. The tests build result pairs, pass the earlier choices
 * with setSelected and then the rows with setCandidates, and read back either the table or the
 * settingsChanged signal. initTestCase puts a settings file and a text catalogue into a temporary
 * working directory, and the row texts depend on that catalogue being loaded.
 */
#include "jobs/cjob.h"
#include "plots/cjobresultpair.h"
#include "plots/ui/multicurveplotsettingsdialog.h"
#include "support/jobtextcatalogue.h"
#include "support/tempworkdir.h"
#include "translation/translationmgr.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

// Only one of the result names used below has a translation, so the other rows have to fall back
// to the result name.
const QByteArray kCatalogue
    = testsupport::catalogueSource("RES_L", { { "STAT_DREHZAHL_WERT", "Engine speed" } });

// Job and pair get descriptive texts on purpose: the OK test later checks that none of them travel
// with the emitted pairs.
CJobResultPair pair(const char* jobKey, const char* result, const char* display = "")
{
    CJob job("MOTOR", jobKey);
    job.displayName = "Described";
    CJobResultPair p(job, result);
    p.displayName = display;
    return p;
}

// Flattens pairs to texts such as "STATUS_A/STAT_DREHZAHL_WERT" and keeps their order, so a
// comparison checks order as well as content.
QStringList names(const QList<CJobResultPair>& pairs)
{
    QStringList out;
    for (const CJobResultPair& p : pairs)
        out << p.jobKey + QLatin1Char('/') + QString::fromStdString(p.resultName);
    return out;
}

} // namespace

class TestMultiCurvePlotSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void rowsShowTheCandidatesWithEarlierChoicesChecked();
    void selectAllChecksAndUnchecksEveryRow();
    void clickedRowIsNamedInTheLabel();
    void okEmitsTheCheckedRowsAndCancelNothing_data();
    void okEmitsTheCheckedRowsAndCancelNothing();

private:
    static QTableWidget* table(MultiCurvePlotSettingsDialog& d)
    {
        return d.findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    }
    // The tests address these by row index, so the order matters: row 0 has a translation, row 1
    // only a display name, row 2 neither.
    static QList<CJobResultPair> candidates()
    {
        return { pair("STATUS_A", "STAT_DREHZAHL_WERT", "Drehzahl"),
                 pair("STATUS_A", "STAT_TEMP_WERT", "Temperatur"),
                 pair("VIRT_B", "STAT_LEER_WERT") };
    }

    testsupport::TempWorkDir m_work;
};

void TestMultiCurvePlotSettingsDialog::initTestCase()
{
    QVERIFY(!m_work.writeFile(QStringLiteral("kovra.ini"), {}).isEmpty());
    QString error;
    QVERIFY2(testsupport::writeJobTextCatalogue(m_work, kCatalogue, &error), qPrintable(error));
    QVERIFY(TranslationMgr::instance()->isLoaded());
}

void TestMultiCurvePlotSettingsDialog::rowsShowTheCandidatesWithEarlierChoicesChecked()
{
    MultiCurvePlotSettingsDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select results "));
    // Equal job key and result name, whatever else differs.
    CJobResultPair chosen = pair("STATUS_A", "STAT_TEMP_WERT");
    chosen.ecu = "OTHER";
    // The second choice shares its result name with row 0 but has another job key, so row 0 must
    // stay unticked: both parts have to match.
    dialog.setSelected({ chosen, pair("STATUS_X", "STAT_DREHZAHL_WERT") });
    dialog.setCandidates(candidates());
    // Filling again replaces the rows.
    dialog.setCandidates(candidates());

    QTableWidget* t = table(dialog);
    QCOMPARE(t->rowCount(), 3);
    QCOMPARE(t->columnCount(), 3);
    QCOMPARE(t->horizontalHeaderItem(2)->text(), QStringLiteral("ResultName"));
    QVERIFY(t->horizontalHeader()->stretchLastSection());
    QVERIFY(!t->verticalHeader()->isVisible());
    // Row 0 carries the display name "Drehzahl", yet the middle column shows the catalogue text.
    // "Temperatur" in row 1 is not shown either.
    const QStringList expected[] = {
        { "STATUS_A", "Engine speed", "STAT_DREHZAHL_WERT" },
        // No translation and an empty embedded result: the result name.
        { "STATUS_A", "STAT_TEMP_WERT", "STAT_TEMP_WERT" },
        { "VIRT_B", "STAT_LEER_WERT", "STAT_LEER_WERT" },
    };
    const Qt::CheckState states[] = { Qt::Unchecked, Qt::Checked, Qt::Unchecked };
    for (int row = 0; row < 3; ++row) {
        QStringList texts;
        for (int column = 0; column < 3; ++column)
            texts << t->item(row, column)->text();
        QCOMPARE(texts, expected[row]);
        QCOMPARE(t->item(row, 0)->checkState(), states[row]);
        QVERIFY(t->item(row, 0)->flags() & Qt::ItemIsUserCheckable);
    }
}

void TestMultiCurvePlotSettingsDialog::selectAllChecksAndUnchecksEveryRow()
{
    MultiCurvePlotSettingsDialog dialog;
    // Row 1 starts ticked, so Select All begins from a mixed table.
    dialog.setSelected({ pair("STATUS_A", "STAT_TEMP_WERT") });
    dialog.setCandidates(candidates());
    auto* all = dialog.findChild<QCheckBox*>(QStringLiteral("chkSelectAll"));
    QCOMPARE(all->text(), QStringLiteral("Select All"));
    // Ticking comes first because setChecked signals only a change: asking an unticked box to be
    // unticked would do nothing.
    for (const Qt::CheckState state : { Qt::Checked, Qt::Unchecked }) {
        all->setChecked(state == Qt::Checked);
        for (int row = 0; row < table(dialog)->rowCount(); ++row)
            QCOMPARE(table(dialog)->item(row, 0)->checkState(), state);
    }
}

void TestMultiCurvePlotSettingsDialog::clickedRowIsNamedInTheLabel()
{
    MultiCurvePlotSettingsDialog dialog;
    dialog.setCandidates(candidates());
    // The table is shown so that its cells have been laid out before a click position is taken
    // from them.
    dialog.show();
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("lblJobResult"));
    QVERIFY(label->text().isEmpty());
    QTableWidget* t = table(dialog);
    // The click goes to the last column, while the label is expected to give job key and
    // translated name, so the label cannot simply copy the clicked cell.
    const QRect cell = t->visualItemRect(t->item(0, 2));
    // visualItemRect answers in viewport coordinates, so the click has to go to the viewport and
    // not to the table.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(label->text(), QStringLiteral("STATUS_A:Engine speed"));
}

void TestMultiCurvePlotSettingsDialog::okEmitsTheCheckedRowsAndCancelNothing_data()
{
    QTest::addColumn<QList<int>>("checkedRows");
    QTest::addColumn<QDialogButtonBox::StandardButton>("button");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<int>("result");
    // Leaving out the middle row shows that unticked rows are skipped and that the table order is
    // kept.
    QTest::newRow("ok, two rows") << QList<int>{ 0, 2 } << QDialogButtonBox::Ok
                                  << QStringList{ "STATUS_A/STAT_DREHZAHL_WERT",
                                                  "VIRT_B/STAT_LEER_WERT" }
                                  << int(QDialog::Accepted);
    // Accepting without a tick still has to emit once, with an empty list, which differs from not
    // emitting.
    QTest::newRow("ok, none") << QList<int>{} << QDialogButtonBox::Ok << QStringList{}
                              << int(QDialog::Accepted);
    QTest::newRow("cancel") << QList<int>{ 1 } << QDialogButtonBox::Cancel << QStringList{}
                            << int(QDialog::Rejected);
}

void TestMultiCurvePlotSettingsDialog::okEmitsTheCheckedRowsAndCancelNothing()
{
    QFETCH(QList<int>, checkedRows);
    QFETCH(QDialogButtonBox::StandardButton, button);
    QFETCH(QStringList, emitted);
    QFETCH(int, result);

    MultiCurvePlotSettingsDialog dialog;
    // What was chosen before is what OK replaces.
    dialog.setSelected({ pair("STATUS_A", "STAT_TEMP_WERT") });
    dialog.setCandidates(candidates());
    QTableWidget* t = table(dialog);
    // setSelected ticked this row, so it is cleared to let checkedRows alone decide what OK emits.
    t->item(1, 0)->setCheckState(Qt::Unchecked);
    for (int row : checkedRows)
        t->item(row, 0)->setCheckState(Qt::Checked);
    // Created after the ticks are set, so the counts below cover only what showing the dialog and
    // pressing the button emit.
    QSignalSpy changed(&dialog, &MultiCurvePlotSettingsDialog::settingsChanged);
    dialog.show();
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QCOMPARE(box->orientation(), Qt::Vertical);
    QTest::mouseClick(box->button(button), Qt::LeftButton);

    QCOMPARE(dialog.result(), result);
    QVERIFY(!dialog.isVisible());
    if (button == QDialogButtonBox::Cancel) {
        QCOMPARE(changed.count(), 0);
        // With no emission there is no first signal to read below.
        return;
    }
    QCOMPARE(changed.count(), 1);
    const auto pairs = changed.at(0).at(0).value<QList<CJobResultPair>>();
    QCOMPARE(names(pairs), emitted);
    // Only the key and the result name travel; the feed matches by those two.
    for (const CJobResultPair& p : pairs) {
        QVERIFY(p.ecu.empty());
        QVERIFY(p.displayName.empty());
        QVERIFY(p.jobDescription.empty());
    }
}

// The macro creates the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestMultiCurvePlotSettingsDialog)
#include "tst_multicurveplotsettingsdialog.moc"

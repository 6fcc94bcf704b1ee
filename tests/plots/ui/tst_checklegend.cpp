/*
 * Checks a legend of check boxes that stand for the curves of a QCustomPlot: how the boxes fill
 * the grid, and when the checked signal reports curve, state and index. The plot owns the graphs
 * and is declared before the legend, so the legend is destroyed first.
 */
#include "plots/ui/checklegend.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QSignalSpy>
#include <QTest>

#include <qcustomplot.h>

class TestCheckLegend : public QObject
{
    Q_OBJECT

private slots:
    void entriesWrapAtTheColumnLimitAndReportTheirCurve();
    void quietChangesEmitNothingAndRemovalReindexes();
};

void TestCheckLegend::entriesWrapAtTheColumnLimitAndReportTheirCurve()
{
    // The spy keeps signal arguments as QVariants, so the pointer type must be known to the meta
    // type system to be read back below.
    qRegisterMetaType<QCPAbstractPlottable*>();
    QCustomPlot plot;
    CheckLegend legend(nullptr, 8);
    QList<QCPGraph*> graphs;
    for (int i = 0; i < 10; ++i) {
        QCPGraph* g = plot.addGraph();
        g->setName(QStringLiteral("curve %1").arg(i));
        g->setPen(QPen(QColor::fromHsv(i * 30, 255, 255)));
        graphs.append(g);
        legend.addItem(g);
    }
    graphs[3]->setVisible(false);
    legend.addItem(graphs[3]); // already listed: no second entry
    QCOMPARE(legend.count(), 10);
    auto* grid = legend.findChild<QGridLayout*>();
    QCOMPARE(grid->columnCount(), 8);
    // Ten entries at eight to a row: 8 + 2.
    QCOMPARE(grid->rowCount(), 2);
    QCOMPARE(legend.entry(9)->text(), QStringLiteral("curve 9"));

    QSignalSpy spy(&legend, &CheckLegend::checked);
    // A check box reacts on its indicator and label, so the click goes near the left edge instead
    // of the widget's centre.
    QTest::mouseClick(legend.entry(9), Qt::LeftButton, {},
                      QPoint(5, legend.entry(9)->height() / 2));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QCPAbstractPlottable*>(), graphs[9]);
    // The entry started ticked, so one click clears it.
    QCOMPARE(spy.at(0).at(1).toBool(), false);
    QCOMPARE(spy.at(0).at(2).toInt(), 9);
}

void TestCheckLegend::quietChangesEmitNothingAndRemovalReindexes()
{
    QCustomPlot plot;
    CheckLegend legend;
    QCPGraph* a = plot.addGraph();
    QCPGraph* b = plot.addGraph();
    legend.addItem(a);
    legend.addItem(b);
    // Created after the addItem calls, so signals sent while adding would not be counted.
    QSignalSpy spy(&legend, &CheckLegend::checked);
    legend.setAllChecked(false);
    legend.setChecked(b, true);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!legend.entryFor(a)->isChecked());
    QVERIFY(legend.entryFor(b)->isChecked());

    legend.removeItem(a);
    QCOMPARE(legend.count(), 1);
    // The box is ticked at this point, so this is a real change and must be reported. Its index
    // was 1 and became 0 when the entry before it went.
    legend.entryFor(b)->setChecked(false);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(2).toInt(), 0);
    legend.clear();
    QCOMPARE(legend.count(), 0);
    QVERIFY(!legend.entryFor(b));
}

QTEST_MAIN(TestCheckLegend)
#include "tst_checklegend.moc"

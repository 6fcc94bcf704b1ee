#include "app/appstartup.h"
#include "app/darklook.h"
#include "jobs/cjob.h"
#include "jobs/jobmetatypes.h"
#include "plots/ui/resulttablemodel.h"
#include "plots/ui/resulttableview.h"
#include "support/jobresultbuilder.h"
#include "support/tempworkdir.h"

#include <QImage>
#include <QTest>

#include <memory>

namespace {

struct Indicator
{
    QRect box;
    double luminance = 0;
};

double luminance(QRgb rgb)
{
    return 0.299 * qRed(rgb) + 0.587 * qGreen(rgb) + 0.114 * qBlue(rgb);
}

// The check box at the left of the cell: the first run of columns whose pixels differ from the
// cell's own colour, which its far right end shows; the label's text comes after a gap.
Indicator indicatorIn(const QImage& image, const QRect& cell, QRgb background)
{
    const auto differs = [&](int x, int y) {
        return std::abs(luminance(image.pixel(x, y)) - luminance(background)) > 8;
    };
    Indicator found;
    for (int x = cell.left(); x <= cell.right(); ++x) {
        QRect column;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            if (differs(x, y))
                column |= QRect(x, y, 1, 1);
        }
        if (column.isEmpty() && !found.box.isEmpty())
            break;
        found.box |= column;
    }
    double sum = 0;
    for (int y = found.box.top(); y <= found.box.bottom(); ++y) {
        for (int x = found.box.left(); x <= found.box.right(); ++x)
            sum += luminance(image.pixel(x, y));
    }
    if (!found.box.isEmpty())
        found.luminance = sum / (found.box.width() * found.box.height());
    return found;
}

} // namespace

// The dark look on the widgets it styles, pixel by pixel.
class TestDarkLook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void itemViewCheckBoxesStandOutFromTheirCells_data();
    void itemViewCheckBoxesStandOutFromTheirCells();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestDarkLook::initTestCase()
{
    registerJobMetaTypes();
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestDarkLook::itemViewCheckBoxesStandOutFromTheirCells_data()
{
    QTest::addColumn<bool>("startUpLook");
    QTest::newRow("dark look") << false;
    // What a fresh install starts with: the dark palette and no look saved.
    QTest::newRow("start-up look") << true;
}

void TestDarkLook::itemViewCheckBoxesStandOutFromTheirCells()
{
    QFETCH(bool, startUpLook);
    if (startUpLook)
        AppStartup::applyLook();
    else
        DarkLook::applyToApplication();
    // Unticked, the result table's check box used to be dark grey on the dark cell.
    ResultTableView view(nullptr);
    CJob job("MSD80", "STATUS_MESSWERTE");
    job.addResult(testsupport::jobResult("A", CJobResult::FormatReal, "1", 1));
    job.addResult(testsupport::jobResult("B", CJobResult::FormatReal, "2", 2));
    view.resetModel(job);
    view.setJob(job);
    view.updateJobResults(job, false);
    view.resultModel()->refresh(false);
    ResultTableModel* model = view.resultModel();
    QVERIFY(model->setData(model->index(1, 0), int(Qt::Checked), Qt::CheckStateRole));
    view.resize(400, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.clearSelection();
    view.setCurrentIndex(QModelIndex());

    const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QList<Indicator> seen;
    for (int row = 0; row < 2; ++row) {
        const QRect cell = view.visualRect(model->index(row, 0));
        const QRgb background = image.pixel(cell.right() - 2, cell.center().y());
        const Indicator indicator = indicatorIn(image, cell, background);
        const QString where = QStringLiteral("row %1: box %2x%3, luminance %4 on %5")
                                  .arg(row)
                                  .arg(indicator.box.width())
                                  .arg(indicator.box.height())
                                  .arg(indicator.luminance)
                                  .arg(luminance(background));
        QVERIFY2(indicator.box.width() >= 10 && indicator.box.width() <= 20, qPrintable(where));
        QVERIFY2(std::abs(indicator.luminance - luminance(background)) >= 60, qPrintable(where));
        seen.append(indicator);
    }
    // Ticked and unticked tell apart at a glance.
    QVERIFY(std::abs(seen[1].luminance - seen[0].luminance) >= 30);
}

QTEST_MAIN(TestDarkLook)
#include "tst_darklook.moc"

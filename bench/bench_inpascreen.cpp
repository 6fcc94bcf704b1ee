/*
 * Fills one screen model with a busy page and times repeated operations on it: a snapshot followed
 * by a text write, the text write alone, and a cell-by-cell copy followed by the same write. The
 * same model serves the three loops, so they start from a page of the same shape. A last loop
 * renders one fixed frame to text, and the sum printed at the end uses results from the snapshots,
 * copies and renderings.
 */
#include "inpaengine/src/runtime/inpa_frame.h"
#include "inpaengine/src/runtime/screen_model.h"
#include "inpaengine/src/runtime/screen_text.h"

#include <QElapsedTimer>

#include <cstdio>
#include <vector>

// A frame after every output, as a host that publishes each change would take it: snapshot plus
// one text write, beside a baseline that copies the 2400 cells into a flat array each time. Also
// the text form of a busy screen.
namespace {

void fillScreen(Inpa::UIProvider& ui)
{
    ui.setTitle(QStringLiteral("Motor Statusanzeige"));
    for (int i = 1; i <= 10; ++i)
        ui.setItem(i, QStringLiteral("F%1 Funktion").arg(i), i % 3 != 0);
    for (int row = 0; row < 24; row += 2) {
        ui.fTextOut(QStringLiteral("Messwert %1").arg(row), row, 0, 0, 0);
        // The values run from 0 on row 0 to 88 on row 22, so the first two, 0 and 8, lie below the
        // 10 passed further on.
        ui.analogOut(row * 4.0, row, 20, 0, 100, 10, 90, QStringLiteral("5.1"));
    }
    ui.userBoxOpen(0, 24, 0, 6, 40, QStringLiteral("Hinweis"),
                   QStringLiteral("Zuendung einschalten und Motor im Leerlauf laufen lassen"));
    ui.userBoxOpen(8, 24, 40, 6, 40, QString(), QStringLiteral("Box ohne Rahmen"));
}

} // namespace

int main()
{
    Inpa::UIProvider ui;
    fillScreen(ui);
    constexpr int kRounds = 200000;

    QElapsedTimer timer;
    timer.start();
    qsizetype keep = 0;
    for (int i = 0; i < kRounds; ++i) {
        // The frame lives to the end of the loop body, so the write below happens while a snapshot
        // is still held. The next loop times the write without one.
        const Inpa::InpaFrame frame = ui.snapshot();
        // The row cycles through 0 to 23 and the text changes each round: round 1025 writes "25"
        // on row 17.
        ui.fTextOut(QString::number(i % 1000), i % 24, 60, 0, 0);
        keep += frame.cells.size();
    }
    const double snapshotNs = static_cast<double>(timer.nsecsElapsed()) / kRounds;

    timer.restart();
    for (int i = 0; i < kRounds; ++i)
        ui.fTextOut(QString::number(i % 1000), i % 24, 60, 0, 0);
    const double writeNs = static_cast<double>(timer.nsecsElapsed()) / kRounds;

    timer.restart();
    // Allocated once, so the loop measures copying and not allocation. The index k is not checked
    // below, so the size must cover every cell of the model.
    std::vector<Inpa::Cell> flat(Inpa::kScreenRows * Inpa::kScreenColumns);
    for (int i = 0; i < kRounds; ++i) {
        std::size_t k = 0;
        for (const Inpa::CellRow& row : ui.cells) {
            for (const Inpa::Cell& cell : row)
                flat[k++] = cell;
        }
        ui.fTextOut(QString::number(i % 1000), i % 24, 60, 0, 0);
        keep += flat[i % flat.size()].fore;
    }
    const double copyNs = static_cast<double>(timer.nsecsElapsed()) / kRounds;

    constexpr int kTextRounds = 20000;
    // Taken outside the timed part, so only the rendering counts.
    const Inpa::InpaFrame frame = ui.snapshot();
    timer.restart();
    for (int i = 0; i < kTextRounds; ++i)
        keep += Inpa::renderScreenText(frame).size();
    const double textUs = static_cast<double>(timer.nsecsElapsed()) / 1e3 / kTextRounds;

    std::printf("inpa screen snapshot + ftextout: %.0f ns per frame\n", snapshotNs);
    std::printf("ftextout alone, no frame held: %.0f ns\n", writeNs);
    std::printf("baseline flat copy of 2400 cells + ftextout: %.0f ns (%.1fx the snapshot)\n",
                copyNs, copyNs / snapshotNs);
    std::printf("renderScreenText of a busy screen with two boxes: %.1f us per frame (%lld)\n",
                textUs, static_cast<long long>(keep % 10));
    return 0;
}

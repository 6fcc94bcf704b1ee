/*
 * Writes a file with two tables into a temporary directory, then reads the large one back 50 times
 * by name and prints the mean time per read. Building and writing the file happen before the clock
 * starts, and a failed write or read ends the program with 1 and no figures.
 */
#include "ediabas/prgutils.h"
#include "prgwriter/prgfilewriter.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

// readTable of a 5,000-row x 10-column table; the goal is well under 50 ms per read.
int main()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    constexpr int kRows = 5000;
    constexpr int kColumns = 10;
    QStringList header;
    for (int c = 0; c < kColumns; ++c)
        header << QStringLiteral("COLUMN_%1").arg(c);
    QList<QStringList> rows;
    for (int r = 0; r < kRows; ++r) {
        QStringList row;
        for (int c = 0; c < kColumns; ++c)
            row << QStringLiteral("value %1/%2 with some text").arg(r).arg(c);
        rows << row;
    }
    PrgFileWriter writer;
    // With a table ahead of BIG, the file holds more than the one being asked for.
    writer.addTable(QStringLiteral("SMALL"), { "A" }, { { "1" } });
    writer.addTable(QStringLiteral("BIG"), header, rows);
    if (!writer.write(dir.filePath(QStringLiteral("BENCH.prg"))))
        return 1;

    constexpr int kRounds = 50;
    QElapsedTimer timer;
    timer.start();
    qint64 cells = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto table
            = PRGUtils::readTable(dir.path(), QStringLiteral("BENCH.prg"), QStringLiteral("BIG"));
        if (!table)
            return 1;
        // The extra row stands for the header: 5,000 rows and 10 columns give 50,010 cells per
        // read. The cast comes first, so the product is formed in 64 bits.
        cells += static_cast<qint64>(table->rowCount + 1) * table->columnCount;
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6 / kRounds;
    std::printf("prgutils readTable 5000x10: %.2f ms per read (%lld cells)\n", ms,
                static_cast<long long>(cells / kRounds));
    return 0;
}

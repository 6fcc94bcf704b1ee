/*
 * Times encoding a job's results into the stored vals text, then decoding such texts back into
 * results, each next to a QJsonDocument version doing equivalent work. One sample job with mixed
 * formats feeds the encoder, and its encoded text is also the first input of the decoder. The
 * second decoder input is a set of rows holding only numbers. Names and definitions are prepared
 * once before the clocks start, and values are matched to them by position.
 */
#include "benchsupport.h"

#include "jobdb/jobvalues.h"
#include "jobdb/jobvaluesdecoder.h"
#include "jobs/cjob.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

// The vals encoder of the day database beside Qt's own JSON writer making the same array: the
// writer encodes every stored run, so this cost sits in its batch loop. Then the decoder the
// history loader turns every stored run back into results with, beside Qt's JSON parser reading
// the same text.
namespace {

constexpr int kRuns = 200000;
constexpr int kResults = 20;

CJob sampleJob()
{
    CJob job("MOTOR", "STATUS_MESSWERTBLOCK_LESEN");
    for (int i = 0; i < kResults; ++i) {
        CJobResult r;
        r.name = "STAT_WERT_" + std::to_string(i);
        // Cycles through four formats, so the 20 results hold five of each; the texts fall on i =
        // 3, 7, 11, 15 and 19.
        switch (i % 4) {
        case 0:
            r.format = CJobResult::FormatInteger;
            r.intValue = int16_t(850 + i);
            break;
        case 1:
            r.format = CJobResult::FormatLong;
            // Reaches -2,098,752 at i = 17, well outside 16 bits, so long values are really
            // written as such.
            r.longValue = -123456 * i;
            break;
        case 2:
            r.format = CJobResult::FormatReal;
            // Dividing by 7 gives fractions that don't end, such as 14.0857... for i = 2, so the
            // number writer has many digits to produce.
            r.realValue = 13.8 + i / 7.0;
            break;
        default:
            r.format = CJobResult::FormatText;
            // The quotes must be escaped in JSON and the umlaut takes two bytes in UTF-8, so the
            // text can't simply be copied through.
            r.text = QStringLiteral("Motor läuft \"%1\"").arg(i);
        }
        job.addResult(r);
    }
    return job;
}

// Picks the one field that is valid for the format; formats not listed are passed on as text.
QJsonValue jsonValue(const CJobResult& r)
{
    switch (r.format) {
    case CJobResult::FormatInteger:
        return r.intValue;
    case CJobResult::FormatLong:
        return r.longValue;
    case CJobResult::FormatReal:
        return r.realValue;
    default:
        return r.text;
    }
}

QList<QString> numberRows(int count)
{
    QList<QString> rows;
    for (int n = 0; n < count; ++n)
        rows.append(benchsupport::storedVals(n, kResults));
    return rows;
}

// The results a loader reading each run through a QJsonDocument builds: the same names, units,
// values and value texts as the decoder gives.
void documentResults(const QString& vals, const ResultDefinitions& definitions,
                     std::vector<CJobResult>& results)
{
    // Text that cannot be parsed gives an empty array, and then no results are added.
    const QJsonArray array = QJsonDocument::fromJson(vals.toUtf8()).array();
    // Values and definitions are paired by index, and whichever list is longer has its surplus
    // ignored.
    const qsizetype count = std::min(array.size(), qsizetype(definitions.size()));
    for (qsizetype i = 0; i < count; ++i) {
        const QJsonValue value = array.at(i);
        CJobResult& result = results.emplace_back();
        result.name = definitions[i].first.toStdString();
        result.unit = definitions[i].second.toStdString();
        if (value.isString()) {
            result.format = CJobResult::FormatText;
            result.text = value.toString();
            // A text that reads as a number also fills realValue: "850" gives 850.0, while "rpm"
            // gives 0.0.
            bool ok = false;
            const double number = result.text.toDouble(&ok);
            result.realValue = ok ? number : 0.0;
        } else {
            result.format = CJobResult::FormatReal;
            // Anything that isn't a number, null included, becomes 0.0. The text is then made from
            // the value: 850 turns into "8.500000E+02".
            result.realValue = value.toDouble(0.0);
            result.text = QString::asprintf("%E", result.realValue);
        }
    }
}

// The decoder turning runs into results beside the same results built through QJsonDocument.
void printDecode(const char* what, const ResultDefinitions& definitions, const QList<QString>& rows)
{
    // Set up once outside the timed loop and reused for each run.
    JobValuesDecoder decoder(definitions);
    qint64 results = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRuns; ++i) {
        std::vector<CJobResult> decoded;
        // parse has to succeed first, because elementCount and appendResults work on the row it
        // has just read. A rejected row leaves decoded empty, which would show as a lower average
        // in the printed count. rows must not be empty, as its size is the divisor.
        if (decoder.parse(rows[i % rows.size()])) {
            decoded.reserve(size_t(decoder.elementCount()));
            decoder.appendResults(decoded);
        }
        results += qint64(decoded.size());
    }
    const double decodeNs = double(timer.nsecsElapsed()) / kRuns;
    qint64 baselineResults = 0;
    timer.restart();
    for (int i = 0; i < kRuns; ++i) {
        std::vector<CJobResult> built;
        // Reserved like the decoder's vector, so neither side pays for growing it.
        built.reserve(size_t(kResults));
        documentResults(rows[i % rows.size()], definitions, built);
        baselineResults += qint64(built.size());
    }
    const double documentNs = double(timer.nsecsElapsed()) / kRuns;
    // 1e3 divided by nanoseconds gives millions per second: 500 ns per run is 2 M runs/s.
    std::printf("vals decode, %s, into %lld results: %.0f ns/run, %.2f M runs/s\n", what,
                static_cast<long long>(results / kRuns), decodeNs, 1e3 / decodeNs);
    std::printf("QJsonDocument::fromJson per run building the same %lld results (baseline): %.0f "
                "ns/run\n",
                static_cast<long long>(baselineResults / kRuns), documentNs);
    std::printf("ratio: decoder %.1fx faster than the baseline\n", documentNs / decodeNs);
}

} // namespace

int main()
{
    const CJob job = sampleJob();
    QList<QByteArray> names;
    // Collected once before timing, so the loop measures the encoding alone.
    addNewResultNames(names, job);

    qint64 bytes = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kRuns; ++i)
        bytes += encodeJobValues(names, job).size();
    const double ownNs = double(timer.nsecsElapsed()) / kRuns;

    qint64 baselineBytes = 0;
    timer.restart();
    for (int i = 0; i < kRuns; ++i) {
        QJsonArray array;
        // The array is built inside the timed loop because encodeJobValues also starts from the
        // CJob each time.
        for (const CJobResult& r : job.results)
            array.append(jsonValue(r));
        baselineBytes += QJsonDocument(array).toJson(QJsonDocument::Compact).size();
    }
    const double baselineNs = double(timer.nsecsElapsed()) / kRuns;

    std::printf("vals encode %d results: %.0f ns/run, %.2f M runs/s (%lld bytes)\n", kResults,
                ownNs, 1e3 / ownNs, static_cast<long long>(bytes / kRuns));
    std::printf("QJsonDocument compact, same values: %.0f ns/run, %.2f M runs/s (%lld bytes)\n",
                baselineNs, 1e3 / baselineNs, static_cast<long long>(baselineBytes / kRuns));
    std::printf("ratio: encoder %.1fx faster than the baseline\n", baselineNs / ownNs);

    ResultDefinitions definitions;
    // Kept in the order of the results, since the decoder input carries values without names.
    for (const CJobResult& r : job.results)
        definitions.append({ QString::fromStdString(r.name), QStringLiteral("V") });
    // A single row, so i % 1 picks the same text for each run.
    printDecode("the run above (5 texts)", definitions,
                { QString::fromUtf8(encodeJobValues(names, job)) });
    // With 200,000 runs over 1000 rows, each row is decoded 200 times.
    printDecode("history rows of 20 numbers, 1000 distinct", definitions, numberRows(1000));
    return 0;
}

/*
 * Fills a DescriptionCache and a bare QHash with the same synthetic German texts, then times
 * lookups of present and missing keys through both. Saving the filled cache writes the JSON file
 * that a second cache object is built from, so the save must succeed before any lookup is timed.
 * The same file is then parsed as plain JSON and loaded as a cache, and the fastest of several
 * runs counts for each. The results of the timed work go into sums, so that the work cannot be
 * dropped as unused.
 */
#include "translation/descriptioncache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

// Lookups through the description cache (simplification, read lock, copy) beside a bare QHash of
// the same keys, and loading a 10^5-entry cache file beside parsing its JSON alone.
namespace {

constexpr int kEntries = 100'000;
constexpr int kLookupRounds = 10;
constexpr int kLoadRuns = 5;

QString germanText(int i)
{
    return QStringLiteral("Status Steuergeraet %1 lesen").arg(i);
}

// Averages over all rounds: 100,000 keys in 10 rounds are 1,000,000 lookups, so 50 ms in total
// reads as 50 ns. The keys must not be empty, since their number is the divisor.
template<typename F> double nsPerLookup(const QStringList& keys, F&& lookup)
{
    qsizetype sink = 0;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < kLookupRounds; ++round) {
        for (const QString& key : keys)
            sink += lookup(key);
    }
    const double ns = double(timer.nsecsElapsed()) / (double(keys.size()) * kLookupRounds);
    // The sum of sizes is never negative, so this never prints. It uses the sum, which keeps the
    // optimizer from removing the lookups.
    if (sink == -1)
        std::printf("%lld\n", static_cast<long long>(sink));
    return ns;
}

// Takes the minimum, not the mean, because interruptions by other work can only make a run longer.
// The start value is above any real time, so the first run always replaces it.
template<typename F> double bestMs(F&& run)
{
    double best = 1e300;
    for (int i = 0; i < kLoadRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot use a temporary folder\n");
        return 1;
    }
    const QString path = work.filePath(QStringLiteral("translations/descriptions_de_en.json"));

    QHash<QString, QString> bare;
    QStringList present;
    QStringList missing;
    {
        // This instance lives only inside the block; the one that is measured is built from the
        // file afterwards.
        DescriptionCache cache(path);
        for (int i = 0; i < kEntries; ++i) {
            DescriptionCache::Entry entry;
            entry.english = QStringLiteral("Read control unit %1 status").arg(i);
            entry.backend = QStringLiteral("mymemory-tm");
            entry.time = 1767225600000 + i;
            // The queue keeps up to three memory matches; manual entries have none.
            if (i % 3 == 0)
                entry.examples
                    = { { germanText(i), entry.english, 100 },
                        { QStringLiteral("Messwert lesen"), QStringLiteral("read measured value"),
                          74 },
                        { QStringLiteral("Steuergeraet"), QStringLiteral("control unit"), 70 } };
            else if (i % 3 == 1)
                entry.examples = { { germanText(i), entry.english, 85 } };
            else
                entry.backend = QStringLiteral("manual");
            cache.setEntry(germanText(i), entry);
            bare.insert(germanText(i), entry.english);
            present.append(germanText(i));
            // Differs from the stored texts from the first word on, so none of these keys can hit.
            missing.append(QStringLiteral("Unbekannter Text %1").arg(i));
        }
        if (!cache.save()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    const DescriptionCache cache(path);
    const double bareHit
        = nsPerLookup(present, [&bare](const QString& key) { return bare.value(key).size(); });
    const double cacheHit = nsPerLookup(
        present, [&cache](const QString& key) { return cache.entry(key).english.size(); });
    const double bareMiss
        = nsPerLookup(missing, [&bare](const QString& key) { return bare.value(key).size(); });
    const double cacheMiss = nsPerLookup(
        missing, [&cache](const QString& key) { return cache.entry(key).english.size(); });

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray bytes = file.readAll();
    qsizetype loaded = 0;
    // The bytes are already in memory here, while the cache load below also has to read the file;
    // the printed ratio includes that difference.
    const double parseMs = bestMs([&] { loaded += QJsonDocument::fromJson(bytes).isObject(); });
    // Asking for the keys uses the loaded content, and the temporary cache is destroyed within the
    // timed run. With one key per entry the checksum ends at 5 + 5 x 100,000 = 500,005.
    const double loadMs = bestMs([&] { loaded += DescriptionCache(path).keys().size(); });

    std::printf("QHash<QString, QString> lookup, present: %.1f ns/lookup\n", bareHit);
    std::printf(
        "description cache entry(), present: %.1f ns/lookup (%.1fx QHash, target < 1000 ns)\n",
        cacheHit, cacheHit / bareHit);
    std::printf("QHash<QString, QString> lookup, missing: %.1f ns/lookup\n", bareMiss);
    std::printf(
        "description cache entry(), missing: %.1f ns/lookup (%.1fx QHash, target < 1000 ns)\n",
        cacheMiss, cacheMiss / bareMiss);
    std::printf("QJsonDocument::fromJson of the %d-entry file (%.1f MB): %.1f ms\n", kEntries,
                double(bytes.size()) / 1e6, parseMs);
    std::printf(
        "description cache load of the %d-entry file: %.1f ms (%.1fx fromJson, target < 200 ms)\n",
        kEntries, loadMs, loadMs / parseMs);
    std::printf("(checksum %lld)\n", static_cast<long long>(loaded));
    return 0;
}

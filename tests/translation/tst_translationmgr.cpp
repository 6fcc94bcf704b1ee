/*
 * Checks how TranslationMgr turns result names into display texts, which catalogue a locale picks,
 * and how a reload swaps catalogues under running lookups. initTestCase prepares a working folder
 * and a private manager that the two fallback tests share, while the last two tests go through the
 * process-wide manager. Qt Test runs the slots in declaration order, and that order counts: the
 * first test needs that no process-wide manager exists, and the first reload test needs the
 * catalogue from initTestCase still in place. Tests that change the saved locale set it back to
 * en_EN for whatever runs next.
 */
#include "jobs/cjob.h"
#include "jobs/resultlabels.h"
#include "plots/cjobresultpair.h"
#include "support/jobtextcatalogue.h"
#include "support/tempworkdir.h"
#include "translation/translationmanagerservice.h"
#include "translation/translationmgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using testsupport::TempWorkDir;

namespace {

// Two entries carry texts that must not be shown, a dash and three blanks, so the fallback tests
// have names that are in the catalogue but have no usable translation.
const QByteArray kCatalogue
    = testsupport::catalogueSource("RES_L",
                                   { { "STAT_DREHZAHL_WERT", "Engine speed" },
                                     { "STAT_LEER_WERT", "-" },
                                     { "STAT_BLANK_WERT", "   " },
                                     { "STAT_OEL_WERT", "Oil temperature" } });

// Holds this one entry and nothing else, so once it is loaded a name such as STAT_OEL_WERT is no
// longer found. Giving each catalogue a different text lets a lookup tell which one is in use.
QByteArray speedCatalogue(const QByteArray& text)
{
    return testsupport::catalogueSource("RES_L", { { "STAT_DREHZAHL_WERT", text } });
}

CJobResult result(const char* name, const char* display)
{
    CJobResult made;
    made.name = name;
    made.displayName = display;
    return made;
}

// Keeps the job's own order, so a single list comparison checks both the texts and their sequence.
QStringList displayNames(const CJob& job)
{
    QStringList names;
    for (const CJobResult& each : job.results)
        names << QString::fromStdString(each.displayName);
    return names;
}

} // namespace

class TestTranslationMgr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Before any other test: nothing may have made the process-wide manager yet.
    void reloadBeforeInstanceCreatesNothing();
    void translateJobResultsKeepsOrderAndFallsBack_data();
    void translateJobResultsKeepsOrderAndFallsBack();
    void translateResultPicksTheFirstUsableText_data();
    void translateResultPicksTheFirstUsableText();
    void localeChoosesItsCatalogue_data();
    void localeChoosesItsCatalogue();
    void reloadTakesTheRebuiltCatalogue();
    void reloadNeverOverlapsLookupsOnOtherThreads();

private:
    std::unique_ptr<TempWorkDir> m_work;
    // Built directly, not through instance(), so using it neither creates nor reloads the
    // process-wide manager. Being declared after m_work, it is destroyed first.
    std::unique_ptr<TranslationMgr> m_mgr;
};

void TestTranslationMgr::initTestCase()
{
    m_work = std::make_unique<TempWorkDir>();
    QVERIFY(m_work->isValid());
    QVERIFY(!m_work->writeFile("kovra.ini", {}).isEmpty());
    QString error;
    QVERIFY2(testsupport::writeJobTextCatalogue(*m_work, kCatalogue, &error), qPrintable(error));
    // The catalogue has to be on disk before this, because the manager is expected to be loaded as
    // soon as it is constructed.
    m_mgr = std::make_unique<TranslationMgr>();
    QVERIFY(m_mgr->isLoaded());
}

void TestTranslationMgr::reloadBeforeInstanceCreatesNothing()
{
    // A catalogue is on disk and m_mgr has loaded it, yet the call must still return false, since
    // reload acts on the process-wide manager alone.
    QVERIFY(!TranslationMgr::reload());
    // Had the first call made a manager, this one would load the catalogue that is there.
    QVERIFY(!TranslationMgr::reload());
}

void TestTranslationMgr::translateJobResultsKeepsOrderAndFallsBack_data()
{
    QTest::addColumn<QList<CJobResult>>("results");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("lower-case name looked up upper-cased")
        << QList<CJobResult>{ result("stat_drehzahl_wert", "") } << QStringList{ "Engine speed" };
    // A dash in the catalogue counts as no translation, so the text the result came with survives.
    QTest::newRow("dash keeps an existing display name")
        << QList<CJobResult>{ result("STAT_LEER_WERT", "Leer") } << QStringList{ "Leer" };
    // With neither a usable translation nor a display name, the name itself is the last resort, so
    // a result does not end up without a label.
    QTest::newRow("blank fills an empty display name with the name")
        << QList<CJobResult>{ result("STAT_BLANK_WERT", "") } << QStringList{ "STAT_BLANK_WERT" };
    // Mixes two translated results with one the catalogue does not know, so a result that is
    // skipped or moved would shift the list and fail the comparison.
    QTest::newRow("three results keep their order")
        << QList<CJobResult>{ result("STAT_OEL_WERT", "Oel"), result("STAT_X", "X shown"),
                              result("STAT_DREHZAHL_WERT", "Drehzahl") }
        << QStringList{ "Oil temperature", "X shown", "Engine speed" };
    QTest::newRow("no results") << QList<CJobResult>{} << QStringList{};
}

// Runs one data row through a job. Only the display names may change; the count, the result names
// and the job name must come out as they went in.
void TestTranslationMgr::translateJobResultsKeepsOrderAndFallsBack()
{
    QFETCH(QList<CJobResult>, results);
    QFETCH(QStringList, expected);
    CJob job;
    job.ecu = "D_MOTOR";
    job.jobName = "STATUS_LESEN";
    for (const CJobResult& each : results)
        job.addResult(each);
    m_mgr->translateJobResults(job);
    QCOMPARE(displayNames(job), expected);
    QCOMPARE(job.resultCount(), results.size());
    // The count check above returns from the test on a mismatch, so at(i) stays within the list
    // here.
    for (int i = 0; i < job.resultCount(); ++i)
        QCOMPARE(job.resultAt(i).name, results.at(i).name);
    QCOMPARE(job.jobName, std::string("STATUS_LESEN"));
}

void TestTranslationMgr::translateResultPicksTheFirstUsableText_data()
{
    QTest::addColumn<QString>("resultName");
    QTest::addColumn<QString>("resultDisplay");
    QTest::addColumn<QString>("pairDisplay");
    QTest::addColumn<QString>("expected");
    // The lookup is by the upper-cased name, and the translation wins over any older text.
    QTest::newRow("translated, lower case") << "stat_drehzahl_wert"
                                            << "Drehzahl"
                                            << "old"
                                            << "Engine speed";
    QTest::newRow("dash falls back to the result's text") << "STAT_LEER_WERT"
                                                          << "Leer"
                                                          << "old"
                                                          << "Leer";
    QTest::newRow("blank falls back to the result's text") << "STAT_BLANK_WERT"
                                                           << "Blank"
                                                           << ""
                                                           << "Blank";
    // The pair's earlier text "old" is not a fallback: with no translation and an empty result
    // text, the name replaces it.
    QTest::newRow("unknown without texts takes the name") << "STAT_X"
                                                          << ""
                                                          << "old"
                                                          << "STAT_X";
}

// Order of choice is translation, then the result's own text, then the name. The looked-up name
// must keep its spelling, so stat_drehzahl_wert stays lower case although it is matched
// upper-cased.
void TestTranslationMgr::translateResultPicksTheFirstUsableText()
{
    QFETCH(QString, resultName);
    QFETCH(QString, resultDisplay);
    QFETCH(QString, pairDisplay);
    QFETCH(QString, expected);
    CJobResultPair pair;
    pair.resultName = resultName.toStdString();
    pair.displayName = pairDisplay.toStdString();
    pair.result.displayName = resultDisplay.toStdString();
    m_mgr->translateResult(pair);
    QCOMPARE(QString::fromStdString(pair.displayName), expected);
    QCOMPARE(QString::fromStdString(pair.resultName), resultName);
}

void TestTranslationMgr::localeChoosesItsCatalogue_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("catalogues");
    QTest::addColumn<QString>("expected");
    // No jobs_all_de_DE exists here, so the country part is dropped and jobs_all_de is taken ahead
    // of the English file.
    QTest::newRow("language-only file for de_DE")
        << "de_DE" << QStringList{ "jobs_all_de", "jobs_all_en_EN" } << "jobs_all_de";
    QTest::newRow("nothing matching takes en_EN")
        << "fr_FR" << QStringList{ "jobs_all_de", "jobs_all_en_EN" } << "jobs_all_en_EN";
}

void TestTranslationMgr::localeChoosesItsCatalogue()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, catalogues);
    QFETCH(QString, expected);
    // Each data row gets a folder named after its tag, so catalogues written for one row cannot be
    // picked up by the next.
    const QString folder
        = QStringLiteral("locales/") + QString::fromLatin1(QTest::currentDataTag());
    // Each catalogue translates the same name into its own file name, so the text that comes back
    // names the file that was loaded.
    for (const QString& name : catalogues) {
        QString error;
        QVERIFY2(testsupport::writeJobTextCatalogue(*m_work, speedCatalogue(name.toUtf8()), &error,
                                                    folder + QLatin1Char('/') + name),
                 qPrintable(error));
    }
    // The locale is saved before the manager is built, as its constructor does the choosing. It is
    // restored straight after, ahead of the checks, because a failing QVERIFY leaves the function
    // at once and would carry fr_FR into later tests.
    TranslationManagerService::saveLocale(locale);
    const TranslationMgr manager(nullptr, folder);
    TranslationManagerService::saveLocale(QStringLiteral("en_EN"));
    QVERIFY(manager.isLoaded());
    QCOMPARE(manager.resultDisplayName(QStringLiteral("STAT_DREHZAHL_WERT")), expected);
}

void TestTranslationMgr::reloadTakesTheRebuiltCatalogue()
{
    TranslationMgr* manager = TranslationMgr::instance(qApp);
    QCOMPARE(manager->resultDisplayName(QStringLiteral("STAT_DREHZAHL_WERT")),
             QStringLiteral("Engine speed"));
    QString error;
    QVERIFY2(testsupport::writeJobTextCatalogue(*m_work, speedCatalogue("Revolutions"), &error),
             qPrintable(error));
    // The pointer fetched earlier stays in use after this: reload changes the content of the
    // existing manager and does not replace the object.
    QVERIFY(TranslationMgr::reload());
    QCOMPARE(manager->resultDisplayName(QStringLiteral("STAT_DREHZAHL_WERT")),
             QStringLiteral("Revolutions"));
    // The new catalogue lacks this entry, so finding nothing proves that a reload replaces the old
    // texts and does not merge into them.
    QCOMPARE(manager->lookup(TranslationMgr::kResultContext, QStringLiteral("STAT_OEL_WERT")),
             QString());
}

// Four threads look up the same name while the main thread reloads 100 times, switching the locale
// each time. A lookup that met a half-loaded catalogue would return something other than the two
// allowed texts.
void TestTranslationMgr::reloadNeverOverlapsLookupsOnOtherThreads()
{
    // Two catalogues the reloads switch between; every lookup must see one of them whole.
    QString error;
    QVERIFY2(testsupport::writeJobTextCatalogue(*m_work, speedCatalogue("Speed EN"), &error),
             qPrintable(error));
    QVERIFY2(testsupport::writeJobTextCatalogue(*m_work, speedCatalogue("Speed DE"), &error,
                                                QStringLiteral("translations/jobs_all_de_DE")),
             qPrintable(error));
    TranslationMgr* manager = TranslationMgr::instance(qApp);
    const QStringList allowed{ QStringLiteral("Speed EN"), QStringLiteral("Speed DE") };

    std::atomic_bool stop{ false };
    std::atomic_int rounds{ 0 };
    QMutex seenMutex;
    // Workers collect odd texts here under seenMutex, and the main thread checks the list after
    // they have ended, so no test macro runs on a worker thread.
    QStringList unexpected;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                CJob job;
                job.addResult(result("stat_drehzahl_wert", ""));
                manager->translateJobResults(job);
                const QString translated = QString::fromStdString(job.resultAt(0).displayName);
                // The second way to the translation: this function is given no manager, so it has
                // to reach one by itself while the reloads go on.
                const QString label
                    = collectResultLabelTexts(CJob(), result("STAT_DREHZAHL_WERT", ""))
                          .candidates[int(ResultLabelSource::JobTranslation)];
                if (!allowed.contains(translated) || !allowed.contains(label)) {
                    QMutexLocker lock(&seenMutex);
                    unexpected << translated + QLatin1Char('|') + label;
                }
                ++rounds;
            }
        });
    }
    bool allLoaded = true;
    for (int i = 0; i < 100; ++i) {
        // Lookups run between every two reloads, not only before or after them all.
        for (const int before = rounds.load(); rounds.load() < before + 4;)
            std::this_thread::yield();
        TranslationManagerService::saveLocale(i % 2 ? QStringLiteral("en_EN")
                                                    : QStringLiteral("de_DE"));
        // reload stands on the left of && so that it runs in each round, even after an earlier one
        // has returned false.
        allLoaded = TranslationMgr::reload() && allLoaded;
    }
    // The threads are stopped and joined before any check, since a failing check returns early:
    // destroying a std::thread that is still joinable ends the program, and the lambdas refer to
    // locals of this function.
    stop = true;
    for (std::thread& each : threads)
        each.join();
    TranslationManagerService::saveLocale(QStringLiteral("en_EN"));

    QVERIFY(allLoaded);
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.mid(0, 5).join(QLatin1Char(' '))));
    // The last round is i = 99, which is odd and so saved en_EN; the English text must therefore
    // be the one left loaded.
    QCOMPARE(manager->resultDisplayName(QStringLiteral("STAT_DREHZAHL_WERT")),
             QStringLiteral("Speed EN"));
}

QTEST_GUILESS_MAIN(TestTranslationMgr)
#include "tst_translationmgr.moc"

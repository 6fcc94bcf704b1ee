/*
 * Checks the patterns that decide which job results are hidden: how they are loaded from
 * kovra.ini, validated, stored and swapped while other threads read them. Because a set stays
 * loaded for the life of a process, each case of a first load runs in a fresh child, which is this
 * executable started with --probe and a folder. The other tests run in the test process and change
 * the set through setHiddenResultPatterns(), each putting a known set in force before it checks
 * anything.
 */
#include "datalog/jobresultlistprocessor.h"
#include "datalog/resultssettings.h"
#include "shell/appsettings.h"
#include "support/tempworkdir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr char kProbeArg[] = "--probe";
// The order fixes the digits of the answer: "11000" means that the first two names are hidden and
// the others are not.
const QStringList kProbeNames{ "_TEL_X", "_tel_raw", "A_TEL_", "FOO_1", "BAZ" };

QString iniKey()
{
    return QLatin1String(ResultsSettings::kGroup) + QLatin1Char('/')
        + QLatin1String(ResultsSettings::kHiddenPatternsKey);
}

// The child: loads the set from the folder's kovra.ini for the first time in its process and
// prints the patterns, then one 1 or 0 per probe name.
int probe(const char* folder)
{
    // Has to come before the first isHiddenResult(), since that call loads the set and the file is
    // looked up in the current folder.
    if (!QDir::setCurrent(QString::fromLocal8Bit(folder)))
        return 2;
    QString answers;
    for (const QString& name : kProbeNames)
        answers += isHiddenResult(name) ? QLatin1Char('1') : QLatin1Char('0');
    std::printf("%s\n%s\n", qPrintable(hiddenResultPatterns().join(QLatin1Char('|'))),
                qPrintable(answers));
    return 0;
}

} // namespace

// One process keeps one set once it is loaded: the first load is checked in child processes.
class TestHiddenResultPatterns : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstLoadReadsTheSetting_data();
    void firstLoadReadsTheSetting();
    void invalidListChangesNothing();
    void validListIsCleanedStoredAndInForce();
    void readersSeeTheOldSetOrTheNew();

private:
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestHiddenResultPatterns::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestHiddenResultPatterns::firstLoadReadsTheSetting_data()
{
    QTest::addColumn<QByteArray>("ini"); // the whole kovra.ini, empty for none
    QTest::addColumn<QString>("patterns");
    QTest::addColumn<QString>("hidden"); // per probe name: _TEL_X _tel_raw A_TEL_ FOO_1 BAZ

    QTest::newRow("key absent") << QByteArray() << "^_TEL_"
                                << "11000";
    // An empty value is not the same as a missing key: it means no patterns at all, while a
    // missing key gives the default "^_TEL_".
    QTest::newRow("present but empty") << QByteArray("[results]\nhiddenPatterns=\n") << ""
                                       << "00000";
    // The "\n" inside the quotes is an escape that QSettings turns into a line break, which gives
    // three entries. "(bar" does not compile and is dropped, "  BAZ " is trimmed, and the two good
    // ones stay in force.
    QTest::newRow("invalid pattern by hand")
        << QByteArray("[results]\nhiddenPatterns=\"^FOO\\n(bar\\n  BAZ \"\n") << "^FOO|BAZ"
        << "00011";
}

void TestHiddenResultPatterns::firstLoadReadsTheSetting()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, patterns);
    QFETCH(QString, hidden);
    testsupport::TempWorkDir folder;
    if (!ini.isEmpty())
        folder.writeFile(QStringLiteral("kovra.ini"), ini);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { kProbeArg, folder.path() });
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines
        = QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join('\n')));
    QCOMPARE(lines.at(0), patterns);
    QCOMPARE(lines.at(1), hidden);
}

void TestHiddenResultPatterns::invalidListChangesNothing()
{
    // An empty return text means success. The known set put in force here is what the checks below
    // must find unchanged.
    QVERIFY(setHiddenResultPatterns({ "^_TEL_" }).isEmpty());
    // The message text and offset are taken from QRegularExpression itself, so the test does not
    // depend on the wording of the regex library.
    const QRegularExpression broken(QStringLiteral("(bar"));
    const QString expected = QStringLiteral("'(bar': %1 (at offset %2)")
                                 .arg(broken.errorString())
                                 .arg(broken.patternErrorOffset());
    // Validating and setting must give the same message. One bad entry rejects the whole list, so
    // the good "^FOO" does not come into force either.
    QCOMPARE(validateHiddenResultPatterns({ "  ^FOO ", "", "(bar" }), expected);
    QCOMPARE(setHiddenResultPatterns({ "  ^FOO ", "", "(bar" }), expected);
    QCOMPARE(AppSettings::instance()
                 ->value(QLatin1String(ResultsSettings::kGroup),
                         QLatin1String(ResultsSettings::kHiddenPatternsKey))
                 .toString(),
             QStringLiteral("^_TEL_"));
    QCOMPARE(hiddenResultPatterns(), QStringList{ "^_TEL_" });
    QVERIFY(!isHiddenResult(QStringLiteral("FOO_1")));
}

void TestHiddenResultPatterns::validListIsCleanedStoredAndInForce()
{
    QCOMPARE(setHiddenResultPatterns({ "  ^FOO ", "", "_raw$" }), QString());
    QSettings ini(AppSettings::instance()->filePath(), QSettings::IniFormat);
    // Stored as one string with a line break between patterns. The blank entry is gone and "  ^FOO
    // " has lost its spaces.
    QCOMPARE(ini.value(iniKey()).toString(), QStringLiteral("^FOO\n_raw$"));
    QCOMPARE(hiddenResultPatterns(), (QStringList{ "^FOO", "_raw$" }));
    QVERIFY(isHiddenResult(QStringLiteral("foo_1")));
    QVERIFY(isHiddenResult(QStringLiteral("X_RAW")));
    QVERIFY(!isHiddenResult(QStringLiteral("_TEL_X")));
    // An empty list is valid too and hides nothing; the default pattern does not come back.
    QCOMPARE(setHiddenResultPatterns({}), QString());
    QVERIFY(!isHiddenResult(QStringLiteral("foo_1")));
}

void TestHiddenResultPatterns::readersSeeTheOldSetOrTheNew()
{
    // The two lists differ in length, so a half-made swap would show as unequal sizes or as a list
    // that is neither of them.
    const QStringList first{ "^_TEL_" };
    const QStringList second{ "^FOO", "BAR$" };
    QVERIFY(setHiddenResultPatterns(first).isEmpty());
    std::atomic_bool done{ false };
    std::atomic_int torn{ 0 };
    std::atomic_int wrong{ 0 };
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                isHiddenResult(QStringLiteral("_TEL_X"));
                // Holding the shared pointer keeps this one set alive for the whole pass, even if
                // the main thread swaps in another meanwhile.
                const QSharedPointer<const HiddenResultPatternSet> set = currentHiddenPatternSet();
                if (set->patterns.size() != set->expressions.size()
                    || (set->patterns != first && set->patterns != second))
                    ++torn;
                bool telHidden = false;
                for (const QRegularExpression& re : set->expressions)
                    telHidden = telHidden || re.match(QStringLiteral("_tel_x")).hasMatch();
                // Only the first list matches "_tel_x", so a match has to go together with that
                // list. Mismatches are counted here and checked on the test thread after the join.
                if (telHidden != (set->patterns == first))
                    ++wrong;
            }
        });
    }
    // Begins with the second list, as i = 0 is even, so each round really changes the set.
    for (int i = 0; i < 200; ++i)
        QVERIFY(setHiddenResultPatterns(i % 2 ? first : second).isEmpty());
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    QCOMPARE(torn.load(), 0);
    QCOMPARE(wrong.load(), 0);
}

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], kProbeArg) == 0) {
        QCoreApplication app(argc, argv);
        return probe(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestHiddenResultPatterns test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hiddenresultpatterns.moc"

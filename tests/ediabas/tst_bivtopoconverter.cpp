/*
 * Checks the converter that turns a tab-separated table of key, type and translation into a
 * Qt-flavoured .po file. Most tests write a small table into a shared temporary directory, convert
 * it and compare the output byte for byte with the expected header and entries. Others cover a
 * missing input, an output that cannot be opened and a write that is cut short. The last one
 * passes the result through lconvert and QTranslator, to show that Qt's own tools find the entries
 * under the intended context and key.
 */
#include "ediabas/bivtopoconverter.h"

#include "support/filesizelimit.h"
#include "support/testfiles.h"

#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

namespace {

// The exact header expected at the top of each output. X-Qt-Contexts makes lconvert read msgctxt
// as a Qt context, with the text after the "|" as the disambiguation; that is why the entries
// below end their type with a bare "|".
const QByteArray kHeader = "msgid \"\"\n"
                           "msgstr \"\"\n"
                           "\"MIME-Version: 1.0\\n\"\n"
                           "\"Project-Id-Version: \\n\"\n"
                           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                           "\"Content-Transfer-Encoding: 8bit\\n\"\n"
                           "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
                           "\"Language: de_DE\\n\"\n"
                           "\"X-Qt-Contexts: true\\n\"\n"
                           "\n";

QString lconvertPath()
{
    return QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/lconvert");
}

} // namespace

class TestBivToPoConverter : public QObject
{
    Q_OBJECT
private slots:
    void writesOneEntryPerUsableLine_data();
    void writesOneEntryPerUsableLine();
    void missingInputGivesHeaderOnly();
    void unwritableOutputFails();
    void shortWriteFailsAndKeepsTheOldPo();
    void lconvertLoadsTheTranslations();

private:
    QTemporaryDir m_dir;
};

void TestBivToPoConverter::writesOneEntryPerUsableLine_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("entries");
    QTest::newRow("plain") << QByteArray("STATUS\tRES_L\tState\n")
                           << QByteArray("# \nmsgctxt \"RES_L|\"\nmsgid \"STATUS\"\n"
                                         "msgstr \"State\"\n\n");
    // A line needs three fields to give an entry: "A\tRES_L" has two and is dropped, as are the
    // blank lines. The carriage return before a line feed does not end up in the translation.
    QTest::newRow("two fields and empty lines skipped")
        << QByteArray("A\tRES_L\n\n\r\nB\tRES_L\tBee\r\n")
        << QByteArray("# \nmsgctxt \"RES_L|\"\nmsgid \"B\"\nmsgstr \"Bee\"\n\n");
    QTest::newRow("fourth field ignored")
        << QByteArray("A\tT\tAy\textra\n")
        << QByteArray("# \nmsgctxt \"T|\"\nmsgid \"A\"\nmsgstr \"Ay\"\n\n");
    // An empty third field is still a field, so the entry is written with an empty msgstr instead
    // of being skipped.
    QTest::newRow("empty translation") << QByteArray("A\tT\t\n")
                                       << QByteArray("# \nmsgctxt \"T|\"\nmsgid \"A\"\n"
                                                     "msgstr \"\"\n\n");
    // Only the translation gets apostrophes for its quotes. In the key they must survive, since
    // the key is what a lookup has to match, so there they are escaped instead.
    QTest::newRow("quotes in the translation become apostrophes")
        << QByteArray("A\tT\tsays \"hi\"\n")
        << QByteArray("# \nmsgctxt \"T|\"\nmsgid \"A\"\nmsgstr \"says 'hi'\"\n\n");
    // A quote or backslash in the key or type used to be written raw, breaking the entry.
    QTest::newRow("key and type escaped")
        << QByteArray("K\"1\\x\tT\\\"y\tv\\w\n")
        << QByteArray("# \nmsgctxt \"T\\\\\\\"y|\"\nmsgid \"K\\\"1\\\\x\"\nmsgstr \"v\\\\w\"\n\n");
    QTest::newRow("UTF-8 kept") << QByteArray("DREHZAHL_ÖL\tRES_L\tOil speed\n")
                                << QByteArray("# \nmsgctxt \"RES_L|\"\nmsgid \"DREHZAHL_ÖL\"\n"
                                              "msgstr \"Oil speed\"\n\n");
}

void TestBivToPoConverter::writesOneEntryPerUsableLine()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, entries);
    const QString in = m_dir.filePath(QStringLiteral("in.txt"));
    const QString out = m_dir.filePath(QStringLiteral("out.po"));
    QVERIFY(testsupport::writeBytes(in, input));
    // Longer leftovers in the output would show if the converter appended to the file or overwrote
    // only its start.
    QVERIFY(testsupport::writeBytes(out, "old content that must go"));
    QVERIFY(BivToPoConverter().convert(in, out));
    QCOMPARE(testsupport::readBytes(out), testsupport::writtenLineEnds(kHeader + entries));
}

void TestBivToPoConverter::missingInputGivesHeaderOnly()
{
    const QString out = m_dir.filePath(QStringLiteral("header.po"));
    // The result is false, yet the header is still written, so the output is a valid .po without
    // entries.
    QVERIFY(!BivToPoConverter().convert(m_dir.filePath(QStringLiteral("absent.txt")), out));
    QCOMPARE(testsupport::readBytes(out), testsupport::writtenLineEnds(kHeader));
}

void TestBivToPoConverter::unwritableOutputFails()
{
    const QString in = m_dir.filePath(QStringLiteral("ok.txt"));
    QVERIFY(testsupport::writeBytes(in, "A\tT\tB\n"));
    // A plain file stands where a directory would be needed, so the output path cannot be opened
    // whatever rights the user has.
    const QString blocker = m_dir.filePath(QStringLiteral("plainfile"));
    QVERIFY(testsupport::writeBytes(blocker, "x"));
    // The caller used to learn nothing of a .po that was never written.
    QVERIFY(!BivToPoConverter().convert(in, blocker + QStringLiteral("/out.po")));
}

void TestBivToPoConverter::shortWriteFailsAndKeepsTheOldPo()
{
    const QString in = m_dir.filePath(QStringLiteral("big.txt"));
    const QString out = m_dir.filePath(QStringLiteral("big.po"));
    QByteArray table;
    // Each line gives an entry of about 63 bytes, so 100 of them pass 5000 bytes and lie far above
    // the limit of 300 set below.
    for (int i = 0; i < 100; ++i)
        table += "RESULT_" + QByteArray::number(i) + "\tRES_L\tResult number "
            + QByteArray::number(i) + "\n";
    QVERIFY(testsupport::writeBytes(in, table));
    QVERIFY(BivToPoConverter().convert(in, out));
    const QByteArray before = testsupport::readBytes(out);
    QVERIFY(before.size() > 5000);
    {
        // The limit lasts only for this block, so the comparison after it runs under normal
        // conditions.
        testsupport::FileSizeLimit limit(300);
        if (!limit.isActive())
            QSKIP("no file size limit on this platform");
        // It returned true and left the first 300 bytes in place of the old file.
        QVERIFY(!BivToPoConverter().convert(in, out));
    }
    QCOMPARE(testsupport::readBytes(out), before);
}

void TestBivToPoConverter::lconvertLoadsTheTranslations()
{
    if (!QFileInfo::exists(lconvertPath()))
        QSKIP("lconvert is not installed");
    const QString in = m_dir.filePath(QStringLiteral("jobs_all_en_EN.txt"));
    const QString po = m_dir.filePath(QStringLiteral("jobs_all_en_EN.po"));
    const QString qm = m_dir.filePath(QStringLiteral("jobs_all_en_EN.qm"));
    // The first and last lines share a key but differ in type. Both have to survive, which works
    // only if the type becomes the context.
    QVERIFY(testsupport::writeBytes(in,
                                    "STAT_MOTORDREHZAHL\tRES_L\tEngine speed\n"
                                    "ÖLTEMP\tRES_L\tOil \"hot\" temp\n"
                                    "PFAD\\A\"B\tRES_L\tpath\n"
                                    "STAT_MOTORDREHZAHL\tJOB_L\tOther context\n"));
    QVERIFY(BivToPoConverter().convert(in, po));

    QProcess lconvert;
    lconvert.start(lconvertPath(), { QStringLiteral("-i"), po, QStringLiteral("-o"), qm });
    QVERIFY(lconvert.waitForFinished(30000));
    QVERIFY2(lconvert.exitStatus() == QProcess::NormalExit && lconvert.exitCode() == 0,
             lconvert.readAllStandardError().constData());

    QTranslator translator;
    QVERIFY(translator.load(qm));
    QCOMPARE(translator.translate("RES_L", "STAT_MOTORDREHZAHL"), QStringLiteral("Engine speed"));
    QCOMPARE(translator.translate("JOB_L", "STAT_MOTORDREHZAHL"), QStringLiteral("Other context"));
    // The quotes around "hot" were turned into apostrophes by the converter, so the loaded text
    // differs from the table here.
    QCOMPARE(translator.translate("RES_L", "ÖLTEMP"), QStringLiteral("Oil 'hot' temp"));
    // An unescaped quote or backslash in the key used to lose this entry.
    QCOMPARE(translator.translate("RES_L", "PFAD\\A\"B"), QStringLiteral("path"));
}

QTEST_GUILESS_MAIN(TestBivToPoConverter)
#include "tst_bivtopoconverter.moc"

/*
 * Pins down, row by row, how typed script names become file base names, which ECU names are
 * accepted, and how an id such as DME/a.js turns into a path. Each check is a pair of slots: the
 * _data slot fills a table and its partner runs once per row. The functions depend on each other:
 * a base name from sanitizeScriptName must be accepted by resolveScriptPath once it is put into an
 * id, and one check chains the two to prove it.
 */
#include "jsscripting/scriptlibrary.h"
#include "jsscripting/scriptnames.h"

#include <QDir>
#include <QTest>

// Qt Test finds a table by the slot's name plus _data, so the two names of a pair must change
// together. QFETCH likewise looks a column up by the text given to addColumn.
class TestScriptNames : public QObject
{
    Q_OBJECT
private slots:
    void sanitizeMakesASafeFileBaseName_data();
    void sanitizeMakesASafeFileBaseName();
    void sanitizedNamesStayValidWhenSanitizedAgain_data();
    void sanitizedNamesStayValidWhenSanitizedAgain();

    void ecuNamesFollowTheRule_data();
    void ecuNamesFollowTheRule();
    void normalizeTrimsAndUpperCasesValidNames_data();
    void normalizeTrimsAndUpperCasesValidNames();

    void idsResolveOnlyInsideTheirFolder_data();
    void idsResolveOnlyInsideTheirFolder();
};

void TestScriptNames::sanitizeMakesASafeFileBaseName_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // 40 + 1 + 59 = 100 characters. Cut to 80, this leaves 40 a, the blank and 39 b, so the row
    // checks the limit and that a blank inside survives.
    const QString hundred
        = QString(40, QLatin1Char('a')) + QStringLiteral(" ") + QString(59, QLatin1Char('b'));
    QTest::newRow("blanks and upper-case extension") << " report.JS "
                                                     << "report";
    // The extension goes before the trailing points do.
    QTest::newRow("extension then point") << "report.JS."
                                          << "report.JS";
    QTest::newRow("reserved characters") << "a/b:c"
                                         << "abc";
    QTest::newRow("all reserved characters") << "a\\/:*?\"<>|b"
                                             << "ab";
    QTest::newRow("control character") << "a\tb"
                                       << "ab";
    QTest::newRow("device name") << "aux"
                                 << "aux_";
    QTest::newRow("device name any case") << "Lpt3"
                                          << "Lpt3_";
    // The extension has to go before the device check: con.js becomes con, and only then does it
    // get the underscore.
    QTest::newRow("device name with extension") << "con.js"
                                                << "con_";
    QTest::newRow("not a device: CON1") << "CON1"
                                        << "CON1";
    // Windows reserves COM and LPT with one digit after them, so a second digit makes an ordinary
    // name.
    QTest::newRow("not a device: COM10") << "COM10"
                                         << "COM10";
    QTest::newRow("100 characters") << hundred << hundred.left(80).trimmed();
    QTest::newRow("points only") << "..."
                                 << "";
    QTest::newRow("leading points: no hidden file") << ". .hidden"
                                                    << "hidden";
    // The slash is removed as a reserved character and the points as leading ones, which leaves x.
    QTest::newRow("parent folder") << "../x"
                                   << "x";
    QTest::newRow("blanks only") << "  "
                                 << "";
    QTest::newRow("trailing points and blanks") << "name. . ."
                                                << "name";
    QTest::newRow("non-ASCII kept") << "Fehlerspeicher lösen"
                                    << "Fehlerspeicher lösen";
}

void TestScriptNames::sanitizeMakesASafeFileBaseName()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(sanitizeScriptName(input), expected);
}

void TestScriptNames::sanitizedNamesStayValidWhenSanitizedAgain_data()
{
    QTest::addColumn<QString>("typed");
    // Sanitizing gives report.JS, which a second pass would shorten to report. The id
    // DME/report.JS.js must still resolve.
    QTest::newRow("extension kept by a point") << "report.JS.";
    QTest::newRow("double extension") << "report.js.js";
    // Used to end in a point after the cut at 80 characters, an id no save could write.
    QTest::newRow("cut lands on a point") << QString(79, QLatin1Char('a')) + QStringLiteral(".b c");
    // 78 + 3 = 81 characters; the first 80 end in a point and a blank, and both have to go.
    QTest::newRow("cut lands on a point and a blank")
        << QString(78, QLatin1Char('a')) + QStringLiteral(". x");
}

// Every name a save writes must give an id that resolves, so the script can be opened again.
void TestScriptNames::sanitizedNamesStayValidWhenSanitizedAgain()
{
    QFETCH(QString, typed);
    const QString clean = sanitizeScriptName(typed);
    QVERIFY(!clean.isEmpty());
    QVERIFY(!clean.endsWith(QLatin1Char('.')));
    const QString id = QStringLiteral("DME/") + clean + QStringLiteral(".js");
    QCOMPARE(resolveScriptPath(QStringLiteral("/lib"), id), QStringLiteral("/lib/") + id);
}

void TestScriptNames::ecuNamesFollowTheRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << "DME" << true;
    QTest::newRow("digits, underscore and hyphen") << "d_7-x" << true;
    QTest::newRow("64 characters") << QString(64, QLatin1Char('A')) << true;
    QTest::newRow("65 characters") << QString(65, QLatin1Char('A')) << false;
    // Keeps the shared folder _global from being taken for an ECU name.
    QTest::newRow("leading underscore") << "_global" << false;
    QTest::newRow("leading hyphen") << "-x" << false;
    QTest::newRow("blank inside") << "1 2" << false;
    // The check takes the text as it is; trimming belongs to normalizeEcuName.
    QTest::newRow("not trimmed") << " DME" << false;
    // "$" without anchoring matched before a final line feed.
    QTest::newRow("trailing line feed") << "DME\n" << false;
    QTest::newRow("non-ASCII letter") << "DMÉ" << false;
    QTest::newRow("empty") << "" << false;
}

void TestScriptNames::ecuNamesFollowTheRule()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidEcuName(text), valid);
}

void TestScriptNames::normalizeTrimsAndUpperCasesValidNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trimmed and upper-cased") << " dme "
                                             << "DME";
    // An invalid name is answered with an empty string, not with a shortened or repaired one.
    QTest::newRow("blank inside") << "1 2"
                                  << "";
    QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << "";
    // Trimming comes before the rule, which by itself turns down a final line feed.
    QTest::newRow("line feed at the end is trimmed") << "dme\n"
                                                     << "DME";
}

void TestScriptNames::normalizeTrimsAndUpperCasesValidNames()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(normalizeEcuName(text), expected);
}

void TestScriptNames::idsResolveOnlyInsideTheirFolder_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("resolves");
    QTest::newRow("shared") << "_global/a.js" << true;
    QTest::newRow("ECU") << "DME/a.js" << true;
    QTest::newRow("ECU folder in its own case") << "dme/a.js" << true;
    QTest::newRow("extension kept by a saved point") << "DME/report.JS.js" << true;
    // Listings match the extension in any case, so such files must open too.
    QTest::newRow("upper-case extension") << "DME/Report.JS" << true;
    QTest::newRow("no extension") << "DME/report" << false;
    QTest::newRow("three parts") << "DME/sub/report.js" << false;
    QTest::newRow("device name") << "DME/aux.js" << false;
    QTest::newRow("bad folder") << "-x/report.js" << false;
    QTest::newRow("empty base") << "DME/.js" << false;
    QTest::newRow("line feed after the folder") << "DME\n/a.js" << false;
    QTest::newRow("parent folder") << "../a.js" << false;
    // The shared folder is matched in its exact case, and the ECU rule refuses the leading
    // underscore, so neither reading lets this id through.
    QTest::newRow("shared folder in another case") << "_GLOBAL/a.js" << false;
    QTest::newRow("trailing point") << "DME/a..js" << false;
    QTest::newRow("leading blank") << "DME/ a.js" << false;
    QTest::newRow("empty folder") << "/a.js" << false;
    // A backslash separates folders on Windows, so it may not pass as part of the base name.
    QTest::newRow("backslash") << "DME/..\\a.js" << false;
}

void TestScriptNames::idsResolveOnlyInsideTheirFolder()
{
    QFETCH(QString, id);
    QFETCH(bool, resolves);
    const QString root = QStringLiteral("/work/config/scripts");
    // The expected path keeps the id's own case, as for dme/a.js. A refused id gives an empty
    // string.
    QCOMPARE(resolveScriptPath(root, id), resolves ? QDir(root).filePath(id) : QString());
}

QTEST_GUILESS_MAIN(TestScriptNames)
#include "tst_scriptnames.moc"

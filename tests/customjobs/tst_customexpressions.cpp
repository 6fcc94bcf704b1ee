/*
 * Checks how CustomExpressionsEditor loads formulas from config/customexpressions.xml and appends
 * their values to a job. A test writes the XML into the work directory, calls loadConfig, and
 * passes evaluate a job whose results serve as the variables of the formulas; the outcome is read
 * from the same job's result list. The work directory is shared by the whole run, so each test
 * writes or removes the file before it loads. Each test has its own editor, because an editor
 * keeps its loaded formulas and their last good values between calls.
 */
#include "customjobs/customexpressionseditor.h"
#include "jobs/cjob.h"
#include "support/commadecimallocale.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

// The name is what a formula uses as its variable and realValue is the number it gets. The text
// stays unset, as the tests check text only on results that evaluate has added.
CJobResult real(const std::string& name, double value)
{
    CJobResult r;
    r.name = name;
    r.format = CJobResult::FormatReal;
    r.realValue = value;
    return r;
}

// Result R = formula for the jobs J of the ECU M.
QByteArray formulaFile(const char* formula)
{
    // The formula is pasted in without XML escaping, so it must not contain "<" or "&". The result
    // element has only two children and therefore carries no unit.
    return QByteArray("<x><customexpression><ecu>M</ecu><job>J</job><result><resultname>R"
                      "</resultname><expression>")
        + formula + "</expression></result></customexpression></x>";
}

// Keeps the order and any duplicates, since the position of a result is part of what the tests
// check.
QStringList names(const CJob& job)
{
    QStringList out;
    for (const CJobResult& r : job.results)
        out << QString::fromStdString(r.name);
    return out;
}

} // namespace

class TestCustomExpressions : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this once before all tests, not before each, so a file written by one test is
    // still there for the next.
    void initTestCase();
    void appendsValuesLatestFirst();
    void appliesOnlyToTheExactEcuAndKey_data();
    void appliesOnlyToTheExactEcuAndKey();
    void readsUnitOnlyFromAThirdChild();
    void failedFormulaIsEvaluatedAgainOnTheNextJob();
    void formulaNeverSeesAnEarlierJobsValue();
    void secondLoadAddsEveryExpressionAgain();
    void valueTextHasADotInAnyLocale();
    void refusedVariableNameIsReportedPerEvaluation();
    void missingFileLoadsNothing();
    void truncatedFileLoadsNothing();

private:
    void writeConfig(const QByteArray& xml);
    void loadFormula(CustomExpressionsEditor& editor, const char* formula);
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestCustomExpressions::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

// An empty return from writeFile counts as failure. The check then marks the test as failed but
// returns only from this helper.
void TestCustomExpressions::writeConfig(const QByteArray& xml)
{
    QVERIFY(!m_work->writeFile(QStringLiteral("config/customexpressions.xml"), xml).isEmpty());
}

// Replaces the file, but not what the editor already holds: loading adds to the formulas of
// earlier loads.
void TestCustomExpressions::loadFormula(CustomExpressionsEditor& editor, const char* formula)
{
    writeConfig(formulaFile(formula));
    editor.loadConfig();
}

// Two blocks for the same ECU and job are taken together. Their values follow the job's own
// results in reverse file order, so C from the second block comes first and A last.
void TestCustomExpressions::appendsValuesLatestFirst()
{
    writeConfig(R"(<x>
      <customexpression><ecu>D50M57A0</ecu><job>STATUS_LESEN</job>
        <result><resultname>A</resultname><expression>X2 * 1000 + 234.5</expression><unit>hPa</unit></result>
        <result><resultname>B</resultname><expression>0</expression><unit>-</unit></result>
      </customexpression>
      <customexpression><ecu>D50M57A0</ecu><job>STATUS_LESEN</job>
        <result><resultname>C</resultname><expression>X2 + Y</expression><unit>u</unit></result>
      </customexpression></x>)");
    CustomExpressionsEditor editor;
    editor.loadConfig();
    CJob job("D50M57A0", "STATUS_LESEN");
    // The formulas refer to this result as X2: the brackets are dropped to form the variable name.
    job.addResult(real("X[2]", 1.0));
    job.addResult(real("Y", 2.0));
    editor.evaluate(job);
    QCOMPARE(names(job), (QStringList{ "X[2]", "Y", "C", "B", "A" }));
    // With X2 = 1 and Y = 2, C is 1 + 2 = 3 at index 2, and A is 1 * 1000 + 234.5 = 1234.5 at
    // index 4. The text has six decimals and a two-digit exponent.
    QCOMPARE(job.results[2].text, QStringLiteral("3.000000E+00"));
    QCOMPARE(job.results[3].text, QStringLiteral("0.000000E+00"));
    QCOMPARE(job.results[4].text, QStringLiteral("1.234500E+03"));
    QCOMPARE(job.results[4].unit, std::string("hPa"));
    QCOMPARE(job.results[4].formatName, std::string("real"));
    QCOMPARE(job.results[4].format, 8);

    // A job without expressions right after one with them gets nothing.
    CJob other("D50M57A0", "IDENT");
    other.addResult(real("Y", 2.0));
    // The same editor is used on purpose, to show that the formulas of the previous job are not
    // carried over to this one.
    editor.evaluate(other);
    QCOMPARE(names(other), QStringList{ "Y" });
}

void TestCustomExpressions::appliesOnlyToTheExactEcuAndKey_data()
{
    QTest::addColumn<QString>("ecu");
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("virtualName");
    QTest::addColumn<bool>("applies");
    QTest::newRow("same") << "MOTOR"
                          << "STATUS"
                          << "" << true;
    QTest::newRow("ecu case differs") << "motor"
                                      << "STATUS"
                                      << "" << false;
    // A virtual name takes the place of the job name in the lookup. Here it matches STATUS
    // although the job is called OTHER.
    QTest::newRow("virtual key") << "MOTOR"
                                 << "OTHER"
                                 << "STATUS" << true;
    // The reverse case: the job name would match, but V1 is looked up instead and has no formulas.
    QTest::newRow("virtual hides job") << "MOTOR"
                                       << "STATUS"
                                       << "V1" << false;
}

void TestCustomExpressions::appliesOnlyToTheExactEcuAndKey()
{
    QFETCH(QString, ecu);
    QFETCH(QString, job);
    QFETCH(QString, virtualName);
    QFETCH(bool, applies);
    writeConfig("<x><customexpression><ecu>MOTOR</ecu><job>STATUS</job><result>"
                "<resultname>R</resultname><expression>1</expression></result>"
                "</customexpression></x>");
    CustomExpressionsEditor editor;
    editor.loadConfig();
    CJob j(ecu.toStdString(), job.toStdString());
    j.virtualName = virtualName.toStdString();
    editor.evaluate(j);
    // The formula is a constant and the job starts without results, so a count of 1 or 0 depends
    // on the lookup alone.
    QCOMPARE(j.resultCount(), applies ? 1 : 0);
}

// The unit is read only if the result element has exactly three children. FOUR has its unit in
// third place as well, but the extra fourth child makes it go unread.
void TestCustomExpressions::readsUnitOnlyFromAThirdChild()
{
    writeConfig("<x><customexpression><ecu>M</ecu><job>J</job>"
                "<result><resultname>TWO</resultname><expression>1</expression></result>"
                "<result><resultname>FOUR</resultname><expression>1</expression><unit>u</unit>"
                "<extra>e</extra></result>"
                "<result><resultname>THREE</resultname><expression>1</expression><unit>u</unit>"
                "</result></customexpression></x>");
    CustomExpressionsEditor editor;
    editor.loadConfig();
    CJob job("M", "J");
    editor.evaluate(job);
    // In reverse file order again, so index 0 is THREE, the only one with a unit.
    QCOMPARE(names(job), (QStringList{ "THREE", "FOUR", "TWO" }));
    QCOMPARE(job.results[0].unit, std::string("u"));
    QCOMPARE(job.results[1].unit, std::string());
    QCOMPARE(job.results[2].unit, std::string());
}

void TestCustomExpressions::failedFormulaIsEvaluatedAgainOnTheNextJob()
{
    // A formula that failed once used to answer its remembered error until the program ended.
    CustomExpressionsEditor editor;
    loadFormula(editor, "MISSING*2");
    struct Run
    {
        // Whether the job delivers MISSING at all; without it the formula cannot be evaluated.
        bool hasVariable;
        double variable;
        double value; // the value result: the last good value, 0 before any
    };
    // The runs share one editor, which holds the last good value. The first failure gives 0, then
    // 4 * 2 = 8, the next failure repeats 8, and 5 * 2 = 10 shows that the formula has recovered.
    const Run runs[] = { { false, 0, 0 }, { true, 4, 8 }, { false, 0, 8 }, { true, 5, 10 } };
    for (const Run& run : runs) {
        CJob job("M", "J");
        if (run.hasVariable)
            job.addResult(real("MISSING", run.variable));
        editor.evaluate(job);
        // Number of results the job brought itself, which is also the index of the error result. A
        // good run ends with 1 + 1 results and a failed one with 0 + 2, the error and the value.
        const int own = run.hasVariable ? 1 : 0;
        QCOMPARE(job.resultCount(), own + (run.hasVariable ? 1 : 2));
        if (!run.hasVariable) {
            const CJobResult& error = job.results[static_cast<size_t>(own)];
            // The error message is carried in the result's name and ends with a colon and the
            // formula.
            QVERIFY2(QString::fromStdString(error.name).trimmed().endsWith(":MISSING*2"),
                     error.name.c_str());
            QCOMPARE(error.format, 8);
            QCOMPARE(error.formatName, std::string());
            QCOMPARE(error.realValue, 0.0);
        }
        // The value result is present after a failure too, behind the error, so R is last in every
        // run.
        QCOMPARE(job.results.back().name, std::string("R"));
        QCOMPARE(job.results.back().realValue, run.value);
    }
}

void TestCustomExpressions::formulaNeverSeesAnEarlierJobsValue()
{
    writeConfig("<x><customexpression><ecu>M</ecu><job>J</job>"
                "<result><resultname>R</resultname><expression>Y+1</expression></result>"
                "<result><resultname>S</resultname><expression>Z*2</expression></result>"
                "</customexpression></x>");
    CustomExpressionsEditor editor;
    editor.loadConfig();
    CJob first("M", "J");
    first.addResult(real("Y", 10.0));
    first.addResult(real("Z", 3.0));
    editor.evaluate(first);
    // S is the later formula in the file and therefore stands before R, which puts R at index 3
    // with 10 + 1 = 11.
    QCOMPARE(names(first), (QStringList{ "Y", "Z", "S", "R" }));
    QCOMPARE(first.results[3].realValue, 11.0);

    // The second job lacks Y: its formula fails in the parser, it does not read 10 again.
    CJob second("M", "J");
    second.addResult(real("Z", 4.0));
    editor.evaluate(second);
    // One own result, one error and two values. The error of R comes before both values, at index
    // 1, although R itself is last.
    QCOMPARE(second.resultCount(), 4);
    const QString error = QString::fromStdString(second.results[1].name);
    QVERIFY2(error.trimmed().endsWith(":Y+1") && error.contains("\"Y\""), qPrintable(error));
    QCOMPARE(second.results[2].name, std::string("S"));
    // S is not affected by the failure of the other formula: 4 * 2 = 8.
    QCOMPARE(second.results[2].realValue, 8.0);
    QCOMPARE(second.results[3].name, std::string("R"));
    // This 11 is the last good value from the first job, not a new calculation.
    QCOMPARE(second.results[3].realValue, 11.0);

    // Same names again, a later duplicate wins, and an integer read from EDIABAS counts as 0.
    CJob third("M", "J");
    third.addResult(real("Y", 1.0));
    CJobResult integer;
    integer.name = "Z";
    integer.format = CJobResult::FormatInteger;
    integer.intValue = 7;
    third.addResult(real("Z", 9.0));
    third.addResult(integer);
    third.addResult(real("Y", 2.0));
    editor.evaluate(third);
    QCOMPARE(names(third), (QStringList{ "Y", "Z", "Z", "Y", "S", "R" }));
    // The later Z is the integer, so S is 0 * 2 = 0 and neither 9 nor 7 enters into it. The later
    // Y is 2, so R is 2 + 1 = 3.
    QCOMPARE(third.results[4].realValue, 0.0);
    QCOMPARE(third.results[5].realValue, 3.0);
}

void TestCustomExpressions::secondLoadAddsEveryExpressionAgain()
{
    CustomExpressionsEditor editor;
    loadFormula(editor, "A*3");
    CJob job("M", "J");
    job.addResult(real("A", 2.0));
    // This evaluation has to come before the second load, because it is what binds the parsers of
    // the key.
    editor.evaluate(job);
    QCOMPARE(job.resultCount(), 2);
    // Added to a key that has bound its parsers already: the new one is bound as well.
    editor.loadConfig();
    // Nothing is cleared and identical formulas are not merged, so the same file loaded twice
    // counts as two.
    QCOMPARE(editor.expressionCount(), 2);
    CJob again("M", "J");
    again.addResult(real("A", 5.0));
    editor.evaluate(again);
    QCOMPARE(names(again), (QStringList{ "A", "R", "R" }));
    // Both copies must see the new A: 5 * 3 = 15 each, not the 6 of the first job.
    QCOMPARE(again.results[1].realValue, 15.0);
    QCOMPARE(again.results[2].realValue, 15.0);
}

void TestCustomExpressions::valueTextHasADotInAnyLocale()
{
    CustomExpressionsEditor editor;
    loadFormula(editor, "1234.5");
    // Switched after loading, so only the evaluation and the formatting of its value run with the
    // decimal comma.
    testsupport::CommaDecimalLocale comma;
    if (!comma.active())
        QSKIP("no locale with a decimal comma is installed");
    CJob job("M", "J");
    editor.evaluate(job);
    QCOMPARE(job.results.at(0).text, QStringLiteral("1.234500E+03"));
}

// A result name that the parser refuses as a variable is reported, but it doesn't stop formulas
// that do without it.
void TestCustomExpressions::refusedVariableNameIsReportedPerEvaluation()
{
    writeConfig(
        "<x><customexpression><ecu>M</ecu><job>J</job><result><resultname>BOOST</resultname>"
        "<expression>A+1</expression></result></customexpression></x>");
    CustomExpressionsEditor editor;
    editor.loadConfig();
    // The second run uses the same editor, so it fails if the report is given only the first time.
    for (int run = 0; run < 2; ++run) {
        CJob job("M", "J");
        job.addResult(real("P.ABS", 1.0));
        job.addResult(real("A", 2.0));
        editor.evaluate(job);
        // Two own results, the report at index 2 and the value at index 3. A + 1 still gives 3.
        QCOMPARE(job.resultCount(), 4);
        const QString error = QString::fromStdString(job.results[2].name);
        QVERIFY2(error.startsWith(QLatin1String("BOOST:")) && error.endsWith("P.ABS:"),
                 qPrintable(error));
        QCOMPARE(job.results[3].name, std::string("BOOST"));
        QCOMPARE(job.results[3].realValue, 3.0);
    }
}

void TestCustomExpressions::missingFileLoadsNothing()
{
    // Earlier tests may have left the file in the shared directory. The return value is ignored
    // because the file may just as well be absent.
    QFile::remove(m_work->filePath(QStringLiteral("config/customexpressions.xml")));
    // Has to exist before loadConfig, so that it is listening when the message is logged.
    testsupport::LogCollector log(QStringLiteral("customexpressions"));
    CustomExpressionsEditor editor;
    editor.loadConfig();
    // An absent file is the normal empty state of a fresh install: noted, not an error.
    const QString missing
        = QStringLiteral("expressions config:config/customexpressions.xml not found!");
    QVERIFY(log.contains(missing, log4cplus::INFO_LOG_LEVEL));
    QVERIFY(!log.contains(missing, log4cplus::ERROR_LOG_LEVEL));
    QCOMPARE(editor.expressionCount(), 0);
}

void TestCustomExpressions::truncatedFileLoadsNothing()
{
    // The blocks before the break used to load, as if the file ended there.
    writeConfig(formulaFile("1").replace("</x>", "<customexpression>"));
    CustomExpressionsEditor editor;
    editor.loadConfig();
    // The file does contain one complete block ahead of the break. A parse error rejects the file
    // as a whole, so that block must not count.
    QCOMPARE(editor.expressionCount(), 0);
}

// Nothing here needs a GUI, so the tests run with a plain QCoreApplication.
QTEST_GUILESS_MAIN(TestCustomExpressions)
#include "tst_customexpressions.moc"

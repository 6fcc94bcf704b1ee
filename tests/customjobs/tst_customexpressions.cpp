#include "customjobs/customexpressionseditor.h"
#include "jobs/cjob.h"
#include "support/logcollector.h"
#include "support/tempworkdir.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

CJobResult real(const std::string& name, double value)
{
    CJobResult r;
    r.name = name;
    r.format = CJobResult::FormatReal;
    r.realValue = value;
    return r;
}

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
    void initTestCase();
    void appendsValuesLatestFirst();
    void appliesOnlyToTheExactEcuAndKey_data();
    void appliesOnlyToTheExactEcuAndKey();
    void readsUnitOnlyFromAThirdChild();
    void failedFormulaKeepsReportingItsError();
    void refusedVariableNameIsReportedPerEvaluation();
    void missingFileLoadsNothing();

private:
    void writeConfig(const QByteArray& xml);
    std::unique_ptr<testsupport::TempWorkDir> m_work;
};

void TestCustomExpressions::initTestCase()
{
    m_work = std::make_unique<testsupport::TempWorkDir>();
    QVERIFY(m_work->isValid());
}

void TestCustomExpressions::writeConfig(const QByteArray& xml)
{
    QVERIFY(!m_work->writeFile(QStringLiteral("config/customexpressions.xml"), xml).isEmpty());
}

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
    job.addResult(real("X[2]", 1.0));
    job.addResult(real("Y", 2.0));
    editor.evaluate(job);
    QCOMPARE(names(job), (QStringList{ "X[2]", "Y", "C", "B", "A" }));
    QCOMPARE(job.results[2].text, QStringLiteral("3.000000E+00"));
    QCOMPARE(job.results[3].text, QStringLiteral("0.000000E+00"));
    QCOMPARE(job.results[4].text, QStringLiteral("1.234500E+03"));
    QCOMPARE(job.results[4].unit, std::string("hPa"));
    QCOMPARE(job.results[4].formatName, std::string("real"));
    QCOMPARE(job.results[4].format, 8);

    // A job without expressions right after one with them gets nothing.
    CJob other("D50M57A0", "IDENT");
    other.addResult(real("Y", 2.0));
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
    QTest::newRow("virtual key") << "MOTOR"
                                 << "OTHER"
                                 << "STATUS" << true;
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
    QCOMPARE(j.resultCount(), applies ? 1 : 0);
}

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
    QCOMPARE(names(job), (QStringList{ "THREE", "FOUR", "TWO" }));
    QCOMPARE(job.results[0].unit, std::string("u"));
    QCOMPARE(job.results[1].unit, std::string());
    QCOMPARE(job.results[2].unit, std::string());
}

void TestCustomExpressions::failedFormulaKeepsReportingItsError()
{
    writeConfig("<x><customexpression><ecu>M</ecu><job>J</job><result><resultname>R</resultname>"
                "<expression>MISSING*2</expression></result></customexpression></x>");
    CustomExpressionsEditor editor;
    editor.loadConfig();
    for (int run = 0; run < 2; ++run) {
        CJob job("M", "J");
        // The second run has the variable, but a failed formula is not evaluated again.
        if (run == 1)
            job.addResult(real("MISSING", 4.0));
        editor.evaluate(job);
        const int own = run == 1 ? 1 : 0;
        QCOMPARE(job.resultCount(), own + 2);
        const CJobResult& error = job.results[static_cast<size_t>(own)];
        QVERIFY2(QString::fromStdString(error.name).trimmed().endsWith(QLatin1String(":MISSING*2")),
                 error.name.c_str());
        QCOMPARE(error.format, 8);
        QCOMPARE(error.formatName, std::string());
        QCOMPARE(job.results.back().name, std::string("R"));
        QCOMPARE(job.results.back().realValue, 0.0);
    }
}

void TestCustomExpressions::refusedVariableNameIsReportedPerEvaluation()
{
    writeConfig(
        "<x><customexpression><ecu>M</ecu><job>J</job><result><resultname>BOOST</resultname>"
        "<expression>A+1</expression></result></customexpression></x>");
    CustomExpressionsEditor editor;
    editor.loadConfig();
    for (int run = 0; run < 2; ++run) {
        CJob job("M", "J");
        job.addResult(real("P.ABS", 1.0));
        job.addResult(real("A", 2.0));
        editor.evaluate(job);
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
    QFile::remove(m_work->filePath(QStringLiteral("config/customexpressions.xml")));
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

QTEST_GUILESS_MAIN(TestCustomExpressions)
#include "tst_customexpressions.moc"

#include "inpaengine/src/ipo/ipo_codes.h"
#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/tools/ipo_edit_session.h"
#include "inpaengine/src/tools/ipo_snippet_compiler.h"
#include "support/snippetcompile.h"
#include "support/testfiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <exception>

using Inpa::LineMapEntry;

namespace {

QString demoInpaDir()
{
    return qEnvironmentVariable("KOVR0_DEMO_DIR") + QStringLiteral("/inpa");
}

QString sourceInpaDir()
{
    return qEnvironmentVariable("KOVR0_SOURCE_DIR") + QStringLiteral("/demo/inpa");
}

std::uint8_t opcodeOf(const IpoFileModel& model, std::uint32_t word)
{
    return canonicalOpcode(static_cast<std::uint8_t>(word & 0xFF), model.isV1x());
}

// The pushed values of a whole block: the edit of one statement changes nothing else in it.
QString blockValues(const IpoFileModel& model, std::size_t block)
{
    return testsupport::describePushedValues(model, model.blocks.at(block).code);
}

// Index of the JMPNZ that ends a condition line's range, or -1 for a plain statement.
int conditionJump(const IpoFileModel& model, const LineMapEntry& entry)
{
    const std::vector<std::uint32_t>& code = model.blocks.at(entry.block).code;
    for (std::size_t i = entry.first; i < entry.end; ++i) {
        const std::uint8_t op = opcodeOf(model, code[i]);
        if (op == Inpa::Opcode::JmpNz)
            return static_cast<int>(i);
        if (op == Inpa::Opcode::Jmp)
            return -2;
    }
    return -1;
}

} // namespace

// The demo installation's scripts as the IPO editor sees them: what the generator made of the
// sources in demo/inpa must open, read back and compile back to what it is.
class TestDemoIpo : public QObject
{
    Q_OBJECT
private slots:
    void sourcesAssembleWithoutWarnings();
    void everyStatementRecompilesToTheSameValues_data();
    void everyStatementRecompilesToTheSameValues();
};

void TestDemoIpo::sourcesAssembleWithoutWarnings()
{
    const QDir dir(sourceInpaDir());
    const QStringList sources = dir.entryList({ QStringLiteral("*.ipoasm") }, QDir::Files);
    QVERIFY2(!sources.isEmpty(), qPrintable(dir.path()));
    for (const QString& name : sources) {
        const QByteArray text = testsupport::readBytes(dir.filePath(name));
        const IpoAssembler::Output out = IpoTextAssembler::assemble(text.toStdString());
        QStringList warnings;
        for (const std::string& w : out.warnings)
            warnings << name + QStringLiteral(": ") + QString::fromStdString(w);
        QCOMPARE(warnings, QStringList());
    }
}

void TestDemoIpo::everyStatementRecompilesToTheSameValues_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("start script") << demoInpaDir() + QStringLiteral("/CFGDAT/STARTUS.IPO");
    QTest::newRow("MSD80") << demoInpaDir() + QStringLiteral("/SGDAT/MSD80.IPO");
}

void TestDemoIpo::everyStatementRecompilesToTheSameValues()
{
    QFETCH(QString, path);
    // The sources ended in an end block, which the editor's file model refuses; a negative
    // real pushed 65496; global 0 and a CALLE against its own descriptor did not compile back.
    IpoEditSession session;
    try {
        session.open(path.toStdString());
    } catch (const std::exception& e) {
        QFAIL(qPrintable(path + QStringLiteral(": ") + QString::fromUtf8(e.what())));
    }
    const std::vector<IpoEditFinding> findings = session.check();
    QCOMPARE(findings.size(), std::size_t(1));
    QCOMPARE(findings.front().kind, IpoEditFinding::kValiditySummary);

    const std::vector<std::string> lines = splitTextLines(session.sourceText());
    const std::vector<LineMapEntry> map = session.lineMap();
    int statements = 0;
    for (const LineMapEntry& entry : map) {
        if (entry.kind != LineMapEntry::kStatement)
            continue;
        const std::string text = trimLine(lines.at(entry.line - 1));
        const QString where = QStringLiteral("line %1: %2").arg(entry.line).arg(text.c_str());
        QVERIFY2(!text.starts_with("//") && text.find("goto ") == std::string::npos,
                 qPrintable(where));
        const IpoFileModel& before = session.model();
        const int jump = conditionJump(before, entry);
        if (jump == -2) // the closing brace of a loop
            continue;
        if (jump >= 0) {
            // A while or if line: its condition, without the MOVE and the JMPNZ.
            static const QRegularExpression head(QStringLiteral("^(while|if) \\((.*)\\)$"));
            const QRegularExpressionMatch m = head.match(QString::fromStdString(text));
            QVERIFY2(m.hasMatch(), qPrintable(where));
            std::size_t end = static_cast<std::size_t>(jump);
            if (opcodeOf(before, before.blocks[entry.block].code[end - 1]) == Inpa::Opcode::Move)
                --end;
            IpoFileModel model = before;
            SnippetNames names = session.names();
            try {
                Inpa::IpoSnippetCompiler::replaceCondition(model, entry.block, entry.first, end,
                                                           m.captured(2).toStdString(), &names);
            } catch (const std::exception& e) {
                QFAIL(qPrintable(where + QStringLiteral(": ") + QString::fromUtf8(e.what())));
            }
            QCOMPARE(blockValues(model, entry.block), blockValues(before, entry.block));
            continue;
        }
        const QString values = blockValues(before, entry.block);
        try {
            session.applyLineEdit(static_cast<int>(entry.line), Replace, text);
        } catch (const std::exception& e) {
            QFAIL(qPrintable(where + QStringLiteral(": ") + QString::fromUtf8(e.what())));
        }
        const QString after = blockValues(session.model(), entry.block);
        QVERIFY2(after == values, qPrintable(where + u'\n' + after + u'\n' + values));
        session.undo();
        ++statements;
    }
    QVERIFY(statements > 0);
}

QTEST_GUILESS_MAIN(TestDemoIpo)
#include "tst_demoipo.moc"

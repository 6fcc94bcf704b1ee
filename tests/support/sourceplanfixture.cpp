/*
 * Turns IPO assembler text into a model with its reconstructed source, runs the patch planner over
 * an edited copy of that source, and renders the outcome as strings a test can compare. A test
 * usually goes from assemble through replaceLine to planEdit, then reads the lists of the result.
 * The two line helpers share one search, so they agree on which line an occurrence means.
 */
#include "support/sourceplanfixture.h"

#include "inpaengine/src/ipo/ipo_text_assembler.h"
#include "inpaengine/src/tools/source_blocks.h"
#include "support/ipofixtures.h"

#include <QStringList>

namespace testsupport {

SourcePlanFixture SourcePlanFixture::assemble(const QString& text)
{
    QString lines = text;
    // Every bar becomes a line feed, even one inside a quoted text.
    lines.replace(QLatin1Char('|'), QLatin1Char('\n'));
    const std::vector<std::uint8_t> bytes = IpoTextAssembler::toBytes(lines.toStdString());
    SourcePlanFixture fixture;
    fixture.model = IpoFileModel::fromBytes(bytes);
    ReconstructedIpo reconstructed = reconstructIpo(bytes);
    fixture.source = std::move(reconstructed.text);
    fixture.map = std::move(reconstructed.map);
    fixture.fault = reconstructed.fault;
    return fixture;
}

QStringList PlannedEdit::errors() const
{
    QStringList out;
    for (const IpoEditFinding& e : plan.errors)
        out << QStringLiteral("%1: %2").arg(e.line).arg(QString::fromStdString(e.text));
    return out;
}

QStringList PlannedEdit::changes() const
{
    QStringList out;
    for (const SourceChange& c : plan.changes)
        out << QStringLiteral("%1 %2").arg(c.line).arg(QString::fromStdString(c.kind));
    return out;
}

QStringList PlannedEdit::notes() const
{
    QStringList out;
    for (const std::string& note : plan.notes)
        out << QString::fromStdString(note);
    return out;
}

QStringList PlannedEdit::statementEdits() const
{
    QStringList out;
    for (const StatementEdit& e : statements) {
        // The text is filled in last, so a sequence such as %1 inside it is not taken for a
        // placeholder. The range is half-open: [4,4) is empty.
        out << QStringLiteral("%1 %2 [%3,%4) line %5 jumps %6: %7")
                   .arg(e.kind)
                   .arg(e.block)
                   .arg(e.first)
                   .arg(e.end)
                   .arg(e.line)
                   .arg(static_cast<int>(e.jumpMode))
                   .arg(QString::fromStdString(e.text));
    }
    return out;
}

PlannedEdit planEdit(const SourcePlanFixture& fixture, const std::string& edited)
{
    SourcePatchPlanner planner(fixture.model, fixture.names, fixture.source, fixture.map, edited);
    PlannedEdit result;
    result.plan = planner.makePlan();
    // These read what planning recorded, so makePlan has to run first.
    result.statements = planner.statementEdits();
    result.labels = planner.labelEdits();
    result.newChildren = planner.newChildBlocks();
    result.deletedChildren = planner.deletedChildBlocks();
    result.deletions = planner.deletionCount();
    return result;
}

namespace {

int findLine(const std::vector<std::string>& lines, const std::string& trimmed, int occurrence)
{
    int seen = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // seen grows only on a match: for the lines a, b, a and occurrence 2 it reaches 2 at index
        // 2. Only the line is trimmed, so the wanted text must come already trimmed.
        if (trimSourceLine(lines[i]) == trimmed && ++seen == occurrence)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

std::string replaceLine(const std::string& text, const std::string& trimmed,
                        const std::string& replacement, int occurrence)
{
    const std::vector<std::string> lines = splitSourceLines(text);
    const int at = findLine(lines, trimmed, occurrence);
    std::string out;
    // The index is signed because at is -1 when nothing matched; every line is then kept.
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (i != at)
            out += lines[static_cast<std::size_t>(i)] + '\n';
        else if (!replacement.empty())
            out += replacement + '\n';
    }
    return out;
}

int lineOf(const std::string& text, const std::string& trimmed, int occurrence)
{
    return findLine(splitSourceLines(text), trimmed, occurrence) + 1;
}

} // namespace testsupport

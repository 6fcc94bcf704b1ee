/*
 * Loads the user's formulas from an XML file into the evaluator and, for each job passed in later,
 * appends the computed values to that job as real results. Loading walks the blocks of the file
 * and registers each formula under the ECU and job its block names. Evaluation leaves finding and
 * computing the formulas to the evaluator and only turns the entries it returns into job results.
 */
#include "customjobs/customexpressionseditor.h"

#include "diagnostics/optionalconfigfile.h"
#include "diagnostics/logformat.h"
#include "extsources/extsourceresults.h"
#include "jobs/cjob.h"

#include <QDomDocument>
#include <QFile>

namespace {

// Children are taken by position, whatever their tag: in a block 0 is the ECU and 1 the job. A
// missing child or one that is not an element reads as an empty string.
QString childText(const QDomNodeList& children, int index)
{
    return index < children.count() ? children.at(index).toElement().text() : QString();
}

} // namespace

CustomExpressionsEditor::CustomExpressionsEditor()
    : path(QStringLiteral("config/customexpressions.xml"))
    , logger(log4cplus::Logger::getInstance("customexpressions"))
{
}

CustomExpressionsEditor::~CustomExpressionsEditor() = default;

void CustomExpressionsEditor::loadConfig()
{
    QFile file(path);
    if (!OptionalConfigFile::instance().open(file, logger, "expressions config:%S not found!"))
        return;
    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    // A broken file loads nothing, not the part before the fault.
    if (!doc.setContent(&file, &error, &line, &column)) {
        KLOG_WARN(logger, "expressions config:%S line %d, column %d: %S", path, line, column,
                  error);
        doc.clear();
    }
    // After a parse failure the document is empty, so the root is null, the block list has no
    // entries and the loop below does not run.
    const QDomElement root = doc.documentElement();
    KLOG_DEBUG(logger, "root: %S", root.tagName());
    const QDomNodeList blocks = root.elementsByTagName(QStringLiteral("customexpression"));
    KLOG_DEBUG(logger, "customexpression elements found: %d", blocks.count());
    for (int b = 0; b < blocks.count(); ++b) {
        const QDomElement block = blocks.at(b).toElement();
        const QDomNodeList blockChildren = block.childNodes();
        const QString ecu = childText(blockChildren, 0);
        const QString job = childText(blockChildren, 1);
        const QDomNodeList results = block.elementsByTagName(QStringLiteral("result"));
        KLOG_DEBUG(logger, "result expr count: %d", results.count());
        KLOG_DEBUG(logger, "ecu: %S, job: %S", ecu, job);
        const CJob target(ecu.toStdString(), job.toStdString());
        for (int r = 0; r < results.count(); ++r) {
            const QDomNodeList parts = results.at(r).childNodes();
            const QString resultName = childText(parts, 0);
            const QString expression = childText(parts, 1);
            // The unit is read only when there are exactly three children; with two or four it
            // stays empty.
            const QString unit = parts.count() == 3 ? childText(parts, 2) : QString();
            KLOG_DEBUG(logger, "result: %S, expression: %S", resultName, expression);
            evaluator.addExpression(target, resultName, unit, expression);
        }
    }
}

void CustomExpressionsEditor::evaluate(CJob& job)
{
    // The evaluator reads the job's results before anything is appended, so a formula cannot use
    // the value another formula yields in the same call. Its error results are already in the job
    // when the list returns, so the values follow them.
    const QList<ExpressionEntry*> computed = evaluator.evaluate(job);
    for (const ExpressionEntry* entry : computed) {
        CJobResult r;
        r.name = entry->resultNameUtf8;
        r.formatName = "real";
        r.format = CJobResult::FormatReal;
        r.realValue = entry->value;
        r.text = ExtSourceResults::scientific(entry->value); // "%E", a dot in any locale
        r.unit = entry->unitUtf8;
        job.addResult(r);
    }
}

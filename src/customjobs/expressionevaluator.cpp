#include "customjobs/expressionevaluator.h"

#include "jobs/cjob.h"

#include <muParser.h>

#include <utility>
#include <vector>

namespace {

// The parser's strings are wide in Unicode builds (Windows), narrow UTF-8 elsewhere.
mu::string_type toParserString(const QString& text)
{
#if defined(_UNICODE)
    return text.toStdWString();
#else
    return text.toStdString();
#endif
}

QString fromParserString(const mu::string_type& text)
{
#if defined(_UNICODE)
    return QString::fromStdWString(text);
#else
    return QString::fromStdString(text);
#endif
}

CJobResult errorResult(const QString& text)
{
    CJobResult r;
    r.name = text.toStdString();
    r.format = CJobResult::FormatReal;
    return r;
}

} // namespace

ExpressionEntry::ExpressionEntry(const QString& name, const QString& unitText,
                                 const QString& formula)
    : resultName(name)
    , unit(unitText)
    , expression(formula)
    , parser(std::make_unique<mu::Parser>())
{
    try {
        parser->SetExpr(toParserString(formula));
    } catch (const mu::Parser::exception_type&) {
        // The parser reports a refused formula again at its first evaluation.
    }
}

ExpressionEntry::~ExpressionEntry() = default;

ExpressionEvaluator::ExpressionEvaluator() = default;

ExpressionEvaluator::~ExpressionEvaluator()
{
    qDeleteAll(expressions);
}

QString ExpressionEvaluator::expressionKey(const CJob& job)
{
    return QString::fromStdString(job.ecu) + QLatin1Char(',') + job.key();
}

void ExpressionEvaluator::addExpression(const CJob& job, const QString& resultName,
                                        const QString& unit, const QString& expression)
{
    // QMultiHash lists the values of a key most recently inserted first.
    expressions.insert(expressionKey(job), new ExpressionEntry(resultName, unit, expression));
}

QList<ExpressionEntry*> ExpressionEvaluator::evaluate(CJob& job)
{
    lastEvaluated.clear();
    const QString key = expressionKey(job);
    auto range = expressions.equal_range(key);
    if (range.first == range.second)
        return lastEvaluated;

    // The job's values, bound by address: the vector is filled once and not touched while the
    // parsers hold pointers into it, and every binding is dropped before it goes away.
    std::vector<std::pair<mu::string_type, double>> variables;
    variables.reserve(job.results.size());
    for (const CJobResult& r : job.results) {
        QString name = QString::fromStdString(r.name);
        name.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        if (!name.isEmpty())
            variables.emplace_back(toParserString(name), r.realValue);
    }

    QList<CJobResult> errors;
    for (auto it = range.first; it != range.second; ++it) {
        ExpressionEntry* entry = it.value();
        mu::Parser& parser = *entry->parser;
        parser.ClearVar();
        for (auto& [name, value] : variables) {
            try {
                parser.DefineVar(name, &value);
            } catch (const mu::Parser::exception_type& e) {
                errors.append(errorResult(entry->resultName + QLatin1Char(':')
                                          + fromParserString(e.GetMsg()) + fromParserString(name)
                                          + QLatin1Char(':')));
            }
        }
        if (const auto failed = failedResults.constFind(entry); failed != failedResults.cend()) {
            errors.append(failed.value());
        } else {
            try {
                entry->value = parser.Eval();
            } catch (const mu::Parser::exception_type& e) {
                const CJobResult error = errorResult(fromParserString(e.GetMsg()) + QLatin1Char(':')
                                                     + fromParserString(e.GetExpr()));
                errors.append(error);
                failedResults.insert(entry, error);
            }
        }
        lastEvaluated.append(entry);
    }
    for (ExpressionEntry* entry : std::as_const(lastEvaluated))
        entry->parser->ClearVar();
    for (const CJobResult& e : std::as_const(errors))
        job.addResult(e);
    return lastEvaluated;
}

#pragma once

#include "jobs/cjobresult.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>

#include <memory>

namespace mu {
class Parser;
}
class CJob;

// One formula of the expressions file with its own parser, given the formula once.
struct ExpressionEntry
{
    ExpressionEntry(const QString& resultName, const QString& unit, const QString& expression);
    ~ExpressionEntry();

    QString resultName;
    QString unit;
    QString expression;
    std::unique_ptr<mu::Parser> parser;
    double value = 0.0; // last successful evaluation
};

// The loaded custom expressions by "ECU,job key". Not locked: loading ends before the first
// evaluation, and evaluations of one evaluator never overlap.
class ExpressionEvaluator
{
public:
    ExpressionEvaluator();
    virtual ~ExpressionEvaluator();
    ExpressionEvaluator(const ExpressionEvaluator&) = delete;
    ExpressionEvaluator& operator=(const ExpressionEvaluator&) = delete;

    // Later entries of one key come first in evaluation.
    void addExpression(const CJob& job, const QString& resultName, const QString& unit,
                       const QString& expression);
    // Computes the job's expressions, appends the error results to the job and returns the
    // entries computed, in order. The pointers stay valid for the evaluator's life.
    QList<ExpressionEntry*> evaluate(CJob& job);

    static QString expressionKey(const CJob& job);
    int expressionCount() const { return static_cast<int>(expressions.size()); }

private:
    QList<ExpressionEntry*> lastEvaluated;
    QMultiHash<QString, ExpressionEntry*> expressions; // owned
    // An expression that failed once answers its remembered error from then on.
    QHash<const ExpressionEntry*, CJobResult> failedResults;
};

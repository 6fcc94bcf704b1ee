#pragma once

#include "jobs/cjobresult.h"

#include <QList>
#include <QString>

#include <memory>
#include <string>
#include <unordered_map>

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
    // The texts as jobs carry them, made once: a result is appended on every job.
    std::string resultNameUtf8;
    std::string unitUtf8;
};

// The loaded custom expressions by "ECU,job key". Each parser knows the result names of the
// last job of its key, bound once to value slots of that key; a job only writes its values into
// the slots, and the parsers are re-initialised only when a job's set of names differs. Not
// locked: loading ends before the first evaluation, and evaluations never overlap.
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
    int expressionCount() const { return m_count; }

private:
    struct KeyBinding;

    void bind(KeyBinding& binding, const CJob& job);
    void rebind(KeyBinding& binding, const CJob& job);

    QList<ExpressionEntry*> lastEvaluated;
    // By UTF-8 expression key; each binding owns its entries, most recently added first.
    std::unordered_map<std::string, std::unique_ptr<KeyBinding>> expressions;
    std::string m_keyBuffer; // reused, so a job's key costs no allocation
    int m_count = 0;
};

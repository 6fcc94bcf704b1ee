#pragma once

#include "customjobs/expressionevaluator.h"

#include <QString>

#include <log4cplus/logger.h>

class CJob;

// The custom expressions of "config/customexpressions.xml", appended as "real" results to the
// jobs they name. No lock: loading must end before the first evaluation (any thread), and
// evaluations must not overlap.
class CustomExpressionsEditor
{
public:
    CustomExpressionsEditor();
    virtual ~CustomExpressionsEditor();

    // Adds every expression of the file; a second call adds them again.
    void loadConfig();
    void evaluate(CJob& job);

    int expressionCount() const { return evaluator.expressionCount(); }

private:
    ExpressionEvaluator evaluator;
    QString path;
    log4cplus::Logger logger;
};

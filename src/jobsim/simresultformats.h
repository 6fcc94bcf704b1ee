#pragma once

#include "jobs/cjobresult.h"

#include <QString>

struct SimResultSpec;

// The EDIABAS result-format rules that the job families, the value model and the front share.

// The single "JOB_STATUS" text result of a failing answer.
CJobResult failureResult(const QString& status);
// Integer formats clamp the number to their range and truncate it toward zero (NaN stores 0);
// reals keep it and show three decimals; text and binary results show the text the result description gives.
CJobResult resultFromSpec(const SimResultSpec& spec, double value);

// Canonical names only, compared exactly: "real" 8 ... "char" 0; anything else 6 (text).
int apiFormatCode(const QString& format);
// A type text of a description or recording ("unsigned char", "Real", "string") as one of the
// canonical names; an unknown type is "text".
QString canonicalResultFormat(const QString& type);
bool isIntegerFormat(const QString& format);
bool isNumericFormat(const QString& format);
bool isNumericSpec(const SimResultSpec& spec);

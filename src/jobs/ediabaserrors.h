#pragma once

#include <QString>

// User-facing one-line messages for EDIABAS error codes. Pure; any thread may call them.

// "IFH-0009" for 19, "API-0006" for 126, "EDIABAS-100" outside the known ranges.
QString ediabasErrorId(int code);

// The id, the code, EDIABAS's own text (when it gave a useful one) and, for common codes, a
// hint on what to check.
QString ediabasErrorMessage(int code, const QString& ediabasText);

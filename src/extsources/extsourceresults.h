#pragma once

#include "jobs/cjobresult.h"

#include <QString>

#include <string>

// Results as the external sources fill them: every typed field but the one of the format is 0.
namespace ExtSourceResults {

// The value as "%E" prints it, with a dot whatever the locale.
QString scientific(double value);

// Format "real" (code 8), the text by "%E".
CJobResult real(std::string name, std::string displayName, double value);
// Format "string" (code 6) with no value besides the text.
CJobResult text(std::string name, std::string displayName, const QString& text);

} // namespace ExtSourceResults

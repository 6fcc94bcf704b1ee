#pragma once

#include <string>

// The rule of a rule-driven logging session: files open while the watched result lies within
// the bounds. A compare of 1 means "greater than" the bound, any other value "at most".
struct LoggingRule
{
    double minValue = 0.0;
    int minCompare = 0;
    double maxValue = 0.0;
    int maxCompare = 0;
    bool active = false;
    std::string resultName;
    std::string jobKey; // the job's virtual name when it has one, else its job name
};

#pragma once

#include <QStringView>

// A number as users and other programs write it into CSV files: C notation first, else with a
// decimal comma and spaces as digit groups ("1,5" and "1 234,5"). A text that is no number
// reads as 0, with *ok false. Stateless; any thread.
double parseCsvNumber(QStringView text, bool* ok = nullptr);

#pragma once

#include <QStringList>

// Repeated names get "_" appended until every name is unique, with the results of a scan that
// restarts after each change: the first scan starts at index 0, every later one at index 1, and
// each step changes the first repeated name it finds ([a, a, a] gives [a_, a__, a]). Each step
// costs a look-up and a set operation, whatever the names' number or length.
void makeUnique(QStringList& names);

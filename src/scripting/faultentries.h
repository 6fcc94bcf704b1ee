#pragma once

#include <QJsonArray>

// Fault entries from the "sets" of a fault-reading job's execJob answer: one entry per set
// other than set 0 that holds a result. F_ORT_NR, F_ORT_TEXT, F_HFK, F_READY and F_VORHANDEN
// (exact names) become "code", "description", "frequency", "readyStatus" and "present"; every
// other result goes into "environment" under its own name.
QJsonArray faultEntriesFromSets(const QJsonArray& sets);

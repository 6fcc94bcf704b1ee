#pragma once

#include <QString>

// Shared by the logged-session queries of the scripting service. Any thread.

// Local time "yyyy-MM-dd HH:mm:ss.zzz" of epoch milliseconds; empty for 0 or less, which the
// job databases store for "not yet".
QString formatTimestampMs(qint64 epochMs);

// Telegram dumps, unit and info partners, job messages and the user's hidden results: names
// the session queries leave out of the fields they offer.
bool isTechnicalResultName(const QString& name);

#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// Shared by the logged-session queries of the scripting service. Any thread.

// Local time "yyyy-MM-dd HH:mm:ss.zzz" of epoch milliseconds; empty for 0 or less, which the
// job databases store for "not yet".
QString formatTimestampMs(qint64 epochMs);

// Telegram dumps, unit and info partners, job messages and the user's hidden results: names
// the session queries leave out of the fields they offer.
bool isTechnicalResultName(const QString& name);

// A time a caller gave a session query, always read as local time: epoch milliseconds (above
// 1e11, so no plain number is taken for one), "yyyy-MM-dd HH:mm[:ss[.zzz]]" (a "T" for the blank
// and a trailing "Z" are accepted, the "Z" still meaning local time), "yyyy-MM-dd" (midnight,
// *dateOnly set) or, with a valid baseDate, "HH:mm[:ss[.zzz]]" on that day. Invalid otherwise.
QDateTime parseSessionTime(const QString& text, const QDate& baseDate, bool* dateOnly = nullptr);

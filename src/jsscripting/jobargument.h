#pragma once

#include <QString>
#include <QVariant>

// The one rule by which scripts, MCP tools and the AI chat pass an EDIABAS job argument: a
// string or a number is taken as its text, undefined and null as no argument, anything else is
// refused. Several arguments travel as one ';'-separated string; a list is never joined here, so
// every caller sees the same refusal. Stateless; any thread.
//
// Clears `argument` first; on refusal it stays empty and `error` (when given) says why.
bool jobArgumentFromVariant(const QVariant& value, QString* argument, QString* error = nullptr);

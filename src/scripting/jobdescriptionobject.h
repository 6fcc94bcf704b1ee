#pragma once

#include "ediabas/prgjobinfo.h"

#include <QJsonObject>

// One job of an ECU description file as scripts, tools and the AI chat see it: "name",
// "comments" (array of lines), "args" and "results" (arrays of {"name", "type", "comment"}),
// everything in file order. Any thread.
QJsonObject jobDescriptionObject(const PrgJobInfo& job);

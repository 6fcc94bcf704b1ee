#pragma once

#include <QJsonObject>

// What tool clients learn of the EDIABAS installation in use: the ECU description files it runs
// jobs on, the API library loaded into the process and how that installation is configured.
// Every call reads the loaded module and the configuration files again; none loads the library
// or talks to EDIABAS, so they answer at once on any thread.
//
// Answers {"ok": true, "data": {...}}. Only listEcus fails, with {"ok": false, "error": {"code":
// "ecu_dir_not_found", "message", "ecuDir", "source"}} when the ECU folder does not exist.

// Lists the program's own ECU folder (PRGUtils::ecuPath), named by the rule that found it. Reads
// the optional string "filter" of the tool's arguments: a part of the ECU name, any case.
QJsonObject listEcus(const QJsonObject& arguments);
QJsonObject loadedDllReport();
QJsonObject ediabasConfigReport();

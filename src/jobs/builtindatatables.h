#pragma once

#include <QHash>
#include <QString>

// The ECU data tables compiled into the program, by table name such as "ME72KWP1_DATATABLE".
// The process-wide registry is filled on first use (from any thread, once) and emptied by
// destroyBuiltinDataTables when the main window goes; a later use fills it again.

// Reads every table text from the resources; the registry's own loader.
QHash<QString, QString> readBuiltinDataTables();

void registerBuiltinDataTables();
void destroyBuiltinDataTables();

QHash<QString, QString> builtinDataTables();
// Null when the name has no table.
QString builtinDataTableText(const QString& name);
bool hasBuiltinDataTable(const QString& name);

#pragma once

#include <QSettings>

// The name of a QSettings status for warnings about failed writes: "AccessError" and so on.
const char* settingsStatusName(QSettings::Status status);

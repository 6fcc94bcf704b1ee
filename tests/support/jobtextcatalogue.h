#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

class TempWorkDir;

// Writes the job-text catalogue source as "translations/jobs_all_en_EN.ts" below the folder and
// compiles it into the ".qm" the catalogue loads, with Qt's own converter. Call it before the
// first TranslationMgr::instance(). False with the reason when the tool fails.
bool writeJobTextCatalogue(const TempWorkDir& work, const QByteArray& ts, QString* error);

} // namespace testsupport

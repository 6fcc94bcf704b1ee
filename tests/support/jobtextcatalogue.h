#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace testsupport {

class TempWorkDir;

// Writes the job-text catalogue source as "<name>.ts" below the folder and compiles it into the
// "<name>.qm" the catalogue loads, with Qt's own converter; by default the fallback catalogue.
// Call it before the first TranslationMgr::instance() or before a reload. False with the reason
// when the tool fails.
bool writeJobTextCatalogue(const TempWorkDir& work, const QByteArray& ts, QString* error,
                           const QString& name = QStringLiteral("translations/jobs_all_en_EN"));

// A catalogue source with one context of (source, translation) messages, texts taken as they
// stand.
QByteArray catalogueSource(const QByteArray& context,
                           const QList<std::pair<QByteArray, QByteArray>>& messages);

} // namespace testsupport

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace testsupport {

// Writes the bytes as they are (no text-mode conversion); true when all were written.
bool writeBytes(const QString& path, const QByteArray& bytes);
// Writes name into folder (made when missing), stamped with the modification time when one is
// given; its path, or empty when it could not be written.
QString writeFileIn(const QString& folder, const QString& name, const QByteArray& bytes,
                    const QDateTime& modified = QDateTime());
// The whole file, or empty when it cannot be read.
QByteArray readBytes(const QString& path);
// What a rewrite of configuration text leaves on disk: CR LF throughout on Windows, the line
// ends as given elsewhere.
QByteArray writtenLineEnds(QByteArray bytes);

} // namespace testsupport

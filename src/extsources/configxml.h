#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QList>
#include <QString>

#include <log4cplus/logger.h>

class QDomDocument;

// Reading and safe writing of the sensor configuration files under "config/".
namespace ConfigXml {

// The file's bytes, read in text mode; false when it cannot be opened.
bool readFile(const QString& path, QByteArray& content);
// False when the file cannot be opened; a document that does not parse reads as one without
// elements, without a word.
bool readDocument(const QString& path, QDomDocument& document);
// Element children only: comments and text between them are no entries.
QList<QDomElement> childElements(const QDomNode& parent);
// The trimmed text as an integer; 0 when it is empty or no number.
int toInt(const QString& text);
// Replaces the file whole, creating its folder; on failure logs "can't open file error: ..." with
// the reason, and the old file stays as it was.
bool save(const QString& path, const QByteArray& content, const log4cplus::Logger& logger);

} // namespace ConfigXml

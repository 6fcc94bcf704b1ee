/*
 * Loads configuration files as bytes or as an XML tree, helps walk that tree, and writes files
 * back through a whole-file replacement that reports its reason on failure.
 */
#include "extsources/configxml.h"

#include "diagnostics/logformat.h"
#include "platform/wholefile.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace ConfigXml {

bool readFile(const QString& path, QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Text mode turns CR LF into LF, so the bytes can differ from those on disk; content is
    // untouched when the open fails.
    content = file.readAll();
    return true;
}

bool readDocument(const QString& path, QDomDocument& document)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    document.setContent(&file);
    return true;
}

QList<QDomElement> childElements(const QDomNode& parent)
{
    QList<QDomElement> elements;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        elements.append(e);
    return elements;
}

int toInt(const QString& text)
{
    // " 42 " gives 42, while "12.5" gives 0, the same as a real zero.
    return text.trimmed().toInt();
}

bool save(const QString& path, const QByteArray& content, const log4cplus::Logger& logger)
{
    QDir().mkpath(QFileInfo(path).path());
    QString reason;
    if (WholeFile::writeText(path, content, &reason))
        return true;
    KLOG_ERROR(logger, "can't open file error: %S: %S; the old file is kept", path, reason);
    return false;
}

} // namespace ConfigXml

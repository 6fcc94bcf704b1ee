#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The whole content of an EDIABAS configuration file as text that maps back to the very same
// bytes. Valid UTF-8 is decoded as such; anything else (ANSI comments of older installations) is
// held byte by byte, one character per byte, so untouched lines survive a rewrite unchanged.
// Line ends stay as read: a CR of a CR LF pair is part of the text.
struct ConfigText
{
    QString text; // in the stored form: see stored() and plain()
    bool byteWise = false;

    static ConfigText fromBytes(const QByteArray& bytes);
    // On Windows every line end becomes CR LF, as a text-mode write would make it; elsewhere the
    // line ends go out as they are.
    QByteArray toBytes() const;

    // New text in the form text holds it: its UTF-8 bytes, one character each, when byteWise.
    // A null string stays null.
    QString stored(const QString& plain) const;
    // The real text of a stored piece: UTF-8 where its bytes are UTF-8, else byte by byte.
    QString plain(const QString& stored) const;

    bool usesCrLf() const;
    QString lineBreak() const;
};

// Fails with "File not found: %1" or "Cannot read %1: %2"; also logs the reason at debug level.
bool readConfigText(const QString& path, ConfigText& out, QString* error = nullptr);
// Through a temporary file that replaces the old one only when every byte was written, so a
// failure ("Cannot write %1: %2") leaves the old file whole.
bool writeConfigText(const QString& path, const ConfigText& config, QString* error = nullptr);
bool writeConfigFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Values with control characters would break the line or entry they are written into (a line
// feed in an INI value starts a new key or section), so setters refuse them.
bool containsControlCharacter(QStringView text);
// "Invalid %1: control characters are not allowed"
QString controlCharacterMessage(const QString& what);

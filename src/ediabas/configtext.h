#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The whole content of an EDIABAS configuration file as text that maps back to the very same
// bytes. Valid UTF-8 is decoded as such; anything else (ANSI files of older installations) is
// held byte by byte, one character per byte, so untouched lines survive a rewrite unchanged. A
// UTF-8 byte-order mark is kept apart, in front of the text. Line ends stay as read: a CR of a
// CR LF pair is part of the text.
struct ConfigText
{
    QString text; // in the stored form: see stored() and plain()
    bool byteWise = false;
    bool utf8Bom = false;

    static ConfigText fromBytes(const QByteArray& bytes);
    // On Windows every line end becomes CR LF, as a text-mode write would make it; elsewhere the
    // line ends go out as they are.
    QByteArray toBytes() const;

    // An ANSI file: held byte by byte and without a mark that declares it UTF-8. EDIABAS reads
    // such files in the Windows code page, so new text goes in as Windows-1252.
    bool isAnsi() const { return byteWise && !utf8Bom; }

    // New text in the form text holds it: in a byte-wise file its bytes (Windows-1252 in an ANSI
    // file, else UTF-8), one character each. A character the code page lacks stays as it is, so
    // it matches nothing; writers check refuseUnstorable() first. A null string stays null.
    QString stored(const QString& plain) const;
    // Sets "Invalid %1: ..." and returns true when plain has a character an ANSI file cannot hold.
    bool refuseUnstorable(const QString& plain, const QString& what, QString* error) const;
    // The real text of a stored piece: UTF-8 where its bytes are UTF-8, else byte by byte through
    // Windows-1252.
    QString plain(const QString& stored) const;

    bool usesCrLf() const;
    QString lineBreak() const;
};

// Fails with "File not found: %1" or "Cannot read %1: %2"; also logs the reason at debug level.
bool readConfigText(const QString& path, ConfigText& out, QString* error = nullptr);
// Through WholeFile, so a failure ("Cannot write %1: %2") leaves the old file whole.
bool writeConfigText(const QString& path, const ConfigText& config, QString* error = nullptr);
bool writeConfigFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Values with control characters would break the line or entry they are written into (a line
// feed in an INI value starts a new key or section), so setters refuse them.
bool containsControlCharacter(QStringView text);
// "Invalid %1: control characters are not allowed"
QString controlCharacterMessage(const QString& what);

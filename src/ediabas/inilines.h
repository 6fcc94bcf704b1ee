#pragma once

#include <QString>
#include <QStringList>

// The line model of the EDIABAS INI files: the text split at every LF, empty lines kept. A line
// may still end in the CR of a CR LF pair; every rule treats it as trailing blank, and edits
// keep it. Section and key names match in any letter case. Stateless.
class IniLines
{
public:
    static QStringList split(const QString& text);
    static QString join(const QStringList& lines);

    static bool isBlankOrComment(const QString& line);
    // Any line that begins with "[" after blanks ends the section before it.
    static bool isSectionStart(const QString& line);
    // The name inside "[...]" with blanks kept, or a null string for other lines (also for a
    // header with a comment behind it).
    static QString listedSectionName(const QString& line);
    static QStringList sectionNames(const QStringList& lines);

    // Line indexes, -1 when missing.
    static int findSectionHeader(const QStringList& lines, const QString& section);
    static int findKeyInSection(const QStringList& lines, const QString& section,
                                const QString& key);
    static int findKeyBeforeFirstSection(const QStringList& lines, const QString& key);
    // The text after the first "=", trimmed; empty when the key is missing.
    static QString valueInSection(const QStringList& lines, const QString& section,
                                  const QString& key);
    static QString valueBeforeFirstSection(const QStringList& lines, const QString& key);
    static QString lineValue(const QString& line);

    // The new line is "key=value", neither changed. New lines get a CR before their LF when
    // crLf is set, so they match the rest of the file.
    static void setKeyInSection(QStringList& lines, const QString& section, const QString& key,
                                const QString& value, bool crLf);
    static void setKeyBeforeFirstSection(QStringList& lines, const QString& key,
                                         const QString& value, bool crLf);

private:
    static bool isKeyLine(const QString& line, const QString& key);
    static void replaceLine(QStringList& lines, int index, const QString& text);
    static void insertLine(QStringList& lines, int index, const QString& text, bool crLf);
    static void appendLines(QStringList& lines, const QStringList& added, bool crLf);
};

#pragma once

#include <QHash>
#include <QString>

#include <QtGlobal>

// The version block of a library file: its fixed file version and its version texts.
// On Windows it is the file's version resource. Elsewhere only the stand-in API library carries
// one: it exports kovr0StandinVersionInfo(field), and a library without that export has none.
class FileVersionInfo
{
public:
    // Never fails; a file without a readable block gives an object whose hasBlock() is false.
    static FileVersionInfo read(const QString& filePath);

    bool hasBlock() const { return m_hasBlock; }
    bool hasFixedVersion() const { return m_hasFixedVersion; }
    // Most and least significant double words of the fixed file version.
    quint32 fileVersionMs() const { return m_fileVersionMs; }
    quint32 fileVersionLs() const { return m_fileVersionLs; }
    // A language and code page pair exists, so the texts below can be asked for.
    bool hasTranslation() const { return m_hasTranslation; }
    // The raw text of a version entry such as "CompanyName" for the first translation;
    // empty when missing.
    QString text(const QString& name) const;

private:
    bool m_hasBlock = false;
    bool m_hasFixedVersion = false;
    quint32 m_fileVersionMs = 0;
    quint32 m_fileVersionLs = 0;
    bool m_hasTranslation = false;
    QHash<QString, QString> m_texts;
};

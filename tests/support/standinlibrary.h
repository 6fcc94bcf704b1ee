#pragma once

#include <QByteArray>
#include <QLibrary>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A private copy of the stand-in EDIABAS API library in a temporary folder. Each copy is its own
// loaded instance with fresh state; bind() makes the access layer use it, and the inspection
// calls reach the same instance.
class StandinLibrary
{
public:
    StandinLibrary();

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString path() const { return m_path; }
    QString dirPath() const { return m_dir.path(); }

    bool bind(QString* error = nullptr) const;
    // Writes the description beside the copy and returns its path.
    QString writeDescription(const QByteArray& json,
                             const QString& name = QStringLiteral("description.json")) const;
    // Writes the description and switches the library to it through "StandinConfig".
    bool useDescription(const QByteArray& json) const;

    int stat(const char* counter) const;
    QString lastArgument(const char* field) const;
    void resetStats() const;
    // Null when the library reports no such identity field.
    QString versionInfo(const char* field) const;

    // The library the build made, or empty when KOVR0_STANDIN_DIR is not set.
    static QString builtLibraryPath();

protected:
    // Keeps the first failure: later steps fail because of it.
    void setError(const QString& error);

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_error;
    mutable QLibrary m_library;
};

} // namespace testsupport

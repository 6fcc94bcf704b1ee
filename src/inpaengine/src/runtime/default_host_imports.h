#pragma once

#include "inpaengine/src/runtime/inpa_host_imports.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace Inpa {

// Where a script path ended up ('/' separators, cleaned) and how: "alias", "direct" or
// "sandbox". The word is static text.
struct ResolvedPath
{
    QString path;
    const char* how = "direct";
};

// The engine's one host: the real file system behind the path aliases, the emulated current
// directory and the INPA root sandbox; made by makeDefaultHostImports. Scripts start programs and
// touch files as the feature asks; a path resolved through an alias or the sandbox stays inside
// that folder. Lives on the thread that runs the script; nothing is locked.
class DefaultHostImports final : public INpaHostImports
{
public:
    DefaultHostImports();

    std::string currentDirectory() override;
    bool setCurrentDirectory(const std::string& path) override;
    bool createDirectory(const std::string& path) override;
    bool fileExists(const std::string& path) override;
    std::string readIniString(const std::string& section, const std::string& key,
                              const std::string& defaultValue, const std::string& file) override;
    int readIniInt(const std::string& section, const std::string& key, int defaultValue,
                   const std::string& file) override;
    bool writeIniString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& file) override;
    std::string environmentVariable(const std::string& name) override;
    std::string commandLine() override;
    std::string computerName() override;
    std::string userName() override;
    std::string windowsDirectory() override;
    std::int64_t tickCount() override;
    std::string toLower(const std::string& text) override;
    std::string toUpper(const std::string& text) override;
    bool shellExecute(const std::string& operation, const std::string& file,
                      const std::string& parameters) override;
    bool readFile(const std::string& path, std::string* out) override;
    bool copyFile(const std::string& source, const std::string& target, bool failIfExists) override;
    bool deleteFile(const std::string& path) override;
    std::string resolveFilePath(const std::string& path) override;
    bool getEdiabasConfig(const std::string& name, std::string* out) override;
    bool setEdiabasConfig(const std::string& name, const std::string& value) override;
    void addPathAlias(const std::string& from, const std::string& to) override;
    void setInpaRoot(const std::string& path) override;
    void setCallRecorder(InpaCallRecorder* recorder) override;
    bool reservedQuery() override;

    ResolvedPath resolvePath(const std::string& requested) const;
    // The first alias whose prefix matches path on a separator boundary, ignoring case; found
    // (may be null) tells whether one did. Unmatched paths come back unchanged.
    QString lookupAlias(const QString& path, bool* found) const;
    void reportPath(const std::string& requested, const ResolvedPath& resolved,
                    const char* outcome) const;

    // The value of key in the first section of that name; lines before the first header never
    // match. Files are Windows-1252.
    static bool readIniValue(const QString& path, const QString& section, const QString& key,
                             QString* value);
    // Replaces the first entry of key in the first section of that name, or adds it, keeping the
    // file's line ends; the whole file is replaced safely, so a failure leaves it whole.
    static bool writeIniValue(const QString& path, const QString& section, const QString& key,
                              const QString& value);
    // Simple one-to-one case mapping; UTF-8 stays UTF-8, anything else comes back Windows-1252.
    static std::string convertCase(const std::string& text, bool upper);
    // Characters the code page lacks become '?'.
    static QByteArray toWindows1252(const QString& text);

private:
    // Resolves and reports file; empty when the file has no such entry.
    std::optional<QString> readIniEntry(const std::string& section, const std::string& key,
                                        const std::string& file) const;

    QString currentDir;
    QElapsedTimer uptimeTimer;
    QList<QPair<QString, QString>> aliases;
    QString inpaRoot;
    InpaCallRecorder* recorder = nullptr;
    QHash<QString, QString> ediabasConfig;
};

} // namespace Inpa

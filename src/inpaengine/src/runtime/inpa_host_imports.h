#pragma once

#include <cstdint>
#include <memory>
#include <string>

class InpaCallRecorder;

namespace Inpa {

// Everything a script asks of its host: the emulated current directory, files and folders, INI
// files, environment and process values, case conversion, program start and the EDIABAS
// configuration values. Paths are Windows paths as scripts write them; texts are UTF-8 unless an
// operation says otherwise. Failures are results, never exceptions. Used by the thread that runs
// the script only.
class INpaHostImports
{
public:
    virtual ~INpaHostImports() = default;

    virtual std::string currentDirectory() = 0;
    virtual bool setCurrentDirectory(const std::string& path) = 0;
    virtual bool createDirectory(const std::string& path) = 0;
    virtual bool fileExists(const std::string& path) = 0;
    virtual std::string readIniString(const std::string& section, const std::string& key,
                                      const std::string& defaultValue, const std::string& file)
        = 0;
    virtual int readIniInt(const std::string& section, const std::string& key, int defaultValue,
                           const std::string& file)
        = 0;
    virtual bool writeIniString(const std::string& section, const std::string& key,
                                const std::string& value, const std::string& file)
        = 0;
    virtual std::string environmentVariable(const std::string& name) = 0;
    virtual std::string commandLine() = 0;
    virtual std::string computerName() = 0;
    virtual std::string userName() = 0;
    virtual std::string windowsDirectory() = 0;
    // Milliseconds since this object was made.
    virtual std::int64_t tickCount() = 0;
    // Texts may be UTF-8 or Windows-1252; the result keeps the encoding.
    virtual std::string toLower(const std::string& text) = 0;
    virtual std::string toUpper(const std::string& text) = 0;
    // Starts file as a program with the parameters split into arguments; no shell is involved.
    virtual bool shellExecute(const std::string& operation, const std::string& file,
                              const std::string& parameters)
        = 0;
    // out (may be null) gets the file's bytes unchanged.
    virtual bool readFile(const std::string& path, std::string* out) = 0;
    virtual bool copyFile(const std::string& source, const std::string& target, bool failIfExists)
        = 0;
    virtual bool deleteFile(const std::string& path) = 0;
    // The real path ('/' separators) that the file operations above would use for path, for
    // callers that open the file themselves.
    virtual std::string resolveFilePath(const std::string& path) = 0;
    // Names ignore case; out (may be null) is untouched when the name is unknown.
    virtual bool getEdiabasConfig(const std::string& name, std::string* out) = 0;
    virtual bool setEdiabasConfig(const std::string& name, const std::string& value) = 0;
    // Earlier aliases win over later ones with the same prefix.
    virtual void addPathAlias(const std::string& from, const std::string& to) = 0;
    // An empty path switches the sandbox off.
    virtual void setInpaRoot(const std::string& path) = 0;
    // Not owned; the recorder must outlive this object or be detached with null first.
    virtual void setCallRecorder(InpaCallRecorder* recorder) = 0;
    virtual bool reservedQuery() = 0;
};

std::unique_ptr<INpaHostImports> makeDefaultHostImports();

} // namespace Inpa

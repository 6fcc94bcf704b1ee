/*
 * Copies the built library into a temporary folder, loads that copy and looks up its inspection
 * functions by name at each call. The constructor runs find, copy and load in that order and stops
 * at the first failure, which isValid() then reports. bind() passes the access layer the same path
 * that m_library loaded, so configuration set through the API and counters read through m_library
 * concern one instance.
 */
#include "support/standinlibrary.h"

#include "jobs/ediabasapi.h"

#include <QDir>
#include <QFile>

namespace testsupport {

namespace {

using StatsFn = int (*)(const char*);
using LastArgumentFn = int (*)(const char*, char*, int);
using ResetFn = void (*)();
using VersionInfoFn = const char* (*)(const char*);

} // namespace

QString StandinLibrary::builtLibraryPath()
{
    const QString dir = qEnvironmentVariable("KOVR0_STANDIN_DIR");
    // An empty path stands for an unset or empty variable; the constructor turns it into an error.
    return dir.isEmpty() ? QString() : QDir(dir).filePath(ediabasApiDefaultLibraryName());
}

StandinLibrary::StandinLibrary()
{
    const QString built = builtLibraryPath();
    if (built.isEmpty() || !QFile::exists(built)) {
        m_error = QStringLiteral("stand-in library not found (KOVR0_STANDIN_DIR='%1')")
                      .arg(qEnvironmentVariable("KOVR0_STANDIN_DIR"));
        return;
    }
    m_path = m_dir.filePath(ediabasApiDefaultLibraryName());
    if (!QFile::copy(built, m_path)) {
        m_error = QStringLiteral("cannot copy %1 to %2").arg(built, m_path);
        return;
    }
    m_library.setFileName(m_path);
    if (!m_library.load())
        m_error = m_library.errorString();
}

void StandinLibrary::setError(const QString& error)
{
    // A derived class reports its own steps here too, so an earlier load error is not overwritten.
    if (m_error.isEmpty())
        m_error = error;
}

bool StandinLibrary::bind(QString* error) const
{
    return ediabasApiUseLibrary(m_path, error);
}

QString StandinLibrary::writeDescription(const QByteArray& json, const QString& name) const
{
    const QString file = m_dir.filePath(name);
    QFile f(file);
    // Comparing the count makes a short write fail as well as a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(json) != json.size())
        return {};
    return file;
}

bool StandinLibrary::useDescription(const QByteArray& json) const
{
    const QString file = writeDescription(json);
    // The configuration call goes to whatever library the access layer uses, so bind() must come
    // first.
    return !file.isEmpty() && apiSetConfig("StandinConfig", file.toUtf8().constData()) != 0;
}

int StandinLibrary::stat(const char* counter) const
{
    auto fn = reinterpret_cast<StatsFn>(m_library.resolve("kovr0StandinStats"));
    // -1 marks a library that does not export the function.
    return fn ? fn(counter) : -1;
}

QString StandinLibrary::lastArgument(const char* field) const
{
    auto fn = reinterpret_cast<LastArgumentFn>(m_library.resolve("kovr0StandinLastArgument"));
    if (!fn)
        return {};
    // The zero-filled buffer gives the library 4096 bytes for its answer. A negative result gives
    // a null string.
    QByteArray buffer(4096, '\0');
    if (fn(field, buffer.data(), static_cast<int>(buffer.size())) < 0)
        return {};
    return QString::fromUtf8(buffer.constData());
}

void StandinLibrary::resetStats() const
{
    if (auto fn = reinterpret_cast<ResetFn>(m_library.resolve("kovr0StandinReset")))
        fn();
}

QString StandinLibrary::versionInfo(const char* field) const
{
    auto fn = reinterpret_cast<VersionInfoFn>(m_library.resolve("kovr0StandinVersionInfo"));
    const char* text = fn ? fn(field) : nullptr;
    // Both a missing export and a null answer become a null string.
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace testsupport

#pragma once

#include <QByteArray>
#include <QString>

// Replaces a whole file safely: the bytes go to a temporary file beside it, which takes the old
// file's place only when every byte was written and flushed. On any failure the old file stays
// whole and errorText (may be null) gets the system's reason. QSaveFile alone is not enough:
// its commit does not notice a failure of the final flush. Any thread.
namespace WholeFile {

bool write(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);

enum class Status {
    Written,
    // The temporary file could not be created: a missing or read-only folder.
    OpenFailed,
    // Not every byte reached the disk, or the rename failed.
    WriteFailed,
};
// write, telling the two kinds of failure apart for callers that report them differently.
Status replace(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);
// The same in text mode: on Windows every LF goes out as CR LF.
bool writeText(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);
Status replaceText(const QString& path, const QByteArray& bytes, QString* errorText = nullptr);

} // namespace WholeFile

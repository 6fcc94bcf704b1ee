/*
 * Writes a shell script in place of the real tool and talks to it through small files in its
 * folder. The script leaves a run counter and, per run, a record and a process id, which the
 * getters read back. In the other direction, the files "fail_on" and "sleep" tell later runs how
 * to behave.
 */
#include "support/fakelconvert.h"

#include "support/testfiles.h"

#include <QDir>
#include <QFile>

namespace testsupport {

FakeLconvert::FakeLconvert(const QString& folder)
    : m_folder(QDir(folder).absolutePath())
{
    if (!QDir().mkpath(m_folder))
        return;
    const QByteArray here = m_folder.toUtf8();
    // Without a count file the shell takes 0, so the first run is number 1. The record and the
    // process id are written before the sleep check, so they can be read while a run sleeps.
    // "exec" lets sleep take over the shell's process, which keeps the recorded id valid.
    const QByteArray script = "#!/bin/sh\n"
                              "here='"
        + here
        + "'\n"
          "n=$(($(cat \"$here/count\" 2>/dev/null || echo 0) + 1))\n"
          "echo \"$n\" > \"$here/count\"\n"
          "{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"$here/run$n\"\n"
          "echo $$ > \"$here/pid$n\"\n"
          "printf '  first line  \\n\\n\\r\\n  second\\t\\n'\n"
          "printf ' on stderr \\n' >&2\n"
          "if [ -f \"$here/sleep\" ]; then exec sleep 600; fi\n"
          "if [ \"$(cat \"$here/fail_on\" 2>/dev/null)\" = \"$n\" ]; then exit 1; fi\n"
          "exit 0\n";
    m_valid = writeBytes(path(), script) && setExecutable(true);
}

QString FakeLconvert::path() const
{
    return QDir(m_folder).filePath(QStringLiteral("lconvert"));
}

int FakeLconvert::runs() const
{
    return readBytes(QDir(m_folder).filePath(QStringLiteral("count"))).trimmed().toInt();
}

QStringList FakeLconvert::record(int run) const
{
    const QString text
        = QString::fromUtf8(readBytes(QDir(m_folder).filePath(QStringLiteral("run%1").arg(run))));
    QStringList lines = text.split(QLatin1Char('\n'));
    // The closing newline leaves one empty piece after the split. Only that one is dropped, so an
    // empty last argument survives.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

qint64 FakeLconvert::processId(int run) const
{
    return readBytes(QDir(m_folder).filePath(QStringLiteral("pid%1").arg(run)))
        .trimmed()
        .toLongLong();
}

QStringList FakeLconvert::arguments(int run) const
{
    // The first line of a record is the working directory; the arguments follow.
    return record(run).mid(1);
}

QString FakeLconvert::workingDirectory(int run) const
{
    const QStringList lines = record(run);
    return lines.isEmpty() ? QString() : lines.first();
}

bool FakeLconvert::failOnRun(int run) const
{
    return writeBytes(QDir(m_folder).filePath(QStringLiteral("fail_on")), QByteArray::number(run));
}

bool FakeLconvert::sleepUntilKilled() const
{
    // The script tests only whether this file exists, so its content does not matter.
    return writeBytes(QDir(m_folder).filePath(QStringLiteral("sleep")), {});
}

bool FakeLconvert::setExecutable(bool executable) const
{
    const QFile::Permissions readWrite = QFile::ReadOwner | QFile::WriteOwner;
    // The permissions are replaced as a whole, so leaving out the execute bit takes it away.
    return QFile::setPermissions(path(), executable ? readWrite | QFile::ExeOwner : readWrite);
}

} // namespace testsupport

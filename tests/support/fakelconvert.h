#pragma once

#include <QString>
#include <QStringList>

namespace testsupport {

// A stand-in for Qt's lconvert: a shell script in its own folder that records the folder it ran
// in and its arguments per run, prints "  first line  ", blank lines and "  second" on standard
// output and " on stderr " on standard error, and exits 0 unless told otherwise.
class FakeLconvert
{
public:
    // Writes the script into folder (made when missing); check isValid().
    explicit FakeLconvert(const QString& folder);

    bool isValid() const { return m_valid; }
    QString folder() const { return m_folder; }
    QString path() const;

    // Runs made so far, counting from 1.
    int runs() const;
    QStringList arguments(int run) const;
    QString workingDirectory(int run) const;
    // The run's process id, which a sleeping run keeps until it is killed.
    qint64 processId(int run) const;

    // The run numbered `run` exits with code 1.
    bool failOnRun(int run) const;
    // Every later run sleeps until it is killed.
    bool sleepUntilKilled() const;
    bool setExecutable(bool executable) const;

private:
    QStringList record(int run) const;

    QString m_folder;
    bool m_valid = false;
};

} // namespace testsupport

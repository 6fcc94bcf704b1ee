/*
 * Runs a page script under node and turns its output into one JSON object per page. The
 * constructor looks up the tools and records the first one missing, so check isValid() before
 * run(). A run passes the browser's path as the script's first argument and the caller's arguments
 * after it.
 */
#include "support/headlesschromium.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

namespace testsupport {

HeadlessChromium::HeadlessChromium()
    : m_node(QStandardPaths::findExecutable(QStringLiteral("node")))
    , m_chromium(qEnvironmentVariable("KOVR0_CHROMIUM"))
    , m_scripts(QDir(qEnvironmentVariable("KOVR0_SOURCE_DIR"))
                    .filePath(QStringLiteral("tests/phonelink")))
{
    if (m_chromium.isEmpty())
        m_chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    const QString driverDir = qEnvironmentVariable("KOVR0_PLAYWRIGHT_DIR");
    if (m_node.isEmpty())
        m_error = QStringLiteral("node is not installed (scripts/install-deps.sh installs it)");
    else if (m_chromium.isEmpty())
        m_error = QStringLiteral("no chromium on the PATH (scripts/install-deps.sh installs it)");
    else if (!QFile::exists(driverDir
                            + QStringLiteral("/node_modules/playwright-core/package.json")))
        m_error = QStringLiteral("no playwright-core in '%1': run scripts/install-node-clients.sh")
                      .arg(driverDir);
}

QHash<QString, QJsonObject> HeadlessChromium::run(const QString& script,
                                                  const QStringList& arguments, int timeoutMs)
{
    QProcess driver;
    // Created before the start, so that even a very quick exit is recorded.
    QSignalSpy finished(&driver, &QProcess::finished);
    driver.start(m_node, QStringList{ QDir(m_scripts).filePath(script), m_chromium } + arguments);
    const bool ended = finished.wait(timeoutMs);
    const QByteArray output = driver.readAllStandardOutput();
    // ended is false on a timeout and also when node could not be started, as QProcess then sends
    // no finished signal.
    if (!ended || driver.exitStatus() != QProcess::NormalExit || driver.exitCode() != 0) {
        // isValid() reads the same text, so it turns false after a failed run that printed
        // something.
        m_error = QString::fromUtf8(driver.readAllStandardError() + output);
        return {};
    }
    QHash<QString, QJsonObject> pages;
    for (const QByteArray& line : output.split('\n')) {
        // Lines that are not JSON objects parse as empty and are skipped. If a page is reported
        // twice, the later line wins.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (!object.isEmpty())
            pages.insert(object.value(QLatin1String("page")).toString(), object);
    }
    return pages;
}

} // namespace testsupport

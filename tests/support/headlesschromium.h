#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace testsupport {

// Debian's headless Chromium (KOVR0_CHROMIUM, else the one on the PATH) driven through
// playwright-core (KOVR0_PLAYWRIGHT_DIR) by node, running one of the page scripts of
// tests/phonelink, each of which prints one JSON line per page it checked.
class HeadlessChromium
{
public:
    // Finds node, the browser and the driver; error() says what is missing.
    HeadlessChromium();

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // Runs the script with the browser's path and the arguments and returns the pages' lines by
    // their "page". Waits on the process's signal, so a server on this thread keeps answering.
    // Empty when the script failed; error() then holds its output.
    QHash<QString, QJsonObject> run(const QString& script, const QStringList& arguments,
                                    int timeoutMs = 120000);

private:
    QString m_node;
    QString m_chromium;
    QString m_scripts;
    QString m_error;
};

} // namespace testsupport

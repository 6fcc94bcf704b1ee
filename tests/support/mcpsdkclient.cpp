/*
 * Runs a Node script as an external MCP client and collects its exit code, output and JSON report.
 * The constructor prepares a temporary folder with the script and a link to the SDK, and isValid()
 * must be checked before a client is started. start() launches a process in that folder and
 * finish() gathers its result; run() is the two in a row, while overlapping clients call them
 * separately.
 */
#include "support/mcpsdkclient.h"

#include "support/testjson.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

namespace testsupport {

McpSdkClient::McpSdkClient()
{
    const QString hint = QStringLiteral("run scripts/install-node-clients.sh (./test.sh does)");
    m_node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (m_node.isEmpty()) {
        m_error = QStringLiteral("node is not on the PATH: run scripts/install-deps.sh");
        return;
    }
    const QString sdk = qEnvironmentVariable("KOVR0_MCP_SDK_DIR");
    const QString modules = QDir(sdk).filePath(QStringLiteral("node_modules"));
    // Testing for the SDK's package.json catches a folder that exists but has no SDK installed in
    // it.
    if (sdk.isEmpty()
        || !QFile::exists(modules + QStringLiteral("/@modelcontextprotocol/sdk/package.json"))) {
        m_error = QStringLiteral("no MCP SDK in \"%1\": %2").arg(sdk, hint);
        return;
    }
    // The script's imports resolve from its own folder: put it beside a link to the SDK.
    const QString script = qEnvironmentVariable("KOVR0_SOURCE_DIR")
        + QStringLiteral("/tests/data/mcp_sdk_client.mjs");
    // The three steps run in order and stop at the first failure. The copy matters because Node
    // looks for node_modules beside the script's real location, which a link to the script would
    // not change.
    if (!m_dir.isValid() || !QFile::copy(script, m_dir.filePath(QStringLiteral("client.mjs")))
        || !QFile::link(modules, m_dir.filePath(QStringLiteral("node_modules"))))
        m_error = QStringLiteral("cannot set up the client from %1").arg(script);
}

McpSdkClient::Run McpSdkClient::run(const QString& url, const QString& token, const QString& tool,
                                    const QByteArray& arguments) const
{
    const std::unique_ptr<QProcess> node = start(url, token, tool, arguments);
    return finish(*node);
}

std::unique_ptr<QProcess> McpSdkClient::start(const QString& url, const QString& token,
                                              const QString& tool,
                                              const QByteArray& arguments) const
{
    // The caller owns the process and should keep it until finish() returns, since destroying a
    // running QProcess kills it.
    auto node = std::make_unique<QProcess>();
    node->setWorkingDirectory(m_dir.path());
    node->setProgram(m_node);
    // The script gets its arguments by position: url, token, tool, then the tool's arguments as
    // one string.
    node->setArguments({ m_dir.filePath(QStringLiteral("client.mjs")), url, token, tool,
                         QString::fromUtf8(arguments) });
    node->start();
    return node;
}

McpSdkClient::Run McpSdkClient::finish(QProcess& node)
{
    Run run;
    // A process that has already ended will not emit finished again, and waiting for it would use
    // up the whole limit.
    if (node.state() != QProcess::NotRunning) {
        QSignalSpy finished(&node, &QProcess::finished);
        // QSignalSpy runs the event loop, unlike QProcess::waitForFinished(), which would block a
        // server living on this thread.
        if (!finished.wait(kWaitMs)) {
            node.kill();
            // Waits again so the killed process is gone before returning; exitCode stays at -1 and
            // the report empty.
            static_cast<void>(finished.wait(kWaitMs));
            run.output = "client did not finish";
            return run;
        }
    }
    // After a crash the exit code means nothing, so -1 takes its place.
    run.exitCode = node.exitStatus() == QProcess::NormalExit ? node.exitCode() : -1;
    const QByteArray out = node.readAllStandardOutput();
    run.output = out + node.readAllStandardError();
    // Trimming drops the final line break, which would otherwise make the last piece empty:
    // "x\n{}\n" yields "{}". Output with no text still gives one empty piece, so constLast() has
    // an element.
    run.report = parseJsonObject(out.trimmed().split('\n').constLast()); // the report line
    return run;
}

} // namespace testsupport

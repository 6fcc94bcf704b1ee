#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace testsupport {

// The MCP reference SDK's client, run through node as an AI client runs it
// (tests/data/mcp_sdk_client.mjs): connect, list the tools, call one, report one JSON line.
class McpSdkClient
{
public:
    struct Run
    {
        int exitCode = -1;
        QJsonObject report;
        QByteArray output; // for failure messages
    };

    static constexpr int kWaitMs = 60000;

    // Finds node and the SDK (KOVR0_MCP_SDK_DIR); error() says what is missing.
    McpSdkClient();

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // Waits on the process's signal, so a server on this thread keeps answering.
    Run run(const QString& url, const QString& token, const QString& tool,
            const QByteArray& arguments) const;
    // The same client started without waiting, for clients that overlap; finish() waits.
    std::unique_ptr<QProcess> start(const QString& url, const QString& token, const QString& tool,
                                    const QByteArray& arguments) const;
    static Run finish(QProcess& node);

private:
    QString m_node;
    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace testsupport

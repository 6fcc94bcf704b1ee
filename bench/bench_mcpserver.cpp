#include "benchsupport.h"
#include "ediabas/prgutils.h"
#include "prgwriter/prgfilewriter.h"
#include "scripting/mcpdispatcher.h"
#include "scripting/mcphttptransport.h"
#include "scripting/mcptoolregistry.h"
#include "scripting/scriptingtools.h"

#include <QCoreApplication>
#include <QDir>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Round trips of "tools/call" of tools that need no EDIABAS over loopback HTTP, 100 kept-alive
// connections in flight at once: a fixed answer, and the real "kovra_get_loaded_dll" and
// "kovra_list_tables" of a small .prg, each beside the same load on a bare QHttpServer route
// that answers the very bytes of that tool's answer. The server runs on the main thread's event
// loop, the clients on a thread of their own with plain sockets.
namespace {

constexpr int kConnections = 100;
constexpr int kWarmUpRounds = 10;
constexpr int kRounds = 200;
constexpr int kPollTimeoutMs = 5000;

using Clock = std::chrono::steady_clock;

struct Connection
{
    int fd = -1;
    std::string in;
    Clock::time_point sentAt;
    int rounds = 0;
};

// Length of the first complete answer in the buffer, or 0 while incomplete.
size_t completeAnswer(const std::string& in)
{
    const size_t headEnd = in.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return 0;
    size_t length = 0;
    const QByteArray head = QByteArray::fromStdString(in.substr(0, headEnd)).toLower();
    const qsizetype at = head.indexOf("content-length:");
    if (at >= 0)
        length = size_t(head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toULong());
    return in.size() >= headEnd + 4 + length ? headEnd + 4 + length : 0;
}

bool openConnection(quint16 port, Connection& connection)
{
    connection.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (connection.fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(connection.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool sendRequest(Connection& connection, const std::string& request)
{
    connection.sentAt = Clock::now();
    return ::send(connection.fd, request.data(), request.size(), MSG_NOSIGNAL)
        == ssize_t(request.size());
}

// Every connection loops request, answer, request... until it made its rounds; returns the
// round trips in microseconds, or sets an error text.
std::vector<double> runLoad(std::vector<Connection>& connections, const std::string& request,
                            int rounds, std::string& error)
{
    std::vector<double> samples;
    std::vector<pollfd> fds;
    for (Connection& connection : connections) {
        connection.rounds = 0;
        if (!sendRequest(connection, request)) {
            error = std::string("send: ") + std::strerror(errno);
            return samples;
        }
        fds.push_back(pollfd{ connection.fd, POLLIN, 0 });
    }
    size_t active = connections.size();
    char buffer[65536];
    while (active > 0 && error.empty()) {
        if (::poll(fds.data(), fds.size(), kPollTimeoutMs) <= 0) {
            error = "no answer in time";
            break;
        }
        for (size_t i = 0; i < fds.size() && error.empty(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Connection& connection = connections[i];
            const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                error = "connection closed by the server";
                break;
            }
            connection.in.append(buffer, size_t(n));
            const size_t length = completeAnswer(connection.in);
            if (length == 0)
                continue;
            samples.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - connection.sentAt)
                    .count());
            connection.in.erase(0, length);
            if (++connection.rounds == rounds) {
                fds[i].fd = -1; // poll skips it from now on
                --active;
            } else if (!sendRequest(connection, request)) {
                error = "send failed";
            }
        }
    }
    return samples;
}

// Runs the load on the client thread while this thread's event loop serves it.
std::vector<double> measure(quint16 port, const std::string& request, int connectionCount,
                            std::string& error)
{
    std::vector<double> samples;
    std::thread clients([&] {
        // Connected once, before the clock runs: the listen backlog is smaller than the
        // connection count, so a connection storm is not part of a round trip.
        std::vector<Connection> connections(static_cast<size_t>(connectionCount));
        for (Connection& connection : connections) {
            if (!openConnection(port, connection)) {
                error = std::string("connect: ") + std::strerror(errno);
                break;
            }
        }
        if (error.empty())
            runLoad(connections, request, kWarmUpRounds, error);
        if (error.empty())
            samples = runLoad(connections, request, kRounds, error);
        for (Connection& connection : connections) {
            if (connection.fd >= 0)
                ::close(connection.fd);
        }
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    clients.join();
    return samples;
}

void print(const char* what, const std::vector<double>& us)
{
    std::printf("%s: p50 %.0f us, p99 %.0f us, max %.0f us (%zu round trips)\n", what,
                benchsupport::percentile(us, 0.5), benchsupport::percentile(us, 0.99),
                benchsupport::percentile(us, 1.0), us.size());
}

std::string postRequest(const QByteArray& call)
{
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: "
        + std::to_string(call.size()) + "\r\n\r\n" + call.toStdString();
}

// The tool's round trips, then the bare route's with the same answer; false on a load error.
bool measureTool(const McpDispatcher& dispatcher, const char* label, const QByteArray& call,
                 int connectionCount)
{
    const std::string request = postRequest(call);
    const QByteArray answer
        = QJsonDocument(dispatcher.handleMessage(QJsonDocument::fromJson(call).object()))
              .toJson(QJsonDocument::Compact);

    std::vector<double> mcp;
    std::vector<double> bare;
    std::string error;
    {
        McpHttpTransportConfig config;
        config.port = 0;
        McpHttpTransport transport(dispatcher, config);
        if (!transport.start()) {
            std::fprintf(stderr, "the MCP transport did not start\n");
            return false;
        }
        mcp = measure(transport.boundPort(), request, connectionCount, error);
    }
    if (error.empty()) {
        QHttpServer server;
        server.route("/mcp", QHttpServerRequest::Method::Post,
                     [&answer](const QHttpServerRequest&) {
                         return QHttpServerResponse(QByteArrayLiteral("application/json"), answer);
                     });
        auto* tcp = new QTcpServer(&server);
        if (!tcp->listen(QHostAddress::LocalHost, 0)) {
            std::fprintf(stderr, "the baseline server did not start\n");
            return false;
        }
        server.bind(tcp);
        bare = measure(tcp->serverPort(), request, connectionCount, error);
    }
    if (!error.empty() || mcp.empty() || bare.empty()) {
        std::fprintf(stderr, "%s: load failed: %s\n", label, error.c_str());
        return false;
    }
    std::printf("%s, %d kept-alive connection(s), %d-byte answers:\n", label, connectionCount,
                int(answer.size()));
    print("  MCP tools/call over HTTP", mcp);
    print("  bare QHttpServer route  ", bare);
    std::printf("  p99 ratio %.2f (target: MCP p99 under 5000 us)\n",
                benchsupport::percentile(mcp, 0.99) / benchsupport::percentile(bare, 0.99));
    return true;
}

QByteArray toolCall(const char* tool, const char* arguments)
{
    return QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")") + tool
        + R"(","arguments":)" + arguments + "}}";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const benchsupport::BenchWork bench;
    if (!bench.enter())
        return 1;

    // A small description file in the working folder's ECU folder.
    PrgFileWriter prg;
    prg.setDescription(QStringLiteral("Bench ECU"));
    for (int i = 0; i < 8; ++i)
        prg.addTable(QStringLiteral("TABLE_%1").arg(i), { "WERT", "TEXT" },
                     { { "0x01", "eins" }, { "0x02", "zwei" } });
    QString error;
    const QString ecuDir = QDir::current().absoluteFilePath(QStringLiteral("ecu"));
    if (!QDir().mkpath(ecuDir) || !prg.write(ecuDir + QStringLiteral("/BENCH.prg"), &error)) {
        std::fprintf(stderr, "cannot write the .prg file: %s\n", qPrintable(error));
        return 1;
    }
    PRGUtils::EcuPathInputs inputs;
    inputs.implementation = QStringLiteral("none");
    inputs.lastResortFolder = ecuDir;
    PRGUtils::resolveEcuPath(inputs);

    McpToolRegistry registry;
    registerScriptingTools(registry);
    registry.registerTool(McpTool{
        QStringLiteral("kovra_bench_value"), QStringLiteral("Bench."), objectSchema({}),
        McpToolSafety::Read, [](const QJsonObject&) {
            return QJsonObject{
                { "ok", true },
                { "result", QJsonObject{ { "value", "2.150000E+03" }, { "format", "real" } } }
            };
        } });
    const McpDispatcher dispatcher(registry);
    const struct
    {
        const char* label;
        QByteArray call;
    } tools[] = {
        { "mcpserver fixed answer", toolCall("kovra_bench_value", "{}") },
        { "mcpserver kovra_get_loaded_dll", toolCall("kovra_get_loaded_dll", "{}") },
        { "mcpserver kovra_list_tables (8 tables)",
          toolCall("kovra_list_tables", R"({"ecu":"BENCH"})") },
    };
    bool ok = true;
    // One client alone shows a call's own round trip; a hundred show the queue in front of one
    // GUI thread.
    for (const int connectionCount : { 1, kConnections }) {
        for (const auto& tool : tools)
            ok = ok && measureTool(dispatcher, tool.label, tool.call, connectionCount);
    }
    return ok ? 0 : 1;
}

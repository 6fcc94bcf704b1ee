#include "benchsupport.h"
#include "scripting/mcpdispatcher.h"
#include "scripting/mcphttptransport.h"
#include "scripting/mcptoolregistry.h"

#include <QCoreApplication>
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

// Round trips of a "tools/call" of a tool that needs no EDIABAS over loopback HTTP, 100 kept-alive
// connections in flight at once, beside the same load on a bare QHttpServer route that answers a
// fixed body of the same size. The server runs on the main thread's event loop, the clients on a
// thread of their own with plain sockets.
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
std::vector<double> measure(quint16 port, const std::string& request, std::string& error)
{
    std::vector<double> samples;
    std::thread clients([&] {
        // Connected once, before the clock runs: the listen backlog is smaller than the
        // connection count, so a connection storm is not part of a round trip.
        std::vector<Connection> connections(kConnections);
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    McpToolRegistry registry;
    registry.registerTool(McpTool{
        QStringLiteral("kovra_bench_value"), QStringLiteral("Bench."), objectSchema({}),
        McpToolSafety::Read, [](const QJsonObject&) {
            return QJsonObject{
                { "ok", true },
                { "result", QJsonObject{ { "value", "2.150000E+03" }, { "format", "real" } } }
            };
        } });
    const McpDispatcher dispatcher(registry);
    const QByteArray call(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"kovra_bench_value","arguments":{}}})");
    const std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                "application/json\r\nContent-Length: "
        + std::to_string(call.size()) + "\r\n\r\n" + call.toStdString();
    // The baseline answers the very bytes the server answers.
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
            return 1;
        }
        mcp = measure(transport.boundPort(), request, error);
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
            return 1;
        }
        server.bind(tcp);
        bare = measure(tcp->serverPort(), request, error);
    }
    if (!error.empty() || mcp.empty() || bare.empty()) {
        std::fprintf(stderr, "load failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("mcpserver, %d kept-alive connections, %d-byte answers:\n", kConnections,
                int(answer.size()));
    print("  MCP tools/call over HTTP", mcp);
    print("  bare QHttpServer route  ", bare);
    std::printf("  p99 ratio %.2f (target: MCP p99 under 5000 us)\n",
                benchsupport::percentile(mcp, 0.99) / benchsupport::percentile(bare, 0.99));
    return 0;
}

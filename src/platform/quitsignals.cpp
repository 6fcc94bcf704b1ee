#include "platform/quitsignals.h"

#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifndef Q_OS_WIN
namespace {

// A handler may only write to a descriptor; the notifier reads it on the GUI thread.
int s_pipe[2] = { -1, -1 };

constexpr int kSignals[] = { SIGINT, SIGTERM };

void onSignal(int signalNumber)
{
    // The next request takes the default action, so a stuck shutdown can still be ended.
    std::signal(signalNumber, SIG_DFL);
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[0], &byte, 1);
}

} // namespace
#endif

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
#ifndef Q_OS_WIN
    if (s_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, s_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    for (const int signalNumber : kSignals) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber, &action, nullptr);
    }
#endif
}

QuitSignals::~QuitSignals()
{
#ifndef Q_OS_WIN
    if (!m_notifier)
        return;
    for (const int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
#endif
}

void QuitSignals::onReadable()
{
#ifndef Q_OS_WIN
    unsigned char byte = 0;
    if (::read(s_pipe[1], &byte, 1) == 1)
        emit quitRequested(byte);
#endif
}

/*
 * Moves a signal out of handler context into the event loop through a self-pipe. onSignal swaps
 * the process object out of g_daemon and writes it with the signal number to the pipe; the
 * notifier then runs onRequest, which invokes sigShutdown. Since the swap leaves null, a second
 * signal finds no object and ends the process.
 */
#include "link/ProcessSignals.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ocpp16 {

namespace {

// What the handler hands the event loop: the signal and the process object it took.
struct Request
{
    int signalNumber;
    QObject* daemon;
};

std::atomic<QObject*> g_daemon{nullptr};
int g_pipe[2] = {-1, -1};
static_assert(std::atomic<QObject*>::is_always_lock_free, "the handler swaps the pointer");

// Writes "\nSIGNAL <n>, <text>\n" with signal-safe calls only.
void writeLine(int signalNumber, const char* text)
{
    char line[96];
    int length = 0;
    for (const char* p = "\nSIGNAL "; *p; ++p)
        line[length++] = *p;
    char digits[12];
    int count = 0;
    unsigned int value = signalNumber < 0 ? 0u : unsigned(signalNumber);
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value && count < int(sizeof(digits)));
    while (count)
        line[length++] = digits[--count];
    for (const char* p = text; *p && length < int(sizeof(line)) - 1; ++p)
        line[length++] = *p;
    line[length++] = '\n';
    ssize_t written = ::write(STDOUT_FILENO, line, size_t(length));
    (void)written;
}

void onRequest()
{
    Request request{};
    // POSIX transfers a pipe write this small in one piece, so a record does not arrive in parts.
    if (::read(g_pipe[0], &request, sizeof(request)) != ssize_t(sizeof(request)) || !request.daemon)
        return;
    std::printf("\nSIGNAL %d, request to close application\n", request.signalNumber);
    std::fflush(stdout);
    QMetaObject::invokeMethod(request.daemon, "sigShutdown", Qt::DirectConnection, Q_ARG(int, 0), Q_ARG(bool, false));
}

} // namespace

void onSignal(int signalNumber)
{
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    QObject* daemon = g_daemon.exchange(nullptr);
    if (daemon && g_pipe[1] >= 0) {
        const Request request{signalNumber, daemon};
        if (::write(g_pipe[1], &request, sizeof(request)) == ssize_t(sizeof(request))) {
            errno = savedErrno;
            return;
        }
    }
    // _exit skips destructors and atexit handlers, which must not run inside a signal handler.
    writeLine(signalNumber, ", program will exit immediately");
    ::_exit(255);
}

bool InstallSignalHandler(int signalNumber)
{
    // Pipe and notifier are created once and shared by all signals installed later.
    if (g_pipe[0] < 0) {
        if (::pipe2(g_pipe, O_CLOEXEC) != 0)
            return false;
        auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { onRequest(); });
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    return ::sigaction(signalNumber, &action, nullptr) == 0;
}

void SetProcessObject(QObject* daemon)
{
    g_daemon.store(daemon);
}

} // namespace ocpp16

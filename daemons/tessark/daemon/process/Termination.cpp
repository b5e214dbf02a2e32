#include "process/Termination.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace tessark {

namespace {

std::atomic<QObject*> g_published{nullptr};
struct sigaction g_next = {};

void writeText(const char* text)
{
    size_t length = 0;
    while (text[length])
        ++length;
    ssize_t ignored = ::write(STDOUT_FILENO, text, length);
    (void)ignored;
}

void writeLine(int signalNumber, const char* after)
{
    char text[12];
    int n = 0;
    unsigned value = static_cast<unsigned>(signalNumber);
    char reversed[12];
    do {
        reversed[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < 11);
    for (int i = 0; i < n; ++i)
        text[i] = reversed[n - 1 - i];
    text[n] = '\0';
    writeText("\nSIGNAL ");
    writeText(text);
    writeText(after);
}

void onTerminate(int signalNumber)
{
    if (!g_published.exchange(nullptr)) {
        writeLine(signalNumber, ", program will exit immediately\n");
        ::_exit(-1);
    }
    writeLine(signalNumber, ", request to close application\n");
    if (g_next.sa_handler != SIG_DFL && g_next.sa_handler != SIG_IGN && g_next.sa_handler != onTerminate)
        g_next.sa_handler(signalNumber);
}

} // namespace

void InstallTerminationHandler()
{
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

void ChainTerminationHandler()
{
    sigaction(SIGTERM, nullptr, &g_next);
    InstallTerminationHandler();
}

void PublishForTermination(QObject* target)
{
    g_published.store(target);
}

QObject* WithdrawFromTermination()
{
    return g_published.exchange(nullptr);
}

} // namespace tessark

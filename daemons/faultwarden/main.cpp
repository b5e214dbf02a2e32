// The trouble-code daemon: serves "de.tolvik.Faultwarden" at "/" on the private bus.

#include "service/CFaultwardenApplication.h"

#include "logwell/DLT_Logs.h"
#include "station/LocaleCodec.h"

#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The signal handler only tests this pointer for null and does not follow it; null means there is
// no application left to stop in an orderly way.
std::atomic<CFaultwardenApplication*> g_application{nullptr};
volatile std::sig_atomic_t g_exitRequested = 0;
// onSignal writes to end 1 and the notifier in the main thread reads from end 0.
int g_signalPipe[2] = {-1, -1};

// "\nSIGNAL <n>, <tail>" with only async-signal-safe calls.
void writeSignalLine(int signalNumber, const char* tail)
{
    char line[96] = "\nSIGNAL ";
    // The prefix is eight characters long, so writing goes on right behind it. Digits come out
    // lowest first and are copied back in reverse: 15 is stored as '5', '1' and printed as "15".
    std::size_t at = 8;
    char digits[12];
    std::size_t count = 0;
    unsigned value = unsigned(signalNumber);
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value && count < sizeof(digits));
    while (count)
        line[at++] = digits[--count];
    for (const char* c = tail; *c && at < sizeof(line); ++c)
        line[at++] = *c;
    ssize_t ignored = ::write(STDOUT_FILENO, line, at);
    (void)ignored;
}

// Only notes the signal: the orderly stop runs in the main thread's event loop. A second
// signal, or one before the application exists, ends the process at once.
void onSignal(int signalNumber)
{
    if (g_application.load() == nullptr || g_exitRequested) {
        writeSignalLine(signalNumber, ", program will exit immediately\n");
        ::_exit(255);
    }
    // Set before the write, so a signal arriving in between already counts as the second one.
    g_exitRequested = 1;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
}

void installSignalHandlers(CFaultwardenApplication& application)
{
    // Non-blocking, so the write in the handler cannot stall. If the pipe fails, the function
    // returns before any handler is installed and the signals keep their previous disposition.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCritical("[Faultwarden] cannot create signal pipe");
        return;
    }
    // The application is the parent and deletes the notifier. Its slot runs from the event loop,
    // where printf and Qt calls are allowed, unlike in the handler.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application]() {
        unsigned char byte = 0;
        if (::read(g_signalPipe[0], &byte, 1) != 1)
            return;
        std::printf("\nSIGNAL %d, request to close application\n", int(byte));
        std::fflush(stdout);
        application.requestExit();
        g_application.store(nullptr);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Lets interrupted system calls that support it resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGQUIT, SIGTERM})
        sigaction(signalNumber, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    station::installLocaleCodec();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("FLTW"), QStringLiteral("Faultwarden"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("FLTW"), QStringLiteral("Faultwarden"));

    auto* application = new CFaultwardenApplication(argc, argv);
    // Stored before the handlers are installed; otherwise an early signal would find null and end
    // the process at once.
    g_application.store(application);
    installSignalHandlers(*application);

    int exitCode = 0;
    if (application->initialize()) {
        exitCode = application->exec();
    } else {
        qCritical("[Faultwarden] Initialization failed. The application will exit immediately.");
        // A parent process sees only the low eight bits of this status, which is 156.
        exitCode = -100;
    }
    // Cleared before the delete, so a signal during teardown exits at once instead of asking for
    // an orderly stop that no event loop would carry out.
    g_application.store(nullptr);
    delete application;
    return exitCode;
}

#include "CProcess.h"

#include <QSocketNotifier>
#include <QTimer>

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
    errno = savedErrno;
}

bool notifySocketSet()
{
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket && *socket;
}

// Half the period systemd expects, or a relaxed default when no watchdog is configured.
int watchdogPeriodMs()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0)
        return static_cast<int>(std::max<uint64_t>(usec / 2000, 1));
    return 10000;
}

} // namespace

CProcess::CProcess(int& argc, char** argv)
    : QCoreApplication(argc, argv)
    , m_name(applicationName())
    , m_watchdog(new QTimer(this))
{
    m_watchdog->setInterval(watchdogPeriodMs());
    connect(m_watchdog, &QTimer::timeout, this, &CProcess::onWdtTimer);
    m_watchdog->start();
}

CProcess::~CProcess()
{
    if (m_signalNotifier) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }
}

void CProcess::setupSignalHandler(const QString& name)
{
    m_name = name;
    if (m_signalNotifier)
        return;
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCritical("[%s] cannot create signal pipe: %s", qPrintable(m_name), strerror(errno));
        return;
    }
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &CProcess::onSignalPipeReadable);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void CProcess::onSignalPipeReadable()
{
    unsigned char byte = 0;
    while (::read(g_signalPipe[0], &byte, 1) == 1) {
        qInfo("[%s] signal %d received, stopping", qPrintable(m_name), int(byte));
        Q_EMIT sigTerminationRequested(int(byte));
        quit();
    }
}

void CProcess::onInitDone()
{
    if (m_initDone)
        return;
    m_initDone = true;
    if (notifySocketSet())
        sd_notify(0, "READY=1");
    qInfo("[%s] init done", qPrintable(m_name));
}

int CProcess::watchdogIntervalMs() const
{
    return m_watchdog->interval();
}

void CProcess::onWdtTimer()
{
    if (notifySocketSet())
        sd_notify(0, "WATCHDOG=1");
}

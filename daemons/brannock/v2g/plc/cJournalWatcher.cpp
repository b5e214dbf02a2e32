/*
 * Follows a log on a thread of its own and emits each line as a signal. setup() must succeed
 * before the thread is started, since it opens the source and places the read position near its
 * end. run() then drains the reader with next() until no line is left, and sleeps in wait() until
 * the source changes, the time runs out or a stop arrives. The lines come from the systemd journal
 * or from a plain file; both readers hold a WakeFd, through which requestStop() can break the wait
 * from another thread.
 */
#include "v2g/plc/cJournalWatcher.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>

#include <systemd/sd-journal.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace V2G::Plc {

namespace {

// A stop wakes the wait; the bound is a backstop, not a poll.
constexpr int kWaitBoundMs = 60000;

// The eventfd a stop writes, beside the source's own descriptor in every wait.
class WakeFd
{
public:
    // The counter holds a wake written before the poll begins, so a stop arriving between the
    // check and the wait is not lost.
    WakeFd() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~WakeFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;
    void wake()
    {
        const std::uint64_t one = 1;
        if (m_fd >= 0)
            (void)!::write(m_fd, &one, sizeof one);
    }
    // Polls `source` with `events` and the wake at most `ms`; the poll's result, the wake taken.
    int poll(int source, short events, int ms, short& revents)
    {
        // Without an eventfd only the source is polled, and a stop is then noticed at the next
        // change or timeout.
        pollfd fds[2] = {{source, events, 0}, {m_fd, POLLIN, 0}};
        const int r = ::poll(fds, m_fd >= 0 ? 2 : 1, ms);
        revents = fds[0].revents;
        std::uint64_t count = 0;
        // Reading sets the counter back to zero; otherwise each later poll would return at once.
        if (r > 0 && (fds[1].revents & POLLIN))
            (void)!::read(m_fd, &count, sizeof count);
        return r;
    }

private:
    int m_fd;
};

class SystemdJournalReader : public IJournalReader
{
public:
    ~SystemdJournalReader() override
    {
        if (m_journal)
            sd_journal_close(m_journal);
    }

    bool setup(const QString& unit, int lines) override
    {
        if (sd_journal_open(&m_journal, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_RUNTIME_ONLY | SD_JOURNAL_SYSTEM) < 0) {
            // Keeps the destructor from closing a journal that was not opened.
            m_journal = nullptr;
            qCritical() << "[cJournalWatcher] ERROR: Failed to open the log journal for reading";
            return false;
        }
        const QByteArray match = "_SYSTEMD_UNIT=" + unit.toUtf8();
        // Length 0 tells the library to take the match as a null-terminated string.
        if (sd_journal_add_match(m_journal, match.constData(), 0) < 0) {
            qCritical() << "[cJournalWatcher] ERROR: Failed to set journal filter";
            return false;
        }
        m_fd = sd_journal_get_fd(m_journal);
        if (m_fd < 0) {
            qCritical() << "[cJournalWatcher] ERROR: Cannot get journal file descriptor";
            return false;
        }
        if (sd_journal_seek_tail(m_journal) < 0) {
            qCritical() << "[cJournalWatcher] ERROR: Failed to seek journal tail";
            return false;
        }
        if (sd_journal_previous_skip(m_journal, static_cast<std::uint64_t>(lines)) < 0) {
            qCritical("[cJournalWatcher] ERROR: Failed to set read pointer back %d lines from the end of the journal",
                      lines);
            return false;
        }
        if (sd_journal_wait(m_journal, 0) < 0) {
            qCritical() << "[cJournalWatcher] Failed to wait for changes";
            return false;
        }
        return true;
    }

    Next next(QString& message) override
    {
        for (;;) {
            const int r = sd_journal_next(m_journal);
            if (r < 0)
                return Next::Failed;
            if (r == 0)
                return Next::NoLine;
            const void* data = nullptr;
            size_t length = 0;
            if (sd_journal_get_data(m_journal, "MESSAGE", &data, &length) < 0)
                continue; // an entry without a message says nothing about the modem
            // The data arrives as "MESSAGE=text" with a length and no terminator. Cutting after
            // the first equals sign keeps later ones: "MESSAGE=a=b" gives "a=b".
            const QString field = QString::fromUtf8(static_cast<const char*>(data), static_cast<int>(length));
            message = field.mid(field.indexOf(QLatin1Char('=')) + 1);
            return Next::Line;
        }
    }

    // What sd_journal_wait does, with the wake beside the journal's descriptor.
    bool wait(int ms) override
    {
        const int events = sd_journal_get_events(m_journal);
        std::uint64_t until = std::uint64_t(-1);
        if (events < 0 || sd_journal_get_timeout(m_journal, &until) < 0)
            return false;
        // The journal's deadline is an absolute monotonic time in microseconds, all ones meaning
        // none. The rest is rounded up, so 1500 us left become 2 ms and the poll does not end just
        // short of it; the shorter of this and `ms` applies.
        if (until != std::uint64_t(-1)) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowUs = std::uint64_t(now.tv_sec) * 1000000U + std::uint64_t(now.tv_nsec) / 1000U;
            const std::uint64_t leftMs = until > nowUs ? (until - nowUs + 999U) / 1000U : 0;
            ms = int(std::min<std::uint64_t>(leftMs, std::uint64_t(ms)));
        }
        short revents = 0;
        const int r = m_wake.poll(m_fd, short(events), ms, revents);
        // A signal that interrupts the poll is no failure; the caller simply goes round again.
        if (r < 0)
            return errno == EINTR;
        // Takes in the changes behind the wakeup; without it the descriptor could stay readable
        // and the next wait would return at once.
        return sd_journal_process(m_journal) >= 0;
    }
    void wake() override { m_wake.wake(); }

private:
    sd_journal* m_journal = nullptr;
    int m_fd = -1;
    WakeFd m_wake;
};

class FileJournalReader : public IJournalReader
{
public:
    explicit FileJournalReader(const QString& path) : m_file(path) {}
    ~FileJournalReader() override
    {
        if (m_notify >= 0)
            ::close(m_notify);
    }

    bool setup(const QString&, int lines) override
    {
        if (!m_file.open(QIODevice::ReadOnly)) {
            qCritical() << "[cJournalWatcher] ERROR: Failed to open the log journal for reading";
            return false;
        }
        m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The watch is set before the existing content is read, so lines appended in the meantime
        // still raise an event.
        if (m_notify < 0 || inotify_add_watch(m_notify, QFile::encodeName(m_file.fileName()).constData(), IN_MODIFY) < 0) {
            qCritical() << "[cJournalWatcher] ERROR: Cannot get journal file descriptor";
            return false;
        }
        // Keep the last `lines` complete lines as history.
        QList<qint64> starts{0};
        // Collects the offset where each line starts, plus the end, which is removed again. With
        // five lines and `lines` at 2, index 3 is chosen and the fourth line comes first. An empty
        // file leaves no offsets, and the seek goes to the end.
        while (!m_file.atEnd()) {
            m_file.readLine();
            starts.append(m_file.pos());
        }
        starts.removeLast();
        const int first = std::max(0, static_cast<int>(starts.size()) - lines);
        m_file.seek(first < starts.size() ? starts.at(first) : m_file.size());
        return true;
    }

    Next next(QString& message) override
    {
        // Text without a newline stays in m_partial until the rest arrives, so a line written in
        // two pieces comes out whole. Decoding after the cut also keeps multi-byte characters
        // together.
        m_partial += m_file.readAll();
        const int end = m_partial.indexOf('\n');
        if (end < 0)
            return Next::NoLine;
        message = QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
        return Next::Line;
    }

    bool wait(int ms) override
    {
        short revents = 0;
        const int r = m_wake.poll(m_notify, POLLIN, ms, revents);
        if (r < 0)
            return errno == EINTR;
        // The events' content does not matter, but left unread they would keep the descriptor
        // readable. The descriptor is non-blocking, so the loop ends once it is empty.
        char drain[4096];
        while ((revents & POLLIN) && ::read(m_notify, drain, sizeof drain) > 0) {
        }
        return true;
    }
    void wake() override { m_wake.wake(); }

private:
    QFile m_file;
    QByteArray m_partial;
    int m_notify = -1;
    WakeFd m_wake;
};

} // namespace

std::unique_ptr<IJournalReader> makeSystemdJournalReader()
{
    return std::make_unique<SystemdJournalReader>();
}

std::unique_ptr<IJournalReader> makeFileJournalReader(const QString& path)
{
    return std::make_unique<FileJournalReader>(path);
}

std::unique_ptr<IJournalReader> makeModemJournalReader()
{
    // A non-empty variable replaces the systemd journal with the file it names.
    const QString file = qEnvironmentVariable("STATION_PLC_JOURNAL");
    if (file.isEmpty())
        return makeSystemdJournalReader();
    return makeFileJournalReader(file);
}

cJournalWatcher::cJournalWatcher(std::unique_ptr<IJournalReader> reader, QObject* parent)
    : QThread(parent), m_reader(std::move(reader))
{
}

cJournalWatcher::~cJournalWatcher()
{
    // Interruption alone would go unnoticed until the reader's wait ends, which can take a minute,
    // so requestStop() wakes it. The wait that follows is QThread's and gives the thread two
    // seconds.
    requestInterruption();
    requestStop();
    wait(2000);
}

bool cJournalWatcher::setup(const QString& unit, int lines)
{
    if (!m_reader || !m_reader->setup(unit, lines))
        return false;
    qInfo() << "[cJournalWatcher] Setup for reading journald successful";
    return true;
}

void cJournalWatcher::requestStop()
{
    {
        QMutexLocker lock(&m_mutex);
        // Set before the wake, so that the thread finds the stop when it comes out of its wait.
        m_stop = true;
    }
    if (m_reader)
        m_reader->wake();
}

bool cJournalWatcher::stopRequested()
{
    QMutexLocker lock(&m_mutex);
    return m_stop;
}

void cJournalWatcher::run()
{
    {
        QMutexLocker lock(&m_mutex);
        // Clears a stop left over from an earlier run, so the thread can be started again.
        m_stop = false;
    }
    qInfo() << "[cJournalWatcher]: Entering Journal Watcher Thread";
    while (!isInterruptionRequested()) {
        if (stopRequested()) {
            qInfo() << "[cJournalWatcher]: Force leaving Journal Watcher Thread";
            break;
        }
        QString message;
        const auto next = m_reader->next(message);
        if (next == IJournalReader::Next::Line) {
            emit journaldOutput(message);
            // Goes straight to the next line, so a backlog is emptied before the thread sleeps,
            // with the stop still checked between lines.
            continue;
        }
        // A wait that merely times out returns true and the loop goes on. A reader error ends the
        // thread, and no more lines are emitted unless it is started again.
        if (next == IJournalReader::Next::Failed || !m_reader->wait(kWaitBoundMs)) {
            qCritical() << "[cJournalWatcher] ERROR: Failed to wait for journal changes";
            break;
        }
    }
    qInfo() << "[cJournalWatcher]: leaving Journal Watcher Thread";
}

} // namespace V2G::Plc

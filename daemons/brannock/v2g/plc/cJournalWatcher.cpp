#include "v2g/plc/cJournalWatcher.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>

#include <systemd/sd-journal.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace V2G::Plc {

namespace {

// Bounded so that a stop request is seen within this time.
constexpr int kWaitSliceMs = 200;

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
            m_journal = nullptr;
            qCritical() << "[cJournalWatcher] ERROR: Failed to open the log journal for reading";
            return false;
        }
        const QByteArray match = "_SYSTEMD_UNIT=" + unit.toUtf8();
        if (sd_journal_add_match(m_journal, match.constData(), 0) < 0) {
            qCritical() << "[cJournalWatcher] ERROR: Failed to set journal filter";
            return false;
        }
        if (sd_journal_get_fd(m_journal) < 0) {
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
            const QString field = QString::fromUtf8(static_cast<const char*>(data), static_cast<int>(length));
            message = field.mid(field.indexOf(QLatin1Char('=')) + 1);
            return Next::Line;
        }
    }

    bool wait(int ms) override { return sd_journal_wait(m_journal, static_cast<std::uint64_t>(ms) * 1000U) >= 0; }

private:
    sd_journal* m_journal = nullptr;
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
        if (m_notify < 0 || inotify_add_watch(m_notify, QFile::encodeName(m_file.fileName()).constData(), IN_MODIFY) < 0) {
            qCritical() << "[cJournalWatcher] ERROR: Cannot get journal file descriptor";
            return false;
        }
        // Keep the last `lines` complete lines as history.
        QList<qint64> starts{0};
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
        pollfd fd{m_notify, POLLIN, 0};
        const int r = ::poll(&fd, 1, ms);
        if (r < 0)
            return errno == EINTR;
        char drain[4096];
        while (r > 0 && ::read(m_notify, drain, sizeof drain) > 0) {
        }
        return true;
    }

private:
    QFile m_file;
    QByteArray m_partial;
    int m_notify = -1;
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
    requestStop();
    requestInterruption();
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
    QMutexLocker lock(&m_mutex);
    m_stop = true;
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
        m_stop = false;
    }
    qInfo() << "[cJournalWatcher]: Entering Journal Watcher Thread";
    while (!isInterruptionRequested()) {
        if (stopRequested()) {
            qInfo() << "[cJournalWatcher]: Force leaving Journal Watcher Thread";
            return;
        }
        QString message;
        const auto next = m_reader->next(message);
        if (next == IJournalReader::Next::Line) {
            emit journaldOutput(message);
            continue;
        }
        if (next == IJournalReader::Next::Failed || !m_reader->wait(kWaitSliceMs)) {
            qCritical() << "[cJournalWatcher] ERROR: Failed to wait for journal changes";
            break;
        }
    }
    qInfo() << "[cJournalWatcher]: leaving Journal Watcher Thread";
}

} // namespace V2G::Plc

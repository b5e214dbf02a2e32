#pragma once
// Reads the modem host program's journal in its own thread and hands every message on.
// Where the lines come from sits behind a reader: the systemd journal on the station, a
// followed file under the scratch root in tests and local runs.

#include <QMutex>
#include <QString>
#include <QThread>

#include <memory>

namespace V2G::Plc {

class IJournalReader
{
public:
    enum class Next { Line, NoLine, Failed };
    virtual ~IJournalReader() = default;
    // Positions the reader `lines` entries before the end of the unit's journal.
    virtual bool setup(const QString& unit, int lines) = 0;
    virtual Next next(QString& message) = 0;
    // Waits at most `ms` for new entries or a wake; false on a failure of the source.
    virtual bool wait(int ms) = 0;
    // From any thread: ends the running or the next wait at once.
    virtual void wake() = 0;
};

// The systemd journal of one unit (local, runtime and system journals).
std::unique_ptr<IJournalReader> makeSystemdJournalReader();
// A text file that grows line by line, as the journal would.
std::unique_ptr<IJournalReader> makeFileJournalReader(const QString& path);
// The modem's journal: the file STATION_PLC_JOURNAL names where a simulated modem writes it
// (the local run and tests), else the systemd journal.
std::unique_ptr<IJournalReader> makeModemJournalReader();

class cJournalWatcher : public QThread
{
    Q_OBJECT
public:
    explicit cJournalWatcher(std::unique_ptr<IJournalReader> reader, QObject* parent = nullptr);
    ~cJournalWatcher() override;

    bool setup(const QString& unit, int lines);
    // Ends the thread at once, also from inside its wait for the journal.
    void requestStop();

signals:
    void journaldOutput(QString message);

protected:
    void run() override;

private:
    bool stopRequested();

    std::unique_ptr<IJournalReader> m_reader;
    QMutex m_mutex;
    bool m_stop = true;
};

} // namespace V2G::Plc

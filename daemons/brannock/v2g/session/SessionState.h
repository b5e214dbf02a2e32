#pragma once
// Small pieces of the V2G application's state: the persistent session id and pause flag, the
// SLAC run ids with their MAC texts, and the texts the stack's callbacks write.

#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace PersClient {
class iVaultClient;
}

namespace V2G {

// Runs jobs one after another on its own thread, in the order they were posted: the writes
// to the persistency service leave the threads that answer the vehicle.
class OrderedWriter
{
public:
    OrderedWriter();
    // Runs what was posted, then ends the thread.
    ~OrderedWriter();
    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    void post(std::function<void()> job);
    // Runs the job after everything posted before it and waits for it.
    void runAndWait(std::function<void()> job);
    // Waits until nothing is queued or running; false when the time ran out first.
    bool waitIdle(std::chrono::milliseconds timeout);

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// The session id and pause mark in persistency. Reads wait for the service and are made at the
// start and on reload only; the writes of a session are queued in order, so no answer to the
// vehicle waits for a commit. The stored "sessionID" is kept one ahead of the id the next new
// session takes: an id is handed out only once a stored value covers it, so a daemon ended
// before its latest write never hands the same id out again.
class SessionPersistency
{
public:
    explicit SessionPersistency(PersClient::iVaultClient& vault) : m_vault(vault) {}

    // Reads "sessionID" after the queued writes and returns the id the next new session takes
    // (its low 32 bits); a value other than the one stored last by this object is taken as
    // the next id and its successor stored before this returns.
    std::uint64_t loadSessionId();
    // The id the next new session takes, from memory.
    std::uint64_t nextSessionId() const;
    // `current` was handed out: its successor becomes the next id, the one after is stored.
    void storeNextSessionId(std::uint64_t current);
    // Stores the reservation of the next id again (after the service was reset).
    void storeReservation();
    // Whether the last session was paused and may be resumed; waits for the queued writes.
    bool loadPaused();
    // Clears the stored pause mark, after the queued writes; when asked, waits for it.
    void resetPauseState(bool wait = false);
    // Stores the pause mark, after the queued writes.
    void storePaused(bool paused);
    // Waits until every queued write is done; false when the time ran out first.
    bool waitWritten(std::chrono::milliseconds timeout) { return m_writer.waitIdle(timeout); }

private:
    void queueSessionId(quint64 value);

    PersClient::iVaultClient& m_vault;
    mutable std::mutex m_mutex;
    std::uint64_t m_next = 1;
    // The value this object stored last under "sessionID", once the service confirmed it.
    std::optional<quint64> m_stored;
    // Last: its thread ends, running what is queued, before the members above go.
    OrderedWriter m_writer;
};

// Six bytes as "AA:BB:CC:DD:EE:FF".
QString macText(const std::uint8_t* mac);
// A SLAC run id: 8 bytes, most significant first.
std::uint64_t runIdValue(const std::uint8_t* runId);

// Run ids of SLAC sessions started, with the vehicle's MAC text; shared by the SLAC thread and
// the application.
class SlacRunIds
{
public:
    void started(std::uint64_t runId, const QString& mac);
    // The MAC text of a matched run id (null when unknown); the table is emptied.
    QString matched(std::uint64_t runId);
    void clear();
    int size() const;

private:
    mutable std::mutex m_mutex;
    QHash<std::uint64_t, QString> m_ids;
};

// Prefix of a stack log line by level; null for levels that are not written.
const char* stackLogPrefix(int level);
// Average attenuation over the groups; none when there are no sounds or groups.
std::optional<double> averageAttenuation(int sounds, int groups, const std::uint8_t* attenuations);
// Time left of the 4000 ms retry timer; 0 when none runs, never negative.
int retryRemainingMs(std::int64_t nowMs, std::int64_t startedMs);

} // namespace V2G

namespace V2G {

// The wait for the V2G server socket to close after the session ended: one tick every 100 ms,
// done when the socket was shut or on the twelfth tick. True on the tick that ends it, which
// is when the application raises evEvseError, exactly once.
class SocketCloseWait
{
public:
    void start()
    {
        m_running = true;
        m_count = 0;
    }
    bool running() const { return m_running; }
    bool tick(bool socketShut);

private:
    bool m_running = false;
    std::uint8_t m_count = 0;
};

// The LED event after the external charge lock changed; none when the LED stays.
std::optional<unsigned> ledEventOnChargeLock(bool lockActive, bool freeCharging, bool ocppAvailable,
                                             int ocppAccessMode, int chargeState);
// Whether withdrawing the charging permission in this application state deauthorizes the session.
bool deauthorizes(bool chargingAllowed, int applicationState);

} // namespace V2G

#include <initializer_list>
#include <vector>

namespace V2G {

// One argument of a stack log line: a number for the integer conversions, a text for %s.
class StackLogArgument
{
public:
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    StackLogArgument(T number) : m_number(static_cast<long long>(number))
    {
    }
    StackLogArgument(const char* text) : m_text(text), m_isText(true) {}

    bool isText() const { return m_isText; }
    long long number() const { return m_number; }
    const char* text() const { return m_text; }

private:
    long long m_number = 0;
    const char* m_text = nullptr;
    bool m_isText = false;
};

// A stack log line: the library's text as format with its arguments. An integer conversion
// takes a number, %s a text; any other conversion, or one whose argument is missing or of the
// other kind, is written as it stands, so no text can make the formatter read past what was
// passed. A text may come from the vehicle's bytes: it is cut to 256 bytes and its control
// characters are written as \xNN, so it cannot forge a line of its own.
QString formatStackLog(const char* format, const std::vector<StackLogArgument>& arguments);
// The stack's log sink: level 1 warning "ERROR: ", 2 warning "WARNING: ", 3 info "INFO: ".
void logStackMessage(int level, const char* format, std::initializer_list<StackLogArgument> arguments);

} // namespace V2G

namespace V2G {

// Where the SLAC indications record the station-side attenuation.
class IAttenuationSink
{
public:
    virtual ~IAttenuationSink() = default;
    virtual void setAttnRxEvse(std::uint8_t* runId, unsigned group, int attenuationDb) = 0;
};

inline constexpr unsigned kSlacGroups = 58;

// A SLAC session started: the run id's MAC text is kept and every group gets 0 dB.
void indSlacStarted(std::uint8_t* runId, const std::uint8_t* sourceMac, SlacRunIds& ids, IAttenuationSink& sink);
// A SLAC session finished: when matched, the vehicle's MAC text (null for an unknown run id).
std::optional<QString> indSlacFinished(const std::uint8_t* runId, bool matched, SlacRunIds& ids);
void logAttenuationProfile(int sounds, int groups, const std::uint8_t* attenuations);

} // namespace V2G

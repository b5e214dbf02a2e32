#include "v2g/session/SessionState.h"

#include "vaultclient/iVaultClient.h"

#include <QByteArray>
#include <QDebug>

namespace V2G {

namespace {
const QString kSessionId = QStringLiteral("sessionID");
const QString kPaused = QStringLiteral("isSessionPaused");
constexpr int kRetryMs = 4000;
// A session id takes the low 32 bits of the stored value.
constexpr quint64 kIdMask = 0xFFFFFFFFULL;
} // namespace

OrderedWriter::OrderedWriter() : m_thread([this] { loop(); }) {}

OrderedWriter::~OrderedWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void OrderedWriter::post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_all();
}

void OrderedWriter::runAndWait(std::function<void()> job)
{
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    post([&] {
        job();
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
}

bool OrderedWriter::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_jobs.empty() && !m_busy; });
}

void OrderedWriter::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and everything posted has run
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        job();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

std::uint64_t SessionPersistency::loadSessionId()
{
    quint64 stored = 1;
    bool read = false;
    m_writer.runAndWait([&] { read = m_vault.read(kSessionId, stored, quint64(1)); });
    if (!read)
        qWarning() << "[SCC] Could not read session Id from Persistency - using default";
    quint64 reservation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Our own reservation: the reserved id stays the next one, so a paused session can
        // still be resumed by its id.
        if (read && m_stored && *m_stored == stored)
            return m_next;
        m_next = stored & kIdMask;
        reservation = m_next + 1;
    }
    bool reserved = false;
    m_writer.runAndWait(
        [&] { reserved = m_vault.storeValue(kSessionId, reservation, true, true, PersClient::SurviveFlagUnchanged); });
    if (!reserved) {
        qWarning() << "[SCC] Could not store session Id in Persistency";
        return reservation - 1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stored = reservation;
    return reservation - 1;
}

std::uint64_t SessionPersistency::nextSessionId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_next;
}

void SessionPersistency::storeNextSessionId(std::uint64_t current)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_stored || *m_stored <= current)
        qWarning() << "[SCC] Session Id" << current << "handed out before its reservation was stored in Persistency";
    m_next = (current + 1) & kIdMask;
    queueSessionId(m_next + 1);
}

void SessionPersistency::storeReservation()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    queueSessionId(m_next + 1);
}

void SessionPersistency::queueSessionId(quint64 value)
{
    m_writer.post([this, value] {
        if (!m_vault.storeValue(kSessionId, value, true, true, PersClient::SurviveFlagUnchanged)) {
            qWarning() << "[SCC] Could not store session Id in Persistency";
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stored = value;
    });
}

bool SessionPersistency::loadPaused()
{
    int paused = 0;
    bool read = false;
    m_writer.runAndWait([&] { read = m_vault.read(kPaused, paused, 0); });
    if (!read)
        qInfo() << "[SCC] Could not read from Persistency if previous session was paused or not.";
    return paused == 1;
}

void SessionPersistency::resetPauseState(bool wait)
{
    auto reset = [this] {
        int paused = 0;
        if (!m_vault.read(kPaused, paused, 0))
            qInfo() << "[SCC] Could not read if session was paused or not from Persistency - will not resume session";
        if (paused == 1 && !m_vault.storeValue(kPaused, 0, true, true, PersClient::SurviveFlagUnchanged))
            qWarning() << "[SCC] Could not store if session is paused or not in Persistency";
    };
    if (wait)
        m_writer.runAndWait(reset);
    else
        m_writer.post(reset);
}

void SessionPersistency::storePaused(bool paused)
{
    m_writer.post([this, paused] {
        if (!m_vault.storeValue(kPaused, paused ? 1 : 0, true, true, PersClient::SurviveFlagUnchanged))
            qWarning() << "[SCC] Could not store if session is paused or not in Persistency";
    });
}

QString macText(const std::uint8_t* mac)
{
    QString text;
    text.reserve(17);
    for (int i = 0; i < 6; ++i) {
        if (i)
            text += QLatin1Char(':');
        text += QStringLiteral("%1").arg(mac[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

std::uint64_t runIdValue(const std::uint8_t* runId)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | runId[i];
    return value;
}

void SlacRunIds::started(std::uint64_t runId, const QString& mac)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ids.insert(runId, mac);
}

QString SlacRunIds::matched(std::uint64_t runId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString mac = m_ids.value(runId);
    m_ids.clear();
    return mac;
}

void SlacRunIds::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ids.clear();
}

int SlacRunIds::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ids.size();
}

const char* stackLogPrefix(int level)
{
    switch (level) {
    case 1:
        return "ERROR: ";
    case 2:
        return "WARNING: ";
    case 3:
        return "INFO: ";
    default:
        return nullptr;
    }
}

std::optional<double> averageAttenuation(int sounds, int groups, const std::uint8_t* attenuations)
{
    if (sounds <= 0 || groups <= 0)
        return std::nullopt;
    unsigned sum = 0;
    for (int i = 0; i < groups; ++i)
        sum += attenuations[i];
    return static_cast<double>(sum) / groups;
}

int retryRemainingMs(std::int64_t nowMs, std::int64_t startedMs)
{
    if (startedMs == 0)
        return 0;
    const std::int64_t remaining = kRetryMs - (nowMs - startedMs);
    if (remaining < 0) {
        qWarning() << "[SCC] Remain time for retryConnectionTimer is negative:" << remaining;
        return 0;
    }
    return static_cast<int>(remaining);
}

} // namespace V2G

namespace V2G {

bool SocketCloseWait::tick(bool socketShut)
{
    if (!m_running)
        return false;
    if (socketShut) {
        qInfo() << "[SCC] V2G server socket closed, emit event evEvseError";
        m_running = false;
        return true;
    }
    if (m_count <= 10) {
        ++m_count;
        qInfo() << "[SCC] Wait to close V2G server socket, RetryCount:" << m_count;
        return false;
    }
    qWarning() << "[SCC] V2G server socket close wait time exceeds max wait time, emit event evEvseError";
    m_running = false;
    m_count = 0;
    return true;
}

std::optional<unsigned> ledEventOnChargeLock(bool lockActive, bool freeCharging, bool ocppAvailable,
                                             int ocppAccessMode, int chargeState)
{
    if (lockActive)
        return 6U;
    if (!freeCharging && !(ocppAvailable && ocppAccessMode == 1))
        return chargeState != 0 ? 2U : 0U;
    if (chargeState == 0)
        return 0U;
    return std::nullopt;
}

bool deauthorizes(bool chargingAllowed, int applicationState)
{
    if (chargingAllowed)
        return false;
    switch (applicationState) {
    case 23: // ChargingActive_C2b
    case 24: // Plugged
    case 25: // ChargeWithBaseCommunication
    case 30: // ChargingPaused_B2
    case 31: // Precharge
        return true;
    default:
        return false;
    }
}

} // namespace V2G

namespace V2G {

namespace {

constexpr int kStackLogTextMax = 256;

QString stackLogText(const char* text)
{
    if (!text)
        return QStringLiteral("(null)");
    QByteArray bytes;
    int length = 0;
    while (text[length] && length < kStackLogTextMax)
        ++length;
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            bytes += QByteArrayLiteral("\\x") + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            bytes += char(c);
    }
    if (text[length])
        bytes += "...";
    return QString::fromUtf8(bytes);
}

} // namespace

QString formatStackLog(const char* format, const std::vector<StackLogArgument>& arguments)
{
    QString out;
    if (!format)
        return out;
    auto next = arguments.begin();
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const char* start = p;
            while (*p && *p != '%')
                ++p;
            out += QString::fromUtf8(start, static_cast<int>(p - start));
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += QLatin1Char('%');
            ++p;
            continue;
        }
        bool zero = false;
        if (*p == '0') {
            zero = true;
            ++p;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9' && width < 100)
            width = width * 10 + (*p++ - '0');
        while (*p == 'l' || *p == 'h')
            ++p;
        const char conversion = *p;
        const bool integer = conversion == 'd' || conversion == 'i' || conversion == 'u' || conversion == 'x' ||
                             conversion == 'X';
        const bool text = conversion == 's';
        if ((!integer && !text) || next == arguments.end() || next->isText() != text) {
            if (*p)
                ++p;
            out += QString::fromUtf8(start, static_cast<int>(p - start));
            continue;
        }
        ++p;
        const StackLogArgument& argument = *next++;
        if (text) {
            out += stackLogText(argument.text()).rightJustified(width, QLatin1Char(' '));
            continue;
        }
        const long long value = argument.number();
        QString digits;
        if (conversion == 'x' || conversion == 'X') {
            digits = QString::number(static_cast<unsigned long long>(value), 16);
            if (conversion == 'X')
                digits = digits.toUpper();
        } else if (conversion == 'u') {
            digits = QString::number(static_cast<unsigned long long>(value));
        } else {
            digits = QString::number(value);
        }
        out += digits.rightJustified(width, zero ? QLatin1Char('0') : QLatin1Char(' '));
    }
    return out;
}

void logStackMessage(int level, const char* format, std::initializer_list<StackLogArgument> arguments)
{
    const char* prefix = stackLogPrefix(level);
    if (!prefix)
        return;
    const QString line = QLatin1String(prefix) + formatStackLog(format, arguments);
    if (level == 3)
        qInfo().noquote() << line;
    else
        qWarning().noquote() << line;
}

} // namespace V2G

namespace V2G {

void indSlacStarted(std::uint8_t* runId, const std::uint8_t* sourceMac, SlacRunIds& ids, IAttenuationSink& sink)
{
    qInfo() << "[SCC] IndSlacStarted, SLAC session started";
    if (!runId || !sourceMac)
        return;
    const std::uint64_t id = runIdValue(runId);
    const QString mac = macText(sourceMac);
    qInfo().noquote() << "[SCC] SLAC session started, runId:" << id << "source's MAC address:" << mac;
    ids.started(id, mac);
    for (unsigned group = 0; group < kSlacGroups; ++group)
        sink.setAttnRxEvse(runId, group, 0);
}

std::optional<QString> indSlacFinished(const std::uint8_t* runId, bool matched, SlacRunIds& ids)
{
    qInfo() << "[SCC] IndSlacFinished, SLAC session finished";
    if (!runId)
        return std::nullopt;
    const std::uint64_t id = runIdValue(runId);
    if (!matched) {
        qInfo() << "[SCC] SLAC result: Matching unsuccessful for runId:" << id;
        return std::nullopt;
    }
    qInfo() << "[SCC] SLAC result: Matching successful for runId:" << id;
    return ids.matched(id);
}

void logAttenuationProfile(int sounds, int groups, const std::uint8_t* attenuations)
{
    qInfo("CM_Atten_Char.Ind generated with: NumSound: %i, NumGroups: %i", sounds, groups);
    for (int i = 0; i < groups; ++i)
        qInfo("\t[SLACC] Avg. Attenuation for group %i: %i dB", i + 1, static_cast<int>(attenuations[i]));
    if (const auto average = averageAttenuation(sounds, groups, attenuations)) {
        qInfo("\t[SLACC] =====================================");
        qInfo("\t[SLACC] === Total Avg. Attenuation: %.2f dB", *average);
    } else {
        qCritical() << "[SCC] ERROR: invalid number of sounds or groups!";
    }
}

} // namespace V2G

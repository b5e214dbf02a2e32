#pragma once
// The power board on "can0": its identification from the start, its cyclic messages at their
// table cycle times, its on-change messages when a signal of theirs is set, a 3-bit heartbeat
// that can be made stuck, skip or fall silent; the frames of this station's board are recorded
// by CAN id. It allows high-level communication while the station asks for it, and the
// vehicle behind it draws current in state C. Given a socket lock (SocketLockConfigStat set),
// the lock follows the station's ChargeLock request.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>

#include <array>

class QSocketNotifier;
class QTimer;

namespace powerboard {

class PowerBoard : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "station.sim.PowerBoard")
public:
    static constexpr quint32 kHeartbeatSignal = 75;

    // Cycle times are the table's divided by cycleDivisor (tests run faster).
    explicit PowerBoard(QObject* parent = nullptr, int cycleDivisor = 1);
    ~PowerBoard() override;

    // Opens the raw socket on the interface and starts the cyclic messages; false with the
    // reason when a step fails.
    bool start(const QString& interface, QString* error);
    // The 8-byte image of a table message row (power board or station).
    QByteArray image(quint32 message) const;
    // A signal's raw value in the 8 data bytes of a frame of its message.
    static quint64 signalIn(const quint8* data, quint32 number);

public Q_SLOTS:
    // Raw value of a power-board signal; on-change messages leave at once. False for a
    // signal that is not the power board's.
    bool SetSignal(uint number, qulonglong raw);
    // "plug-in", "charge", "unplug"; false for another name.
    bool RunScenario(const QString& name);
    // "normal", "stuck", "skip", "silent"; false for another mode.
    bool SetHeartbeat(const QString& mode);
    // The last data seen with that id from the station's board (empty when none).
    QByteArray Received(uint canId) const;
    // What the vehicle draws: the current per phase in A, the power of all three phases in
    // W and the energy taken since the board started in Wh (also in Energy_L1..L3 and
    // Meter_L1..Meter_SUM).
    double Current() const { return m_currentA; }
    double Power() const;
    double Energy() const { return m_energyWh; }

private:
    enum class Heartbeat { Normal, Stuck, Skip, Silent };
    void sendMessage(quint32 message);
    void readFrames();
    quint64 signalValue(quint32 number) const;
    void meter();

    const int m_cycleDivisor;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QVector<QTimer*> m_timers;
    std::array<std::array<quint8, 8>, 43> m_images{};
    QHash<uint, QByteArray> m_received;
    Heartbeat m_heartbeat = Heartbeat::Normal;
    quint64 m_counter = 0;
    QElapsedTimer m_meterClock;
    double m_currentA = 0;
    double m_energyWh = 0;
};

} // namespace powerboard

#pragma once
// Watches the high level of the control pilot while a session is paused or stopped and reports
// a vehicle's short B -> C -> B excursion (180 to 450 ms, measured between voted edges) to the
// store as a toggle.

#include <QDBusConnection>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <array>
#include <functional>

class cBusLink;
class iCanDbusInterface;
class iDatabase;

class cBCBToggleDetect : public QObject
{
    Q_OBJECT
public:
    // Monotonic milliseconds; injectable so the window can be measured on a manual clock.
    using Clock = std::function<qint64()>;

    explicit cBCBToggleDetect(iDatabase& store, QObject* parent = nullptr);
    ~cBCBToggleDetect() override;

    void initDBusInterface(const QDBusConnection& connection);
    void setClock(Clock clock) { m_clock = std::move(clock); }

    static constexpr int kStateB = 2;
    static constexpr int kStateC = 4;
    static constexpr int kStateUnknown = 15;

    // The class of one level: the bounds are exclusive.
    static int classifyCpLevel(double level);
    int stableState() const { return m_stableState; }
    bool isSampling() const { return m_sampling->isActive(); }
    // Whether the co-processor's service is on the bus, as the bus link sees it.
    bool isPeerAvailable() const;

public Q_SLOTS:
    void bcbDetectorWorker();
    void startBCBToggleDetection();
    void stopBCBToggleDetection();

private:
    double readCpLevel();
    int votedCpState() const;

    static constexpr int kSamplingPeriodMs = 50;
    static constexpr int kMinToggleMs = 180;
    static constexpr int kMaxToggleMs = 450;
    static constexpr int kVoteThreshold = 3;

    iDatabase& m_store;
    Clock m_clock;
    int m_stableState = kStateUnknown;
    bool m_toggleValid = false;
    qint64 m_toggleStart = 0;
    QThread m_busThread;
    QTimer* m_sampling;
    iCanDbusInterface* m_ican = nullptr;
    cBusLink* m_busLink = nullptr;
    int m_sampleIndex = 0;
    std::array<int, 5> m_samples{kStateUnknown, kStateUnknown, kStateUnknown, kStateUnknown, kStateUnknown};
};

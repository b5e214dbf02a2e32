#pragma once
// Supervision of the energy manager: the EVSE entity's device-diagnosis client reads the
// energy manager's operating state, subscribes to its heartbeat and keeps one watchdog per
// accepted subscription. A watchdog that runs out is reported every second until the
// connection ends.

#include "provider/IEEBusDataProvider.h"
#include "provider/LpcClock.h"
#include "zez/zez_spine.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

// One watchdog: due at a deadline, re-armed with the last announced period.
class cDeviceHeartbeat
{
public:
    // Due firstDeadlineMs from now; until the first heartbeat it re-arms with no period.
    explicit cDeviceHeartbeat(const ILpcClock& clock, qint64 firstDeadlineMs = 0)
        : m_clock(clock), m_deadline(clock.nowMs() + firstDeadlineMs)
    {
    }

    void resetTime(qint64 ms, bool resetCount);
    // Counts an expired deadline and re-arms; the fourth expiry marks the watchdog dead for good.
    bool hasTimedOut();
    int missCount() const { return m_missCount; }

private:
    const ILpcClock& m_clock;
    bool m_timedOut = false;
    qint64 m_deadline;
    qint64 m_timeoutMs = 0;
    int m_missCount = 0;
};

class cDeviceDescriptionHeartbeat : public QObject, public zez_spine::ClientFeature
{
    Q_OBJECT
public:
    // How long a new subscription may wait for its first heartbeat: twice the longest LPC
    // heartbeat period, so an energy manager that first notifies one period later stays.
    static constexpr qint64 kFirstHeartbeatGraceMs = 120000;

    explicit cDeviceDescriptionHeartbeat(IEEBusDataProvider& provider, std::shared_ptr<ILpcClock> clock = nullptr);
    ~cDeviceDescriptionHeartbeat() override;

    static std::shared_ptr<cDeviceDescriptionHeartbeat> createDeviceDescriptionHeartbeat(
        IEEBusDataProvider& provider, std::shared_ptr<ILpcClock> clock = nullptr);

    void onDetailedDiscovery(const std::string& device, const zez_datagram::DetailedDiscovery& discovery) override;
    void onDetailedDiscoveryPartial(const std::string& device,
                                    const zez_datagram::DetailedDiscoveryPartial& partial) override;
    void onRemovedDevices(const std::vector<std::string>& devices) override;
    bool handleDatagram(const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    bool timeoutHandler(const zez_spine::DatagramMemo& memo) override;

    zez_datagram::Datagram requestDeviceDiagData(const zez_datagram::FeatureAddress& remote) const;
    // The server addresses with a watchdog, in key order.
    QStringList supervisedServers() const;

signals:
    void subscriberTimedOut(QString deviceName);

public slots:
    void timerObserver();
    void hemsDisconnect(QString id, QString ski);

private:
    void discover(const std::string& device);
    bool handleHeartbeat(const zez_spine::DatagramRecord& record);
    bool handleState(const zez_spine::DatagramRecord& record);
    bool handleSubscriptionResult(const zez_spine::DatagramRecord& record, const zez_spine::DatagramMemo& memo);

    IEEBusDataProvider& m_provider;
    std::shared_ptr<ILpcClock> m_clock;
    std::unique_ptr<libCommon::ITimer> m_timer;
    mutable QMutex m_mutex;
    std::map<QString, std::unique_ptr<cDeviceHeartbeat>> m_heartbeats;
    // Only the stack's thread touches the discovery.
    zez_datagram::DetailedDiscovery m_discovery;
};

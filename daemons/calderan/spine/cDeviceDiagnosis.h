#pragma once
// The device-diagnosis servers: the operating state of the station (EVSE entity, with the
// station's own heartbeat every minute) and of the connected car (EV entity).

#include "provider/IEEBusDataProvider.h"
#include "provider/LpcClock.h"
#include "spine/CGenericServerFeature.h"

#include <QObject>

#include <atomic>
#include <memory>

// What the twins share: the state data, answered and notified on the feature's own update id.
class cDeviceDiagnosisFeature : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    zez_datagram::Cmd createStateData() const;

public slots:
    void onDatabaseDataUpdated(int id);

protected:
    cDeviceDiagnosisFeature(IEEBusDataProvider& provider, QObject* parent);
    void describe(zez_datagram::NetworkManagementFeatureDescriptionData& d, bool withHeartbeat);
    virtual IEEBusDataProvider::OpState operatingState() const = 0;
    virtual int updateId() const = 0;
    virtual const char* logTag() const = 0;

    IEEBusDataProvider& m_provider;
};

class cDeviceDiagnosisEVSE : public cDeviceDiagnosisFeature
{
    Q_OBJECT
public:
    static constexpr int kHeartbeatPeriodMs = 60000;

    explicit cDeviceDiagnosisEVSE(IEEBusDataProvider& provider, QObject* parent = nullptr,
                                  std::shared_ptr<ILpcClock> clock = nullptr);
    ~cDeviceDiagnosisEVSE() override;

    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    zez_datagram::Cmd createHeartbeatData() const;
    quint64 heartbeatCounter() const { return m_heartbeatCounter; }

public slots:
    void onTimerTick();

protected:
    IEEBusDataProvider::OpState operatingState() const override;
    int updateId() const override { return DeviceDiagnosisOperatingStateEVSE; }
    const char* logTag() const override { return "[DeviceDiagEVSE] New op State:"; }

private:
    std::shared_ptr<ILpcClock> m_clock;
    std::unique_ptr<libCommon::ITimer> m_timer;
    // Read by the stack's thread, advanced by the timer's.
    std::atomic<quint64> m_heartbeatCounter{0};
};

class cDeviceDiagnosisEV : public cDeviceDiagnosisFeature
{
    Q_OBJECT
public:
    explicit cDeviceDiagnosisEV(IEEBusDataProvider& provider, QObject* parent = nullptr);

protected:
    IEEBusDataProvider::OpState operatingState() const override;
    int updateId() const override { return DeviceDiagnosisOperatingStateEV; }
    const char* logTag() const override { return "[DeviceDiagEV] New op State:"; }
};

#include "spine/cDeviceDiagnosis.h"

#include "libCommon/ITimer.h"

#include <QDateTime>
#include <QDebug>

using namespace zez_datagram;

cDeviceDiagnosisFeature::cDeviceDiagnosisFeature(IEEBusDataProvider& provider, QObject* parent)
    : QObject(parent), m_provider(provider)
{
}

void cDeviceDiagnosisFeature::describe(NetworkManagementFeatureDescriptionData& d, bool withHeartbeat)
{
    std::vector<FunctionProperty> functions{GenericFeature_createFunction(Function::deviceDiagnosisStateData)};
    if (withHeartbeat)
        functions.push_back(GenericFeature_createFunction(Function::deviceDiagnosisHeartbeatData));
    d.setSupportedFunction(functions);
    setFeatureDescription(d);
}

Cmd cDeviceDiagnosisFeature::GenericFeature_onRead(CmdData::Type type, const zez_spine::DatagramRecord&)
{
    return type == CmdData::deviceDiagnosisStateData ? createStateData() : Cmd();
}

Cmd cDeviceDiagnosisFeature::createStateData() const
{
    DeviceDiagnosisStateData state;
    state.setOperatingState(operatingState());
    return Cmd(state);
}

void cDeviceDiagnosisFeature::onDatabaseDataUpdated(int id)
{
    if (id != updateId())
        return;
    qInfo().noquote() << logTag() << int(operatingState());
    GenericFeature_notifyClients(createStateData(), false);
}

cDeviceDiagnosisEVSE::cDeviceDiagnosisEVSE(IEEBusDataProvider& provider, QObject* parent,
                                           std::shared_ptr<ILpcClock> clock)
    : cDeviceDiagnosisFeature(provider, parent), m_clock(clock ? std::move(clock) : std::make_shared<CSteadyLpcClock>())
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, HEMS::eEVSEFeatures::DeviceDiagnosis, true,
                                                FeatureType::DeviceDiagnosis, QStringLiteral("Device Diagnosis EVSE"));
    describe(d, true);
    m_timer = m_clock->makeTimer();
    m_timer->setInterval(kHeartbeatPeriodMs);
    connect(m_timer.get(), &libCommon::ITimer::timeout, this, &cDeviceDiagnosisEVSE::onTimerTick);
    m_timer->start();
}

cDeviceDiagnosisEVSE::~cDeviceDiagnosisEVSE() = default;

IEEBusDataProvider::OpState cDeviceDiagnosisEVSE::operatingState() const
{
    return m_provider.GetDeviceDiagnosisOperatingStateEVSE();
}

Cmd cDeviceDiagnosisEVSE::GenericFeature_onRead(CmdData::Type type, const zez_spine::DatagramRecord& record)
{
    if (type == CmdData::deviceDiagnosisHeartbeatData)
        return createHeartbeatData();
    return cDeviceDiagnosisFeature::GenericFeature_onRead(type, record);
}

Cmd cDeviceDiagnosisEVSE::createHeartbeatData() const
{
    DeviceDiagnosisHeartbeatData heartbeat;
    heartbeat.setHeartbeatCounter(m_heartbeatCounter);
    heartbeat.setHeartbeatTimeout(ZezDuration(kHeartbeatPeriodMs / 1000, 0, false));
    heartbeat.setTimestamp(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString());
    return Cmd(heartbeat);
}

void cDeviceDiagnosisEVSE::onTimerTick()
{
    if (getSubscriptions().empty())
        return;
    GenericFeature_notifyClients(createHeartbeatData(), false);
    // Counts the attempts: the energy manager sees a gap where a notify was lost.
    ++m_heartbeatCounter;
}

cDeviceDiagnosisEV::cDeviceDiagnosisEV(IEEBusDataProvider& provider, QObject* parent)
    : cDeviceDiagnosisFeature(provider, parent)
{
    NetworkManagementFeatureDescriptionData d;
    GenericFeature_createBaseFeatureDescription(d, HEMS::eEVFeatures::DeviceDiagnosis, true,
                                                FeatureType::DeviceDiagnosis, QStringLiteral("Device Diagnosis EV"));
    describe(d, false);
}

IEEBusDataProvider::OpState cDeviceDiagnosisEV::operatingState() const
{
    return m_provider.GetDeviceDiagnosisOperatingStateEV();
}

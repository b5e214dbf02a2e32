#pragma once
// Turns the sensors' error reports into trouble codes of the trouble-code daemon: one call
// per change of an error id's state, none for a repeated state.

#include "buslink/cBusLink.h"
#include "clients/persistency/FaultwardenDbusInterface.h"

#include <QDBusConnection>
#include <QObject>
#include <QThread>

#include <array>

class ErrorHandler : public QObject
{
    Q_OBJECT
public:
    enum eErrorId {
        eComCpuTemperature = 0,
        eMcuTemperature = 1,
        eRelayTemperature = 2,
        eUnassigned = 3,
        eInputPathTemperature = 4,
        eOutputPathTemperature = 5,
        eHmiBoardSensorMissing = 6,
        eEmmcTemperature = 7,
        eEnergyMeterTemperature = 8,
        eLteTemperature = 9,
    };

    explicit ErrorHandler(QObject* parent = nullptr);
    ~ErrorHandler() override;

    // The trouble codes of an id, in the order they are sent; none for an unknown id.
    static QVector<int> troubleCodes(eErrorId id);

public Q_SLOTS:
    void onNewError(ErrorHandler::eErrorId id, bool active);

private:
    QDBusConnection m_bus;
    QThread m_clientThread;
    FaultwardenDbusInterface m_proxy;
    cBusLink m_client;
    // The last state of each id, all not active at the start; the actors report every
    // evaluation, so this is looked at for each sensor every few seconds.
    std::array<bool, eLteTemperature + 1> m_lastStates{};
};

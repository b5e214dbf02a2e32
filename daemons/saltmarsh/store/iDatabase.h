#pragma once
// The value store's interface: one getter and one setter per value. Readers write the
// peers' values, the statistics read them and write what they publish.

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

// The values in declaration order: name, type, initial value, update id (-1: the setter
// announces nothing). Ids 6, 7 and 20 are not used. MeteringKnown: the co-processor's
// identification was read, so UseExternalMetering is no longer the mere initial value.
// SeccKnown: the SECC reader has read the SECC's session and charge state (or heard a state),
// so ActiveSession and ChargeState are the SECC's, not the initial values. SeccRun: how often
// the SECC has left the bus since the daemon's start, increased as it leaves; SeccLeft first
// holds the figures its last session had then ("energy" Wh, "charged" s, "state").
#define SALTMARSH_STORE_VALUES(X)                                                                                       \
    X(HemsAvailable, bool, false, 0)                                                                                   \
    X(SelfProducedEnergyPercentage, double, 0.0, 1)                                                                    \
    X(EvChargingUseCaseAvailable, bool, false, 2)                                                                      \
    X(HemsBillingSummary, QJsonObject, QJsonObject(), 3)                                                               \
    X(EmsDeviceName, QString, QString(), 4)                                                                            \
    X(ConnectedCarDetails, QJsonObject, QJsonObject(), 5)                                                              \
    X(ChargeSessionTimeCharged, int, 0, -1)                                                                            \
    X(CurrentCost, QJsonObject, QJsonObject(), 8)                                                                      \
    X(SessionEnergy, double, 0.0, 9)                                                                                   \
    X(ActiveSession, int, 0, 10)                                                                                       \
    X(TimeSynchronised, int, 0, 11)                                                                                    \
    X(PowerLimitReason, QJsonObject, QJsonObject(), 12)                                                                \
    X(AcPowerPlan, QJsonArray, QJsonArray(), 13)                                                                       \
    X(TariffDataSource, QString, QString(), 14)                                                                        \
    X(AuthorizationType, int, 0, 15)                                                                                   \
    X(ChargeState, int, 0, 16)                                                                                         \
    X(AcEnergySingleDemand, QJsonObject, QJsonObject(), 17)                                                            \
    X(PowerStatusEV, QJsonObject, QJsonObject(), 18)                                                                   \
    X(VasAvailable, bool, false, 19)                                                                                   \
    X(IcanMeterEnergy, double, 0.0, 21)                                                                                \
    X(IcanEnergy, QJsonObject, QJsonObject(), 22)                                                                      \
    X(IcanCurrentLimit, QJsonObject, QJsonObject(), 23)                                                                \
    X(ChargingHistory, QJsonArray, QJsonArray(), -1)                                                                   \
    X(ChargingSession, QJsonObject, QJsonObject(), -1)                                                                 \
    X(PowerCurve, QJsonObject, QJsonObject(), -1)                                                                      \
    X(CumulativeCharging, QJsonObject, QJsonObject(), -1)                                                              \
    X(AuthInfo, QJsonObject, QJsonObject(), -1)                                                                        \
    X(EnergyMeterImported, double, 0.0, 25)                                                                            \
    X(UseExternalMetering, bool, false, 26)                                                                            \
    X(MeteringKnown, bool, false, 27)                                                                                  \
    X(SeccKnown, bool, false, 28)                                                                                      \
    X(SeccLeft, QJsonObject, QJsonObject(), -1)                                                                        \
    X(SeccRun, int, 0, 29)                                                                                             \
    X(CumulativeChargeDuration, int, 0, 24)                                                                            \
    X(SelfProducedPowerFromBill, double, 0.0, -1)

class iDatabase
{
public:
    virtual ~iDatabase() = default;

#define SALTMARSH_STORE_DECLARE(name, type, initial, id)                                                                \
    virtual type get##name() = 0;                                                                                      \
    virtual void set##name(const type& value) = 0;
    SALTMARSH_STORE_VALUES(SALTMARSH_STORE_DECLARE)
#undef SALTMARSH_STORE_DECLARE
};

Q_DECLARE_INTERFACE(iDatabase, "iDatabase")

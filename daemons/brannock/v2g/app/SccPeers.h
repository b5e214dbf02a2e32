#pragma once
// What the V2G application needs of the tariff and metering components, as small interfaces
// so the application does not depend on how those are built.

#include <QJsonArray>
#include <QString>

namespace V2G {

class ITariffSheriff
{
public:
    virtual ~ITariffSheriff() = default;
    virtual void reset(bool clearWriteable) = 0;
    virtual void stopTariffWriteableTimeout() = 0;
    // "NONE", "HEMS", "OCPP" or "BACKEND".
    virtual QString printTariffSource() const = 0;

    // 0 idle, 1 requested, 2 available, 3 timed out, 4 renegotiation.
    virtual int tariffState() const = 0;
    // 0 NONE, 1 HEMS, 2 OCPP, 3 BACKEND.
    virtual int tariffSource() const = 0;
    // The maximum power in W the charge-profile stack allows; false when none can be computed.
    virtual bool computeMaxPower(unsigned& pMax) = 0;
    // The PMax handed over by the charge parameter discovery; all ones: none.
    virtual void keepPMax(unsigned pMax) = 0;
    virtual unsigned keptPMax() const = 0;
    virtual void requestTariffInformation() = 0;
    virtual bool getTariffInformation(QJsonArray& tariff) = 0;
    virtual bool getPowerTable(QJsonArray& table) = 0;
    // A default power table for PMax.
    virtual void fillTariffTables(QJsonArray& table, unsigned pMax) = 0;
    virtual void requestTableUpdate() = 0;
    virtual void startTariffWriteableTimeout() = 0;
};

class ISessionEnergy
{
public:
    virtual ~ISessionEnergy() = default;
    virtual void reset() = 0;
};

} // namespace V2G

#pragma once
// What the V2G application needs of the tariff and metering components, as small interfaces
// so the application does not depend on how those are built.

#include <QString>

class iDatabase;

namespace V2G {

class ITariffSheriff
{
public:
    virtual ~ITariffSheriff() = default;
    virtual void reset(bool clearWriteable) = 0;
    virtual void stopTariffWriteableTimeout() = 0;
    // "NONE", "HEMS", "OCPP" or "BACKEND".
    virtual QString printTariffSource() const = 0;
};

class ISessionEnergy
{
public:
    virtual ~ISessionEnergy() = default;
    virtual void reset() = 0;
};

// The EVSE ID the stack announces: the brand's template with the KORAM identification (%1) and
// the PE identifier (%2), else the PE identifier (the KORAM identification when that is blank);
// cut to 36 characters or padded with "_" to 7.
QString formatEvseId(const iDatabase& store, const QString& peid);

} // namespace V2G

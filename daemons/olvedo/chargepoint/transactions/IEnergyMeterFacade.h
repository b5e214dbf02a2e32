#pragma once
// What the transaction machine and the connector ask of the energy-meter facade: the kind of
// meter, signed (OCMF) readings with the transaction's identification, the latest imported
// energy with the time of its sample, and the meter's public key.

#include "ocpp/MeterAvailability.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <array>

class IEnergyMeterFacade
{
public:
    // RFID, OCPP, ISO 15118 and PLMN association; -1 means not set.
    using Associations = std::array<int, 4>;

    virtual ~IEnergyMeterFacade() = default;
    virtual MeterAvailability GetMeterAvailability() const = 0;
    // reason 1 transaction start, 2 transaction end; false when nothing was asked for (no OCMF
    // meter, no service, meter not ready); otherwise sessionId names the coming result.
    virtual bool RequestOCMFRecord(int reason, const QString& idTag, const Associations& associations,
                                   int identType, unsigned& sessionId, int identStatus) = 0;
    virtual void RefreshEnergyImported() = 0;
    // Wh of the latest sample; its time in whole seconds of the monotonic clock (0 and 0 when
    // there is none).
    virtual double GetEnergyImported(qint64& sampleSeconds) const = 0;
    // The UTC time the latest sample was taken; not valid when there is none.
    virtual QDateTime GetEnergyImportedTime() const = 0;
    virtual QString GetMeterPublicKey() const = 0;
};

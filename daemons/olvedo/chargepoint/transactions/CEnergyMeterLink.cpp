/*
 * Narrows the shared facade to what the transaction and the connector use: signals are passed on,
 * fiscal readings with the configured clock-aligned interval added, and lists are reduced to their
 * first entry. An empty list gives a neutral value instead of an error, so callers have to check
 * for it.
 */
#include "transactions/CEnergyMeterLink.h"

CEnergyMeterLink::CEnergyMeterLink(CEnergyMeterFacade& facade, QObject* parent) : QObject(parent), m_facade(facade)
{
    connect(&m_facade, &CEnergyMeterFacade::sigEMAvailability, this, &CEnergyMeterLink::sigEMAvailability);
    connect(&m_facade, &CEnergyMeterFacade::sigOCMFReadingResult, this, &CEnergyMeterLink::sigOCMFReadingResult);
    connect(&m_facade, &CEnergyMeterFacade::sigFiscalReading, this,
            [this](const emm::CEnergyMeterSignedSample& sample) {
                emit sigClockAlignedFiscalReading(sample, m_clockAlignedInterval);
            });
}

bool CEnergyMeterLink::RequestOCMFRecord(int reason, const QString& idTag, const Associations& associations,
                                         int identType, unsigned& sessionId, int identStatus)
{
    // The facade takes the associations before the id tag; the two neighbouring ints would still
    // compile if swapped.
    return m_facade.RequestOCMFRecord(reason, associations, idTag, identType, identStatus, sessionId);
}

double CEnergyMeterLink::GetEnergyImported(qint64& sampleSeconds) const
{
    const auto& samples = m_facade.GetEnergyImported();
    if (samples.isEmpty()) {
        // Zero seconds mark a missing sample, as 0 Wh can also be a real reading; ImportRegister
        // tests this before using the value.
        sampleSeconds = 0;
        return 0;
    }
    sampleSeconds = samples.first().monotonicTimestampBegin;
    return samples.first().sample;
}

QDateTime CEnergyMeterLink::GetEnergyImportedTime() const
{
    const auto& samples = m_facade.GetEnergyImported();
    return samples.isEmpty() ? QDateTime() : samples.first().timestamp.toUTC();
}

QString CEnergyMeterLink::GetMeterPublicKey() const
{
    const auto& meters = m_facade.GetIdentifications();
    return meters.isEmpty() ? QString() : QString::fromLatin1(meters.first().publickey.toBase64());
}

void CEnergyMeterLink::SetMeterClockSynchronized()
{
    // The facade is told first, because a slot of the signal may ask for a signed reading at once.
    m_facade.SetMeterClockSynchronized();
    emit sigEMIsTimeSynchronized();
}

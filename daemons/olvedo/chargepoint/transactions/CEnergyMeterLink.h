#pragma once
// The charge point's energy meter: the shared facade of both OCPP daemons seen through what
// this daemon's transaction asks of it, with the signals the transaction machine and the
// connector follow. The charge point tells it when the meter's clock is synchronized and which
// clock-aligned interval is configured; clock-aligned fiscal readings are the readings the
// meter publishes by itself.

#include "transactions/IEnergyMeterFacade.h"

#include "ocpp/CEnergyMeterFacade.h"

#include <QObject>

class CEnergyMeterLink : public QObject, public IEnergyMeterFacade
{
    Q_OBJECT
public:
    explicit CEnergyMeterLink(CEnergyMeterFacade& facade, QObject* parent = nullptr);

    MeterAvailability GetMeterAvailability() const override { return m_facade.GetMeterAvailability(); }
    bool RequestOCMFRecord(int reason, const QString& idTag, const Associations& associations, int identType,
                           unsigned& sessionId, int identStatus) override;
    void RefreshEnergyImported() override { m_facade.RefreshEnergyImported(); }
    double GetEnergyImported(qint64& sampleSeconds) const override;
    QDateTime GetEnergyImportedTime() const override;
    QString GetMeterPublicKey() const override;

    // Signed readings may be asked for from now on.
    void SetMeterClockSynchronized();

public slots:
    void onClockAlignedIntervalChanged(uint seconds) { m_clockAlignedInterval = seconds; }

signals:
    void sigEMAvailability(MeterAvailability availability);
    void sigEMIsTimeSynchronized();
    void sigOCMFReadingResult(bool success, uint sessionId, emm::CEnergyMeterSignedSample sample);
    void sigClockAlignedFiscalReading(emm::CEnergyMeterSignedSample sample, uint clockAlignedIntervalSeconds);

private:
    CEnergyMeterFacade& m_facade;
    uint m_clockAlignedInterval = 0;
};

#pragma once
// The Measurement servers: the EVSE entity's total AC power, and on the EV entity every
// measurement of the charging car (id 8 as 20) with its state of charge (id 9) while the
// value-added services report one. Measurement list updates go out at most once a second.

#include "provider/IEEBusDataProvider.h"
#include "spine/CGenericServerFeature.h"

#include <QElapsedTimer>
#include <QObject>

class cMeasurementFeature : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    static constexpr qint64 kThrottleMs = 1000;

    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool timeoutHandler(const zez_spine::DatagramMemo& memo) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    bool allowSubscription(const zez_datagram::FeatureAddress& client) override;
    bool allowBinding(const zez_datagram::FeatureAddress& client) override;

    virtual zez_datagram::Cmd createDescriptionListResponse() const = 0;
    virtual zez_datagram::Cmd createListDataResponse() const = 0;

    static void createMeasurementDescriptionData(zez_datagram::MeasurementDescriptionData& description,
                                                 uint32_t measurementId, int measurementType, int commodityType,
                                                 int unit, int scopeType);
    // The time is UTC; it goes out with its milliseconds.
    static void createMeasurementData(zez_datagram::MeasurementData& data, uint32_t measurementId, double value,
                                      const QDateTime& timestamp, zez_datagram::MeasurementValueSource::Value source);

public slots:
    void onUpdateDatabaseData(int id);

protected:
    cMeasurementFeature(IEEBusDataProvider& provider, QObject* parent);
    void describe(HEMS::eEVSEFeatures number, const QString& text);
    void describe(HEMS::eEVFeatures number, const QString& text);

    QElapsedTimer m_sinceNotified;
    IEEBusDataProvider& provider;
};

class cPhaseMeasurementEvse : public cMeasurementFeature
{
    Q_OBJECT
public:
    explicit cPhaseMeasurementEvse(IEEBusDataProvider& provider, QObject* parent = nullptr);
    zez_datagram::Cmd createDescriptionListResponse() const override;
    zez_datagram::Cmd createListDataResponse() const override;
};

class cPhaseMeasurement : public cMeasurementFeature
{
    Q_OBJECT
public:
    static constexpr uint32_t kTotalPowerId = 20;
    static constexpr uint32_t kStateOfChargeId = 9;

    explicit cPhaseMeasurement(IEEBusDataProvider& provider, QObject* parent = nullptr);
    zez_datagram::Cmd createDescriptionListResponse() const override;
    zez_datagram::Cmd createListDataResponse() const override;
};

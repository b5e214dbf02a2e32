#pragma once
// The LoadControl server of the EVSE entity: the energy manager's active power consumption
// limit (limit 10, watts, optional expiry) for the LPC state machine.

#include "provider/IEEBusDataProvider.h"
#include "spine/CGenericServerFeature.h"

#include <QObject>

class cLoadControlEVSE : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    static constexpr uint32_t kLimitId = 10;

    explicit cLoadControlEVSE(IEEBusDataProvider& provider, QObject* parent = nullptr);

    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool GenericFeature_onWrite(zez_datagram::CmdData::Type type, const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    bool allowBinding(const zez_datagram::FeatureAddress& client) override;

    bool handleLoadControlWrite(const zez_spine::DatagramRecord& record);
    zez_datagram::Cmd createLimitDescriptionDataResponse() const;
    zez_datagram::Cmd createLimitListDataResponse() const;
    // The expiry from the entry's end time: -1 without one or when it is not in the future.
    static void SetExpiryDate(const zez_datagram::LoadControlLimitData& data, EEBus::Data::ActiveStateValue& value);
    static bool SetValue(EEBus::Data::ActiveStateValue& value, const zez_datagram::LoadControlLimitData& data);

public slots:
    void onUpdateDatabaseData(int id);
    void onConnectionClosed(QString device);

private:
    IEEBusDataProvider& m_provider;
};

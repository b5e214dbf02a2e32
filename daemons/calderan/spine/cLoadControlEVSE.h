#pragma once
// The LoadControl server of the EVSE entity: the energy manager's active power consumption
// limit (limit 10, watts, optional expiry) for the LPC state machine.

#include "spine/cLoadControlBase.h"

class cLoadControlEVSE : public cLoadControlBase
{
    Q_OBJECT
public:
    static constexpr uint32_t kLimitId = 10;

    explicit cLoadControlEVSE(IEEBusDataProvider& provider, QObject* parent = nullptr);

    bool handleLoadControlWrite(const zez_spine::DatagramRecord& record) override;
    zez_datagram::Cmd createLimitDescriptionDataResponse() const override;
    zez_datagram::Cmd createLimitListDataResponse() const override;
    // The expiry from the entry's end time: -1 without one or when it is not in the future.
    // False for an end time that is no date-time nor duration, negative or too long.
    static bool SetExpiryDate(const zez_datagram::LoadControlLimitData& data, EEBus::Data::ActiveStateValue& value);
    static bool SetValue(EEBus::Data::ActiveStateValue& value, const zez_datagram::LoadControlLimitData& data);

public slots:
    void onConnectionClosed(QString device);
};

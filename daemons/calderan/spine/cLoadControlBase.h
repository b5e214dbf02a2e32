#pragma once
// What the EVSE and the EV load control share: reads and writes of the two limit lists, one
// binding at a time, the limit list notified on every change of the provider's list.

#include "provider/IEEBusDataProvider.h"
#include "spine/CGenericServerFeature.h"

#include <QObject>

class cLoadControlBase : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool GenericFeature_onWrite(zez_datagram::CmdData::Type type, const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    bool allowBinding(const zez_datagram::FeatureAddress& client) override;

    virtual bool handleLoadControlWrite(const zez_spine::DatagramRecord& record) = 0;
    virtual zez_datagram::Cmd createLimitDescriptionDataResponse() const = 0;
    virtual zez_datagram::Cmd createLimitListDataResponse() const = 0;

public slots:
    void onUpdateDatabaseData(int id);

protected:
    cLoadControlBase(IEEBusDataProvider& provider, QObject* parent) : QObject(parent), m_provider(provider) {}
    // The two functions: descriptions read only, the limit list also written.
    static std::vector<zez_datagram::FunctionProperty> functions(bool partialWrite);
    // The written limit list, or null after the heartbeat warning or for a list without entries.
    std::shared_ptr<zez_datagram::LoadControlLimitListData> writtenLimits(const zez_spine::DatagramRecord& record) const;

    IEEBusDataProvider& m_provider;
};

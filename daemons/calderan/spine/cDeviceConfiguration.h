#pragma once
// The device-configuration servers: the LPC fail-safe limit and duration on the EVSE entity
// (read and written by the energy manager), and four read-only values of the connected car
// and the station's PV surplus charging on the EV entity.

#include "provider/IEEBusDataProvider.h"
#include "spine/CGenericServerFeature.h"

#include <QObject>

class cBranding;

class cDeviceConfigurationEVSE : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    static constexpr uint32_t kFailsafeLimitKey = 1;
    static constexpr uint32_t kFailsafeDurationKey = 2;

    // Resets the provider's fail-safe values to 22000 W for 7200 s.
    explicit cDeviceConfigurationEVSE(IEEBusDataProvider& provider, QObject* parent = nullptr);

    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool GenericFeature_onWrite(zez_datagram::CmdData::Type type, const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    bool allowBinding(const zez_datagram::FeatureAddress& client) override;

    bool handleLimitsWrite(const zez_spine::DatagramRecord& record);
    // All or nothing: the limit must be given, and every value given must be accepted.
    bool mergeFailsafeDataInDB(const std::vector<zez_datagram::DeviceConfigurationKeyValueData>& entries);
    zez_datagram::Cmd createDescriptionList() const;
    zez_datagram::Cmd createKeyValueList() const;

public slots:
    void onDatabaseDataUpdated(int id);

private:
    IEEBusDataProvider& m_provider;
};

class cDeviceConfigurationEV : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    // The branding names the enterprise number of the vendor-specific keys; without one the
    // process-wide branding does.
    explicit cDeviceConfigurationEV(IEEBusDataProvider& provider, QObject* parent = nullptr,
                                    cBranding* branding = nullptr);

    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool GenericFeature_onWrite(zez_datagram::CmdData::Type, const zez_spine::DatagramRecord&) override { return false; }
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    bool allowBinding(const zez_datagram::FeatureAddress& client) override;

    zez_datagram::Cmd createDescriptionList() const;
    zez_datagram::Cmd createKeyValueList() const;
    static QString pvModeText(int mode);
    const QString& enterpriseNumber() const { return m_enterpriseNumber; }

public slots:
    void onDatabaseDataUpdated(int id);

private:
    IEEBusDataProvider& m_provider;
    QString m_enterpriseNumber = QStringLiteral("48213");
};

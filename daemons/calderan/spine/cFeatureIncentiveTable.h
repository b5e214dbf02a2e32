#pragma once
// The IncentiveTable server of the EV entity: the energy manager's tier descriptions and tariff,
// checked and turned into the tariff table text the SECC daemon prices the session with.

#include "provider/IEEBusDataProvider.h"
#include "spine/CGenericServerFeature.h"

#include <QDateTime>
#include <QJsonArray>
#include <QObject>

class cFeatureIncentiveTable : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    static constexpr uint32_t kTariffId = 1;
    static constexpr uint32_t kMaxTiersPerTariff = 3;
    static constexpr uint32_t kMaxBoundariesPerTier = 1;
    static constexpr uint32_t kMaxIncentivesPerTier = 3;

    explicit cFeatureIncentiveTable(IEEBusDataProvider& provider, QObject* parent = nullptr);

    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool GenericFeature_onWrite(zez_datagram::CmdData::Type type, const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    bool allowBinding(const zez_datagram::FeatureAddress&) override { return true; }

    zez_datagram::Cmd createDescriptionData() const;
    zez_datagram::Cmd createConstraintsData() const;
    zez_datagram::Cmd createIncentiveTableData() const;
    bool handleWriteIncentiveDescriptionData(const zez_spine::DatagramRecord& record);
    bool handleWriteIncentiveTableData(const zez_spine::DatagramRecord& record);

    // The tariff table text (compact JSON array of slots); false when no slot could be written.
    bool tariffTableToJsonString(const std::vector<zez_datagram::IncentiveTable>& tables, QString& text) const;
    bool createValueObject(const zez_datagram::IncentiveTableTier& tier, uint32_t tierId, QJsonArray& values) const;
    QString getIncentiveDescriptionTypeString(uint32_t tierId, uint32_t incentiveId) const;
    QString getIncentiveDescriptionCurrencyString(uint32_t tierId, uint32_t incentiveId) const;
    QString getBoundaryDescriptionTypeString(uint32_t tierId) const;
    QString getBoundaryDescriptionUnitString(uint32_t tierId) const;
    bool findIncentiveDescriptionData(uint32_t tierId, uint32_t incentiveId,
                                      const std::vector<zez_datagram::IncentiveTableDescriptionTier>& descriptions,
                                      zez_datagram::IncentiveDescriptionData& found) const;
    bool findBoundaryDescriptionData(uint32_t tierId,
                                     const std::vector<zez_datagram::IncentiveTableDescriptionTier>& descriptions,
                                     zez_datagram::TierBoundaryDescriptionData& found) const;

    // Seconds from now to the time: its relative form, else its date-time; never negative.
    static double secondsFromNow(const zez_datagram::AbsoluteOrRecurringTime& time, const QDateTime& now);
    // A duration laid from now onto the local calendar, in whole seconds (may be negative).
    static qint64 durationSeconds(const zez_datagram::ZezDuration& duration, const QDateTime& now);

public slots:
    void onDatabaseDataUpdated(int id);

private:
    using Descriptions = std::vector<zez_datagram::IncentiveTableDescriptionTier>;
    // One tier object; false (logged) ends the slot's tier walk. The conversion reads the
    // stored descriptions once and hands them down.
    bool tierToJson(const zez_datagram::IncentiveTableTier& tier, const Descriptions& descriptions,
                    QJsonObject& object) const;
    bool valueObjects(const zez_datagram::IncentiveTableTier& tier, uint32_t tierId, const Descriptions& descriptions,
                      QJsonArray& values) const;
    QString boundaryTypeText(uint32_t tierId, const Descriptions& descriptions) const;
    QString boundaryUnitText(uint32_t tierId, const Descriptions& descriptions) const;
    QString incentiveTypeText(uint32_t tierId, uint32_t incentiveId, const Descriptions& descriptions) const;
    QString incentiveCurrencyText(uint32_t tierId, uint32_t incentiveId, const Descriptions& descriptions) const;

    IEEBusDataProvider& provider;
};

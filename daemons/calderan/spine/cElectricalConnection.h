/*
 * Both servers answer reads and notifications through the shared base class, which collects the
 * permitted value sets and leaves open what differs between them. A derived class supplies its own
 * parameter list, its own power constraint, a log tag and a flag for asymmetric support. The
 * minimum and maximum power summed up over the phase currents are passed by reference, so that the
 * power constraint can be built from them afterwards. Connection id and phase count are plain
 * members with setters and start from defaults until someone sets them.
 */
#pragma once
// The ElectricalConnection servers of the EVSE and the EV entity: the connection, its measured
// parameters, the permitted current range per phase and the permitted power range (the frame
// of the energy manager's limits), and the nominal maximum power. Everything is built afresh
// from the provider at each read and notification.

#include "provider/IEEBusDataProvider.h"
#include "spine/CGenericServerFeature.h"

#include <QObject>

// Cannot be created on its own: the constructor is protected and four methods are pure virtual.
// QObject has to stay the first base, since moc requires that under multiple inheritance.
class cElectricalConnectionFeature : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    bool allowSubscription(const zez_datagram::FeatureAddress& client) override;
    bool allowBinding(const zez_datagram::FeatureAddress& client) override;

    // Static and handed the provider, so the reply can be built without a feature object.
    static zez_datagram::Cmd createCharacteristicsListResponse(const IEEBusDataProvider& provider);
    zez_datagram::Cmd createDescriptionListResponse() const;
    virtual zez_datagram::Cmd createParameterListResponse() const = 0;
    zez_datagram::Cmd createPermittedValueListResponse() const;
    // The result goes into the caller's set; nothing is returned.
    void createZEZConstraintsData(zez_datagram::ElectricalConnectionPermittedValueSetData& set, uint32_t parameterId,
                                  uint32_t electricalConnectionId, double minimum, double maximum) const;

    unsigned int connectionId() const { return m_connectionId; }
    // The setters only store the value and notify nobody, so a change shows up in whatever is
    // built next.
    void setConnectionId(unsigned int id) { m_connectionId = id; }
    unsigned int connectedPhases() const { return m_connectedPhases; }
    void setConnectedPhases(unsigned int phases) { m_connectedPhases = phases; }

public slots:
    void onUpdateDatabaseData(int id);

protected:
    cElectricalConnectionFeature(IEEBusDataProvider& provider, QObject* parent);
    // Takes the description by value: the caller's object stays as it was, and only the returned
    // copy carries the functions.
    static zez_datagram::NetworkManagementFeatureDescriptionData functions(
        zez_datagram::NetworkManagementFeatureDescriptionData d);
    // One permitted value set per current parameter, by map position; adds their minimum and
    // maximum powers at the voltage of L1.
    void addCurrentConstraints(const QList<cCurrentMeasurementId>& ids,
                               std::vector<zez_datagram::ElectricalConnectionPermittedValueSetData>& sets,
                               double& minimumPower, double& maximumPower) const;
    // The power parameter's permitted value set, appended last.
    virtual void addPowerConstraint(double minimumPower, double maximumPower,
                                    std::vector<zez_datagram::ElectricalConnectionPermittedValueSetData>& sets) const = 0;
    virtual const char* logTag() const = 0;
    virtual bool notifiesAsymmetricSupport() const = 0;

    // Held by reference and not owned, so the provider has to outlive the feature.
    IEEBusDataProvider& provider;
    unsigned int m_connectionId = 0;
    unsigned int m_connectedPhases = 3;
    int m_positiveEnergyDirection = 0;
    int m_powerSupplyType = 0;
};

class cElectricalConnectionEvse : public cElectricalConnectionFeature
{
    Q_OBJECT
public:
    // Differs from the 20 of cElectricalConnection, so code shared in the base must not assume
    // either id.
    static constexpr uint32_t kPowerParameterId = 8;
    explicit cElectricalConnectionEvse(IEEBusDataProvider& provider, QObject* parent = nullptr);
    zez_datagram::Cmd createParameterListResponse() const override;

protected:
    void addPowerConstraint(double minimumPower, double maximumPower,
                            std::vector<zez_datagram::ElectricalConnectionPermittedValueSetData>& sets) const override;
    const char* logTag() const override { return "[cElectricalConnectionEvse]"; }
    bool notifiesAsymmetricSupport() const override { return false; }
};

class cElectricalConnection : public cElectricalConnectionFeature
{
    Q_OBJECT
public:
    static constexpr uint32_t kPowerParameterId = 20;
    static constexpr double kPhaseSwitchMinimumCurrent = 6.0;
    explicit cElectricalConnection(IEEBusDataProvider& provider, QObject* parent = nullptr);
    zez_datagram::Cmd createParameterListResponse() const override;

    // The ids and phase arguments are all integers and convert silently, so swapped arguments
    // would still compile; keep to the declared order.
    void createElectricalParameterDescriptionData(zez_datagram::ElectricalConnectionParameterDescriptionData& d,
                                                  uint32_t parameterId, uint32_t measurementId, int measuredPhases,
                                                  int referencePhase, int acMeasurementType) const;
    void createOSCEVScen4Description(zez_datagram::ElectricalConnectionParameterDescriptionData& d) const;
    // Both powers are in and out arguments, so the caller has to initialise them before the call.
    void AddElectricalConstraintsBasedOnMeasurements(
        const QList<cCurrentMeasurementId>& ids,
        std::vector<zez_datagram::ElectricalConnectionPermittedValueSetData>& sets, double& minimumPower,
        double& maximumPower) const;
    double CalculateAccumulatedMinimum(double minimumPower) const;
    // Takes the same arguments as addPowerConstraint, with both powers by value, so the caller's
    // sums stay unchanged.
    void AddOSCEVScen4Constraint(double minimumPower, double maximumPower,
                                 std::vector<zez_datagram::ElectricalConnectionPermittedValueSetData>& sets) const;

protected:
    void addPowerConstraint(double minimumPower, double maximumPower,
                            std::vector<zez_datagram::ElectricalConnectionPermittedValueSetData>& sets) const override;
    const char* logTag() const override { return "[cElectricalConnection]"; }
    bool notifiesAsymmetricSupport() const override { return true; }
};

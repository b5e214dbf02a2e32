#pragma once
// The hub's interface: the live state of the daemon's peer services. Setters store under
// the hub lock and announce a change by the hub's sigUpdate; getters return copies.

#include "core/DatabaseId.h"
#include "core/HubRecords.h"
#include "messages/Provisioning.h"
#include "ocpp/IEnergyMeterHub.h"
#include "types/ican/PowerBoardRecords.h"
#include "types/sysctrl/UpdateRecords.h"
#include "smartcharge/SmartChargingTypes.h"
#include "types/cem/CConnectionDetails.h"
#include "types/cem/CMeasurement.h"
#include "types/emm/EnergyMeterRecords.h"
#include "types/frostline/CThermoSensorInformation.h"
#include "types/ocpp/OcppConnectionDetails.h"
#include "types/scc/ChargingNeeds.h"
#include "types/scc/VehicleRecords.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <type_traits>

// Numbers and flags go by value, records, texts and containers by constant reference.
template <typename T>
using HubParam = std::conditional_t<std::is_arithmetic_v<T>, T, const T&>;

// Configuration slot to profile.
using NetworkProfileMap = QMap<int, ocpp2::type::NetworkConnectionProfile>;
// A profile the CSMS sent for a configuration slot, before the system controller has it.
struct RequestedNetworkProfile
{
    int configurationSlot = 0;
    ocpp2::type::NetworkConnectionProfile connectionData;
};
using ConnectionProfileSlots = std::array<ocpp2::type::NetworkConnectionProfile, 3>;
using DtcList = QVector<DtcConfigEntry>;
// Trouble-code lists differ by length or by a code at one position; classifications do not count.
bool SameDtcCodes(const DtcList& a, const DtcList& b);
// The modem's SIM identities for the boot notification; absent until the modem reported.
using ModemRecord = std::optional<ocpp2::type::Modem>;

// The energy-meter facade holds the hub by the part it needs; the same operations serve both.
class IDatabase : public IEnergyMeterHub
{
public:
    virtual ~IDatabase() = default;

#define HUB_VALUE(Type, member, initial)
#define HUB_SET(Name, Type, member, id, emission) virtual void Name(HubParam<Type> value) = 0;
#define HUB_GET(Name, Type, member) virtual Type Name() const = 0;
#define HUB_OP(Result, Name, Arguments, Qualifier) virtual Result Name Arguments Qualifier = 0;
#include "core/HubCatalogue.inc"
#undef HUB_VALUE
#undef HUB_SET
#undef HUB_GET
#undef HUB_OP
};

Q_DECLARE_INTERFACE(IDatabase, "IDatabase")

#pragma once
// The variable classes the station declares, named by value type and flags
// (RO read-only, RW writable, P persistent).

#include "devicemodel/Variable.h"

namespace ocpp2 {
namespace cmodel {

template <typename E>
using Options = type::TOptionList<E>;
template <typename E>
using Members = type::TMultipleOptionsList<false, E>;
using TimeSources = type::TMultipleOptionsList<true, type::TimeSource>;

using IntRO = TVariable<int, true, false>;
using IntROP = TVariable<int, true, true>;
using IntRWP = TVariable<int, false, true>;
using UIntRWP = TVariable<unsigned int, false, true>;
using DoubleRO = TVariable<double, true, false>;
using DoubleRWP = TVariable<double, false, true>;
using BoolRW = TVariable<bool, false, false>;
using BoolRWP = TVariable<bool, false, true>;
using BoolRO = TVariable<bool, true, false>;
using BoolROP = TVariable<bool, true, true>;
using StringRWP = TVariable<QString, false, true>;
using StringRO = TVariable<QString, true, false>;
using StringROP = TVariable<QString, true, true>;
using IntListRW = TVariable<QVector<int>, false, false>;
using StringListRO = TVariable<QVector<QString>, true, false>;
using ConnectorStatusROP = TVariable<type::ConnectorStatusEnum, true, true>;
using LteNetworkRO = TVariable<type::LTENetworkTypeEnum, true, false>;
using LteSignalRO = TVariable<type::LTESignalStrengthEnum, true, false>;
using LteStateRO = TVariable<type::LTEStateEnum, true, false>;
using WlanEncryptionRO = TVariable<type::WLANEcryptionTypeEnum, true, false>;
using WlanSignalRO = TVariable<type::WLANSignalStrengthEnum, true, false>;
using CachePolicyRWP = TVariable<Options<type::AuthCachePolicyOption>, false, true>;
using PublicKeyRWP = TVariable<Options<type::PublicKeyWithSignedMeterValueOption>, false, true>;
using PvModeRWP = TVariable<Options<type::PVChargingMode>, false, true>;
using RateUnitsROP = TVariable<Members<type::ChargingRateUnitEnum>, true, true>;
using ProtocolsROP = TVariable<Members<type::FileTransferProtocol>, true, true>;
using FormatsRO = TVariable<Members<type::MessageFormatEnum>, true, false>;
using PrioritiesRO = TVariable<Members<type::MessagePriorityEnum>, true, false>;
using TxPointsRO = TVariable<Members<type::TxStartStopPoint>, true, false>;
using MeasurandsRWP = TVariable<Members<type::MeasurandEnum>, false, true>;
using TimeSourcesRWP = TVariable<TimeSources, false, true>;
using ClockVariable = TVirtualVariable<ocpp::type::DateTime>;

} // namespace cmodel
} // namespace ocpp2

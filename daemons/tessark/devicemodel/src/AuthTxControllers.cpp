// Catalogue of the authorization, transaction, sampling and reservation controllers.
#include "devicemodel/AuthTxControllers.h"

#include "CatalogueText.h"

namespace devicemodel {

using namespace catalogue;
using M = ocpp2_enum_decl::MeasurandEnum;
using TP = ocpp2_enum_decl::TxStartStopPoint;
using MeasurandList = Members<ocpp2::type::MeasurandEnum>;

namespace {

// Default for the three measurand lists of CSampledDataCtrlr, built anew on each call. The
// permitted names come from measurandChars(), so another measurand can be added here without
// touching the characteristics.
MeasurandList transactionMeasurands()
{
    return {OptionsOf<ocpp2::type::MeasurandEnum>({M::Energy_Active_Import_Register, M::Power_Active_Import,
                                                   M::Power_Offered, M::Current_Offered, M::Current_Import,
                                                   M::Voltage, M::SoC}),
            std::nullopt};
}

// Both measurand lists of CAlignedDataCtrlr start from this pair, which is also the head of the
// transaction set.
MeasurandList alignedMeasurands()
{
    return {OptionsOf<ocpp2::type::MeasurandEnum>({M::Energy_Active_Import_Register, M::Power_Active_Import}),
            std::nullopt};
}

// Lists every text of the enumeration, not just the defaults: Voltage is a listed value for the
// aligned data too, although alignedMeasurands() leaves it out.
ocpp2::type::VariableCharacteristics measurandChars()
{
    return Chars(kMemberList, kNoMon, UnitName::None, ocpp2::cmodel::MeasurandNames());
}

// These texts must cover the TxStartStopPoint options used in CTxCtrlr; a point added there needs
// its text here as well.
ocpp2::type::VariableCharacteristics txPointChars()
{
    return Chars(kMemberList, kNoMon, UnitName::None,
                 {DM_TEXT("Authorized"), DM_TEXT("EVConnected"), DM_TEXT("PowerPathClosed")});
}

} // namespace

// Two members carry the name Enabled with opposite defaults: Enabled starts false,
// EnabledCalibrationLaw true. The source's Eichrecht flag decides which one counts, so the list is
// built in GetVariables() instead of being fixed here with SetList().
CAuthCtrlr::CAuthCtrlr(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("AuthCtrlr"), QString(), observer, persistency, source),
      Enabled(this, false, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      EnabledCalibrationLaw(this, true, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      AdditionalInfoItemsPerMessage(this, 0, DM_TEXT("AdditionalInfoItemsPerMessage"), Chars(kInteger, kNoMon)),
      OfflineTxForUnknownIdEnabled(this, false, DM_TEXT("OfflineTxForUnknownIdEnabled"), Chars(kBoolean, kNoMon)),
      AuthorizeRemoteStart(this, false, DM_TEXT("AuthorizeRemoteStart"), Chars(kBoolean, kNoMon)),
      LocalAuthorizeOffline(this, true, DM_TEXT("LocalAuthorizeOffline"), Chars(kBoolean, kNoMon)),
      LocalPreAuthorize(this, false, DM_TEXT("LocalPreAuthorize"), Chars(kBoolean, kNoMon))
{
}

// Rebuilt on each call, so a change of the Eichrecht flag shows at the next lookup. Just one of
// the two variables named Enabled may be listed: FindVariable() returns the first match, so a
// second one could not be reached by name.
QVector<IVariable*> CAuthCtrlr::GetVariables()
{
    IVariable* enabled = Source()->ReadEichrechtEnabled() ? static_cast<IVariable*>(&EnabledCalibrationLaw) : &Enabled;
    return {enabled,
            &AdditionalInfoItemsPerMessage,
            &OfflineTxForUnknownIdEnabled,
            &AuthorizeRemoteStart,
            &LocalAuthorizeOffline,
            &LocalPreAuthorize};
}

// The cast only reuses the selection above, which changes no member, and AsConst() makes the
// pointers const again. Both overloads therefore agree on content and order.
QVector<const IVariable*> CAuthCtrlr::GetVariables() const
{
    return AsConst(const_cast<CAuthCtrlr*>(this)->GetVariables());
}

// Has to test the same flag as GetVariables(), or the Enabled criterion would be answered from a
// variable that is not listed. With both values at their defaults, the flag turns the answer from
// false to true.
bool CAuthCtrlr::IsEnabled() const
{
    return Source()->ReadEichrechtEnabled() ? EnabledCalibrationLaw.GetValue() : Enabled.GetValue();
}

// LifeTime defaults to 86400 seconds, which is 24 hours. Policy names FIFO twice, as enum option
// and as text; a further policy needs an entry in the text list too.
CAuthCacheCtrlr::CAuthCacheCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("AuthCacheCtrlr"), QString(), observer, persistency),
      Enabled(this, true, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      LifeTime(this, 86400, DM_TEXT("LifeTime"), Chars(kInteger, kNoMon, UnitName::s)),
      Policy(this, {ocpp2::type::AuthCachePolicyOption(ocpp2_enum_decl::AuthCachePolicyOption::FIFO), std::nullopt},
             DM_TEXT("Policy"), Chars(kOptionList, kNoMon, UnitName::None, {DM_TEXT("FIFO")}))
{
    AnsweredBy(&Enabled, &Available);
    SetList({&Enabled, &Available, &LifeTime, &Policy});
}

// Chars() takes the lower limit before the upper one, so std::nullopt holds the first place and
// 3000 becomes the maximum of Entries. Entries is also the only monitorable variable here.
CLocalAuthListCtrlr::CLocalAuthListCtrlr(IModelDataSource* source, IMonitorsObserver* observer,
                                         IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("LocalAuthListCtrlr"), QString(), observer, persistency, source),
      Enabled(this, false, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      Entries(this, 0, DM_TEXT("Entries"), Chars(kInteger, kMon, UnitName::None, {}, std::nullopt, 3000)),
      ItemsPerMessage(this, 5000, DM_TEXT("ItemsPerMessage"), Chars(kInteger, kNoMon)),
      BytesPerMessage(this, 153600, DM_TEXT("BytesPerMessage"), Chars(kInteger, kNoMon))
{
    AnsweredBy(&Enabled, &Available);
    SetList({&Enabled, &Available, &Entries, &ItemsPerMessage, &BytesPerMessage});
}

// The trailing 1 is the lower limit of EVConnectionTimeOut: 0 seconds lies below it, and no upper
// limit is given. For both transaction points the first list is shorter, while the second holds
// all three points named by txPointChars().
CTxCtrlr::CTxCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("TxCtrlr"), QString(), observer, persistency),
      EVConnectionTimeOut(this, 60, DM_TEXT("EVConnectionTimeOut"), Chars(kInteger, kNoMon, UnitName::s, {}, 1)),
      StopTxOnEVSideDisconnect(this, true, DM_TEXT("StopTxOnEVSideDisconnect"), Chars(kBoolean, kNoMon)),
      TxStartPoint(this,
                   {OptionsOf<ocpp2::type::TxStartStopPoint>({TP::PowerPathClosed}),
                    OptionsOf<ocpp2::type::TxStartStopPoint>({TP::Authorized, TP::EVConnected, TP::PowerPathClosed})},
                   DM_TEXT("TxStartPoint"), txPointChars()),
      TxStopPoint(this,
                  {OptionsOf<ocpp2::type::TxStartStopPoint>({TP::EVConnected, TP::Authorized}),
                   OptionsOf<ocpp2::type::TxStartStopPoint>({TP::EVConnected, TP::Authorized, TP::PowerPathClosed})},
                  DM_TEXT("TxStopPoint"), txPointChars()),
      StopTxOnInvalidId(this, true, DM_TEXT("StopTxOnInvalidId"), Chars(kBoolean, kNoMon))
{
    SetList({&EVConnectionTimeOut, &StopTxOnEVSideDisconnect, &TxStartPoint, &TxStopPoint, &StopTxOnInvalidId});
}

CSampledDataCtrlr::CSampledDataCtrlr(IModelDataSource* source, IMonitorsObserver* observer,
                                     IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("SampledDataCtrlr"), QString(), observer, persistency, source),
      Enabled(this, true, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      SignReadings(this, true, DM_TEXT("SignReadings"), Chars(kBoolean, kNoMon)),
      TxEndedMeasurands(this, transactionMeasurands(), DM_TEXT("TxEndedMeasurands"), measurandChars()),
      TxEndedInterval(this, 0, DM_TEXT("TxEndedInterval"), Chars(kInteger, kNoMon, UnitName::s)),
      TxStartedMeasurands(this, transactionMeasurands(), DM_TEXT("TxStartedMeasurands"), measurandChars()),
      TxUpdatedMeasurands(this, transactionMeasurands(), DM_TEXT("TxUpdatedMeasurands"), measurandChars()),
      TxUpdatedInterval(this, 30, DM_TEXT("TxUpdatedInterval"), Chars(kInteger, kNoMon, UnitName::s))
{
    AnsweredBy(&Enabled, &Available);
    // Bounds this interval at 1, which its default of 30 seconds meets. TxEndedInterval defaults
    // to 0 and gets no such bound.
    TxUpdatedInterval.MinSet = 1;
}

// SignReadings is listed, in third place, only while the source reports Eichrecht as enabled.
// Otherwise FindVariable() returns null for that name although the member exists. The flag is read
// again on every call.
QVector<IVariable*> CSampledDataCtrlr::GetVariables()
{
    QVector<IVariable*> list{&Enabled, &Available};
    if (Source()->ReadEichrechtEnabled())
        list.append(&SignReadings);
    list << &TxEndedMeasurands << &TxEndedInterval << &TxStartedMeasurands << &TxUpdatedMeasurands
         << &TxUpdatedInterval;
    return list;
}

QVector<const IVariable*> CSampledDataCtrlr::GetVariables() const
{
    return AsConst(const_cast<CSampledDataCtrlr*>(this)->GetVariables());
}

CAlignedDataCtrlr::CAlignedDataCtrlr(IModelDataSource* source, IMonitorsObserver* observer,
                                     IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("AlignedDataCtrlr"), QString(), observer, persistency, source),
      Enabled(this, false, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      Measurands(this, alignedMeasurands(), DM_TEXT("Measurands"), measurandChars()),
      Interval(this, 0, DM_TEXT("Interval"), Chars(kInteger, kNoMon, UnitName::s)),
      SendDuringIdle(this, true, DM_TEXT("SendDuringIdle"), Chars(kBoolean, kNoMon)),
      SignReadings(this, true, DM_TEXT("SignReadings"), Chars(kBoolean, kNoMon)),
      TxEndedMeasurands(this, alignedMeasurands(), DM_TEXT("TxEndedMeasurands"), measurandChars()),
      TxEndedInterval(this, 0, DM_TEXT("TxEndedInterval"), Chars(kInteger, kNoMon, UnitName::s))
{
    AnsweredBy(&Enabled, &Available);
}

// SignReadings depends on the Eichrecht flag as in CSampledDataCtrlr, here in sixth place. This is
// why the constructor calls no SetList().
QVector<IVariable*> CAlignedDataCtrlr::GetVariables()
{
    QVector<IVariable*> list{&Enabled, &Available, &Measurands, &Interval, &SendDuringIdle};
    if (Source()->ReadEichrechtEnabled())
        list.append(&SignReadings);
    list << &TxEndedMeasurands << &TxEndedInterval;
    return list;
}

QVector<const IVariable*> CAlignedDataCtrlr::GetVariables() const
{
    return AsConst(const_cast<CAlignedDataCtrlr*>(this)->GetVariables());
}

// Nothing here depends on the data source, so none is taken and the list is fixed once in the
// body.
CReservationCtrlr::CReservationCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency)
    : CComponentBase(DM_TEXT("ReservationCtrlr"), QString(), observer, persistency),
      Enabled(this, true, DM_TEXT("Enabled"), Chars(kBoolean, kNoMon)),
      Available(this, true, DM_TEXT("Available"), Chars(kBoolean, kNoMon)),
      NonEvseSpecific(this, true, DM_TEXT("NonEvseSpecific"), Chars(kBoolean, kNoMon))
{
    AnsweredBy(&Enabled, &Available);
    SetList({&Enabled, &Available, &NonEvseSpecific});
}

} // namespace devicemodel

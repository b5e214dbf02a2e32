/*
 * Keeps each controller's variables as plain members and exposes them through the component base,
 * which holds raw pointers in a list fixed by the constructor. A new member is not returned by
 * GetVariables until it joins that list. Where the set varies, both GetVariables are overridden
 * instead. DeviceModel holds the controllers by value and they cannot be copied, so the pointers
 * stay valid.
 */
#pragma once
// Controllers of authorization, the authorization cache and local list, transactions,
// sampled and clock-aligned meter values and reservations. Three of them show a different
// set of variables under the calibration law, asked anew on every call.

#include "devicemodel/ComponentBase.h"

namespace devicemodel {

using namespace ocpp2::cmodel;

class CAuthCtrlr final : public CComponentBase
{
public:
    CAuthCtrlr(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);
    QVector<IVariable*> GetVariables() override;
    QVector<const IVariable*> GetVariables() const override;
    // Replaces the base's answer, so an enabled variable named through AnsweredBy has no effect
    // here; IsAvailableAndEnabled takes this result, while IsAvailable stays with the base.
    bool IsEnabled() const override;

    BoolRWP Enabled;
    BoolRO EnabledCalibrationLaw;
    IntRO AdditionalInfoItemsPerMessage;
    BoolRWP OfflineTxForUnknownIdEnabled;
    BoolRWP AuthorizeRemoteStart;
    BoolRWP LocalAuthorizeOffline;
    BoolRWP LocalPreAuthorize;
};

class CAuthCacheCtrlr final : public CComponentBase
{
public:
    CAuthCacheCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    // Decides the component's state only if the constructor names it through AnsweredBy: then 1
    // means enabled, while 0 or a failed ToInt means disabled. Without it the base answers true.
    BoolRWP Enabled;
    BoolRO Available;
    IntRWP LifeTime;
    CachePolicyRWP Policy;
};

class CLocalAuthListCtrlr final : public CComponentBase
{
public:
    CLocalAuthListCtrlr(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRWP Enabled;
    BoolRO Available;
    IntRO Entries;
    IntRO ItemsPerMessage;
    IntRO BytesPerMessage;
};

class CTxCtrlr final : public CComponentBase
{
public:
    CTxCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    IntRWP EVConnectionTimeOut;
    BoolRO StopTxOnEVSideDisconnect;
    TxPointsRO TxStartPoint;
    TxPointsRO TxStopPoint;
    BoolRWP StopTxOnInvalidId;
};

class CSampledDataCtrlr final : public CComponentBase
{
public:
    CSampledDataCtrlr(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);
    // Both overloads must choose the same set, or const and non-const callers would see different
    // variables. The base's const version would read the fixed list, not this choice.
    QVector<IVariable*> GetVariables() override;
    QVector<const IVariable*> GetVariables() const override;

    BoolRWP Enabled;
    BoolRO Available;
    BoolRWP SignReadings;
    MeasurandsRWP TxEndedMeasurands;
    IntRWP TxEndedInterval;
    MeasurandsRWP TxStartedMeasurands;
    MeasurandsRWP TxUpdatedMeasurands;
    IntRWP TxUpdatedInterval;
};

class CAlignedDataCtrlr final : public CComponentBase
{
public:
    CAlignedDataCtrlr(IModelDataSource* source, IMonitorsObserver* observer, IModelPersistencyProvider* persistency);
    QVector<IVariable*> GetVariables() override;
    QVector<const IVariable*> GetVariables() const override;

    BoolRWP Enabled;
    BoolRO Available;
    MeasurandsRWP Measurands;
    // Seconds in OCPP, counted from midnight: 900 gives readings at 00:00, 00:15, 00:30 and so on,
    // whenever the transaction began.
    IntRWP Interval;
    BoolRWP SendDuringIdle;
    BoolRWP SignReadings;
    MeasurandsRWP TxEndedMeasurands;
    IntRWP TxEndedInterval;
};

class CReservationCtrlr final : public CComponentBase
{
public:
    CReservationCtrlr(IMonitorsObserver* observer, IModelPersistencyProvider* persistency);

    BoolRWP Enabled;
    BoolRO Available;
    BoolRO NonEvseSpecific;
};

} // namespace devicemodel

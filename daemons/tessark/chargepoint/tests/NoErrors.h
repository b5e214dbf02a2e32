#pragma once
// A trouble-code handler that takes every call and does nothing.

#include "core/IErrorHandler.h"

namespace cptest {

class NoErrors : public IErrorHandler
{
public:
    void UpdateDtcLists() override {}
    void SetDtcActive(eErrorId) override {}
    void SetDtcPassive(eErrorId) override {}
    void UpdateTemperatureDtcs() override {}
    void GetDtcDetails(QJsonArray&) override {}
    void UpdateSocketLockFailure() override {}
    bool InitDtcTables() override { return true; }
    void SetTemperatureFlag(int) override {}
    void InitErrorIdMap() override {}
    void onNewError(eErrorId, bool) override {}
};

} // namespace cptest

#pragma once
// The texts the SECC daemon publishes on its bus interface for the stored records
// (propChargeParamEV, propPowerStatusEVUpdated). The other daemons read them with the shared
// records of libquorra (scc::data::CChargeParameter, scc::data::PowerStatusEV), whose keys
// and forms differ from the ones the vehicle posts.

#include "vas/records/cILFEVChargeParam.h"
#include "vas/records/cILFEVPowerStatus.h"

#include <QString>

namespace vas {

// Empty when the record is not valid.
QString publishedChargeParamText(const cILFEVChargeParam& record);
QString publishedPowerStatusText(const cILFEVPowerStatus& record);
// The LED state word as the number published: its place in on, off, blink, pulse, flash;
// -1 for anything else.
int ledStateNumber(const QString& word);

} // namespace vas

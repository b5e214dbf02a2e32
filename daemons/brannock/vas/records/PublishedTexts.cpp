#include "vas/records/PublishedTexts.h"

#include "vas/records/RecordJson.h"

#include <QJsonObject>

namespace vas {

int ledStateNumber(const QString& word)
{
    static const char* const words[] = {"on", "off", "blink", "pulse", "flash"};
    for (int i = 0; i < 5; ++i) {
        if (word == QLatin1String(words[i]))
            return i;
    }
    return -1;
}

QString publishedChargeParamText(const cILFEVChargeParam& record)
{
    if (!record.isValid())
        return QString();
    const QJsonObject o{
        {QStringLiteral("evCapaClass"), record.getEVCapaClass()},
        {QStringLiteral("minPower"), record.getEVMinPower()},
        {QStringLiteral("targetEnergyRequest"), record.getEVTargetEnergyReq()},
        {QStringLiteral("minEnergyRequest"), record.getEVMinEnergyReq()},
        {QStringLiteral("maxEnergyRequest"), record.getEVMaxEnergyReq()},
        {QStringLiteral("ownCurrentRequest"), record.getEVOwnCurrentReq()},
        {QStringLiteral("symmCurrentsOnly"), record.getEVSymmCurrentsOnly()},
        {QStringLiteral("numberOfPhases"), record.getEVNumCurrentPhases()},
        {QStringLiteral("targetSoc"), record.getEVTargetSoc()},
    };
    return recordjson::compactText(o);
}

QString publishedPowerStatusText(const cILFEVPowerStatus& record)
{
    if (!record.isValid())
        return QString();
    auto timeText = [](bool set, const QDateTime& time) {
        return set ? recordjson::stationDateTimeText(time) : QString(QLatin1String(""));
    };
    const QJsonObject o{
        {QStringLiteral("Soc"), record.getSoc()},
        {QStringLiteral("currentPowerRange"), record.getCurPowerRange()},
        {QStringLiteral("endOfChargeTime"), timeText(record.hasEndOfChargeTime(), record.getEndOfChargeTime())},
        {QStringLiteral("departureTime"), timeText(record.hasDepartTime(), record.getDepartTime())},
        {QStringLiteral("chargingRate"), record.getChargingRate()},
        {QStringLiteral("timerCharging"), record.getTimerCharging()},
        {QStringLiteral("profileCharging"), record.getProfileCharging()},
        {QStringLiteral("EVLedColour"), record.getEVLedColour()},
        {QStringLiteral("EVLedState"), ledStateNumber(record.getEVLedState())},
    };
    return recordjson::compactText(o);
}

} // namespace vas

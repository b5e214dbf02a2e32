// libFuzzer entry: any bytes as the JSON texts other daemons hand the store (energy meter,
// temperatures, device state, date-time, time source, WLAN access point, EEBus device list,
// LTE APN, hotspot, country list). Every record takes them, builds its JSON and stays sound;
// the hotspot reader's log text of them never carries a password.
#include "readers/cHotspotStatusReader.h"
#include "store/cDeviceHardware.h"
#include "store/cEEBusStatus.h"
#include "store/cLteInformation.h"
#include "store/cNetworkStatus.h"
#include "store/cSystemOptions.h"
#include "store/cSystemSettings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    (void)silenced;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

    cEnergyMeterStatus meter;
    for (int fvk : {1, 2, 3}) {
        meter.setFvkVersion(fvk);
        meter.setIdentification(text);
        meter.setEnergy(text);
        meter.setMeterState(text);
        if (!meter.json().contains(QLatin1String("energyAmount")) && !meter.json().contains(QLatin1String("status")))
            (void)meter.json();
    }
    cDeviceTemperatures temperatures;
    temperatures.setTemperatures(text);
    if (temperatures.json().size() > 6)
        std::abort();
    cDeviceState state;
    state.setDeviceState(text);
    const QJsonObject deviceState = state.json();
    if (!deviceState.isEmpty() && deviceState.size() != 4)
        std::abort();

    cDateTimeStatus dateTime;
    dateTime.setDateTimeInformation(text);
    if (dateTime.dateTimeJson().value(QLatin1String("dateTime")).toString().isEmpty())
        std::abort();
    dateTime.setTimeSource(text);
    (void)dateTime.timeSourceJson();

    cWifinetworkStatus wifi;
    wifi.setAccessPointConfiguration(text);
    if (wifi.setAccessPointConfiguration(text))
        std::abort(); // the same text twice is no change
    wifi.setAvailableAccessPoints(text);

    cEEBusStatus eebus;
    (void)eebus.toJsonArray(text);

    cLteInfromation lte;
    lte.setConnectionLteAPNInformationJson(text);
    if (lte.setConnectionLteAPNInformationJson(text))
        std::abort();
    cHotspotStatus hotspot;
    hotspot.setFromJson(text);
    if (hotspot.setFromJson(text))
        std::abort();
    const QString logged = cHotspotStatusReader::LoggableHotspotInfo(text);
    if (QJsonDocument::fromJson(logged.toUtf8()).object().contains(QLatin1String("password")))
        std::abort();

    cCountries countries;
    countries.setCountryList(text);
    for (const QJsonValue& country : countries.countryListJson()) {
        if (country.toObject().size() != 1)
            std::abort();
    }
    return 0;
}

// The services' handlers of outside text under libFuzzer, without a bus: the setup file, the
// co-processor's version, region and energy texts, the SECC daemon's power status, limit reason
// and car, the provider backend's statistics, the system controller's settings, priority text
// and profile list, and a network profile's URL. The input is split at the first two NUL bytes
// into three texts.

#include "readers/CDBICanSync.h"
#include "readers/CDBSaltmarshSync.h"
#include "readers/CDBSysCtrlSync.h"
#include "readers/CDBV2GSync.h"
#include "setup/CProductSetup.h"

#include "clients/frame/ReaderBus.h"
#include "ocpp/ProfilePriority.h"
#include "stationtest/UrlAuthority.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)installed;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\0');
    const size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
    const std::string a = input.substr(0, first);
    const std::string b = first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
    const std::string c = second == std::string::npos ? std::string() : input.substr(second + 1);
    const QString textA = QString::fromStdString(a);
    const QString textB = QString::fromStdString(b);

    CFileBasedSetup setup;
    if (setup.Deserialize(a)) {
        std::string written;
        setup.Serialize(written);
        CProductSetup again;
        again.Deserialize(written);
    }
    (void)setup.connectionUriForLog();

    (void)CDBICanSync::PowerSoftwareVersion(textA);
    (void)CDBICanSync::CountryOfRegion(QByteArray::fromStdString(b));
    IcanMeterValues values;
    if (CDBICanSync::ApplyEnergy(textA, values)) {
        for (double v : {values.importPowerL1, values.exportPowerL2, values.currentL3, values.voltageL1})
            if (v < 0 || v > 15000000)
                __builtin_trap();
    }
    // The system controller's settings and the SECC daemon's car, as the readers take them.
    const ocpp::data::OcppConnectionDetails settings = ocpp::data::OcppConnectionDetails::FromString(textA);
    if (ocpp::data::OcppConnectionDetails::FromString(settings.ToString()) != settings)
        __builtin_trap();
    if (const std::optional<QJsonObject> object = readers::JsonObjectOf(textB)) {
        scc::data::CConnectedCarDetails car;
        car.Deserialize(*object);
    }
    if (CDBV2GSync::SocOf(textB) < -1)
        __builtin_trap();
    (void)CDBV2GSync::PowerLimitL1Of(textA);
    (void)CDBSaltmarshSync::TotalEnergyOf(textB);

    const profiles::PriorityParse parsed = profiles::ParsePriority(textA);
    if (parsed.ok() && profiles::ParsePriority(profiles::PriorityText(parsed.order)).order != parsed.order)
        __builtin_trap();
    (void)profiles::FirstKnownSlot(parsed.order, profiles::JsonArrayOf(textB));

    ocpp::type::NetworkConnectionProfileType profile;
    profile.ocppCsmsUrl = QString::fromStdString(c);
    profile.ocppVersion = size ? data[0] % 4 : 2;
    profile.useTls = size > 1 && (data[1] & 1);
    const ocpp::data::OcppConnectionDetails details =
        CDBSysCtrlSync::buildOcppConnectionDetails(profile, ocpp::data::OcppConnectionDetails());
    const std::optional<QString> authority = stationtest::urlAuthority(details.ServerUrl);
    if (authority && authority->contains(QLatin1Char('@')))
        __builtin_trap(); // user information never stays in the server URL
    return 0;
}

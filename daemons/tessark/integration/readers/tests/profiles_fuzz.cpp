// Arbitrary settings text, profile list, priority text and CSMS URL through the system
// controller's conversions: no crash, no exception, and a priority text that was taken
// reads back to the same slots. The input is four texts separated by 0x1E.

#include "core/ConnectionProfiles.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Harness
{
    Harness() { qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}); }
    int argc = 1;
    char name[16] = "profiles_fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Harness harness;
    const QList<QByteArray> parts =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)).split('\x1e');
    const auto part = [&](int i) { return i < parts.size() ? QString::fromUtf8(parts[i]) : QString(); };

    const ocpp::data::OcppConnectionDetails settings = ocpp::data::OcppConnectionDetails::FromString(part(0));
    const ocpp2::type::NetworkConnectionProfile fromSettings = profiles::ProfileOf(settings);
    if (fromSettings.securityProfile < 1 || fromSettings.securityProfile > 3)
        std::abort();

    const NetworkProfileMap map = profiles::ProfileListOf(part(1));
    profiles::TimeZonesOf(part(1));

    const profiles::PriorityParse parsed = profiles::ParsePriority(part(2));
    if (parsed.ok() && profiles::ParsePriority(profiles::PriorityText(parsed.order)).order != parsed.order)
        std::abort();
    profiles::FirstKnownSlot(parsed.order, profiles::JsonArrayOf(part(1)));

    ocpp2::type::NetworkConnectionProfile requested;
    requested.ocppCsmsUrl = part(3);
    requested.ocppVersion = size % 2 ? ocpp2_enum_decl::OCPPVersionEnum::OCPP16 : ocpp2_enum_decl::OCPPVersionEnum::OCPP20;
    const ocpp::data::OcppConnectionDetails back = profiles::SettingsOf(requested, settings);
    if (back.CpId.contains(QLatin1Char('%')) || back.CpId.contains(QLatin1Char('/')))
        std::abort();
    profiles::ProfileOf(back);
    profiles::UpdateStateName(size ? data[0] - 1 : 0);
    return 0;
}

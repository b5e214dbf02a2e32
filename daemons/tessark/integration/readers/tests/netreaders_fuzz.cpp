// Arbitrary text into the network and EEBus readers' text handlers, without a bus: no crash,
// no exception out of a handler, and what reaches the hub stays in its range.

#include "core/CDatabase.h"
#include "readers/CEEBusSync.h"
#include "readers/CLTESync.h"
#include "readers/CWlanSync.h"
#include "setup/CBaseConfiguration.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Harness
{
    Harness()
    {
        // No bus: the readers' connection fails at once and every handler runs bus-less.
        setenv("STATION_BUS_ADDRESS", "unix:path=/nonexistent/netreaders-fuzz-bus", 1);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    }
    int argc = 1;
    char name[20] = "netreaders_fuzz";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    CProductSetup setup{QPointer<cBranding>()};
    CDatabase hub{setup};
    CEEBusSync eebus{hub};
    CLTESync lte{hub};
    CWlanSync wlan{hub};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness* harness = new Harness;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    CDatabase& hub = harness->hub;

    // The first name server: the scan finds what a regular expression finds in the first comma
    // part, the first quoted dotted quad, or nothing.
    static const QRegularExpression quotedQuad(QStringLiteral("\"(\\d+\\.\\d+\\.\\d+\\.\\d+)\""));
    const QRegularExpressionMatch expected = quotedQuad.match(text.section(QLatin1Char(','), 0, 0));
    const std::optional<QString> server = CWlanSync::FirstNameServerOf(text);
    if (server.has_value() != expected.hasMatch() || (server && *server != expected.captured(1)))
        std::abort();

    harness->wlan.onNewHotspotInfo(text);
    const std::optional<QString> encryption = CWlanSync::HotspotEncryptionOf(text);
    if (encryption && hub.GetHotspotEncryption() != *encryption)
        std::abort();

    harness->eebus.onEEBusAvailableServicesChanged(text);
    harness->eebus.onConnectedDeviceChanged(text);
    if (hub.GetEEBusAvailableServices() != text || hub.GetEEBusDeviceToConnect() != text)
        std::abort();

    harness->lte.onLteStateChanged(text);
    const int state = hub.GetLteState();
    if (state < -1 || state > 8)
        std::abort();
    harness->lte.onConnectionLteNetworkType(text);
    const std::optional<int> type = CLTESync::NetworkTypeOf(text);
    if (type && (*type < 0 || *type > 2 || hub.GetLteNetworkType() != *type))
        std::abort();
    harness->lte.onLteAPNInformation(text);

    // The signal strengths from the text's first bytes as a number.
    int value = 0;
    for (size_t i = 0; i < size && i < sizeof(value); ++i)
        value = int(unsigned(value) << 8 | data[i]);
    harness->lte.onLteSignalStrengthchanged(value);
    const int wifi = CWlanSync::SignalStrengthOf(value);
    if (hub.GetLteSignalStrength() < 0 || hub.GetLteSignalStrength() > 3 || wifi < 0 || wifi > 3)
        std::abort();
    return 0;
}

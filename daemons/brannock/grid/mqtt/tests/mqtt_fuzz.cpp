// Any "topicUpdated" notification (topic, data) into the get, update and acknowledgement
// handling: the first byte picks the topic, the rest is the data. The queue stays bounded.

#include "MemoryVault.h"
#include "grid/core/tests/WideLimits.h"

#include "core/store/cDatabase.h"
#include "grid/core/cGridSettings.h"
#include "grid/core/cGridSettingsManager.h"
#include "grid/mqtt/cGridSettingsMQTT.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <cstdio>
#include <cstdlib>

using namespace V2G::GridSettings;

namespace {

// Log lines written while inputs are handled are dropped, so that a long run is not spent on
// printing.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// One station serves the whole run, so what one input leaves behind is still there for the next.
// The order of the members is the order of construction: manager is built from db and vault,
// client from db and manager.
struct Station
{
    Station()
    {
        qInstallMessageHandler(quiet);
        db.setKoramId(QStringLiteral("AB.12.C"));
        db.setGridSettingsEnabled(true);
        vault.values.insert(QStringLiteral("CustomGridConfigurations"), wideGridConfiguration(1000));
        vault.values.insert(QStringLiteral("RevisionID"), QStringLiteral("0"));
        db.setOnBoarding(false);
        manager.onDatabaseUpdate(iDatabase::UPID_OnBoarding);
        client.setServiceUrl(QStringLiteral("tcp://127.0.0.1:1"));
        manager.setMqttClient(&client);
        client.setupMQTT();
    }
    cDatabase db;
    MemoryVault vault;
    cGridSettingsManager manager{db, vault, "/nonexistent/a.json", "/nonexistent/b.json"};
    cGridSettingsMQTT client{db, manager};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as the app.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Station station;
    // data[0] is read and size - 1 computed below, which an empty input would overrun and
    // underflow.
    if (size == 0)
        return 0;
    static const QString base = QStringLiteral("wallbox/AB_12_C/gridcodesettings");
    QString topic;
    // A first byte of 5 gives 5 % 4 = 1, an update. With a remainder of 3 the rest of the input
    // serves twice, its first 64 bytes as the topic and the whole as data.
    switch (data[0] % 4) {
    case 0: topic = base + QStringLiteral("/get/v1"); break;
    case 1: topic = base + QStringLiteral("/UPDATE/v1"); break;
    case 2: topic = base + QStringLiteral("/ack/v1"); break;
    default: topic = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(std::min<size_t>(size - 1, 64))); break;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    station.client.onTopicUpdated(topic, text);
    if (station.client.queued() > cGridSettingsMQTT::kMaxQueued) {
        std::fprintf(stderr, "grid mqtt: queue grew beyond its bound\n");
        std::abort();
    }
    return 0;
}

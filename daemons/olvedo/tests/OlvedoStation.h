#pragma once
// The built daemon among real neighbours on the per-binary private bus: the persistency and
// trouble-code daemons, the stand-in of the outside services (its connection settings point at
// a strict OCPP 1.6 CSMS on loopback), the peer fakes for this system's daemons not built yet,
// and busctl as the daemon's client.

#include "DltReader.h"
#include "NodePeer.h"

#include "keysmith/CSecurityModule.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace olvtest {

inline const QString kService = QStringLiteral("de.velmora.OCPP");
inline const QString kConfig = QStringLiteral("de.Velmora.sysCtrl.ConfigController");
inline const QString kNetwork = QStringLiteral("de.Velmora.ZURovu.NetworkController");

// busctl against the daemon's object; its standard output, or its error text when it failed.
inline QString busctl(const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
    const bool done = process.waitForFinished(10000) && process.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(done ? process.readAllStandardOutput() : process.readAllStandardError()).trimmed();
}

inline QString property(const char* name)
{
    return busctl({QStringLiteral("get-property"), kService, QStringLiteral("/"), kService, QLatin1String(name)});
}

inline bool call(const QStringList& methodAndArguments, QString* error = nullptr)
{
    bool ok = false;
    const QString out =
        busctl(QStringList{QStringLiteral("call"), kService, QStringLiteral("/"), kService} + methodAndArguments, &ok);
    if (error)
        *error = out;
    return ok;
}

// The neighbours, started once for the binary; the persistency daemon may be stopped and
// started again by a test.
struct Neighbours
{
    std::unique_ptr<stationtest::DaemonRunner> persistency;
    stationtest::TroubleCodeDaemons troubleCodes;
    standin::StandinClient outside{{QStringLiteral("--metering")}};
    standin::StandinClient peers{{QStringLiteral("--without"), kService, QStringLiteral("--without"),
                                  QStringLiteral("de.velmora.OCPP2")},
                                 QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes")};
    sendaltest::Peer csms;
    int port = 0;
    std::unique_ptr<logwelltest::DltReader> dlt;

    static Neighbours& get()
    {
        static Neighbours* n = [] {
            auto* made = new Neighbours;
            stationtest::station();
            made->dlt = std::make_unique<logwelltest::DltReader>(stationtest::station().dlt.port());
            EXPECT_TRUE(made->dlt->start());
            EXPECT_TRUE(made->startPersistency());
            EXPECT_TRUE(made->troubleCodes.startFaultwarden());
            EXPECT_TRUE(made->csms.startNode(QStringLiteral("daemons/olvedo/chargepoint/tests/peers/registration16.js"),
                                             {QStringLiteral("user-a"), QStringLiteral("first-pass")}));
            made->port = made->csms.port();
            EXPECT_TRUE(made->outside.start()) << qPrintable(made->outside.output());
            EXPECT_TRUE(made->peers.start()) << qPrintable(made->peers.output());
            EXPECT_TRUE(made->outside.setProperty(kNetwork, QStringLiteral("is_backend_reachable"), true));
            EXPECT_TRUE(made->peers.setProperty(QStringLiteral("de.Velmora.RPMsg.iCan"),
                                                QStringLiteral("propIcanIsInitialized"), true));
            // The product's setup file, without an OCPP version of its own: the system
            // controller's settings choose the CSMS.
            const QString setup = station::qpath(QStringLiteral("/media/persistence/config/etc/config/ocpp.config"));
            QDir().mkpath(QFileInfo(setup).path());
            QFile file(setup);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(R"({"ServerUrl":"ws://127.0.0.1/unused","CpModel":"Model-1","CpVendor":"Vendor",)"
                       R"("CpSerialNumber":"S-1","CpId":"unused","FirmwareVersion":"1.0.0"})");
            file.close();
            // The station's hardware-bound key, as provisioned at the factory.
            const QString secrets = station::qpath(QStringLiteral("/media/persistence/secrets"));
            QDir().mkpath(secrets);
            const int32_t serial = CSecurityModule::GenerateNewCAAMKey();
            EXPECT_GT(serial, 0);
            EXPECT_EQ(CSecurityModule::ExportCAAMKey(
                          serial, QFile::encodeName(secrets + QStringLiteral("/caam_key_blob.bin")).constData()),
                      0);
            return made;
        }();
        return *n;
    }

    bool startPersistency()
    {
        return stationtest::startVaultKeeper(persistency);
    }

    // The system controller's connection settings, with the test CSMS's port unless given.
    bool setSettings(const QString& serverUrl, const QString& cpId, int settingsPort = -1,
                     const QString& version = QStringLiteral("1.6"), const QString& user = QString(),
                     const QString& password = QString())
    {
        const QJsonObject settings{{QStringLiteral("port"), settingsPort < 0 ? port : settingsPort},
                                   {QStringLiteral("ServerUrl"), serverUrl},
                                   {QStringLiteral("Username"), user},
                                   {QStringLiteral("Password"), password},
                                   {QStringLiteral("CpId"), cpId},
                                   {QStringLiteral("EvseId"), QStringLiteral("DE*STA*E0001")},
                                   {QStringLiteral("OcppVersion"), version},
                                   {QStringLiteral("ResponseTimeoutInterval"), 30},
                                   {QStringLiteral("TlsEnabled"), false}};
        return outside.setProperty(kConfig, QStringLiteral("ocppConnectionSettings"),
                                   QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)));
    }

    // Whether a line of the daemons' DLT log holds the text (counted from `from`).
    int logged(const QString& text, int from = 0)
    {
        dlt->readLines();
        int count = 0;
        for (int i = from; i < dlt->lines().size(); ++i)
            count += dlt->lines().at(i).contains(text);
        return count;
    }
    // The log lines from `from` on that hold the text, for failure messages.
    QString dump(int from, const QString& text = QStringLiteral("Ocpp"))
    {
        dlt->readLines();
        return dlt->lines().mid(from).filter(text, Qt::CaseInsensitive).join('\n');
    }
    bool waitLogged(const QString& text, int timeoutMs = 10000, int from = 0)
    {
        return stationtest::waitFor([&] { return logged(text, from) > 0; }, timeoutMs);
    }
};

// One run of the daemon.
inline std::unique_ptr<stationtest::DaemonRunner> startOlvedo()
{
    auto daemon = std::make_unique<stationtest::DaemonRunner>(stationtest::builtProgram(QStringLiteral("daemons/olvedo/Olvedo")));
    EXPECT_TRUE(daemon->start());
    return daemon;
}

// The daemon started with the test CSMS's settings for the station, once its session is up;
// null when it did not get there.
inline std::unique_ptr<stationtest::DaemonRunner> connectedOlvedo(Neighbours& n, const QString& id)
{
    if (!n.setSettings(QStringLiteral("ws://127.0.0.1/ocpp"), id, -1, QStringLiteral("1.6"), id,
                       QStringLiteral("first-pass"))) {
        ADD_FAILURE() << "settings not set";
        return nullptr;
    }
    auto daemon = startOlvedo();
    if (!daemon->waitForBusName(kService, 15000)) {
        ADD_FAILURE() << qPrintable(daemon->output());
        return nullptr;
    }
    if (!stationtest::waitFor([] { return property("propIsOcppConnected") == QLatin1String("b true"); }, 15000)) {
        ADD_FAILURE() << qPrintable(n.csms.linesStartingWith(QString()).join('\n'));
        return nullptr;
    }
    return daemon;
}

} // namespace olvtest

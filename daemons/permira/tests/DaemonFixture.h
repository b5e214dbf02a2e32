#pragma once
// permira as a child process on the test binary's private bus, with the real VaultKeeper, the
// stand-in of the outside services and the peer fakes of the daemons not built yet (started
// once per binary and put back to a station at rest before each test).

#include "DltReader.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

class PermiraDaemon : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    bool startPermira();
    // SIGTERM; the exit status.
    int stopPermira();
    bool startVaultKeeper();
    void stopVaultKeeper();
    // VaultKeeper and permira with OCPP on: back once the OCPP module is bound to the 1.6 fake and
    // loaded, and the core has read the SECC fake's charge state, a car unplugged.
    void startUnderOcpp();

    // Values of permira's database, written and read by the persistency client as permira would.
    bool storeInt(const QString& key, int value);
    std::optional<int> storedInt(const QString& key);

    // The SECC fake's charge state and its change signal.
    void chargeState(int state);
    QVariant permiraProperty(const char* name, const QString& path = QStringLiteral("/"),
                             const QString& interface = QStringLiteral("de.Velmora.permira"));
    QDBusMessage callPermira(const QString& method, const QVariantList& args = {},
                             const QString& path = QStringLiteral("/"),
                             const QString& interface = QStringLiteral("de.Velmora.permira"));
    bool waitAuthorized(bool authorized, int timeoutMs = 10000);
    // A call that permira's main thread answers after what it was doing as the call came: a
    // peer it was binding then is bound and heard from now on.
    bool roundTrip();
    // The lines of permira's DLT log that contain the text.
    int logCount(const QString& text) const;
    bool waitLog(const QString& text, int count = 1, int timeoutMs = 8000) const;
    // newLEDEvent reasons the stand-in recorded so far.
    QList<uint> ledEvents();

    static QDBusConnection bus();

    static standin::StandinClient* standin;
    static standin::StandinClient* fakes;
    std::unique_ptr<stationtest::DaemonRunner> permira;
    std::unique_ptr<stationtest::DaemonRunner> vaultkeeper;
    std::unique_ptr<logwelltest::DltReader> dlt;
};

// busctl against the private bus: its standard output, or its error text prefixed "error: ".
QString busctl(const QStringList& arguments);

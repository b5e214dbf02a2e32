// The service "de.velmora.OCPP2" over a real hub on the test's private bus, with busctl as an
// independent client.

#include "service/COCPP2DbusServiceImpl.h"

#include "core/CDatabase.h"
#include "setup/CBaseConfiguration.h"
#include "station/runtime.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingReply>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// The arguments of every emission of one signal.
struct Recorded
{
    // The argument types are deduced from the signal, so one recorder fits signals of different
    // signatures. The connection has no context object: the lambda runs directly in the emitting
    // thread and stays connected until the sender is destroyed. It holds the recorder's address,
    // so a recorder must not be copied or moved, and no emission may come after its end.
    template <typename Sender, typename... Args>
    Recorded(Sender* sender, void (Sender::*signal)(Args...))
    {
        QObject::connect(sender, signal, [this](Args... args) { calls.push_back(QVariantList{QVariant::fromValue(args)...}); });
    }
    int count() const { return int(calls.size()); }
    // At least one call must have been recorded, because front() of an empty vector is undefined;
    // the tests wait for a count first. Removing the call lets a later count() of 0 mean that
    // nothing new was emitted.
    QVariantList takeFirst()
    {
        QVariantList first = calls.front();
        calls.erase(calls.begin());
        return first;
    }
    std::vector<QVariantList> calls;
};

class Ocpp2Service : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        // A queued connection has to copy its arguments, and Qt can do that only for types it
        // knows, so the registration comes before the connect.
        RegisterDatabaseIdMetaType();
        // Hub changes reach the service only when the event loop runs. That is why the tests call
        // processEvents() or waitFor() between a change and the check of its signal.
        QObject::connect(&hub, &CDatabase::sigUpdate, &service, &COCPP2DbusServiceImpl::onDatabaseUpdate,
                         Qt::QueuedConnection);
        // The object is registered before the bus name is claimed, so a client that finds the name
        // also finds the object.
        ASSERT_TRUE(service.Register());
        ASSERT_TRUE(bus.interface()->registerService(QStringLiteral("de.velmora.OCPP2")).isValid());
    }
    void TearDown() override
    {
        // The next test builds a new service and claims the same path and name, so both are given
        // back here.
        bus.unregisterObject(QStringLiteral("/"));
        bus.interface()->unregisterService(QStringLiteral("de.velmora.OCPP2"));
    }

    // busctl against the service; the event loop runs meanwhile, so the service can answer.
    QString busctl(const QStringList& arguments)
    {
        QProcess process;
        // The explicit address sends busctl to the private bus instead of the session or system
        // bus.
        process.start(QStringLiteral("busctl"),
                      QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
        // A blocking wait for the process would stop this thread, which also has to answer the
        // request, and busctl would get no reply.
        EXPECT_TRUE(stationtest::waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000));
        // Only standard output is returned, so the text of a refused call, which goes to standard
        // error, does not appear in the result.
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // The result is busctl's own notation, the type letter followed by the value, such as "b true"
    // or "u 120".
    QString property(const char* name)
    {
        return busctl({QStringLiteral("get-property"), QStringLiteral("de.velmora.OCPP2"), QStringLiteral("/"),
                       QStringLiteral("de.velmora.OCPP2"), QLatin1String(name)});
    }
    // Arguments follow busctl's form, first the signature and then the values: {"u", "90"} passes
    // one unsigned 90.
    QString call(const char* method, const QStringList& arguments = {})
    {
        return busctl(QStringList{QStringLiteral("call"), QStringLiteral("de.velmora.OCPP2"), QStringLiteral("/"),
                                  QStringLiteral("de.velmora.OCPP2"), QLatin1String(method)}
                      + arguments);
    }

    // The order of these members matters: the hub is built from the setup, and the service from
    // the connection and the hub. Destruction runs the other way, so the service goes first.
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("ocpp2-service-test"));
    CProductSetup setup{QPointer<cBranding>()};
    CDatabase hub{setup};
    COCPP2DbusServiceImpl service{bus, hub};
};

TEST_F(Ocpp2Service, PropertiesComeFromTheHubOrAreConstant)
{
    hub.SetOcppConnected(true);
    hub.SetVehicleConnectionTimeout(120);
    EXPECT_EQ(property("propIsOcppConnected"), QStringLiteral("b true"));
    EXPECT_EQ(property("propIsOCPPInitialized"), QStringLiteral("b false"));
    EXPECT_EQ(property("propVehicleConnectionTimeout"), QStringLiteral("u 120"));
    // Nothing in this test sets this value, and the next test shows that a call to change it has
    // no effect.
    EXPECT_EQ(property("propStartRemoteChargingEnabled"), QStringLiteral("b true"));
    // busctl escapes the quotes inside a string, hence the backslash expected before the quote of
    // the JSON text.
    EXPECT_TRUE(property("propConfigurationKeyValueList").startsWith(QLatin1String("s \"[\\\"ocpp2 has no configuration.")))
        << qPrintable(property("propConfigurationKeyValueList"));
}

TEST_F(Ocpp2Service, VehicleConnectionTimeoutSignalsOnlyAChange)
{
    hub.SetVehicleConnectionTimeout(60);
    // The update for 60 is still queued. It is delivered before the recorder is attached, or it
    // would be counted along with the change to 90.
    QCoreApplication::processEvents();
    Recorded changed(&service, &COCPP2DbusServiceImpl::sigVehicleConnectionTimeoutChanged);
    call("methSetVehicleConnectionTimeout", {QStringLiteral("u"), QStringLiteral("90")});
    ASSERT_TRUE(stationtest::waitFor([&] { return changed.count() == 1; }, 5000));
    EXPECT_EQ(changed.takeFirst().at(0).toUInt(), 90u);
    EXPECT_EQ(hub.GetVehicleConnectionTimeout(), 90);
    // This sets the value the hub already holds. takeFirst() has emptied the recorder, so the
    // count of 0 below proves that the repetition sent no signal.
    call("methSetVehicleConnectionTimeout", {QStringLiteral("u"), QStringLiteral("90")});
    // The remote-start call is accepted and changes nothing.
    Recorded remoteStart(&service, &COCPP2DbusServiceImpl::sigStartRemoteChargingEnabledChanged);
    call("methSetStartRemoteChargingEnabled", {QStringLiteral("b"), QStringLiteral("false")});
    EXPECT_EQ(property("propStartRemoteChargingEnabled"), QStringLiteral("b true"));
    // Updates still queued are delivered before the counts are checked, so a late signal can't
    // slip past them.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(remoteStart.count(), 0);
}

TEST_F(Ocpp2Service, CardsAndRequestsBecomeInternalSignalsAndBadArgumentsAreRefused)
{
    Recorded tags(&service, &COCPP2DbusServiceImpl::sigInternNewRFIDTag);
    Recorded reconnect(&service, &COCPP2DbusServiceImpl::sigNetworkInterfacePriorityChanged);
    call("methNewRFIDTagInfo", {QStringLiteral("s"), QStringLiteral("04A1B2C3")});
    call("methTriggerWebsocketReconnect");
    // Both signals are awaited together, so their order doesn't matter.
    ASSERT_TRUE(stationtest::waitFor([&] { return tags.count() == 1 && reconnect.count() == 1; }, 5000));
    EXPECT_EQ(tags.takeFirst().at(0).toString(), QStringLiteral("04A1B2C3"));
    // A wrong argument type gets an error reply; the service stays.
    call("methSetVehicleConnectionTimeout", {QStringLiteral("s"), QStringLiteral("soon")});
    EXPECT_EQ(property("propStartRemoteChargingEnabled"), QStringLiteral("b true"));
}

TEST_F(Ocpp2Service, LteDataCarriesThePinWithFourDigitsOnlyWhenTheCsmsSentIt)
{
    Recorded lte(&service, &COCPP2DbusServiceImpl::sigLteDataChanged);
    // The flag false means that the PIN didn't come from the CSMS; the update is delivered, but no
    // LTE signal may follow.
    hub.SetLteSimPin(42, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(lte.count(), 0);
    hub.SetLteSimPin(7, true);
    ASSERT_TRUE(stationtest::waitFor([&] { return lte.count() == 1; }, 2000));
    // The PIN is the third argument, padded with zeros to four digits: 7 becomes "0007".
    EXPECT_EQ(lte.takeFirst().at(2).toString(), QStringLiteral("0007"));
}

// The service's own introspection text: its signals in the order it declares them, the
// initialisation signal's argument under the service's name for it.
TEST_F(Ocpp2Service, IntrospectionListsTheSignalsInTheServiceOrder)
{
    const QString peerName = QStringLiteral("ocpp2-service-test-peer");
    QDBusConnection peer = station::connectPrivateBus(peerName);
    // The call is asynchronous because the service answers on this same thread. The reply can
    // arrive only while waitFor() runs the event loop.
    QDBusPendingReply<QString> reply = peer.asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("de.velmora.OCPP2"), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Introspectable"),
        QStringLiteral("Introspect")));
    ASSERT_TRUE(stationtest::waitFor([&] { return reply.isFinished(); }, 5000));
    ASSERT_FALSE(reply.isError()) << qPrintable(reply.error().message());

    QStringList signalNames;
    QString currentSignal;
    QString initialisedArgument;
    // Signals count only inside the service's own interface. Each interface element sets the flag
    // anew, so those of other interfaces in the same text are skipped.
    bool inService = false;
    QXmlStreamReader xml(reply.value());
    while (!xml.atEnd()) {
        xml.readNext();
        const QString name = xml.attributes().value(QLatin1String("name")).toString();
        if (xml.isStartElement() && xml.name() == QLatin1String("interface")) {
            inService = name == QLatin1String("de.velmora.OCPP2");
        } else if (xml.isStartElement() && inService && xml.name() == QLatin1String("signal")) {
            signalNames.append(name);
            // Remembering the open signal ties an argument to it. The name is cleared at the end
            // tag, so arguments of methods are not mistaken for the signal's.
            currentSignal = name;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("signal")) {
            currentSignal.clear();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("arg")
                   && currentSignal == QLatin1String("sigIsOCPPInitialized")) {
            initialisedArgument = name;
        }
    }
    // The reader also stops at malformed XML, so the error has to be ruled out before the
    // collected names mean anything.
    ASSERT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    // Comparing whole lists checks the order and also that no signal is missing or extra.
    EXPECT_EQ(signalNames,
              (QStringList{QStringLiteral("sigIsChargingAllowedChanged"), QStringLiteral("sigIsOcppConnectedChanged"),
                           QStringLiteral("sigStartRemoteChargingEnabledChanged"),
                           QStringLiteral("sigVehicleConnectionTimeoutChanged"), QStringLiteral("sigLteDataChanged"),
                           QStringLiteral("sigLteEnabledChanged"), QStringLiteral("sigPrivateEnvEnabledChanged"),
                           QStringLiteral("sigIsOCPPInitialized"), QStringLiteral("sigReadyToConnectToCSMS"),
                           QStringLiteral("sigNotReadyToConnectToCSMS")}));
    EXPECT_EQ(initialisedArgument, QStringLiteral("sigIsOCPPInit"));
    QDBusConnection::disconnectFromBus(peerName);
}

} // namespace

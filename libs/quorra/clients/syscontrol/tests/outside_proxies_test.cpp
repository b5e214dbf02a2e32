// Proxies of the outside services (system controller, connection handler, energy meter,
// NFC reader, energy manager) and of the authorization, OCPP, Modbus and provider-backend
// daemons: their member tables, what goes over the wire, and the stand-in serving the same
// interface descriptions.

#include "clients/auth/CDirectAuthorizationBusLink.h"
#include "clients/auth/CNFCAuthorizationBusLink.h"
#include "clients/auth/CPermiraBusLink.h"
#include "clients/auth/CPnCAuthorizationBusLink.h"
#include "clients/cem/CCemBusLinkInterface.h"
#include "clients/connhandler/ConnectionHandlerDbusInterface.h"
#include "clients/connhandler/ConnectionManagerDbusInterface.h"
#include "clients/emm/CEnergyMeterBuslinkInterface.h"
#include "clients/fieldbridge/CFieldBridgeDbusInterface.h"
#include "clients/nfc/CNfcBuslinkInterface.h"
#include "clients/ocpp/COCPP2BusLinkInterface.h"
#include "clients/ocpp/COCPPDBusInterface.h"
#include "clients/rpmsgservice/cRPMsgDBusInterface.h"
#include "clients/saltmarsh/CSaltmarshDBusInf.h"
#include "clients/syscontrol/CCemControllerDBusInterface.h"
#include "clients/syscontrol/CConfigControllerDBusInterface.h"
#include "clients/syscontrol/CFieldBridgeControllerDBusInterface.h"
#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "clients/syscontrol/CLanguageControllerDBusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CProtectionControllerDBusInterface.h"
#include "clients/syscontrol/CSysLogManagerDBusInterface.h"
#include "clients/syscontrol/CSystemControllerDBusInterface.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"
#include "clients/syscontrol/CTouchButtonControllerDBusInterface.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"

#include "OutsideMembers.h"

#include "buspeers/MetaCounts.h"
#include "buspeers/QtPrinters.h"
#include "buspeers/ScriptedPeer.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using buspeers::MetaCounts;

struct ProxyRow
{
    const QMetaObject* meta;
    const char* interface;
    const char* interfaceName; // the class's static accessor
    MetaCounts counts;         // methods (with blocking forms), properties, writable, signals
    std::function<QDBusAbstractInterface*(const QString&, const QString&, const QDBusConnection&)> make;
};

template <class T>
ProxyRow row(const char* interface, MetaCounts counts)
{
    return {&T::staticMetaObject, interface, T::staticInterfaceName(), counts,
            [](const QString& s, const QString& p, const QDBusConnection& c) { return new T(s, p, c, nullptr); }};
}

// The table of the proxy classes: interface and counts of methods, properties (writable)
// and signals.
const std::vector<ProxyRow>& proxies()
{
    static const std::vector<ProxyRow> table = {
        row<CCemControllerDBusInterface>("de.Velmora.sysCtrl.CCemController", {0, 3, 2, 2}),
        row<CCemBusLinkInterface>("de.Velmora.CEM", {0, 3, 0, 3}),
        row<CPermiraBusLink>("de.Velmora.permira", {3, 6, 1, 4}),
        row<CConfigControllerDBusInterface>("de.Velmora.sysCtrl.ConfigController", {9, 6, 2, 3}),
        row<CDirectAuthorizationBusLink>("de.Velmora.chargeAuth.directAuthorization", {1, 0, 0, 0}),
        row<CEnergyMeterBuslinkInterface>("de.velmorakro.emm", {3, 12, 0, 14}),
        row<CLanguageControllerDBusInterface>("de.Velmora.sysCtrl.LanguageController", {0, 9, 6, 6}),
        row<CLEDControllerDBusInterface>("de.Velmora.sysCtrl.LEDController", {1, 6, 5, 3}),
        row<CFieldBridgeControllerDBusInterface>("de.Velmora.sysCtrl.FieldBridgeController", {0, 1, 1, 1}),
        row<CFieldBridgeDbusInterface>("de.Velmora.fieldBridge", {0, 5, 0, 2}),
        row<CNFCAuthorizationBusLink>("de.Velmora.chargeAuth.nfcAuthorization", {6, 0, 0, 3}),
        row<CNfcBuslinkInterface>("de.velmorakro.nfc", {2, 3, 1, 3}),
        row<COCPP2BusLinkInterface>("de.velmora.OCPP2", {9, 7, 0, 10}),
        row<COCPPDBusInterface>("de.velmora.OCPP", {11, 9, 0, 12}),
        row<ConnectionHandlerDbusInterface>("de.Velmora.ZURovu.ConnectionHandler", {6, 0, 0, 0}),
        row<ConnectionManagerDbusInterface>("de.Velmora.ConnectionManager", {0, 0, 0, 0}),
        row<CPnCAuthorizationBusLink>("de.Velmora.chargeAuth.PnCAuthorization", {21, 3, 0, 3}),
        row<CPowerControllerDBusInterface>("de.Velmora.sysCtrl.PowerController", {20, 14, 12, 8}),
        row<CProtectionControllerDBusInterface>("de.Velmora.sysCtrl.ProtectionController", {3, 0, 0, 0}),
        row<CSaltmarshDBusInf>("de.tolvik.Saltmarsh", {0, 7, 2, 4}),
        row<cRPMsgDBusInterface>("de.Velmora.RPMessage", {0, 0, 0, 0}),
        row<CSysLogManagerDBusInterface>("de.Velmora.sysCtrl.SysLogManager", {2, 1, 0, 1}),
        row<CSystemControllerDBusInterface>("de.Velmora.systemController", {0, 0, 0, 0}),
        row<CTimeSyncDBusInterface>("de.Velmora.sysCtrl.TimeSync", {1, 2, 1, 2}),
        row<CTouchButtonControllerDBusInterface>("de.Velmora.sysCtrl.TouchButtonController", {1, 0, 0, 0}),
        row<CUpdateControllerDBusInterface>("de.Velmora.sysCtrl.UpdateController", {6, 12, 2, 10}),
    };
    return table;
}

TEST(OutsideProxies, MemberTable)
{
    EXPECT_EQ(proxies().size(), 26u);
    for (const ProxyRow& r : proxies()) {
        EXPECT_STREQ(r.interfaceName, r.interface) << r.meta->className();
        EXPECT_EQ(buspeers::metaCounts(*r.meta), r.counts) << r.meta->className();
    }
}

// The D-Bus type letter of a Qt type of the proxies ("u&" for an out-argument by reference).
QString letterOf(QByteArray type)
{
    const bool byReference = type.endsWith('&');
    if (byReference)
        type.chop(1);
    static const QHash<QByteArray, QString> letters = {{"QString", "s"}, {"bool", "b"}, {"int", "i"},
                                                        {"uint", "u"}, {"qulonglong", "t"}, {"double", "d"}, {"QByteArray", "ay"}};
    const QString letter = letters.value(type, QStringLiteral("?") + QString::fromLatin1(type));
    return byReference ? letter + QLatin1Char('&') : letter;
}

QString argumentsOf(const QList<QByteArray>& types, const QList<QByteArray>& names)
{
    QStringList args;
    for (int i = 0; i < types.size(); ++i)
        args.append(letterOf(types.at(i)) + QLatin1Char(' ') + QString::fromLatin1(names.value(i)));
    return args.join(QStringLiteral(", "));
}

// A proxy's members as rows of the member table: method slots, properties, signals, each in
// declaration order.
QStringList rowsOf(const QMetaObject& mo)
{
    QStringList methods;
    QStringList signalRows;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        const QString head = QString::fromLatin1(m.name()) + QLatin1Char('(')
                             + argumentsOf(m.parameterTypes(), m.parameterNames()) + QLatin1Char(')');
        if (m.methodType() == QMetaMethod::Signal) {
            signalRows.append(QStringLiteral("s ") + head);
            continue;
        }
        if (m.methodType() != QMetaMethod::Slot)
            continue;
        // "QDBusPendingReply<bool,uint>" or the blocking "QDBusReply<bool>".
        const QByteArray reply = m.typeName();
        const int open = reply.indexOf('<');
        QStringList types;
        for (const QByteArray& t : reply.mid(open + 1, reply.size() - open - 2).split(','))
            if (!t.isEmpty())
                types.append(letterOf(t));
        const bool blocking = reply.startsWith("QDBusReply<");
        methods.append(QStringLiteral("m ") + head
                       + (types.isEmpty() ? QString() : (blocking ? QStringLiteral(" => ") : QStringLiteral(" -> ")) + types.join(QLatin1Char(','))));
    }
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        const QMetaProperty p = mo.property(i);
        methods.append(QStringLiteral("p %1 %2 %3").arg(QString::fromLatin1(p.name()), letterOf(p.typeName()),
                                                          p.isWritable() ? QStringLiteral("readwrite") : QStringLiteral("read")));
    }
    return methods + signalRows;
}

// Names, D-Bus types, argument order and names, replies, access and order of every member.
TEST(OutsideProxies, EveryMemberAsTheInterfaceDefinesIt)
{
    for (const ProxyRow& r : proxies()) {
        const QString interface = QLatin1String(r.interface);
        ASSERT_TRUE(outsideMemberTable().contains(interface)) << r.interface;
        EXPECT_EQ(rowsOf(*r.meta).join(QLatin1Char('\n')), outsideMemberTable().value(interface).join(QLatin1Char('\n')))
            << r.meta->className();
    }
    EXPECT_EQ(outsideMemberTable().size(), int(proxies().size()));
}

bool hasMethod(const QMetaObject& mo, const char* signature)
{
    return mo.indexOfMethod(QMetaObject::normalizedSignature(signature)) >= 0;
}

QString typeOf(const QMetaObject& mo, const char* property)
{
    return QString::fromLatin1(mo.property(mo.indexOfProperty(property)).typeName());
}

// Spellings and types callers connect to by signature text.
TEST(OutsideProxies, NamesAndTypesAsCallersUseThem)
{
    const QMetaObject& power = CPowerControllerDBusInterface::staticMetaObject;
    EXPECT_TRUE(hasMethod(power, "OpenSshPortForSpecificIp(QString)"));
    EXPECT_TRUE(hasMethod(power, "updateWebPasswd(QString,QString,QString)"));
    EXPECT_TRUE(hasMethod(power, "sigRelayPhaseSwitchingModeChanged(int)"));
    EXPECT_TRUE(hasMethod(power, "factoryResetMethodChanged(uint)"));
    EXPECT_TRUE(hasMethod(power, "onFactoryResetFromUser(uint)"));
    EXPECT_EQ(typeOf(power, "relayPhaseSwitchingMode"), "int");
    EXPECT_EQ(typeOf(power, "factoryResetMethod"), "uint");
    EXPECT_EQ(typeOf(power, "factoryResetMethodStored"), "uint");
    EXPECT_EQ(typeOf(CCemControllerDBusInterface::staticMetaObject, "maxAsymmetryLimit"), "int");
    EXPECT_FALSE(power.property(power.indexOfProperty("rebootReason")).isWritable());

    EXPECT_TRUE(hasMethod(CPnCAuthorizationBusLink::staticMetaObject, "methClearIndividiualWhiteList()"));
    const QMetaMethod isIn = CPnCAuthorizationBusLink::staticMetaObject.method(
        CPnCAuthorizationBusLink::staticMetaObject.indexOfMethod("methIsEntryInIndividualWhiteList(QString)"));
    EXPECT_EQ(QByteArray(isIn.typeName()), "QDBusPendingReply<bool>");
    EXPECT_TRUE(hasMethod(CUpdateControllerDBusInterface::staticMetaObject, "PowerBoardUpdateStatusChanged()"));
    EXPECT_TRUE(hasMethod(CUpdateControllerDBusInterface::staticMetaObject, "startDownload(QString,QString,QString,uint,uint)"));
    EXPECT_TRUE(hasMethod(CEnergyMeterBuslinkInterface::staticMetaObject, "ocmfFiscalChanged(QString)"));
    EXPECT_TRUE(hasMethod(CEnergyMeterBuslinkInterface::staticMetaObject, "responseOCMFRecordResult(bool,uint,QString)"));
    EXPECT_TRUE(hasMethod(CCemBusLinkInterface::staticMetaObject, "isExternalConsumptionEnergyMeterConnectedChanged(bool)"));
    EXPECT_TRUE(hasMethod(CTimeSyncDBusInterface::staticMetaObject, "sigTimeInformationChanged()"));
    EXPECT_TRUE(hasMethod(CSaltmarshDBusInf::staticMetaObject, "cumulativeChargingChanged(QString)"));
    EXPECT_TRUE(hasMethod(CFieldBridgeDbusInterface::staticMetaObject, "sigModbusMaxCurrentLimitChanged(double)"));

    const QMetaObject& handler = ConnectionHandlerDbusInterface::staticMetaObject;
    for (const char* m : {"connect_modem(QString,QString,QString)", "connect_to_ap(QString,QString)",
                          "connect_to_ap_with_id(QString)", "disconnect_from_ap()", "disconnect_modem()", "reconnect()"})
        EXPECT_TRUE(hasMethod(handler, m)) << m;
    EXPECT_EQ(QByteArray(handler.method(handler.indexOfMethod("connect_to_ap(QString,QString)")).typeName()),
              "QDBusPendingReply<int>");
    EXPECT_EQ(QByteArray(handler.method(handler.indexOfMethod("reconnect()")).typeName()), "QDBusPendingReply<bool>");

    // The three OCPP 1.6 signals named after themselves, and the OCPP 2.0.1 flag declared last.
    const QMetaObject& ocpp = COCPPDBusInterface::staticMetaObject;
    for (const char* s : {"sigAccessModeChanged", "sigConnectorEvseIdsChanged", "sigMaxChargingCurrentLimitChanged"}) {
        const QMetaMethod m = ocpp.method(ocpp.indexOfSignal(QByteArray(s) + (QByteArray(s) == "sigAccessModeChanged" ? "(uint)" : "(QString)")));
        ASSERT_TRUE(m.isValid()) << s;
        EXPECT_EQ(m.parameterNames(), (QList<QByteArray>{QByteArray(s)})) << s;
    }
    EXPECT_TRUE(hasMethod(ocpp, "triggerGetIso15118EVCertificateRequest(bool,QString,QString,uint)"));
    const QMetaObject& ocpp2 = COCPP2BusLinkInterface::staticMetaObject;
    int lastSignal = -1;
    for (int i = ocpp2.methodOffset(); i < ocpp2.methodCount(); ++i) {
        if (ocpp2.method(i).methodType() == QMetaMethod::Signal)
            lastSignal = i;
    }
    EXPECT_EQ(ocpp2.method(lastSignal).methodSignature(), "sigIsOCPPInitialized(bool)");
    EXPECT_EQ(QByteArray(ocpp2.property(ocpp2.propertyCount() - 1).name()), "propIsOCPPInitialized");
    EXPECT_EQ(ocpp2.method(lastSignal).parameterNames(), (QList<QByteArray>{"propIsOCPPInitialized"}));
}

// What gdbus lists for one interface on the bus, as rows of the member table (sorted), and
// a marker row that the interface was found.
QStringList introspectedRows(const QString& service, const QString& path, const QString& interface)
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"), {QStringLiteral("introspect"), QStringLiteral("--xml"), QStringLiteral("--address"),
                                          station::qbusAddress(), QStringLiteral("--dest"), service,
                                          QStringLiteral("--object-path"), path});
    if (!gdbus.waitForFinished(10000))
        return {};
    QXmlStreamReader xml(gdbus.readAllStandardOutput());
    QStringList rows;
    bool inside = false;
    bool found = false;
    QString kind; // "m" or "s" while inside a method or signal
    QString name;
    QStringList args;
    QStringList outs;
    while (!xml.atEnd()) {
        xml.readNext();
        const auto attrs = xml.attributes();
        if (xml.isStartElement() && xml.name() == QLatin1String("interface")) {
            inside = attrs.value(QLatin1String("name")) == interface;
            found = found || inside;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("interface")) {
            inside = false;
        } else if (!inside) {
            continue;
        } else if (xml.isStartElement() && xml.name() == QLatin1String("property")) {
            rows.append(QStringLiteral("p %1 %2 %3").arg(attrs.value(QLatin1String("name")), attrs.value(QLatin1String("type")),
                                                         attrs.value(QLatin1String("access"))));
        } else if (xml.isStartElement() && (xml.name() == QLatin1String("method") || xml.name() == QLatin1String("signal"))) {
            kind = xml.name().left(1).toString();
            name = attrs.value(QLatin1String("name")).toString();
            args.clear();
            outs.clear();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("arg")) {
            const QString type = attrs.value(QLatin1String("type")).toString();
            if (kind == QLatin1String("m") && attrs.value(QLatin1String("direction")) == QLatin1String("out"))
                outs.append(type);
            else
                args.append(type + QLatin1Char(' ') + attrs.value(QLatin1String("name")).toString());
        } else if (xml.isEndElement() && (xml.name() == QLatin1String("method") || xml.name() == QLatin1String("signal"))) {
            rows.append(kind + QLatin1Char(' ') + name + QLatin1Char('(') + args.join(QStringLiteral(", ")) + QLatin1Char(')')
                        + (outs.isEmpty() ? QString() : QStringLiteral(" -> ") + outs.join(QLatin1Char(','))));
        }
    }
    rows.sort();
    rows.append(QStringLiteral("interface ") + (found ? interface : QString())); // marks a finished read
    return rows;
}

class OutsideWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        bus = station::connectPrivateBus(QStringLiteral("outside-proxies"));
        ASSERT_TRUE(bus.isConnected());
    }

    template <typename Reply>
    static bool await(Reply& reply)
    {
        return stationtest::waitFor([&] { return reply.isFinished(); }, 5000);
    }

    QDBusConnection bus{QString()};
};

// What gdbus lists on the running stand-in is what the proxies declare, member for member
// with types, argument names and access.
TEST_F(OutsideWire, StandinServesWhatTheProxiesDeclare)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    struct Place
    {
        const char* service;
        const char* path;
        const QMetaObject* meta;
        const char* interface;
    };
    const Place places[] = {
        {"de.Velmora.systemController", "/PowerController", &CPowerControllerDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.PowerController"},
        {"de.Velmora.sysCtrl.PowerController", "/", &CPowerControllerDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.PowerController"},
        {"de.Velmora.systemController", "/ProtectionController", &CProtectionControllerDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.ProtectionController"},
        {"de.Velmora.systemController", "/ConfigController", &CConfigControllerDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.ConfigController"},
        {"de.Velmora.systemController", "/CemController", &CCemControllerDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.CCemController"},
        {"de.Velmora.systemController", "/FieldBridgeController", &CFieldBridgeControllerDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.FieldBridgeController"},
        {"de.Velmora.systemController", "/LEDController", &CLEDControllerDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.LEDController"},
        {"de.Velmora.systemController", "/LanguageController", &CLanguageControllerDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.LanguageController"},
        {"de.Velmora.systemController", "/TimeSync", &CTimeSyncDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.TimeSync"},
        {"de.Velmora.systemController", "/TouchButtonController", &CTouchButtonControllerDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.TouchButtonController"},
        {"de.Velmora.systemController", "/SysLogManager", &CSysLogManagerDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.SysLogManager"},
        {"de.Velmora.systemController", "/UpdateController", &CUpdateControllerDBusInterface::staticMetaObject, "de.Velmora.sysCtrl.UpdateController"},
        {"de.Velmora.ConnectionManager", "/ConnectionHandler", &ConnectionHandlerDbusInterface::staticMetaObject, "de.Velmora.ZURovu.ConnectionHandler"},
        {"de.Velmora.ConnectionManager", "/", &ConnectionManagerDbusInterface::staticMetaObject, "de.Velmora.ConnectionManager"},
        {"de.velmorakro.emm", "/", &CEnergyMeterBuslinkInterface::staticMetaObject, "de.velmorakro.emm"},
        {"de.velmorakro.nfc", "/", &CNfcBuslinkInterface::staticMetaObject, "de.velmorakro.nfc"},
        {"de.Velmora.CEM", "/", &CCemBusLinkInterface::staticMetaObject, "de.Velmora.CEM"},
    };
    for (const Place& p : places) {
        // The blocking overloads are the proxy's own; the bus knows one member.
        QStringList expected = rowsOf(*p.meta).filter(QRegularExpression(QStringLiteral("^(?!m .* => )")));
        expected.sort();
        expected.append(QStringLiteral("interface ") + QLatin1String(p.interface));
        EXPECT_EQ(introspectedRows(QLatin1String(p.service), QLatin1String(p.path), QLatin1String(p.interface)).join(QLatin1Char('\n')),
                  expected.join(QLatin1Char('\n')))
            << p.service << " " << p.path;
    }
}

TEST_F(OutsideWire, SignaturesOnTheWire)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    buspeers::ScriptedPeer ocppDaemon(QStringLiteral("de.velmora.OCPP"));
    ASSERT_TRUE(ocppDaemon.start());
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());

    const QString sysCtrl = QStringLiteral("de.Velmora.systemController");
    CConfigControllerDBusInterface config(sysCtrl, QStringLiteral("/ConfigController"), bus);
    CTimeSyncDBusInterface time(sysCtrl, QStringLiteral("/TimeSync"), bus);
    CUpdateControllerDBusInterface update(sysCtrl, QStringLiteral("/UpdateController"), bus);
    CLEDControllerDBusInterface led(sysCtrl, QStringLiteral("/LEDController"), bus);
    CEnergyMeterBuslinkInterface emm(QStringLiteral("de.velmorakro.emm"), QStringLiteral("/"), bus);
    ConnectionHandlerDbusInterface handler(QStringLiteral("de.Velmora.ConnectionManager"), QStringLiteral("/ConnectionHandler"), bus);
    COCPPDBusInterface ocpp(QStringLiteral("de.velmora.OCPP"), QStringLiteral("/"), bus);
    CNfcBuslinkInterface nfc(QStringLiteral("de.velmorakro.nfc"), QStringLiteral("/"), bus);
    CPowerControllerDBusInterface power(sysCtrl, QStringLiteral("/PowerController"), bus);
    uint requestId = 0;
    QString signedReading;
    QObject::connect(&emm, &CEnergyMeterBuslinkInterface::responseOCMFRecordResult,
                     [&](bool ok, uint id, const QString& text) { requestId = ok ? id : 0; signedReading = text; });

    QList<QDBusPendingCall> pending{
        config.connectToOcpp(QStringLiteral("wss://csms"), QStringLiteral("443"), QStringLiteral("2.0.1"), true,
                             QStringLiteral("E1"), QStringLiteral("CP1"), QStringLiteral("op"), QStringLiteral("pw")),
        time.setManualTime(QStringLiteral("2026-12-17T07:20:05Z"), QStringLiteral("+00:00"), 4),
        update.startDownload(QStringLiteral("https://fw"), QStringLiteral("2026-12-17T07:20:05Z"), QStringLiteral("2026-12-18T07:20:05Z"), 0, 5),
        handler.connect_modem(QStringLiteral("internet"), QString(), QString()),
        led.newLEDEvent(7, QString()),
        ocpp.triggerGetIso15118EVCertificateRequest(false, QStringLiteral("urn:iso:15118:2:2013:MsgDef"), QStringLiteral("gAA="), 42),
        nfc.nfcTagWrite(QString()),
        power.ackSleep(QStringLiteral("app"), true),
        power.onFactoryResetFromUser(1),
    };
    // Change signals of the outside services: signed and unsigned numbers, a flag, none.
    ASSERT_TRUE(sim.setProperty(QStringLiteral("de.Velmora.sysCtrl.PowerController"), QStringLiteral("relayPhaseSwitchingMode"), 1));
    ASSERT_TRUE(sim.setProperty(QStringLiteral("de.Velmora.sysCtrl.PowerController"), QStringLiteral("factoryResetMethod"), 1));
    ASSERT_TRUE(sim.setProperty(QStringLiteral("de.Velmora.CEM"), QStringLiteral("isExternalConsumptionEnergyMeterConnected"), false));
    ASSERT_TRUE(sim.emitSignal(QStringLiteral("de.Velmora.sysCtrl.TimeSync"), QStringLiteral("sigTimeInformationChanged")));
    QDBusPendingReply<uint> request = emm.requestOCMFRecord(QStringLiteral("{\"FV\":\"1.0\"}"), 1);
    for (QDBusPendingCall& call : pending) {
        ASSERT_TRUE(await(call));
        EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
    }
    ASSERT_TRUE(await(request));
    ASSERT_FALSE(request.isError());
    ASSERT_TRUE(stationtest::waitFor([&] { return requestId != 0; }, 5000));
    EXPECT_EQ(requestId, request.value());
    EXPECT_FALSE(signedReading.isEmpty());

    const std::pair<const char*, const char*> expected[] = {
        {"connectToOcpp", "sssbssss"}, {"setManualTime", "ssu"}, {"startDownload", "sssuu"},
        {"requestOCMFRecord", "si"}, {"responseOCMFRecordResult", "bus"}, {"connect_modem", "sss"},
        {"newLEDEvent", "us"}, {"triggerGetIso15118EVCertificateRequest", "bssu"}, {"nfcTagWrite", "s"},
        {"ackSleep", "sb"}, {"onFactoryResetFromUser", "u"}, {"sigRelayPhaseSwitchingModeChanged", "i"},
        {"factoryResetMethodChanged", "u"}, {"isExternalConsumptionEnergyMeterConnectedChanged", "b"},
        {"sigTimeInformationChanged", ""},
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(monitor.waitFor(QLatin1String(e.first))) << e.first;
        EXPECT_EQ(monitor.signatureOf(QLatin1String(e.first)), QLatin1String(e.second)) << e.first;
    }
    // The stand-in saw the same arguments, in order.
    const QJsonArray modem = sim.calls(QStringLiteral("de.Velmora.ZURovu.ConnectionHandler"), QStringLiteral("connect_modem"));
    ASSERT_EQ(modem.size(), 1);
    EXPECT_EQ(modem.at(0).toObject().value("args").toArray(), (QJsonArray{"internet", "", ""}));
    EXPECT_EQ(ocppDaemon.callsOf(QStringLiteral("triggerGetIso15118EVCertificateRequest")).value(0).arguments,
              (QVariantList{false, QStringLiteral("urn:iso:15118:2:2013:MsgDef"), QStringLiteral("gAA="), 42u}));
}

TEST_F(OutsideWire, PropertiesAndSignalsThroughTheProxies)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    const QString sysCtrl = QStringLiteral("de.Velmora.systemController");
    CPowerControllerDBusInterface power(sysCtrl, QStringLiteral("/PowerController"), bus);
    CCemBusLinkInterface cem(QStringLiteral("de.Velmora.CEM"), QStringLiteral("/"), bus);
    EXPECT_TRUE(power.isValid());
    EXPECT_EQ(power.currentDeviceState(), "Operational");
    EXPECT_EQ(power.relayPhaseSwitchingMode(), 2);
    EXPECT_TRUE(cem.isExternalConsumptionEnergyMeterConnected());

    // Writes reach the stand-in with their D-Bus type.
    power.setRelayPhaseSwitchingMode(1);
    power.setFactoryResetMethodStored(3);
    EXPECT_EQ(sim.property(QStringLiteral("de.Velmora.sysCtrl.PowerController"), QStringLiteral("relayPhaseSwitchingMode")), QVariant(1));
    EXPECT_EQ(sim.property(QStringLiteral("de.Velmora.sysCtrl.PowerController"), QStringLiteral("factoryResetMethodStored")), QVariant(3u));

    QList<bool> connected;
    QObject::connect(&cem, &CCemBusLinkInterface::isExternalConsumptionEnergyMeterConnectedChanged,
                     [&](bool value) { connected.append(value); });
    const QString connectedProperty = QStringLiteral("isExternalConsumptionEnergyMeterConnected");
    // The subscription reaches the bus asynchronously: set until the first signal arrives.
    ASSERT_TRUE(stationtest::waitFor([&] {
        sim.setProperty(QStringLiteral("de.Velmora.CEM"), connectedProperty, false);
        return !connected.isEmpty();
    }, 5000));
    EXPECT_FALSE(connected.last());
    ASSERT_TRUE(sim.setProperty(QStringLiteral("de.Velmora.CEM"), connectedProperty, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return connected.last(); }, 5000));
    EXPECT_TRUE(cem.isExternalConsumptionEnergyMeterConnected());

    int timeChanged = 0;
    CTimeSyncDBusInterface time(sysCtrl, QStringLiteral("/TimeSync"), bus);
    // Getters and setters of properties named with a capital carry that name.
    EXPECT_EQ(time.DateFormat(), "dd.MM.yyyy");
    CFieldBridgeControllerDBusInterface fieldBridge(sysCtrl, QStringLiteral("/FieldBridgeController"), bus);
    EXPECT_FALSE(fieldBridge.FieldBridgeStatus());
    fieldBridge.setFieldBridgeStatus(true);
    EXPECT_EQ(sim.property(QStringLiteral("de.Velmora.sysCtrl.FieldBridgeController"), QStringLiteral("FieldBridgeStatus")), QVariant(true));

    QObject::connect(&time, &CTimeSyncDBusInterface::sigTimeInformationChanged, [&] { ++timeChanged; });
    ASSERT_TRUE(stationtest::waitFor([&] {
        sim.emitSignal(QStringLiteral("de.Velmora.sysCtrl.TimeSync"), QStringLiteral("sigTimeInformationChanged"));
        return timeChanged > 0;
    }, 5000));
}

struct FailStatisticCase
{
    QVariantList reply;
    bool setsOuts;
};

TEST_F(OutsideWire, BlockingFailStatisticTakesExactlyFourValues)
{
    buspeers::ScriptedPeer peer(QStringLiteral("de.test.Protection"));
    ASSERT_TRUE(peer.start());
    CProtectionControllerDBusInterface protection(QStringLiteral("de.test.Protection"), QStringLiteral("/ProtectionController"), bus);
    const FailStatisticCase cases[] = {
        {{false}, false},
        {{false, 2u}, false},
        {{false, 2u, 5u}, false},
        {{false, 2u, 5u, 60u}, true},
        {{false, 2u, 5u, 60u, 1u}, false},
    };
    for (const FailStatisticCase& c : cases) {
        peer.reply(QStringLiteral("getFailStatistic"), c.reply);
        uint remain = 111, max = 222, penalty = 333;
        const QDBusReply<bool> reply = protection.getFailStatistic(remain, max, penalty);
        if (c.setsOuts) {
            EXPECT_TRUE(reply.isValid());
            EXPECT_EQ(remain, 2u);
            EXPECT_EQ(max, 5u);
            EXPECT_EQ(penalty, 60u);
        } else {
            EXPECT_EQ(remain, 111u) << c.reply.size();
            EXPECT_EQ(max, 222u) << c.reply.size();
            EXPECT_EQ(penalty, 333u) << c.reply.size();
        }
    }
    peer.fail(QStringLiteral("getFailStatistic"), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("locked"));
    uint remain = 7, max = 8, penalty = 9;
    const QDBusReply<bool> denied = protection.getFailStatistic(remain, max, penalty);
    EXPECT_FALSE(denied.isValid());
    EXPECT_EQ(denied.error().name(), "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_EQ(remain + max + penalty, 24u);
    EXPECT_EQ(peer.callsOf(QStringLiteral("getFailStatistic")).value(0).signature, "");

    // The asynchronous form delivers all four.
    peer.reply(QStringLiteral("getFailStatistic"), {true, 3u, 5u, 0u});
    QDBusPendingReply<bool, uint, uint, uint> all = protection.getFailStatistic();
    ASSERT_TRUE(await(all));
    EXPECT_EQ(all.argumentAt<1>(), 3u);
}

// QtDBus refuses a property value of another type than declared: the getter converts it,
// and gives the empty value of its type when it cannot.
TEST_F(OutsideWire, PropertyOfAnotherTypeReadsConverted)
{
    buspeers::ScriptedPeer peer(QStringLiteral("de.test.SysCtrl"));
    peer.setProperty(QStringLiteral("currentDeviceState"), 5);
    peer.setProperty(QStringLiteral("powerSaving"), QStringLiteral("true"));
    peer.setProperty(QStringLiteral("relayPhaseSwitchingMode"), 2u);
    peer.setProperty(QStringLiteral("factoryResetMethod"), QStringLiteral("none"));
    ASSERT_TRUE(peer.start());
    CPowerControllerDBusInterface power(QStringLiteral("de.test.SysCtrl"), QStringLiteral("/PowerController"), bus);
    EXPECT_EQ(power.currentDeviceState(), "5");
    EXPECT_TRUE(power.powerSaving());
    EXPECT_EQ(power.relayPhaseSwitchingMode(), 2);
    EXPECT_EQ(power.factoryResetMethod(), 0u);
    EXPECT_EQ(quorra::lastPropertyError().type(), QDBusError::InvalidSignature);
}

// Every proxy on a service that is not on the bus: made, invalid, calls fail, reads give
// the empty value of their type.
TEST_F(OutsideWire, AbsentServices)
{
    for (const ProxyRow& r : proxies()) {
        std::unique_ptr<QDBusAbstractInterface> proxy(r.make(QStringLiteral("de.test.Absent"), QStringLiteral("/"), bus));
        EXPECT_FALSE(proxy->isValid()) << r.meta->className();
        const QMetaObject& mo = *r.meta;
        // A failed read is an invalid value, which the typed getters turn into the type's default.
        for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
            EXPECT_FALSE(mo.property(i).read(proxy.get()).isValid()) << r.meta->className() << "." << mo.property(i).name();
    }
    CPowerControllerDBusInterface power(QStringLiteral("de.test.Absent"), QStringLiteral("/PowerController"), bus);
    EXPECT_EQ(power.currentDeviceState(), "");
    EXPECT_EQ(power.factoryResetMethod(), 0u);
    EXPECT_FALSE(power.powerSaving());
    EXPECT_EQ(quorra::lastPropertyError().type(), QDBusError::ServiceUnknown);
    CEnergyMeterBuslinkInterface meter(QStringLiteral("de.test.Absent"), QStringLiteral("/"), bus);
    EXPECT_EQ(meter.cableResistance(), 0.0);
    COCPP2BusLinkInterface ocpp2(QStringLiteral("de.velmora.OCPP2"), QStringLiteral("/"), bus);
    QDBusPendingReply<> card = ocpp2.methNewRFIDTagInfo(QStringLiteral("04A1B2"));
    ASSERT_TRUE(await(card));
    EXPECT_EQ(card.error().type(), QDBusError::ServiceUnknown);
    CEnergyMeterBuslinkInterface emm(QStringLiteral("de.velmorakro.emm"), QStringLiteral("/"), bus);
    QDBusPendingReply<uint> request = emm.requestOCMFRecord(QString(), 0);
    ASSERT_TRUE(await(request));
    EXPECT_TRUE(request.isError());
}

} // namespace

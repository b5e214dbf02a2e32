// The iCAN adaptor served over a private bus in front of a small stand-in of the application:
// members are forwarded by name, in the application's own thread, and the interface is the
// one every client's proxy is built from.

#include "ciCANAdaptorInterface.h"

#include "Introspection.h"
#include "ToolRun.h"
#include "station/runtime.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using stationtest::waitFor;

const QString kService = QStringLiteral("de.Velmora.RPMessage");
const QString kPath = QStringLiteral("/iCanController");
const QString kInterface = QStringLiteral("de.Velmora.RPMsg.iCan");

// Every member in the order clients see it: signals, methods, properties.
const char* const kMembers[] = {
    "signal sigIcanButton(u)",
    "signal sigIcanDetectStateCarCable(b)",
    "signal sigIcanDetectStateGridCable(b)",
    "signal sigIcanStateEVSE(u)",
    "signal sigIcanChargeLock(b)",
    "signal sigIcanStatePEGrid(b)",
    "signal sigIcanGridHz(d)",
    "signal sigIcanStateSystem(u)",
    "signal sigIcanSleepRequest(b)",
    "signal sigIcanPwrHeartBeatTimeout()",
    "signal sigUiStateGroundMonitor(b)",
    "signal sigIcanFactoryResetFinshed(b)",
    "signal sigUiGmDeacSeqStart(b)",
    "signal sigUiGmDeacReq(b)",
    "signal sigIcanPwrStateReprogramming(b)",
    "signal sigIcanKomStateReprogramming(b)",
    "signal sigIcanKomStartProgramming(b)",
    "signal sigIcanKomtriggerSystemRestart(b)",
    "signal sigIcanPwrHlcAllowed(b)",
    "signal sigIcanSystemBrandID(u)",
    "signal sigIcanComRvk(ii)",
    "signal sigiCANInitialized()",
    "signal sigiCANstartDbus()",
    "signal sigjIcanCurrentLimitChanged(s)",
    "signal sigjIcanCurrentChanged(s)",
    "signal sigIcanActivePowerL1(s)",
    "signal sigIcanActivePowerL2(s)",
    "signal sigIcanActivePowerL3(s)",
    "signal sigjIcanMeterValue(s)",
    "signal sigIcanSocketoutletLockState(u)",
    "signal sigIcanSocketoutletConfigState(u)",
    "signal sigIcanErrDirtyFlag(b)",
    "signal sigIcanErriCAN(b)",
    "signal sigIcanErrPEResistance(b)",
    "signal sigIcanErrPEVoltage(b)",
    "signal sigIcanErrRCD(b)",
    "signal sigIcanGridCurrentSelection(u)",
    "signal sigIcanGridNetSelection(u)",
    "signal sigKomErrDirtyFlag(b)",
    "signal sigjIcanPwrTempChanged(s)",
    "signal sigjIcanStateCharging(s)",
    "signal sigjIcanCpChanged(s)",
    "signal sigLocalLatestVersionChanged(s)",
    "signal sigOemSWVersionChanged(s)",
    "signal sigUdsChangeHlcGlobalFlagRequest(b)",
    "signal sigByUDSFactoryResetRequest(i)",
    "signal sigEthernetConnectedTest()",
    "signal sigIcanOtpParameters(s)",
    "signal sigIcanActualPhaseTerminals(u)",
    "signal sigIcanPhaseSwitchingMode(b)",
    "signal sigSeccLeafSubjectOrganizationChanged(s)",
    "signal sigSeccLeafSubjectCountryChanged(s)",
    "signal sigGroundMonitorAvailabliltyChanged()",
    "signal v2gPublicHashesChanged(s)",
    "signal v2gPrivateHashesChanged(s)",
    "method udsFactoryReset(i)b",
    "method methSendFactoryResetFinished(i)",
    "method methSendFactoryResetStarted()",
    "method methVerifyEthIpReceived()b",
    "method methM4setDebugLevel(ii)b",
    "method methWriteEEPData(is)",
    "method methRequestReadEEPData(i)",
    "method methReadEEPData(i)s",
    "method methLockUnlockConnector(b)b",
    "method methM4LEDturnOnOff(ub)b",
    "method methM4LEDblinkOn(uiii)b",
    "method methM4LEDpulseOn(uuuu)b",
    "method methM4LEDsetColor(uiii)b",
    "method methM4LEDgetBrightness(u)",
    "method methM4SyncMultiLEDs(isuuuuuu)",
    "method methM4LEDsetBrightness(uu)",
    "method methM4LEDsetTemp(d)",
    "method methVerifyPuk(s)u",
    "method methSleepIndication()b",
    "method methSeccSetMaxCurrent(id)b",
    "method methM4MsgICanTpWriteReq(uus)b",
    "method methUiControlGroundMonitorSequence(b)b",
    "method methUiControlGroundMonitorConfirmation(b)b",
    "method methUiControlGroundMonitorSequenceStart(b)b",
    "method methICanActivateGroundMonitor(b)",
    "method methICanActivateRCDReset()",
    "method generateCSR(ssb)s",
    "method storeCertificate(ss)b",
    "method storeRootCertificate(ss)b",
    "method readRootCertificate(s)s",
    "method methICanChangSocketoutletConfigState(s)",
    "method methIcanPhaseTypeSelected(s)",
    "method methConfigureMaxCurrent(u)",
    "method methPhaseSwitch(u)",
    "method methChangeRelaisState(u)",
    "method methVehicle2GridCharingMode(b)",
    "method methVehicle2GridCharingState(b)",
    "method methSetFeatureSleepRequest(b)",
    "method methSetUnderVoltageLimitGridParameter(u)",
    "method methSetUnderVoltageErrorTimeGridParameter(u)",
    "method methSetUnderVoltageHealingTimeGridParameter(u)",
    "method methSetGridParameter(s)",
    "method readLeafCertificate(s)s",
    "property propICanReactivateProductionMode b readwrite",
    "property propSeccReadyToSleep b readwrite",
    "property propIcanDetectStateCarCable b read",
    "property propIcanGridHz d read",
    "property propIcanPhaseDetectedL1 b read",
    "property propIcanPhaseDetectedL2 b read",
    "property propIcanPhaseDetectedL3 b read",
    "property propIcanCutoffReason u read",
    "property propIcanStateEVSE u read",
    "property propIcanChargeLock b read",
    "property propIcanStateGroundMoni b read",
    "property propIcanStatePEGrid b read",
    "property propIcanStateSystem u read",
    "property propIcanCarCableMaximumCurrent u read",
    "property propIcanSocketLockConfig u readwrite",
    "property propIcanUserMaximumCurrent u read",
    "property propIcanErrPEResistance b read",
    "property propSeccHlcRequest b readwrite",
    "property propSeccPowerDeliveryOn b readwrite",
    "property propKomStateReprogramming b readwrite",
    "property propKomStartProgramming b readwrite",
    "property propKomTriggerSystemRestart b readwrite",
    "property propSeccHlcCpSetStateF b readwrite",
    "property propKomPlcSupplyEnable b readwrite",
    "property propSeccLeafSubjectCountry s readwrite",
    "property propSeccLeafSubjectOrganization s readwrite",
    "property propUiGmDeacSeqEn b readwrite",
    "property propUiGmDeacConf b readwrite",
    "property propUiRCDReset b read",
    "property propjIcanCurrentLimit s read",
    "property propjIcanEnergy s read",
    "property propIcanHlcAllowed b read",
    "property propIcanStateReprogramming b read",
    "property propIcanSleepRequest b read",
    "property propIcanCpPwmDuty u read",
    "property propKomErrClearAllPowerBoardDTCs b readwrite",
    "property propjIcanErrSignals s read",
    "property propjKomErrSignals s read",
    "property propjIcanPwrHeartBeat s read",
    "property propjIcanKomHeartBeat s read",
    "property propjIcanKomHmiSupport s read",
    "property propjIcanTempChanged s read",
    "property propjIcanPwrIdentHW s read",
    "property propjIcanKomIdentHW s read",
    "property propjIcanPwrIdentSW s read",
    "property propjIcanKomIdentSW s read",
    "property propjIcanCP s read",
    "property propjIcanMeter s read",
    "property propjIcanGroundMonitorDeactivation s read",
    "property propjIcanCurrent s read",
    "property propjIcanStateCharging s read",
    "property propjIcanCable s read",
    "property propEepromVersion u read",
    "property propEepComSerialNumber s read",
    "property propEepPowerSerialNumber s read",
    "property propEepSysSerialNumber s read",
    "property propEepSysSerialNumberDeprecated s read",
    "property propEepSysTimestamp s read",
    "property propEepPowerTimestamp s read",
    "property propEepComTimestamp s read",
    "property propEepSystemDefaultSSID s read",
    "property propEepSystemDefaultWPAKEY s read",
    "property propEepSystemPartNumber s read",
    "property propEepSystemBrandID u read",
    "property propjEepCalibrationData s read",
    "property propEepSysHostName s readwrite",
    "property propEepHlcGlobalEnabled u readwrite",
    "property propEepHlcPncTls u readwrite",
    "property propEepSysKoramIdentification s read",
    "property propEepSysPartNumber s read",
    "property propEepSysEcuHardwareNumber s read",
    "property propEepSysEcuHardwareVersionNumber s read",
    "property propEepSysEcuHardwareVersionVal s read",
    "property propEepCustomerPartNumber s read",
    "property propM4SysTicks u read",
    "property propM4SwVersion s read",
    "property propM4IcanDbcProtVersion s read",
    "property propM4CoreState u read",
    "property propM4CanCommunication u readwrite",
    "property propIcanIsInitialized b read",
    "property localLatestVersion s read",
    "property oemSWVersion s read",
    "property propIcanSocketoutletLockState u read",
    "property propIcanSocketoutletConfigState u read",
    "property propjIcanPWRIdentBTL s read",
    "property propjIcanOtpParameters s read",
    "property propEthernetIsConnected b readwrite",
    "property propIcanPhaseSwitchingMode b read",
    "property propIcanActualPhaseTerminals u read",
    "property propIcanGroundMonitorAvailability b read",
    "property propPendingFactoryResetMethod u read",
    "property v2gPublicHashes s read",
    "property propPwrPowerClassToA u read",
    "property propPwrPowerClass u read",
    "property propjIcanComGridParameter s read",
    "property propIcanComUnderVoltageLimit u read",
    "property propIcanComUnderVoltageErrorTime u read",
    "property propIcanComUnderVoltageHealingTime u read",
    "property propjIcanPwrGridParameter s read",
    "property propIcanPwrUnderVoltageLimit u read",
    "property propIcanPwrUnderVoltageErrorTime u read",
    "property propIcanPwrUnderVoltageHealingTime u read",
    "property v2gPrivateHashes s read",
};

} // namespace

// A few members of the application: a phase value kept as a number, two writable values,
// a plain member function, signals with the right and with a wrong signature.
class FakeApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(uint propIcanPhaseDetectedL1 READ phaseL1)
    Q_PROPERTY(uint propIcanPhaseDetectedL2 READ phaseL2)
    Q_PROPERTY(QString propM4SwVersion READ swVersion)
    Q_PROPERTY(bool propSeccReadyToSleep READ readyToSleep WRITE setReadyToSleep)
    Q_PROPERTY(uint propM4CanCommunication READ canCommunication WRITE setCanCommunication)
public:
    uint phaseL1() const { return 2; }
    uint phaseL2() const { return 0; }
    QString swVersion() const { return QStringLiteral("M4 1.2"); }
    bool readyToSleep() const { return m_readyToSleep; }
    void setReadyToSleep(bool on) { m_readyToSleep = on; }
    uint canCommunication() const { return m_canCommunication; }
    void setCanCommunication(uint value) { m_canCommunication = value; }

    Q_INVOKABLE bool udsFactoryReset(int errorCode)
    {
        noteThread();
        return errorCode == 5;
    }

    QString callThreads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads.join(QLatin1Char(','));
    }

    std::atomic<bool> m_readyToSleep{false};
    std::atomic<uint> m_canCommunication{0};

Q_SIGNALS:
    void sigIcanButton(uint pwr_button_value);
    void sigIcanDetectStateGridCable(int wrongSignature);
    void sigiCANInitialized();

public Q_SLOTS:
    bool methM4LEDturnOnOff(uint ledIdx, bool onOff)
    {
        noteThread();
        return ledIdx == 3 && onOff;
    }
    QString methReadEEPData(int eepAddr)
    {
        noteThread();
        return QStringLiteral("item %1").arg(eepAddr);
    }

private:
    void noteThread()
    {
        QMutexLocker lock(&m_mutex);
        m_threads << QThread::currentThread()->objectName();
    }
    mutable QMutex m_mutex;
    QStringList m_threads;
};

// Collects what a client receives.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<uint> buttons;
    int gridCable = 0;
    int initialized = 0;
public Q_SLOTS:
    void onButton(uint value) { buttons << value; }
    void onGridCable(bool) { ++gridCable; }
    void onInitialized() { ++initialized; }
};

namespace {

class IcanAdaptor : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        server = new QDBusConnection(QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("ican-server")));
        ASSERT_TRUE(server->registerService(kService));
        thread = new QThread();
        thread->setObjectName(QStringLiteral("appThread"));
        application = new FakeApplication();
        new ciCANAdaptorInterface(application);
        application->moveToThread(thread);
        thread->start();
    }

    static void TearDownTestSuite()
    {
        server->unregisterObject(kPath);
        thread->quit();
        thread->wait();
        delete application;
        delete thread;
        QDBusConnection::disconnectFromBus(QStringLiteral("ican-server"));
        delete server;
    }

    static void registerOnce()
    {
        if (!server->objectRegisteredAt(kPath)) {
            ASSERT_TRUE(server->registerObject(kPath, application, QDBusConnection::ExportAdaptors));
        }
    }

    static QDBusConnection client()
    {
        return QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("ican-client"));
    }

    static QDBusMessage call(const QString& method, const QVariantList& args)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        m.setArguments(args);
        return client().call(m, QDBus::Block, 5000);
    }

    static QVariant property(const QString& name)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
        m.setArguments({kInterface, name});
        const QDBusMessage reply = client().call(m, QDBus::Block, 5000);
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    static bool setProperty(const QString& name, const QVariant& value)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Set"));
        m.setArguments({kInterface, name, QVariant::fromValue(QDBusVariant(value))});
        return client().call(m, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    static QDBusConnection* server;
    static QThread* thread;
    static FakeApplication* application;
};

QDBusConnection* IcanAdaptor::server = nullptr;
QThread* IcanAdaptor::thread = nullptr;
FakeApplication* IcanAdaptor::application = nullptr;

TEST_F(IcanAdaptor, CallsFailUntilTheObjectIsRegistered)
{
    if (server->objectRegisteredAt(kPath))
        GTEST_SKIP() << "registered by an earlier test";
    const QDBusMessage before = call(QStringLiteral("methM4LEDturnOnOff"), {3u, true});
    EXPECT_EQ(before.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(before.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
    registerOnce();
    const QDBusMessage after = call(QStringLiteral("methM4LEDturnOnOff"), {3u, true});
    ASSERT_EQ(after.type(), QDBusMessage::ReplyMessage) << after.errorMessage().toStdString();
    EXPECT_EQ(after.arguments().value(0), QVariant(true));
}

TEST_F(IcanAdaptor, MethodsReachTheApplicationByNameInItsThread)
{
    registerOnce();
    EXPECT_EQ(call(QStringLiteral("methM4LEDturnOnOff"), {3u, true}).arguments().value(0), QVariant(true));
    EXPECT_EQ(call(QStringLiteral("methM4LEDturnOnOff"), {4u, true}).arguments().value(0), QVariant(false));
    EXPECT_EQ(call(QStringLiteral("methReadEEPData"), {7}).arguments().value(0), QVariant(QStringLiteral("item 7")));
    EXPECT_EQ(call(QStringLiteral("udsFactoryReset"), {5}).arguments().value(0), QVariant(true));
    EXPECT_EQ(call(QStringLiteral("udsFactoryReset"), {6}).arguments().value(0), QVariant(false));
    for (const QString& name : application->callThreads().split(QLatin1Char(',')))
        EXPECT_EQ(name, QStringLiteral("appThread"));
}

TEST_F(IcanAdaptor, PropertiesAreReadAndWrittenByName)
{
    registerOnce();
    EXPECT_EQ(property(QStringLiteral("propIcanPhaseDetectedL1")), QVariant(true));
    EXPECT_EQ(property(QStringLiteral("propIcanPhaseDetectedL2")), QVariant(false));
    EXPECT_EQ(property(QStringLiteral("propIcanUserMaximumCurrent")), QVariant(0u));
    EXPECT_EQ(property(QStringLiteral("propM4SwVersion")), QVariant(QStringLiteral("M4 1.2")));
    EXPECT_TRUE(setProperty(QStringLiteral("propSeccReadyToSleep"), true));
    EXPECT_TRUE(waitFor([] { return application->m_readyToSleep.load(); }, 5000));
    EXPECT_EQ(property(QStringLiteral("propSeccReadyToSleep")), QVariant(true));
    EXPECT_TRUE(setProperty(QStringLiteral("propM4CanCommunication"), 3u));
    EXPECT_TRUE(waitFor([] { return application->m_canCommunication.load() == 3; }, 5000));
}

TEST_F(IcanAdaptor, SignalsAreRelayedByNameAndSignature)
{
    registerOnce();
    QDBusConnection bus = client();
    Receiver receiver;
    ASSERT_TRUE(bus.connect(kService, kPath, kInterface, QStringLiteral("sigIcanButton"), &receiver, SLOT(onButton(uint))));
    ASSERT_TRUE(bus.connect(kService, kPath, kInterface, QStringLiteral("sigIcanDetectStateGridCable"), &receiver,
                            SLOT(onGridCable(bool))));
    ASSERT_TRUE(bus.connect(kService, kPath, kInterface, QStringLiteral("sigiCANInitialized"), &receiver,
                            SLOT(onInitialized())));
    QMetaObject::invokeMethod(application, [] {
        Q_EMIT application->sigIcanButton(7);
        Q_EMIT application->sigIcanDetectStateGridCable(1);
        Q_EMIT application->sigiCANInitialized();
    });
    ASSERT_TRUE(waitFor([&] { return receiver.initialized == 1; }, 5000));
    EXPECT_EQ(receiver.buttons, QList<uint>({7u}));
    EXPECT_EQ(receiver.gridCable, 0);
}

TEST_F(IcanAdaptor, IntrospectionListsTheMembersInOrder)
{
    registerOnce();
    const QString xml = runTool(QStringLiteral("gdbus"),
                                {QStringLiteral("introspect"), QStringLiteral("--xml"), QStringLiteral("--address"),
                                 station::qbusAddress(), QStringLiteral("--dest"), kService, QStringLiteral("--object-path"), kPath});
    int writable = 0;
    const QStringList served = servedMembers(xml, kInterface, &writable);
    QStringList expected;
    for (const char* member : kMembers)
        expected << QLatin1String(member);
    EXPECT_EQ(served.filter(QRegularExpression(QStringLiteral("^signal "))).size(), 55);
    EXPECT_EQ(served.filter(QRegularExpression(QStringLiteral("^method "))).size(), 43);
    EXPECT_EQ(served.filter(QRegularExpression(QStringLiteral("^property "))).size(), 103);
    EXPECT_EQ(writable, 20);
    EXPECT_EQ(served.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

} // namespace

#include "ican_adaptor_test.moc"

// What a changed power-board signal turns into: D-Bus announcements, error signals, requests
// to the CAN side, the version check, the ground monitor and the device-settings file.

#include "PowerBoardFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using icantest::PowerBoard;
using stationtest::LogCapture;
using stationtest::waitFor;

namespace {

QJsonObject jsonOf(const QString& event)
{
    const int open = event.indexOf(QLatin1Char('('));
    return QJsonDocument::fromJson(event.mid(open + 1, event.size() - open - 2).toUtf8()).object();
}

struct Reaction
{
    quint32 signal;
    quint32 raw;
    QStringList events;
};

} // namespace

TEST_F(PowerBoard, EachSignalAnnouncesTheCurrentPropertyValue)
{
    const Reaction cases[] = {
        {133, 1, {"sigIcanDetectStateCarCable(true)"}},
        {127, 2, {"sigIcanStateEVSE(2)"}},
        {128, 4, {"sigIcanStateSystem(4)"}},
        {72, 1, {"sigIcanPwrHlcAllowed(true)"}},
        {73, 1, {"sigIcanPwrStateReprogramming(true)"}},
        {74, 1, {"sigIcanSleepRequest(true)"}},
        {75, 5, {"sigHeartbeat(5)"}},
        {77, 2, {"sigIcanSocketoutletLockState(2)"}},
        {78, 1, {"sigIcanSocketoutletConfigState(1)"}},
        {122, 1, {"sigIcanChargeLock(true)"}},
        {122, 2, {"sigIcanChargeLock(false)"}},
        {124, 3, {"sigIcanActualPhaseTerminals(3)"}},
        {125, 1, {"sigIcanPhaseSwitchingMode(true)"}},
        {134, 1, {"sigUiStateGroundMonitor(true)"}},
        {135, 1, {"sigIcanStatePEGrid(true)"}},
        {67, 180, {"sigIcanPwrUnderVoltageLimitChanged(180)"}},
        {68, 5, {"sigIcanPwrUnderVoltageErrorTimeChanged(5)"}},
        {69, 10, {"sigIcanPwrUnderVoltageHealingTimeChanged(10)"}},
        {82, 160, {"sigIcanPwrPowerClassToA(16)"}},
        {83, 2, {"sigIcanPwrPowerClass(2)"}},
        {321, 1, {"sigIcanErrDirtyFlag(true)"}},
        {329, 1, {"sigIcanErrSignalChanged(329,true,true,true)", "sigIcanErrPEResistance(true)"}},
        {334, 1, {"sigIcanErrSignalChanged(334,true,true,true)"}},
        {340, 1, {"sigIcanErrSignalChanged(340,true,true,true)"}},
        {375, 1, {"sigIcanErrSignalChanged(375,true,true,true)"}},
        {400, 1, {"sigIcanErrSignalChanged(400,true,false,true)"}},
        {430, 0, {"sigIcanErrSignalChanged(430,true,false,false)"}},
        {376, 1, {}},
        {413, 1, {}},
        {65, 1, {}},
        {84, 0x41, {}},
        {126, 3, {}},
    };
    for (const Reaction& c : cases) {
        log->take();
        receive(c.signal, c.raw);
        EXPECT_EQ(log->take(), c.events) << "signal " << c.signal;
    }
    EXPECT_TRUE(can.empty());
}

TEST_F(PowerBoard, SignalsWithoutNotifyFlagAreIgnored)
{
    // The sensor values and this board's heartbeat flags never react.
    for (quint32 signal : {3u, 6u, 37u, 40u, 43u}) {
        receive(signal, 1);
        EXPECT_TRUE(log->events().isEmpty()) << signal;
    }
}

TEST_F(PowerBoard, ControlPilotAndChargingStateCarryTheirViews)
{
    receive(48, 53);
    const QStringList cp = log->take();
    ASSERT_EQ(cp.size(), 1);
    EXPECT_EQ(cp[0], QStringLiteral("sigjIcanCpChanged(%1)").arg(application->propjIcanCP()));
    EXPECT_EQ(jsonOf(cp[0]).value("PwmDuty").toInt(), 53);

    for (quint32 signal : {129u, 130u, 131u}) {
        receive(signal, 1);
        const QStringList events = log->take();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0], QStringLiteral("sigjIcanStateCharging(%1)").arg(application->propjIcanStateCharging()));
    }
    EXPECT_EQ(jsonOf(QStringLiteral("x(%1)").arg(application->propjIcanStateCharging())).value("PhaseDetected_L3").toInt(), 1);
}

TEST_F(PowerBoard, FrequencyOfL1AnnouncesGridHzBeforeTheEnergyView)
{
    receive(62, 4998);
    const QStringList events = log->take();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0], QStringLiteral("sigIcanGridHz(%1)").arg(QVariant(application->propIcanGridHz()).toString()));
    EXPECT_DOUBLE_EQ(application->propIcanGridHz(), 49.98);
    EXPECT_TRUE(events[1].startsWith(QStringLiteral("sigjIcanCurrentChanged(")));
    EXPECT_DOUBLE_EQ(jsonOf(events[1]).value("L1").toObject().value("Frequency").toDouble(), 49.98);
    for (quint32 signal : {52u, 53u, 55u, 56u, 58u, 59u, 63u, 64u}) {
        receive(signal, 100);
        EXPECT_EQ(log->take(), QStringList{QStringLiteral("sigjIcanCurrentChanged(%1)").arg(application->propjIcanEnergy())})
            << signal;
    }
}

TEST_F(PowerBoard, PowerSignalsAnnounceTheirValueAndTheEnergyViewWithIt)
{
    struct Case
    {
        quint32 signal;
        quint32 raw;
        const char* power;
        const char* phase;
        double watts;
    };
    const Case cases[] = {
        {54, 36005, "sigIcanActivePowerL1({\"value\":3600.5})", "L1", 3600.5},
        {57, 0xFFFFFF9C, "sigIcanActivePowerL2({\"value\":-10})", "L2", -10},
        {60, 0x7FFFFFFF, "sigIcanActivePowerL3({\"value\":0})", "L3", 0},
        {60, 26450, "sigIcanActivePowerL3({\"value\":2645})", "L3", 2645},
    };
    for (const Case& c : cases) {
        log->take();
        receive(c.signal, c.raw);
        const QStringList events = log->take();
        ASSERT_EQ(events.size(), 2) << c.signal;
        EXPECT_EQ(events[0], QLatin1String(c.power));
        EXPECT_EQ(events[1], QStringLiteral("sigjIcanCurrentChanged(%1)").arg(application->propjIcanEnergy()));
        EXPECT_DOUBLE_EQ(jsonOf(events[1]).value(c.phase).toObject().value("Power").toDouble(), c.watts) << c.signal;
    }
}

TEST_F(PowerBoard, CurrentSelectionAndCableCodeRecomputeTheLimits)
{
    LogCapture capture;
    receive(81, 160);
    receive(71, 10);
    QStringList events = log->take();
    ASSERT_EQ(events.size(), 3);
    EXPECT_TRUE(events[0].startsWith("sigjIcanCurrentLimitChanged("));
    EXPECT_EQ(events[1], QStringLiteral("sigIcanGridCurrentSelection(10)"));
    EXPECT_EQ(jsonOf(events[2]).value("SystemLimit").toInt(), 15);
    EXPECT_TRUE(capture.contains("svc", QtInfoMsg, "Grid configuration : Current is changed via iCan to be  10 A"))
        << capture.dump().toStdString();

    // Code 255 asks for the charge lock, any other code releases it.
    receive(123, 255);
    receive(123, 5);
    EXPECT_EQ(requests(), QStringList({"11=1", "11=0"}));
    events = log->take();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(jsonOf(events[1]).value("CarCableLimit").toInt(), 32);
    EXPECT_EQ(jsonOf(events[1]).value("SystemLimit").toInt(), 15);
}

TEST_F(PowerBoard, TemperaturesAreCopiedInMemberOrder)
{
    EXPECT_DOUBLE_EQ(QJsonDocument::fromJson(application->propjIcanTempChanged().toUtf8()).object()
                         .value("InputPathTemp").toDouble(), 6553.4);
    receive(136, 800);  // 25.0
    receive(137, 850);  // 30.0
    receive(138, 900);  // 35.0
    receive(139, 950);  // 40.0
    receive(140, 1000); // 45.0
    const QStringList events = log->named("sigjIcanPwrTempChanged");
    ASSERT_EQ(events.size(), 5);
    const QJsonObject last = jsonOf(events.last());
    EXPECT_DOUBLE_EQ(last.value("InternalMCUTemp").toDouble(), 25.0);
    EXPECT_DOUBLE_EQ(last.value("InputPathTemp").toDouble(), 30.0);
    EXPECT_DOUBLE_EQ(last.value("RelayPathTemp").toDouble(), 35.0);
    EXPECT_DOUBLE_EQ(last.value("SocketOutletTemp").toDouble(), 40.0);
    EXPECT_DOUBLE_EQ(last.value("OutputPathTemp").toDouble(), 45.0);
    // The first reception copies all five: the ones not yet received read their marker value.
    EXPECT_DOUBLE_EQ(jsonOf(events.first()).value("OutputPathTemp").toDouble(), 0.0);
}

TEST_F(PowerBoard, OtpFieldsAreStoredAnnouncedAndLogged)
{
    LogCapture capture;
    const struct
    {
        quint32 signal;
        quint32 raw;
        const char* key;
        QJsonValue value;
    } cases[] = {{112, 3, "dipSwitch", true},        {113, 1, "rotarySwitch", true},
                 {114, 1, "socketOutlet", true},     {115, 0, "externalLock", false},
                 {116, 1, "internalMetering", true}, {117, 1, "addExtMetering", true},
                 {119, 4, "normRegion", 4},          {120, 2, "deviceType", 2},
                 {121, 2, "GM", 2}};
    for (const auto& c : cases) {
        receive(c.signal, c.raw);
        const QStringList events = log->take();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events[0], QStringLiteral("sigIcanOtpParameters(%1)").arg(application->propjIcanOtpParameters()));
        EXPECT_EQ(jsonOf(events[0]).value(QLatin1String(c.key)), c.value) << c.key;
        EXPECT_TRUE(capture.contains(QStringLiteral("m_pwrOtp.") + QLatin1String(c.key))) << c.key;
    }
    receive(118, 1);
    EXPECT_TRUE(application->pwrOtp().socketOutletTemp);
    EXPECT_TRUE(capture.contains("ciCanApplication handleiCanReceivedSignal m_pwrOtp.socketOutletTemp true"));
    EXPECT_TRUE(capture.contains("ciCanApplication handleiCanReceivedSignal m_pwrOtp.GM 2")) << capture.dump().toStdString();
}

TEST_F(PowerBoard, BusOffSetsTheCoreStateError)
{
    receive(326, 1);
    EXPECT_EQ(log->take(), QStringList({"sigIcanErrSignalChanged(326,true,true,true)", "sigIcanErriCAN(true)"}));
    EXPECT_EQ(m4State.getCoreState(), 3);
    receive(326, 0);
    EXPECT_EQ(log->take(), QStringList({"sigIcanErrSignalChanged(326,true,true,false)", "sigIcanErriCAN(false)"}));
    EXPECT_EQ(m4State.getCoreState(), 1);
}

TEST_F(PowerBoard, EitherResidualCurrentBitRaisesTheRcdSignal)
{
    LogCapture capture;
    receive(336, 1);
    receive(337, 0);
    receive(336, 0);
    EXPECT_EQ(log->take(), QStringList({"sigIcanErrSignalChanged(336,true,true,true)", "sigIcanErrRCD(true)",
                                        "sigIcanErrSignalChanged(337,true,true,false)", "sigIcanErrRCD(true)",
                                        "sigIcanErrSignalChanged(336,true,true,false)", "sigIcanErrRCD(false)"}));
    EXPECT_TRUE(capture.contains("ICAN_PWR_s_Err_Active_xxx: signal 150 true")) << capture.dump().toStdString();
}

TEST_F(PowerBoard, ClearRequestPurgesThenReannouncesActiveErrorsInOrder)
{
    receive(340, 1);
    receive(330, 1);
    log->take();
    // Both summary bits clear: nothing to re-announce.
    receive(357, 0);
    EXPECT_TRUE(log->take().isEmpty());
    receive(321, 1);
    log->take();
    receive(357, 1);
    EXPECT_EQ(log->take(), QStringList({"sigCallPurgeDTCs()"}));
    receive(357, 0);
    EXPECT_EQ(log->take(), QStringList({"sigIcanErrSignalChanged(330,true,true,true)",
                                        "sigIcanErrSignalChanged(340,true,true,true)"}));
    EXPECT_EQ(requests(), QStringList({"277=0", "277=1", "277=0"}));

    can.clear();
    receive(412, 1);
    EXPECT_EQ(requests(), QStringList({"187=0"}));
    EXPECT_TRUE(log->take().isEmpty());
    receive(412, 0);
    EXPECT_EQ(log->take().size(), 2);
    EXPECT_EQ(requests(), QStringList({"187=0"}));
}

TEST_F(PowerBoard, DbcVersionIsCheckedOnceBothPartsArrive)
{
    LogCapture capture;
    receive(96, 3);
    EXPECT_TRUE(log->take().isEmpty()) << "version still 0";
    EXPECT_TRUE(capture.contains("[iCAN init] ICAN_PWR_s_ICAN_PROT_GEN: dbcGen 3 , m_pwrDbcVer 30000 , com dbc version 30010"))
        << capture.dump().toStdString();
    receive(98, 0x10);
    EXPECT_EQ(log->take(), QStringList({"sigUpdateDbcVersion(196624,true)", "sigSetDTC(12583684,false,,false)"}));
    EXPECT_TRUE(capture.contains("[iCAN init] ICAN_PWR_s_ICAN_PROT_VER: Versions match"));
    EXPECT_EQ(application->pwrDbcVersion(), 0x30010u);

    receive(98, 0x0F);
    EXPECT_EQ(log->take(), QStringList({"sigUpdateDbcVersion(196623,true)",
                                        "sigSetDTC(12583684,true,dbc version mismatch,false)"}));
    EXPECT_TRUE(capture.contains("svc", QtCriticalMsg, "[iCAN init] ICAN_PWR_s_ICAN_PROT_VER: Versions mismatch"));
    receive(98, 0x10);
    EXPECT_EQ(log->take().last(), QStringLiteral("sigSetDTC(12583684,false,,false)"));
    receive(96, 0);
    EXPECT_TRUE(log->take().isEmpty());
}

TEST_F(PowerBoard, NetSelectionLogsThePhaseCount)
{
    LogCapture capture;
    receive(70, 5);
    receive(70, 7);
    EXPECT_EQ(log->named("sigIcanGridNetSelection"), QStringList({"sigIcanGridNetSelection(5)", "sigIcanGridNetSelection(7)"}));
    EXPECT_TRUE(capture.contains("svc", QtInfoMsg, "Grid configuration : Phase is changed via iCan to be one phase"));
    EXPECT_TRUE(capture.contains("svc", QtInfoMsg, "Grid configuration : Phase is changed via iCan to be three phases"));
}

TEST_F(PowerBoard, GroundMonitorAvailabilityFollowsOtpAndPhase)
{
    const struct
    {
        const char* name;
        int gm;
        quint32 phase;
        bool brandOff;
        bool connected;
        bool readFails;
        int stored; // -1: nothing in persistency
        QStringList requests;
        bool available;
        bool announced;
        const char* logLine;
    } cases[] = {
        {"software, brand on", 1, 7, false, true, false, -1, {"15=1"}, true, true, "brand requires Ground Monitoring ON after Factory Reset"},
        {"software, stored off", 1, 5, false, true, false, 0, {"15=2"}, true, true, "GroundMonitor state from persistency is  Disabled"},
        {"software, phase not set", 1, 254, false, true, false, -1, {}, true, false, "Ignore the setting because the phase and Current Not set yet"},
        {"hardware, phase reset", 2, 253, true, true, false, -1, {"15=2"}, true, true, "brand requires Ground Monitoring OFF after Factory Reset"},
        {"hardware, unknown phase", 2, 3, false, true, false, 1, {"15=2"}, false, true, "phaseSelected 3"},
        {"unknown gm", 3, 7, false, true, false, 1, {}, false, true, "the current ican dbc does not support this value 3"},
        {"no persistency", 1, 7, true, false, false, 1, {"15=2"}, true, true, "Persistency is not connected"},
        {"read fails", 2, 7, false, true, true, 0, {"15=1"}, true, true, "Couldn't read persistent value for GroundMonitor state, using brand default: Enabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vault.values.clear();
        if (c.stored >= 0)
            vault.values["GroundMonitoringEnabled"] = c.stored;
        vault.connected = c.connected;
        vault.readFails = c.readFails;
        remake();
        useBrand(c.brandOff);
        can.clear();
        LogCapture capture;
        receive(121, quint32(c.gm));
        receive(70, c.phase);
        // The evaluation waits for the application's thread, so reception never blocks on it.
        EXPECT_TRUE(requests().isEmpty());
        EXPECT_TRUE(log->named("sigGroundMonitorAvailabliltyChanged").isEmpty());
        QCoreApplication::processEvents();
        EXPECT_EQ(requests(), c.requests);
        EXPECT_EQ(application->propIcanGroundMonitorAvailability(), c.available);
        EXPECT_EQ(log->named("sigGroundMonitorAvailabliltyChanged").size(), c.announced ? 1 : 0);
        EXPECT_TRUE(capture.contains(QLatin1String(c.logLine))) << capture.dump().toStdString();
    }
}

TEST_F(PowerBoard, ActivatingTheGroundMonitorStoresOnlyChanges)
{
    // The first switch-off of a process is stored too: persistency may still hold "on".
    vault.values["GroundMonitoringEnabled"] = 1;
    application->methICanActivateGroundMonitor(false);
    EXPECT_EQ(vault.stores, 1);
    EXPECT_EQ(vault.values.value("GroundMonitoringEnabled"), 0);
    vault.stores = 0;
    can.clear();

    application->methICanActivateGroundMonitor(true);
    application->methICanActivateGroundMonitor(true);
    EXPECT_EQ(vault.stores, 1);
    EXPECT_EQ(vault.values.value("GroundMonitoringEnabled"), 1);
    application->methICanActivateGroundMonitor(false);
    EXPECT_EQ(vault.stores, 2);
    EXPECT_EQ(vault.values.value("GroundMonitoringEnabled"), 0);
    EXPECT_EQ(requests(), QStringList({"15=1", "15=1", "15=2"}));
}

class DeviceSettings : public PowerBoard
{
protected:
    void SetUp() override
    {
        PowerBoard::SetUp();
        QFile::remove(file());
        QDir().mkpath(QFileInfo(file()).path());
        // A stand-in systemctl that records its arguments.
        const QString bin = station::qpath(QStringLiteral("/bin"));
        QDir().mkpath(bin);
        QFile::remove(calls());
        QDir().mkpath(QFileInfo(calls()).path());
        QFile script(bin + QStringLiteral("/systemctl"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QByteArray("#!/bin/sh\necho \"$@\" >> ") + calls().toUtf8() + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void TearDown() override
    {
        QFile::remove(file());
        QFile::remove(calls());
        QFile::remove(station::qpath(QStringLiteral("/bin/systemctl")));
        PowerBoard::TearDown();
    }
    static QString file() { return station::qpath(QStringLiteral("/media/persistence/devicesettings/pwr_ident.conf")); }
    static QString calls() { return station::qpath(QStringLiteral("/tmp/systemctl.calls")); }
    static QString read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void identity(quint32 fvkMajor)
    {
        receive(95, 10);
        receive(89, 1);
        receive(90, 2);
        receive(91, 3);
        receive(92, fvkMajor);
    }
    void handshake()
    {
        application->onTTYReady();
        application->onEEPROMInitDone();
        application->initializeIcan();
        identityItems();
        application->initializeIcan();
        powerBoardIdent();
        application->initializeIcan();
        application->initializeIcan();
        ASSERT_TRUE(application->isInitialized());
    }
};

TEST_F(DeviceSettings, WrittenOnceInitializedAndOnlyOnChange)
{
    identity(4);
    EXPECT_FALSE(QFile::exists(file())) << "left to the end of the handshake";
    handshake();
    const QString expected = QStringLiteral(
        "### This file is generated by iCAN to cache data from Power Board. DO NOT EDIT OR DELETE IT. ICAN will find "
        "you. ###\nfvk_major=4\nfvk_minor=3\nrvk_major=2\nrvk_minor=1\nmbid=10\n");
    EXPECT_EQ(read(file()), expected);
    EXPECT_TRUE(waitFor([] { return read(calls()) == QStringLiteral("start create-plc-firmware-links.service\n"); }, 5000))
        << read(calls()).toStdString();

    // The same values again change nothing.
    QFile::remove(calls());
    receive(91, 3);
    EXPECT_EQ(read(file()), expected);

    LogCapture capture;
    receive(90, 7);
    EXPECT_TRUE(read(file()).contains("rvk_major=7\n"));
    EXPECT_TRUE(capture.contains("svc", QtInfoMsg, "RVK Major changed from 2 to 7")) << capture.dump().toStdString();
    EXPECT_TRUE(capture.contains("Device Settings file has changed - overwrite"));
}

TEST_F(DeviceSettings, FvkMajorZeroIsRefusedAndUnwritableFileIsLogged)
{
    handshake();
    LogCapture capture;
    identity(0);
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_TRUE(capture.contains("Received invalid value  FVK major = 0 - return"));

    // A file that cannot be written (its folder is a plain file) keeps the values in the map only.
    const QString folder = QFileInfo(file()).path();
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    receive(92, 4);
    EXPECT_TRUE(capture.contains("svc", QtWarningMsg, "Could not overwrite Device Settings")) << capture.dump().toStdString();
    EXPECT_EQ(application->signalMap().uintValue(92), 4u);
    QFile::remove(folder);
}

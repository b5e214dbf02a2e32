// The JSON views of the power board's state, measurements, heartbeats and errors, compared as
// texts where the form matters.

#include "PowerBoardFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using icantest::PowerBoard;
using stationtest::LogCapture;

namespace {

QJsonObject object(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

TEST_F(PowerBoard, CurrentLimitSelectionTable)
{
    const struct
    {
        quint32 cableCode;
        quint32 hwRaw;
        quint32 selection;
        int carCable;
        int hw;
        int user;
        int system;
    } cases[] = {
        {0, 160, 10, 16, 16, 15, 15}, {5, 160, 15, 32, 16, 32, 16}, {7, 320, 12, 13, 32, 20, 13},
        {6, 320, 253, 63, 32, 0, 0},  {11, 100, 6, 10, 10, 6, 6},   {10, 325, 14, 20, 32, 30, 20},
    };
    for (const auto& c : cases) {
        receive(123, c.cableCode);
        receive(81, c.hwRaw);
        receive(71, c.selection);
        receive(49, 160);
        receive(50, 105);
        receive(51, 0xFFFF);
        const QJsonObject limit = object(application->propjIcanCurrentLimit());
        EXPECT_EQ(limit.value("CarCableLimit").toInt(), c.carCable) << c.cableCode;
        EXPECT_EQ(limit.value("HWLimit").toInt(), c.hw);
        EXPECT_EQ(limit.value("UserSettingLimit").toInt(), c.user) << c.selection;
        EXPECT_EQ(limit.value("SystemLimit").toInt(), c.system);
        EXPECT_DOUBLE_EQ(limit.value("LimitL1").toDouble(), 16.0);
        EXPECT_DOUBLE_EQ(limit.value("LimitL2").toDouble(), 10.5);
        EXPECT_DOUBLE_EQ(limit.value("LimitL3").toDouble(), 0.0);
    }
}

TEST_F(PowerBoard, ChargingStateTextByteForByte)
{
    receive(128, 4);
    receive(126, 2);
    receive(135, 1);
    receive(62, 4998);
    receive(127, 2);
    receive(133, 1);
    receive(134, 0);
    receive(129, 1);
    receive(130, 1);
    receive(131, 0);
    receive(123, 6);
    receive(122, 2);
    receive(124, 3);
    receive(125, 0);
    EXPECT_EQ(application->propjIcanStateCharging(),
              QStringLiteral("{\n"
                             "    \"ActualPhaseTerminals\": 3,\n"
                             "    \"ChargeLock\": false,\n"
                             "    \"DetectStateCarCable\": true,\n"
                             "    \"Grid_Hz\": 49,\n"
                             "    \"PhaseDetected_L1\": 1,\n"
                             "    \"PhaseDetected_L2\": 1,\n"
                             "    \"PhaseDetected_L3\": 0,\n"
                             "    \"PhaseSwitchingMode\": false,\n"
                             "    \"Reason_CutOff\": 2,\n"
                             "    \"Reason_Derating\": 0,\n"
                             "    \"State_EVSE\": 2,\n"
                             "    \"State_GroundMonitor\": false,\n"
                             "    \"State_PE_Grid\": true,\n"
                             "    \"State_System\": 4,\n"
                             "    \"VehicleCableCurrent\": 6\n"
                             "}\n"));
    EXPECT_DOUBLE_EQ(application->propIcanGridHz(), 49.98);
}

TEST_F(PowerBoard, ControlPilotAndSmallViews)
{
    receive(46, 2);   // 2 × 0.15 − 19
    receive(47, 20);  // 20 × 0.15 − 19
    receive(48, 53);
    EXPECT_EQ(application->propjIcanCP(),
              QStringLiteral("{\n    \"LevelHigh\": -16,\n    \"LevelLow\": -18.7,\n    \"PwmDuty\": 53\n}\n"));
    receive(81, 163);
    EXPECT_EQ(application->propjIcanCurrent(),
              QStringLiteral("{\n    \"HwCurrentLimitmessage\": {\n        \"HwCurrLimFP_Lx\": 16.3\n    }\n}\n"));
    EXPECT_EQ(application->propjIcanKomHmiSupport(), QStringLiteral("{\n    \"TriggerSystemRestart\": 0\n}\n"));
    receive(67, 180);
    const QJsonObject grid = object(application->propjIcanPwrGridParameter());
    EXPECT_EQ(grid.value("UnderVoltageLimit").toInt(), 180);
    EXPECT_EQ(grid.value("UnderVoltageErrorTime").toInt(), 254) << "its marker, as read";
    EXPECT_EQ(object(application->propjIcanComGridParameter()).size(), 3);
    EXPECT_EQ(object(application->propjIcanOtpParameters()).size(), 9);

    LogCapture capture;
    const QJsonObject gm = object(application->propjIcanGroundMonitorDeactivation());
    EXPECT_EQ(gm.value("SequenceReq").toString(), QStringLiteral("ICAN_PWR_s_GM_DEAC_SEQ_START not longer available"));
    EXPECT_EQ(gm.value("DeactivationReq").toString(), QStringLiteral("ICAN_PWR_s_GM_DEAC_REQ not longer available"));
    EXPECT_TRUE(capture.contains("default", QtCriticalMsg, "[GM]: PWR_m_GM_DEAC signal not longer available"));
}

TEST_F(PowerBoard, EnergyViewZeroesInvalidMembersOnly)
{
    receive(52, 161);     // 16.1 A
    receive(53, 0xFFFF);  // invalid voltage
    receive(54, 37000);   // 3700 W
    receive(62, 5000);
    receive(63, 4999);
    receive(64, 5001);
    receive(55, 0xFFFFFFF6); // -1.0 A (signed)
    const QJsonObject energy = object(application->propjIcanEnergy());
    const QJsonObject l1 = energy.value("L1").toObject();
    EXPECT_DOUBLE_EQ(l1.value("Ampere").toDouble(), 16.1);
    EXPECT_EQ(l1.value("Volts"), QJsonValue(0));
    EXPECT_DOUBLE_EQ(l1.value("Power").toDouble(), 3700);
    EXPECT_DOUBLE_EQ(l1.value("Frequency").toDouble(), 50);
    EXPECT_DOUBLE_EQ(energy.value("L2").toObject().value("Frequency").toDouble(), 49.99);
    EXPECT_DOUBLE_EQ(energy.value("L3").toObject().value("Frequency").toDouble(), 50.01);
    EXPECT_DOUBLE_EQ(energy.value("L2").toObject().value("Ampere").toDouble(), -1.0);
    EXPECT_TRUE(application->propjIcanEnergy().contains("\n        \"Ampere\": 16.1,\n"));
    // Before any frame every member is 0.
    remake();
    for (const QString& phase : {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")}) {
        const QJsonObject o = object(application->propjIcanEnergy()).value(phase).toObject();
        EXPECT_EQ(o.size(), 4);
        for (const QJsonValue& v : o)
            EXPECT_EQ(v, QJsonValue(0)) << phase.toStdString();
    }
}

TEST_F(PowerBoard, MeterViewIsCompactAndSigned)
{
    receive(104, 1234);
    receive(110, 0x80000000u);
    receive(111, 0); // no markers: a raw 0 is invalid and shows 0
    EXPECT_EQ(application->propjIcanMeter(),
              QStringLiteral("{\"L1\":{\"Energy active [Wh]\":1234,\"Energy2Grid [Wh]\":0},"
                             "\"L2\":{\"Energy active [Wh]\":0,\"Energy2Grid [Wh]\":0},"
                             "\"L3\":{\"Energy active [Wh]\":0,\"Energy2Grid [Wh]\":0},"
                             "\"SUM\":{\"Energy active [Wh]\":-2147483648,\"Energy2Grid [Wh]\":0}}"));
}

TEST_F(PowerBoard, CableAndHeartbeatViews)
{
    receive(123, 10);
    receive(65, 1);
    receive(66, 3);
    receive(70, 7);
    receive(71, 15);
    EXPECT_EQ(application->propjIcanCable(),
              QStringLiteral("{\n    \"CarCable\": {\n        \"CurrentLimitFP_CarCable\": 20\n    },\n"
                             "    \"GridCable\": {\n        \"CurrentSelection\": 15,\n        \"NetSelection\": 7,\n"
                             "        \"NumPhaseTerminals\": 3,\n        \"PPSDomain\": 1\n    }\n}\n"));

    receive(72, 1);
    receive(75, 6);
    receive(77, 2);
    receive(78, 1);
    receive(79, 2);
    const QJsonObject hb = object(application->propjIcanPwrHeartBeat());
    EXPECT_EQ(hb.size(), 8);
    EXPECT_EQ(hb.value("HLC_Allowed"), QJsonValue(true));
    EXPECT_EQ(hb.value("HeartBeat").toInt(), 6);
    EXPECT_EQ(hb.value("SelftestState").toInt(), 2);
    EXPECT_EQ(application->propIcanSocketoutletLockState(), 2u);
    EXPECT_EQ(application->propIcanSocketoutletConfigState(), 1u);
    for (quint32 metering : {0u, 1u, 3u, 2u}) {
        receive(80, metering);
        EXPECT_EQ(application->isExtMeteringActive(), metering == 2) << metering;
    }

    // This board's heartbeat shows the creation values, whatever was requested since.
    application->setProperty("propSeccHlcRequest", true);
    application->setProperty("propSeccReadyToSleep", true);
    const QJsonObject own = object(application->propjIcanKomHeartBeat());
    EXPECT_EQ(own.size(), 13);
    EXPECT_EQ(own.value("HLC_Request"), QJsonValue(false));
    EXPECT_EQ(own.value("ReadyToSleep"), QJsonValue(false));
    EXPECT_EQ(own.value("FeatureSleepRequest"), QJsonValue(0));
    EXPECT_TRUE(application->propjIcanKomHeartBeat().endsWith("}\n"));
}

TEST_F(PowerBoard, ErrorViewsHaveEveryKeyAndCrossL3Pair)
{
    QJsonObject pwr = object(application->propjIcanErrSignals());
    EXPECT_EQ(pwr.size(), 2);
    EXPECT_EQ(pwr.value("Active").toObject().size(), 55);
    EXPECT_EQ(pwr.value("Passive").toObject().size(), 55);
    QJsonObject own = object(application->propjKomErrSignals());
    EXPECT_EQ(own.value("Active").toObject().size(), 89);
    EXPECT_EQ(own.value("Passive").toObject().size(), 89);
    for (const QJsonObject& view : {pwr, own})
        for (const QString& side : {QStringLiteral("Active"), QStringLiteral("Passive")})
            for (const QJsonValue& v : view.value(side).toObject())
                EXPECT_EQ(v, QJsonValue(false));

    receive(400, 1);
    receive(329, 1);
    receive(384, 1);
    pwr = object(application->propjIcanErrSignals());
    EXPECT_EQ(pwr["Passive"].toObject().value("Err_OverVoltage_L3"), QJsonValue(true));
    EXPECT_EQ(pwr["Passive"].toObject().value("Err_UnderVoltage_L3"), QJsonValue(false));
    // A passive flag does not clear the active one.
    EXPECT_EQ(pwr["Active"].toObject().value("Err_PE_Resistance"), QJsonValue(true));
    EXPECT_EQ(pwr["Passive"].toObject().value("Err_PE_Resistance"), QJsonValue(true));
    EXPECT_TRUE(application->propjIcanErrSignals().startsWith("{\n    \"Active\": {\n        \"Err_01_DirtyFlag\": false,\n"));
}

TEST_F(PowerBoard, OwnErrorViewReadsItsSignalsAndLeavesBit43Out)
{
    // Nothing writes this board's error signals into the map; put them there as a frame would.
    QByteArray one = uintToLe4(1);
    for (quint32 signal : {275u, 317u, 227u})
        application->signalMap().store(signal, one);
    const QJsonObject own = object(application->propjKomErrSignals());
    EXPECT_EQ(own["Passive"].toObject().value("Err_OCPP_9"), QJsonValue(true));
    EXPECT_EQ(own["Passive"].toObject().value("Err_OCPP_8"), QJsonValue(false));
    // "Err_EMMCuserDatFull" keeps showing its own pair 165/255.
    EXPECT_EQ(own["Active"].toObject().value("Err_EMMCuserDatFull"), QJsonValue(false));
    EXPECT_EQ(own["Passive"].toObject().value("Err_EMMCuserDatFull"), QJsonValue(false));
    application->signalMap().store(255, one);
    EXPECT_EQ(object(application->propjKomErrSignals())["Passive"].toObject().value("Err_EMMCuserDatFull"),
              QJsonValue(true));
}

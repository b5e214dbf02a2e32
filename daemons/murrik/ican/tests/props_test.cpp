// The properties of the iCAN interface read through the Qt property system, as the adaptor
// reads them, and the writes that become requests to the CAN side.

#include "PowerBoardFixture.h"

#include "ican/uds/ciCanUdsApplication.h"
#include "types/sysctrl/FactoryResetMethod.h"

using icantest::PowerBoard;
using stationtest::LogCapture;

namespace {

// Goes by name at run time, so the compiler does not catch a wrong name. It gives an invalid
// QVariant, which toBool and toUInt turn into false and 0; an expectation of false or 0 alone
// therefore does not prove that the property exists.
QVariant prop(const ciCanApplication& app, const char* name)
{
    return app.property(name);
}

} // namespace

TEST_F(PowerBoard, ReadOnlyPropertiesFollowTheSignalMap)
{
    // Rows that repeat a property pin down its mapping. The charge lock is true for raw 1 but not
    // for 2 or 3. Cable codes 5, 6, 7 and 10 become 32, 63, 13 and 20 ampere, the other codes
    // tried give 0. Signal 128 feeds two properties: the plain state, and the production mode,
    // which is true for 2 and false for 3.
    const struct
    {
        const char* property;
        quint32 signal;
        quint32 raw;
        // Holds the expected type as well as the number. Scaled examples: 5000 hundredths read as
        // 50.0 and 320 tenths as 32, whereas the marker 0xFFFE comes through undivided.
        QVariant expected;
    } cases[] = {
        {"propIcanCutoffReason", 126, 7, 7u},
        {"propIcanDetectStateCarCable", 133, 1, true},
        {"propIcanErrPEResistance", 329, 1, true},
        {"propIcanGridHz", 62, 5000, 50.0},
        {"propIcanPhaseDetectedL1", 129, 1, true},
        {"propIcanPhaseDetectedL2", 130, 1, true},
        {"propIcanPhaseDetectedL3", 131, 0, false},
        {"propIcanStateEVSE", 127, 3, 3u},
        {"propIcanChargeLock", 122, 1, true},
        {"propIcanChargeLock", 122, 2, false},
        {"propIcanChargeLock", 122, 3, false},
        {"propIcanStateGroundMoni", 134, 1, true},
        {"propIcanStatePEGrid", 135, 1, true},
        {"propIcanStateSystem", 128, 4, 4u},
        {"propIcanCarCableMaximumCurrent", 123, 5, 32u},
        {"propIcanCarCableMaximumCurrent", 123, 6, 63u},
        {"propIcanCarCableMaximumCurrent", 123, 7, 13u},
        {"propIcanCarCableMaximumCurrent", 123, 8, 0u},
        {"propIcanCarCableMaximumCurrent", 123, 10, 20u},
        {"propIcanCarCableMaximumCurrent", 123, 11, 0u},
        {"propIcanCarCableMaximumCurrent", 123, 4, 0u},
        {"propIcanSocketLockConfig", 78, 2, 2u},
        {"propIcanHlcAllowed", 72, 1, true},
        {"propIcanStateReprogramming", 73, 1, true},
        {"propIcanSleepRequest", 74, 1, true},
        {"propIcanCpPwmDuty", 48, 53, 53u},
        {"propIcanActualPhaseTerminals", 124, 3, 3u},
        {"propIcanPhaseSwitchingMode", 125, 1, true},
        {"propIcanPwrUnderVoltageLimit", 67, 180, 180u},
        {"propIcanPwrUnderVoltageErrorTime", 68, 5, 5u},
        {"propIcanPwrUnderVoltageHealingTime", 69, 10, 10u},
        {"propPwrPowerClassToA", 82, 320, 32u},
        {"propPwrPowerClassToA", 82, 0xFFFE, 0xFFFEu},
        {"propPwrPowerClass", 83, 3, 3u},
        {"propICanReactivateProductionMode", 128, 2, true},
        {"propICanReactivateProductionMode", 128, 3, false},
    };
    for (const auto& c : cases) {
        receive(c.signal, c.raw);
        EXPECT_EQ(prop(*application, c.property), c.expected) << c.property << " raw " << c.raw;
    }
}

TEST_F(PowerBoard, InvalidMarkersReadAsMarkerOrZero)
{
    // Before any frame each signal holds its first marker.
    EXPECT_EQ(prop(*application, "propIcanPwrUnderVoltageLimit").toUInt(), 0xFEu);
    // This signal has two markers, 0x7E as constructed and 0x7F once received. Both are passed on
    // as they are, so a reader has to expect them among the duty values.
    EXPECT_EQ(prop(*application, "propIcanCpPwmDuty").toUInt(), 0x7Eu);
    receive(48, 0x7F);
    EXPECT_EQ(prop(*application, "propIcanCpPwmDuty").toUInt(), 0x7Fu);
    receive(62, 0);
    EXPECT_EQ(prop(*application, "propIcanGridHz").toDouble(), 0.0);
}

TEST_F(PowerBoard, SentSignalsKeepTheirCreationValues)
{
    EXPECT_EQ(prop(*application, "propIcanComUnderVoltageLimit").toUInt(), 254u);
    EXPECT_EQ(prop(*application, "propIcanComUnderVoltageErrorTime").toUInt(), 254u);
    EXPECT_EQ(prop(*application, "propIcanComUnderVoltageHealingTime").toUInt(), 254u);
    // The write succeeds, yet the getter below still reads false: the setter sends a request for
    // signal 6 and leaves the stored value that the getter reads alone.
    ASSERT_TRUE(application->setProperty("propSeccReadyToSleep", true));
    EXPECT_FALSE(prop(*application, "propSeccReadyToSleep").toBool());
    EXPECT_EQ(requests(), QStringList({"6=1"}));
}

TEST_F(PowerBoard, EachWriteIsOneRequestInItsOrder)
{
    const struct
    {
        const char* property;
        bool value;
        // The place of the request differs by property: signal 9 is requested before its bus
        // signal is sent, signal 18 after it. Changing a setter's order fails here.
        QStringList order; // log line, bus signal and request, as they happen
    } cases[] = {
        {"propSeccHlcRequest", true, {"3=1"}},
        {"propSeccPowerDeliveryOn", false, {"4=0"}},
        {"propKomStateReprogramming", true, {"5=1", "sigIcanKomStateReprogramming(true)"}},
        {"propSeccReadyToSleep", true, {"log [ciCanApplication]: setPropSeccReadyToSleep =  true", "6=1"}},
        {"propSeccHlcCpSetStateF", true, {"7=1"}},
        {"propKomPlcSupplyEnable", true, {"8=1"}},
        {"propKomStartProgramming", true,
         {"log [ciCanApplication]: setPropKomStartProgramming true", "9=1", "sigIcanKomStartProgramming(true)"}},
        {"propKomTriggerSystemRestart", true,
         {"log [ciCanApplication]: setPropKomTriggerSystemRestart =  true", "sigIcanKomtriggerSystemRestart(true)", "18=1"}},
        {"propKomErrClearAllPowerBoardDTCs", true, {"187=1"}},
        {"propICanReactivateProductionMode", false,
         {"log deactivating productionmode not possible through software !!!", "17=0"}},
        {"propICanReactivateProductionMode", true, {"17=1"}},
    };
    for (const auto& c : cases) {
        QStringList order;
        LogCapture capture;
        // The handler runs during the setter and empties both logs when the request is made. What
        // it finds there happened before the request; what is left over afterwards came later.
        const QMetaObject::Connection requestsSeen = QObject::connect(
            application.get(), &ciCanApplication::sigSendingToICAN, [&](ICAN_SIGNAME_TYP s, quint64 v, bool ready) {
                EXPECT_TRUE(ready);
                // Log lines are listed ahead of bus signals from the same stretch, so the list
                // does not tell which of those two came first.
                for (const QString& line : capture.take())
                    order << QStringLiteral("log ") + line;
                order << log->take();
                order << QStringLiteral("%1=%2").arg(s).arg(v);
            });
        // Discards bus signals left from earlier, which would otherwise be listed ahead of this
        // case's own.
        log->take();
        // Returns false for a name that is not a declared, writable property, so a misspelled row
        // stops the test here.
        ASSERT_TRUE(application->setProperty(c.property, c.value)) << c.property;
        // The handler refers to order and capture, which live for this pass only, so it must be
        // disconnected before they are destroyed.
        QObject::disconnect(requestsSeen);
        // Picks up the bus signals sent after the request.
        order << log->take();
        EXPECT_EQ(order, c.order) << c.property;
    }
    // One entry per row: no setter may send a second request or skip its own.
    EXPECT_EQ(can.size(), std::size(cases));
}

TEST_F(PowerBoard, EthernetTestResultBecomesTheEthernetFlag)
{
    // Starts from true, because a flag that was false already could not show that the test result
    // changed it.
    ASSERT_TRUE(application->setProperty("propEthernetIsConnected", true));
    // Begins after the write above, whose own log line must not count in the last check.
    LogCapture capture;
    // No diagnostic source here: the cable reads as unplugged.
    for (const char* hex : {"31012102", "31032102"}) {
        // Both requests concern routine 2102: subfunction 01 starts it and 03 asks for its result.
        const QByteArray request = QByteArray::fromHex(hex);
        application->uds()->iCanUdsApplication(0x31, 0x2102, ICAN_ISOTP_ID_IND, request, cUdsCore::kNoItem);
    }
    EXPECT_TRUE(capture.contains("[UDS]: Ethernet cable is disconnected: "));
    EXPECT_FALSE(prop(*application, "propEthernetIsConnected").toBool());
    // The flag went to false without the property setter's log line, so the result takes a path of
    // its own.
    EXPECT_FALSE(capture.contains("setPropEthernetIsConnected"));
}

TEST_F(PowerBoard, ApplicationStateAndRetiredProperties)
{
    LogCapture capture;
    EXPECT_FALSE(prop(*application, "propEthernetIsConnected").toBool());
    ASSERT_TRUE(application->setProperty("propEthernetIsConnected", true));
    EXPECT_TRUE(prop(*application, "propEthernetIsConnected").toBool());
    EXPECT_TRUE(capture.contains("setPropEthernetIsConnected =  true"));

    EXPECT_FALSE(prop(*application, "propUiGmDeacSeqEn").toBool());
    EXPECT_TRUE(capture.contains("default", QtCriticalMsg, "[GM]: KOM_s_GM_DEAC_SEQ_EN signal not longer available"));
    application->setProperty("propUiGmDeacConf", true);
    EXPECT_FALSE(prop(*application, "propUiGmDeacConf").toBool());
    // Two lines, one from the write and one from the read: both ends of a retired property report
    // it, and the written true is not kept.
    EXPECT_EQ(capture.count("[GM]: KOM_s_GM_DEAC_CONF signal not longer available"), 2);
    EXPECT_FALSE(prop(*application, "propUiRCDReset").toBool());
    EXPECT_TRUE(capture.contains("ICAN_KOM_s_RCD_Reset signal not longer available"));

    EXPECT_EQ(prop(*application, "propPendingFactoryResetMethod").toUInt(), 0u);
    // The number 0 is logged under its name, so the name must stay in step with the value.
    EXPECT_TRUE(capture.contains("propPendingFactoryResetMethod noFactoryReset")) << capture.dump().toStdString();
    EXPECT_FALSE(prop(*application, "propIcanGroundMonitorAvailability").toBool());
    // The adaptor reads a property the application lacks as 0.
    EXPECT_FALSE(prop(*application, "propIcanUserMaximumCurrent").isValid());
    // Covers the whole test: none of the reads and writes above may cause a request to the CAN
    // side.
    EXPECT_TRUE(can.empty()) << "state properties send nothing";
}

TEST_F(PowerBoard, CoreStatePropertiesReadTheCoProcessorState)
{
    // The state object is changed directly and the application is not told, so the properties must
    // fetch the value at each read.
    m4State.setSysTicks(123456);
    m4State.setInitDone();
    EXPECT_EQ(prop(*application, "propM4SysTicks").toUInt(), 123456u);
    EXPECT_EQ(prop(*application, "propM4CoreState").toUInt(), 2u);
    // Initialization is still marked as done at this point, so a hard failure takes precedence
    // over it: the state goes from 2 to 5.
    m4State.setHardFailure(true);
    EXPECT_EQ(prop(*application, "propM4CoreState").toUInt(), 5u);
}

// Payload classes, the software-version decoder, signal values and the trouble-code bit pair.

#include "frames/IcanSignalValue.h"
#include "frames/M4Payloads.h"
#include "frames/TpPayloads.h"
#include "frames/cDtcBit.h"

#include "stationtest/LogCapture.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Which payload lengths each decoder takes (lengths 0..12 and 130).
TEST(Payloads, LengthRules)
{
    struct Rule
    {
        const char* name;
        std::function<bool(const QByteArray&)> decode;
        std::function<bool(int)> accepts;
    };
    auto exactly = [](int n) { return [n](int len) { return len == n; }; };
    auto atLeast = [](int n) { return [n](int len) { return len >= n; }; };
    auto any = [](int) { return true; };
    const Rule rules[] = {
        {"SysTickConf", [](const QByteArray& p) { return cM4SysTickConf().fromByteArray(p); }, exactly(5)},
        {"TextInd", [](const QByteArray& p) { return cM4TextInd().fromByteArray(p); }, atLeast(3)},
        {"DebugLevelReq", [](const QByteArray& p) { return cM4DebugLevelReq().fromByteArray(p); }, exactly(2)},
        {"DebugLevelConf", [](const QByteArray& p) { return cM4DebugLevelConf().fromByteArray(p); }, exactly(3)},
        {"TaskStatsReq", [](const QByteArray& p) { return cM4TaskStatsReq().fromByteArray(p); }, any},
        {"TaskStatsConf", [](const QByteArray& p) { return cM4TaskStatsConf().fromByteArray(p); }, atLeast(6)},
        {"MemReadReq", [](const QByteArray& p) { return cMemReadReq().fromByteArray(p); }, atLeast(2)},
        {"MemReadConf", [](const QByteArray& p) { return cMemReadConf().fromByteArray(p); }, atLeast(4)},
        {"MemWriteReq", [](const QByteArray& p) { return cMemWriteReq().fromByteArray(p); }, atLeast(3)},
        {"MemWriteConf", [](const QByteArray& p) { return cMemWriteConf().fromByteArray(p); }, atLeast(3)},
        {"Alive", [](const QByteArray& p) { return cM4Alive().fromByteArray(p); }, exactly(3)},
        {"ResetConf", [](const QByteArray& p) { return cM4ResetConf().fromByteArray(p); }, exactly(2)},
        {"SwVersionConf", [](const QByteArray& p) { return cM4SwVersionConf().fromByteArray(p); }, atLeast(7)},
        {"DtcInd", [](const QByteArray& p) { return cM4DtcInd().fromByteArray(p); }, exactly(9)},
        {"DtcResp", [](const QByteArray& p) { return cM4DtcResp().fromByteArray(p); }, exactly(2)},
        {"HandshakeConf", [](const QByteArray& p) { return cM4HandshakeConf().fromByteArray(p); }, exactly(1)},
        {"TpDataId", [](const QByteArray& p) { return cIcanTpDataId().fromByteArray(p); }, atLeast(2)},
        {"TpReadIdInd", [](const QByteArray& p) { return cIcanTpReadIdInd().fromByteArray(p); }, atLeast(3)},
        {"TpReadIdResp", [](const QByteArray& p) { return cIcanTpReadIdResp().fromByteArray(p); }, atLeast(7)},
        {"TpWriteInd", [](const QByteArray& p) { return cIcanTpWriteInd().fromByteArray(p); }, atLeast(7)},
        {"TpWriteResp", [](const QByteArray& p) { return cIcanTpWriteResp().fromByteArray(p); }, exactly(3)},
        {"RoutineControlInd", [](const QByteArray& p) { return cIcanRoutineControlInd().fromByteArray(p); }, atLeast(8)},
        {"IsoTpResp", [](const QByteArray& p) { return cIcanIsoTpResp().fromByteArray(p); }, atLeast(8)},
    };
    for (const Rule& rule : rules) {
        for (int len : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 130})
            EXPECT_EQ(rule.decode(QByteArray(len, '\x11')), rule.accepts(len)) << rule.name << " length " << len;
    }
}

TEST(Payloads, LinkManagementFields)
{
    cM4SysTickConf ticks;
    ASSERT_TRUE(ticks.fromByteArray(hex("7856341299")));
    EXPECT_EQ(ticks.ticksValue(), 0x12345678u);
    EXPECT_EQ(ticks.toByteArray(), hex("7856341299"));

    cM4TextInd text;
    ASSERT_TRUE(text.fromByteArray(hex("F1 12") + QByteArray("hello\0junk", 10)));
    EXPECT_EQ(text.code0, 1);
    EXPECT_EQ(text.code1, 2);
    EXPECT_EQ(text.textString(), "hello");
    text.init(0x1F, 0x2E, "x");
    EXPECT_EQ(text.toByteArray(), hex("0F0E78"));

    cM4DebugLevelConf debug;
    ASSERT_TRUE(debug.fromByteArray(hex("0304F2")));
    EXPECT_EQ(debug.level, 3);
    EXPECT_EQ(debug.channel, 4);
    EXPECT_EQ(debug.status, 2);
    debug.init(1, 2, 0x13);
    EXPECT_EQ(debug.toByteArray(), hex("010203"));

    cM4TaskStatsConf stats;
    ASSERT_TRUE(stats.fromByteArray(hex("05000A141E2800")));
    EXPECT_TRUE(stats.name.isEmpty());
    ASSERT_TRUE(stats.fromByteArray(hex("05000A141E2800") + "idle"));
    EXPECT_EQ(stats.toString(), "M4: Task=idle RAM=10 ROM=20 STACK=30 CPU=40");
    EXPECT_EQ(stats.toByteArray(), hex("05000A141E2800") + "idle");

    cM4Alive alive;
    alive.init(0x1234);
    EXPECT_EQ(alive.toByteArray(), hex("3412"));
    ASSERT_TRUE(alive.fromByteArray(hex("341207")));
    EXPECT_EQ(alive.value, 0x1234);
    EXPECT_EQ(alive.status, 7);

    cM4ResetConf reset;
    ASSERT_TRUE(reset.fromByteArray(hex("0900")));
    EXPECT_EQ(reset.status, 0);

    EXPECT_EQ(cM4SwVersionReq().toByteArray(), QByteArray("00000"));
    cM4SwVersionConf version;
    ASSERT_TRUE(version.fromByteArray(hex("01020304050100")));
    EXPECT_EQ(version.protVer, 0x105);
    EXPECT_EQ(version.toString(), "M4 SW_VERSION_CONF: 1.2.3, ICAN_PROT_GEN 4, ICAN_PROT_VER 261");
    ASSERT_TRUE(version.fromByteArray(hex("010203040501E2")));
    EXPECT_EQ(version.toString(), "M4 SW_VERSION_CONF failed. 1.2 status E2");

    cM4HandshakeReq handshake;
    handshake.init(2);
    EXPECT_EQ(handshake.toByteArray(), hex("02"));
}

TEST(Payloads, MemoryAndTroubleCodes)
{
    cMemReadReq read;
    read.init(43);
    EXPECT_EQ(read.toByteArray(), hex("2B00"));
    cMemReadConf conf;
    ASSERT_TRUE(conf.fromByteArray(hex("170100AABB")));
    EXPECT_EQ(conf.item, 0x117);
    EXPECT_EQ(conf.status, 0);
    EXPECT_EQ(conf.data, hex("AABB"));
    cMemWriteReq write;
    ASSERT_TRUE(write.fromByteArray(hex("2E00414243")));
    EXPECT_EQ(write.item, 46);
    EXPECT_EQ(write.data, QByteArray("ABC"));
    EXPECT_EQ(write.toByteArray(), hex("2E00414243"));

    cM4DtcInd dtc;
    ASSERT_TRUE(dtc.fromByteArray(hex("010203040305000000")));
    EXPECT_EQ(dtc.dtc, 0x04030201u);
    EXPECT_EQ(dtc.state, 3);
    EXPECT_EQ(dtc.intM4Dtc, 5u);
    EXPECT_EQ(dtc.toString(), "DTC=0x4030201, intM4DTC=5, state=3");
    EXPECT_EQ(dtc.toByteArray(), hex("010203040305000000"));

    cM4DtcResp resp;
    resp.init(0xEE, 17);
    EXPECT_EQ(resp.toByteArray(), hex("EE11"));
    EXPECT_EQ(resp.toString(), "status=0xEE, seqNb=17");
}

TEST(Payloads, DiagnosticTransport)
{
    cIcanTpReadIdResp pending;
    pending.init(0xF190, 0, 0, 0, 0x78, "ignored");
    EXPECT_EQ(pending.toByteArray(), hex("90F100000000 78"));

    cIcanTpReadIdResp full;
    full.init(0xF190, 1, 2, 200, 0, QByteArray(200, 'd'));
    const QByteArray encoded = full.toByteArray();
    EXPECT_EQ(encoded.size(), 120);
    EXPECT_EQ(encoded.left(7), hex("90F10102C80000"));
    EXPECT_TRUE(full.toString().startsWith("TP_RD_ID_RESP:"));
    EXPECT_TRUE(full.toString().contains("F190"));

    cIcanTpReadIdInd ind;
    ASSERT_TRUE(ind.fromByteArray(hex("90F103")));
    EXPECT_EQ(ind.toString(), "TP_RD_ID_IND: DATAID=0xF190, bufnr=3");

    cIcanTpWriteInd write;
    EXPECT_FALSE(write.fromByteArray(hex("90F1000001 00")));
    ASSERT_TRUE(write.fromByteArray(hex("90F10000010 0AB")));
    EXPECT_EQ(write.data, hex("AB"));
    ASSERT_TRUE(write.fromByteArray(hex("90F10102 0200ABCD")));
    EXPECT_EQ(write.toString(), "WR/IOC IND: DATAID=0xF190, bufnr=1, bufnr_max=2 tpbuf_len=2, data=abcd");

    cIcanTpWriteResp wresp;
    wresp.init(0xF190, 0x31);
    EXPECT_EQ(wresp.toByteArray(), hex("90F131"));
    EXPECT_EQ(wresp.toString(), "WR/IOC RESP: DATAID=0xF190, status=0x31, seqNb=?");

    stationtest::LogCapture log;
    cIcanRoutineControlInd routine;
    ASSERT_TRUE(routine.fromByteArray(hex("3101FF00000400AABB")));
    EXPECT_EQ(routine.service, 0x31);
    EXPECT_EQ(routine.dataId, 0xFF01);
    EXPECT_EQ(routine.bufnr, 0);
    EXPECT_EQ(routine.bufnrMax, 0);
    EXPECT_EQ(routine.tpbufLen, 4);
    EXPECT_EQ(routine.data, hex("AABB"));
    EXPECT_TRUE(log.contains("cIcanRoutineControlInd =  9"));
    EXPECT_TRUE(log.contains("ICAN_ISOTP_ID_IND_MSG_DAT_LEN <= data.length() =  9"));

    cIcanIsoTpResp iso;
    iso.init(0x71, 0xFF01, 0, 0, 2, 0, 0x55, hex("0102"));
    EXPECT_EQ(iso.toByteArray(), hex("7101FF0000020000 0102"));
    EXPECT_EQ(iso.toString(), "[UDS]: ISO-TP RESP: service=71, bufnr=0, bufnr_max=0, tpbuf_len=2, data=0102");
}

TEST(SwVersion, Decoding)
{
    struct Case
    {
        QString text;
        QByteArray chars;
        int error;
    };
    const Case cases[] = {
        {"A1B2D", "A1B2D", 0},
        {"A1-2D", "A102D", 0},
        {"A1B2", "A1B20", 1},
        {"A1B2-", "A1B20", 1},
        {QString::fromUtf8("\xc3\xa4" "1B2D"), QByteArray("\xe4" "1B2D"), 0},
        {"A1B2DEFG", "A1B2D", 0},
    };
    for (const Case& c : cases) {
        stationtest::LogCapture log;
        const ciDecodeSwVersion decoded(c.text);
        EXPECT_EQ(decoded.chars(), c.chars) << c.text.toStdString();
        EXPECT_EQ(decoded.error(), c.error) << c.text.toStdString();
        EXPECT_EQ(log.contains("svc", QtWarningMsg, "Decoding error - to less data!"), c.error == 1)
            << c.text.toStdString();
    }
    const ciDecodeSwVersion fresh;
    EXPECT_EQ(fresh.chars(), "00000");
    EXPECT_EQ(fresh.error(), 1);
}

TEST(SignalValue, Conversions)
{
    EXPECT_EQ(leToUint(hex("3412")), 0x1234u);
    EXPECT_EQ(leToUint(hex("010000")), 1u);
    EXPECT_EQ(leToUint(hex("0102030405")), 0u);
    EXPECT_EQ(leToUint({}), 0u);
    EXPECT_EQ(uintToLe4(258), hex("02010000"));
}

TEST(SignalValue, InvalidValuesAndFactors)
{
    cIcanSignalValue byteSignal(0, 0xFF, 0, 1.0, 0, 0, 1, 1);
    EXPECT_FALSE(byteSignal.isValid());
    EXPECT_EQ(byteSignal.doubleValue(), 0.0);
    EXPECT_EQ(byteSignal.intValue(), -1);
    EXPECT_EQ(byteSignal.uintValue(), 0xFFu);
    byteSignal.setRaw(hex("1020"));
    EXPECT_EQ(byteSignal.raw(), hex("10"));
    EXPECT_TRUE(byteSignal.isValid());

    cIcanSignalValue zero(0, 0, 0, 2.5, 7, 0, 4, 1);
    zero.setRaw(hex("00"));
    EXPECT_EQ(zero.doubleValue(), 7.0);
    EXPECT_FALSE(zero.isValid());

    cIcanSignalValue wide;
    wide.setRaw(hex("0102030405"));
    EXPECT_EQ(wide.raw().size(), 5);
    EXPECT_EQ(wide.uintValue(), 0u);

    cIcanSignalValue s;
    s.setRaw(hex("0180"));
    EXPECT_EQ(s.signedRaw(), -32767);

    // The integer factor is the low 8 bits of the truncated factor.
    struct Case
    {
        double factor;
        quint32 expected; // raw 10, offset 3
    };
    for (const Case c : {Case{1.0, 13}, Case{2.0, 23}, Case{0.5, 3}, Case{256.0, 3}, Case{257.9, 13}}) {
        cIcanSignalValue v(0, 0xFFFF, 0, c.factor, 3, 0, 2, 1);
        v.setRaw(hex("0A00"));
        EXPECT_EQ(v.uintValue(), c.expected) << c.factor;
        EXPECT_EQ(v.intValue(), qint32(c.expected)) << c.factor;
        EXPECT_DOUBLE_EQ(v.doubleValue(), 10 * c.factor + 3) << c.factor;
    }

    cIcanSignalValue temperature(0, 0xFF, 0, 1.0, -40, 0, 1, 0);
    temperature.setRaw(hex("F6"));
    EXPECT_EQ(temperature.intValue(), -50);
    EXPECT_DOUBLE_EQ(temperature.doubleValue(), -50.0);
}

TEST(DtcBit, Modes)
{
    cDtcBit bit(0x123456, 9, 100, 101);
    EXPECT_EQ(bit.mode, cDtcBit::NotAllowed);
    EXPECT_EQ(cDtcBit::modeToString(bit.mode), "NotAllowed");
    bit.setActiveBit(false);
    EXPECT_EQ(bit.mode, cDtcBit::NoError);
    EXPECT_TRUE(bit.isUpdated);
    bit.setActiveBit(false);
    EXPECT_FALSE(bit.isUpdated);

    bit.setActiveBit(true);
    EXPECT_EQ(bit.mode, cDtcBit::ActiveError);
    stationtest::LogCapture log;
    bit.setPassiveBit(true);
    EXPECT_EQ(bit.mode, cDtcBit::ActiveError);
    EXPECT_FALSE(bit.isUpdated);
    EXPECT_TRUE(log.contains(
        "[DtcBit]: not allowed! Both bits are high -> ignored! dtcCode 1193046(0x123456), keep mode ActiveError"));
    bit.setActiveBit(false);
    EXPECT_EQ(bit.mode, cDtcBit::PassiveError);
    EXPECT_EQ(cDtcBit::modeToString(bit.mode), "PassiveError");

    EXPECT_EQ(cDtcBit::modeToString(7), "unknown mode 7");
    EXPECT_TRUE(log.contains("unknown mode 7"));
    const cDtcBit withMode(5, cDtcBit::ActiveError);
    EXPECT_EQ(withMode.mode, 1);
    EXPECT_EQ(withMode.param, 0);
}

} // namespace

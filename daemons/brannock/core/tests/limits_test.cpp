// Current limits: how sources combine, their log texts, and the small helpers beside them.

#include "core/limits/CurrentLimit.h"
#include "core/limits/SeccUtils.h"
#include "core/store/StoreRecords.h"

#include "clients/coprocessor/iCanDbusInterface.h"

#include "stationtest/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

namespace {
// Counts each call of the replaced operator new below, from whichever thread.
// MinimumAllocatesNothing compares two readings of it. It is atomic because threads of the test
// framework or of Qt may allocate as well.
std::atomic<long> g_allocations{0};
}

// Replaces the global allocator for the whole test program, so a hidden allocation inside a called
// function is counted too. The default array form ends up here as well.
void* operator new(std::size_t n)
{
    ++g_allocations;
    // malloc(0) may return null, which would look like a failed allocation, so a request for 0
    // bytes asks for 1.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the replaced new comes from malloc, so both forms of delete, with and without a
// size, must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace V2G;
using P = PhaseLimit::Phase;
using R = LimitReason;

namespace {
PhaseLimit pl(P p, R r, double a, bool sp = false) { return PhaseLimit(p, r, sp, a); }
// A limit with one valid phase: the other two stay as default construction leaves them, which is
// invalid.
CurrentLimit only(P p, R r, double a)
{
    CurrentLimit l;
    l.set(pl(p, r, a));
    return l;
}
} // namespace

// One row for CurrentLimit::minimum. The row owns its limits by value, and the test builds the
// pointer list from them.
struct MinimumCase
{
    const char* name;
    std::vector<CurrentLimit> entries;
    bool withNull;
    bool discharge;
    CurrentLimit expected;
};

TEST(CurrentLimit, MinimumTable)
{
    const CurrentLimit hems16(R::HEMS, false, 16);
    const CurrentLimit ocppL2 = only(P::L2, R::OCPP, 10);
    // The winner is chosen phase by phase and brings its reason along: with 16 A from HEMS on each
    // phase and 10 A from OCPP on L2, L2 becomes 10/OCPP while L1 and L3 stay 16/HEMS. In
    // discharge the value nearest to zero wins, so 0 beats -10 and a positive 6 is ignored. An
    // equal value does not replace an earlier one, so the order of the list matters.
    const std::vector<MinimumCase> cases = {
        {"empty", {}, false, false, CurrentLimit()},
        {"null and invalid only", {CurrentLimit()}, true, false, CurrentLimit()},
        {"per phase smallest", {hems16, ocppL2}, false, false,
         CurrentLimit(pl(P::L1, R::HEMS, 16), pl(P::L2, R::OCPP, 10), pl(P::L3, R::HEMS, 16))},
        {"charging skips negative, keeps zero",
         {CurrentLimit(R::DSO, false, -10), CurrentLimit(R::ChargingNotAllowed, false, 0), hems16}, false, false,
         CurrentLimit(R::ChargingNotAllowed, false, 0)},
        {"discharge keeps only negative", {CurrentLimit(R::DSO, false, -10), CurrentLimit(R::HEMS, false, 6)},
         false, true, CurrentLimit(R::DSO, false, -10)},
        {"zero limits discharge too", {CurrentLimit(R::DSO, false, -10), CurrentLimit(R::OCPP, true, 0)}, false,
         true, CurrentLimit(R::OCPP, true, 0)},
        {"tie: earlier wins", {CurrentLimit(R::HMI, false, 10), CurrentLimit(R::OCPP, true, 10)}, false, false,
         CurrentLimit(R::HMI, false, 10)},
        {"tie in discharge: earlier wins", {CurrentLimit(R::Modbus, false, -8), CurrentLimit(R::OCPP, true, -8)},
         false, true, CurrentLimit(R::Modbus, false, -8)},
        {"unlimited phases stay invalid", {only(P::L3, R::temperature, 12)}, false, false,
         only(P::L3, R::temperature, 12)},
    };
    for (const auto& c : cases) {
        std::vector<const CurrentLimit*> list;
        // The null goes in first, so a minimum that took its starting value from the first entry
        // without checking it would fail here.
        if (c.withNull)
            list.push_back(nullptr);
        for (const auto& e : c.entries)
            list.push_back(&e);
        const CurrentLimit got = CurrentLimit::minimum(list, c.discharge);
        EXPECT_EQ(got, c.expected) << c.name << ": " << got.toString().toStdString();
    }
}

TEST(CurrentLimit, MinimumAllocatesNothing)
{
    std::vector<CurrentLimit> limits;
    // Gives reasons 1 to 10 with currents from 32 A down to 23 A, so the last entry is the
    // smallest on L1.
    for (int i = 0; i < 10; ++i)
        limits.emplace_back(static_cast<R>(1 + i % 10), false, 32.0 - i);
    // This entry has 28 A on its other phases and would win nowhere. With 3 A on L2 it wins that
    // phase alone, which shows that the phases are compared separately.
    limits[4].set(pl(P::L2, R::PEV, 3));
    std::vector<const CurrentLimit*> list;
    // The pointers are taken after the vector is filled, because a growing vector moves its
    // elements and would leave them dangling.
    for (const auto& l : limits)
        list.push_back(&l);
    // Read after both vectors are complete, so that the call to minimum is the one thing measured.
    const long before = g_allocations.load();
    const CurrentLimit got = CurrentLimit::minimum(list, false);
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_DOUBLE_EQ(got[P::L1].current, 23);
    EXPECT_EQ(got[P::L2].reason, R::PEV);
}

TEST(CurrentLimit, ValidityDischargeAndZero)
{
    // A default limit is invalid and zero at once, so isZero alone does not tell a real 0 A limit
    // from no limit.
    EXPECT_FALSE(CurrentLimit().isValid());
    EXPECT_TRUE(CurrentLimit().isZero());
    // One valid phase is enough to make the whole limit valid, and its 6 A enough to make it
    // non-zero.
    const CurrentLimit l3 = only(P::L3, R::HMI, 6);
    EXPECT_TRUE(l3.isValid());
    EXPECT_FALSE(l3.isZero());
    CurrentLimit hidden = l3;
    hidden[P::L1].current = -1; // invalid phase still counts for the direction
    EXPECT_TRUE(hidden.isDischarge());
    EXPECT_FALSE(l3.isDischarge());
}

TEST(CurrentLimit, InvertAbsoluteRaiseTo)
{
    // invert leaves an invalid phase alone: the 5 A written into it keeps its sign.
    CurrentLimit invalid;
    invalid[P::L2].current = 5;
    invalid.invert();
    EXPECT_DOUBLE_EQ(invalid[P::L2].current, 5);

    CurrentLimit l = only(P::L1, R::OCPP, 10);
    l[P::L3].current = 4; // invalid phase keeps its current
    l.invert();
    EXPECT_DOUBLE_EQ(l[P::L1].current, -10);
    EXPECT_DOUBLE_EQ(l[P::L3].current, 4);

    const CurrentLimit a = l.absolute();
    EXPECT_DOUBLE_EQ(a[P::L1].current, 10);
    EXPECT_EQ(a[P::L1].reason, R::OCPP);

    // The floor of 6 A lifts L1 from 3 to 6 but leaves its reason at HEMS, leaves L2 at 8, and
    // does not touch the invalid L3 at 1.
    CurrentLimit low(pl(P::L1, R::HEMS, 3), pl(P::L2, R::HEMS, 8), PhaseLimit(P::L3, R::None, false, 1));
    low.raiseTo(CurrentLimit(R::iCAN, false, 6));
    EXPECT_EQ(low, CurrentLimit(pl(P::L1, R::HEMS, 6), pl(P::L2, R::HEMS, 8), PhaseLimit(P::L3, R::None, false, 1)));
}

TEST(CurrentLimit, ToPowerAt230V)
{
    // Power is the sum over the valid phases of current times 230 V: 3 x 16 x 230 = 11040 W, and
    // one phase gives 3680 W. The sign is kept, so discharge gives negative power.
    EXPECT_DOUBLE_EQ(CurrentLimit(R::HEMS, false, 16).toPower(), 11040);
    EXPECT_DOUBLE_EQ(only(P::L1, R::HEMS, 16).toPower(), 3680);
    EXPECT_DOUBLE_EQ(CurrentLimit().toPower(), 0);
    EXPECT_DOUBLE_EQ(CurrentLimit(R::DSO, false, -10).toPower(), -6900);
}

TEST(CurrentLimit, TextForms)
{
    struct Case
    {
        CurrentLimit limit;
        const char* text;
    };
    // Phases that agree are folded into one L123 entry; otherwise each phase gets its own braces.
    // Reason None reads as not valid even with a current of 0 given, while the sp mark is still
    // shown.
    const std::vector<Case> cases = {
        {CurrentLimit(R::HEMS, false, 16), "{L123: 16, r: HEMS}"},
        {CurrentLimit(R::OCPP, true, 6.5), "{L123: 6.5, r: OCPP, sp}"},
        {CurrentLimit(), "{not valid}"},
        {CurrentLimit(R::None, true, 0), "{not valid, sp}"},
        {CurrentLimit(pl(P::L1, R::HEMS, 16), pl(P::L2, R::OCPP, 10), pl(P::L3, R::HEMS, 16)),
         "{{L1: 16, r: HEMS}, {L2: 10, r: OCPP}, {L3: 16, r: HEMS}}"},
        {only(P::L2, R::Modbus, 7), "{{not valid}, {L2: 7, r: Modbus}, {not valid}}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.limit.toString().toStdString(), c.text);
}

TEST(CurrentLimit, OutOfRangePhase)
{
    stationtest::LogCapture log;
    CurrentLimit l(R::HMI, false, 9);
    const auto bad = static_cast<P>(5);
    // Comparing addresses proves that the lookup returns the L1 element itself and not a copy with
    // equal values.
    EXPECT_EQ(&l[bad], &l[P::L1]);
    EXPECT_TRUE(log.contains("default case error"));
    EXPECT_TRUE(log.contains("Error: Unhandled enum value in PhaseLimit::Phase"));
    // Cleared so that the text looked for below must come from the call of set.
    log.clear();
    // Unlike the lookup, set does not fall back to L1: the 1 A is dropped and the limit stays at 9
    // A.
    l.set(pl(bad, R::OCPP, 1));
    EXPECT_EQ(l, CurrentLimit(R::HMI, false, 9));
    EXPECT_TRUE(log.contains("set"));
}

TEST(CurrentLimit, AnOutOfRangePhaseCombinesAsItsLookUpFallsOnL1)
{
    // Neither the minimum nor the floor drops such a limit: it is looked up as operator[] does.
    const auto bad = static_cast<P>(5);
    stationtest::LogCapture log;
    const CurrentLimit normal(R::DSO, false, 10);
    // The third slot carries the unknown phase with 2 A, so this limit has no L3 entry of its own.
    const CurrentLimit broken(pl(P::L1, R::HEMS, 16), pl(P::L2, R::HEMS, 16), pl(bad, R::OCPP, 2));
    const std::vector<const CurrentLimit*> list{&normal, &broken};
    const CurrentLimit got = CurrentLimit::minimum(list, false);
    // Read by position, to see the stored phase value. On L1 the candidates are 10, 16 and the
    // stray 2, and the winner is taken over with its unknown phase number. L2 and L3 get the 10 A
    // of DSO.
    const PhaseLimit& first = *got.begin();
    EXPECT_EQ(first.phase, bad);
    EXPECT_DOUBLE_EQ(first.current, 2);
    EXPECT_EQ(first.reason, R::OCPP);
    EXPECT_EQ(got[P::L2], pl(P::L2, R::DSO, 10));
    EXPECT_EQ(got[P::L3], pl(P::L3, R::DSO, 10));
    EXPECT_TRUE(log.contains("default case error"));

    CurrentLimit low(pl(P::L1, R::HEMS, 3), pl(P::L2, R::HEMS, 8), pl(bad, R::HEMS, 1));
    // The floor has 6 A on L1 but 0 A on L3, so the third slot rising from 1 to 6 shows which of
    // the two was used.
    low.raiseTo(CurrentLimit(pl(P::L1, R::iCAN, 6), pl(P::L2, R::iCAN, 6), pl(P::L3, R::iCAN, 0)));
    EXPECT_DOUBLE_EQ((low.begin() + 2)->current, 6); // lifted by the floor's L1
    EXPECT_DOUBLE_EQ(low[P::L1].current, 6);
    EXPECT_DOUBLE_EQ(low[P::L2].current, 8);
}

TEST(EnumTexts, Table)
{
    EXPECT_EQ(limitReasonName(R::ChargingNotAllowed), "ChargingNotAllowed");
    EXPECT_EQ(limitReasonName(R::temperature), "temperature");
    // One past the highest reason used in these tests: the name falls back to a text with the
    // number in it.
    EXPECT_EQ(limitReasonName(static_cast<R>(11)), "UnknownReason_11");
    EXPECT_EQ(cpStateName(14), "Initial value");
    EXPECT_TRUE(cpStateName(9).startsWith("Unexpected status value:"));
    EXPECT_TRUE(cpStateName(9).endsWith("9"));
    EXPECT_EQ(pvModeName(2), "PVPlus");
    EXPECT_EQ(pvModeName(3), "");
    EXPECT_EQ(energyFlowName(true), "V2G");
    EXPECT_EQ(energyFlowName(false), "G2V");
    EXPECT_EQ(Utils::ToString(OCPPFeatureAvailability::ISOSupportOCPP), "ISOSupportOCPP");
    stationtest::LogCapture log;
    EXPECT_EQ(Utils::ToString(static_cast<OCPPFeatureAvailability>(7)), "");
    EXPECT_TRUE(log.contains("Error: Unhandled enum value in V2G::OCPPFeatureAvailability"));
}

TEST(SeccUtils, HexWithoutLeadingZeros)
{
    const std::uint8_t bytes[] = {0x0a, 0xff, 0x00, 0x10};
    // Each byte is printed without padding: 0a gives "a", ff "ff", 00 "0" and 10 "10". The text
    // cannot be split back into bytes, since af 0f also begins with "aff".
    EXPECT_EQ(toHexString(bytes, sizeof bytes), "aff010");
    EXPECT_EQ(toHexString(bytes, 0), "");
}

TEST(SeccUtils, TrustedCaKeys)
{
    // Builds a two-byte length followed by entries of 21 bytes: one type byte and 20 digest bytes.
    // Only the low length byte is filled, so it holds for up to 12 entries (252 bytes). The first
    // digest byte is 0x40 plus the index, to tell the entries apart.
    auto body = [](std::size_t entries, std::uint8_t firstType) {
        std::vector<std::uint8_t> b(2 + 21 * entries, 0);
        b[1] = static_cast<std::uint8_t>(21 * entries);
        for (std::size_t k = 0; k < entries; ++k) {
            b[2 + 21 * k] = k == 0 ? firstType : 3;
            b[3 + 21 * k] = static_cast<std::uint8_t>(0x40 + k);
        }
        return b;
    };
    const auto two = body(2, 3);
    ASSERT_EQ(two.size(), 44u);
    const auto hashes = parseTrustedCaKeys(two.data(), two.size());
    ASSERT_EQ(hashes.size(), 2u);
    // The results point into the input buffer, so that buffer must outlive them.
    EXPECT_EQ(hashes[0], two.data() + 3);
    EXPECT_EQ(*hashes[1], 0x41);

    // 22 bytes are the length field and 20 more, one short of a full entry.
    EXPECT_TRUE(parseTrustedCaKeys(two.data(), 22).empty());
    // A truncated second entry is never read.
    EXPECT_EQ(parseTrustedCaKeys(two.data(), 43).size(), 1u);
    std::vector<std::uint8_t> zeroLength = two;
    // The length field counts as well as the buffer size: with 0 declared, the 42 bytes behind it
    // are ignored.
    zeroLength[1] = 0;
    EXPECT_TRUE(parseTrustedCaKeys(zeroLength.data(), zeroLength.size()).empty());
    EXPECT_TRUE(parseTrustedCaKeys(two.data(), 1).empty());

    stationtest::LogCapture log;
    // The first entry has type 1 and the second the accepted type 3. The result is still empty and
    // the message comes once: parsing ends at the unknown type.
    const auto typeOne = body(2, 1);
    EXPECT_TRUE(parseTrustedCaKeys(typeOne.data(), typeOne.size()).empty());
    EXPECT_EQ(log.count("unknown type of cert digest"), 1);
}

TEST(SeccUtils, EvseMacFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("address");
    stationtest::LogCapture log;
    EXPECT_TRUE(readEvseMac(path).isNull());
    EXPECT_TRUE(log.contains("cannot read EVSE mac, file: " + path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("  00:01:87:0a:bc:de\n");
    // Closed before the read, because QFile buffers what is written. The spaces and the line end
    // must not reach the returned address.
    f.close();
    EXPECT_EQ(readEvseMac(path), "00:01:87:0a:bc:de");
    // Compares the end of the path, which leaves room for a prefix in front of it.
    EXPECT_TRUE(evseMacAddressPath().endsWith("/sys/class/net/eth1/address"));

    // There but not readable (a directory in its place): said so, as for a missing file.
    const QString blocked = dir.filePath("blocked");
    ASSERT_TRUE(QDir().mkpath(blocked));
    log.clear();
    EXPECT_TRUE(readEvseMac(blocked).isNull());
    EXPECT_TRUE(log.contains("cannot read EVSE mac, file: " + blocked));
}

TEST(SeccUtils, ICanProxyForTheGivenServiceAndPath)
{
    // No connection of this name was opened, so the object is disconnected and the test needs no
    // bus.
    const QDBusConnection none(QStringLiteral("brannock-limits-none"));
    std::unique_ptr<iCanDbusInterface> proxy(
        createICanInterface(QStringLiteral("de.Velmora.RPMessage"), QStringLiteral("/iCanController"), none));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->service(), "de.Velmora.RPMessage");
    EXPECT_EQ(proxy->path(), "/iCanController");
    // A QObject parent would delete the proxy too, a second time after the unique_ptr.
    EXPECT_EQ(proxy->parent(), nullptr) << "owned by the caller";
}

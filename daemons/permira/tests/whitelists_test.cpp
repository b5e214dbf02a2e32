// The NFC and PnC white lists over an in-memory persistency: IDs, limits, identity, the glob
// matcher and what a stored text that does not read leaves loaded.

#include "CNFCChargeModule.h"
#include "CNFCWhiteListManager.h"
#include "CPnCModule.h"
#include "CPnCWhiteListManager.h"
#include "Fakes.h"

#include "stationtest/LogCapture.h"
#include "stationtest/Wait.h"

#include "libCommon/CommonTimer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

// Checks the white lists from the bottom up: the glob matcher and the records, the two list
// managers, then the NFC and PnC modules that decide with them. Everything is stored in an
// in-memory vault, which the tests fill beforehand, inspect afterwards or tell to fail its writes.
// The modules get cards, cars and plug reports as direct calls and answer through signals that the
// tests collect in lists. Lists placed in a vault reach a manager or module only when it is
// initialized, so the vault is filled first. Module timers are passed in by the tests, which can
// then read their intervals and shorten them.
TEST(Glob, MatchesTheWholeTextWithItsFourWildcards)
{
    // "%" and "*" take any run of characters, also an empty one, "?" takes exactly one and "#"
    // exactly one digit. Brackets and backslashes are plain characters, so "A[1]" does not match
    // "A1" as a character class would. "A*a*3" needs a split in the middle: the first star takes
    // "lph" and the second the space of "Alpha 3".
    const struct { const char* glob; const char* text; bool match; } table[] = {
        {"Alpha%", "Alpha 3", true},   {"Alpha%", "Alpha", true},     {"ID.#", "ID.3", true},
        {"ID.#", "ID.34", false},      {"ID.##", "ID.34", true},      {"?lpha", "Alpha", true},
        {"A[1]", "A[1]", true},        {"A[1]", "A1", false},         {"%", "", true},
        {"*", "", true},               {"*", "anything", true},       {"alpha%", "Alpha 3", false},
        {"a\\b", "a\\b", true},        {"a\\b", "ab", false},         {"Alpha", "Alpha 3", false},
        {"*3", "Alpha 3", true},       {"A*a*3", "Alpha 3", true},    {"A*x", "Alpha 3", false},
        {"#", "a", false},             {"?", "", false},
    };
    for (const auto& row : table)
        EXPECT_EQ(globMatch(QString::fromLatin1(row.glob), QString::fromLatin1(row.text)), row.match)
            << row.glob << " ~ " << row.text;

    CPnCWhiteListEntry car(QStringLiteral("Alpha"), QString(), QStringLiteral("P1"), QString(), QString(), QString());
    EXPECT_FALSE(CPnCGroupPolicy(QString(), QString(), QString()).matches(car)) << "three empty globs admit nothing";
    // Both sides are empty here, so comparing field by field would find them equal; the policy
    // still has to refuse.
    EXPECT_FALSE(CPnCGroupPolicy().matches(CPnCWhiteListEntry()));
    // Once one glob is filled, the empty ones set no condition: the car's PCID "P1" does not stand
    // against the empty PCID glob.
    EXPECT_TRUE(CPnCGroupPolicy(QStringLiteral("Alpha"), QString(), QString()).matches(car));
    car.Brand = QStringLiteral("Alpha 3");
    EXPECT_FALSE(CPnCGroupPolicy(QStringLiteral("Alpha"), QString(), QString()).matches(car));
    car.Brand.clear();
    // The star also takes an empty text, so this policy admits a car that reports no brand.
    EXPECT_TRUE(CPnCGroupPolicy(QStringLiteral("*"), QString(), QString()).matches(car));
}

TEST(PnCRecords, ReadRulesAndIdentity)
{
    CPnCWhiteListEntry entry;
    // Values of the wrong type fall back to defaults without failing the read: 3.5 is no whole
    // number and gives ID 0, and the string "false" is no boolean and leaves AutoCharge on.
    EXPECT_TRUE(entry.fromString(QStringLiteral("{\"ID\":3.5,\"pcid\":\"P1\",\"AutoChargeEnabled\":\"false\"}")));
    EXPECT_EQ(entry.ID, 0);
    EXPECT_TRUE(entry.AutoChargeEnabled);
    // The same object is read a second time on purpose: this text has no pcid, so the "P1" of the
    // first read would show up if fields were left alone.
    EXPECT_TRUE(entry.fromString(QStringLiteral("{\"ID\":\"4\",\"EVCCID\":\"E\",\"AutoChargeEnabled\":false}")));
    EXPECT_EQ(entry.ID, 0);
    EXPECT_FALSE(entry.AutoChargeEnabled);
    EXPECT_TRUE(entry.PCID.isEmpty()) << "the reader assigns every field";
    // An empty pcid counts as none, and a record with neither a PCID nor an EVCCID is refused.
    EXPECT_FALSE(entry.fromString(QStringLiteral("{\"pcid\":\"\"}")));
    for (const char* text : {"", "[]", "nope"}) {
        EXPECT_FALSE(CPnCWhiteListEntry().fromString(QString::fromLatin1(text))) << text;
        EXPECT_FALSE(CPnCGroupPolicy().fromString(QString::fromLatin1(text))) << text;
    }
    CPnCGroupPolicy policy;
    // A policy must name all three members, though their values may be empty or of another type.
    // Here pcid is missing; below all are present, the number 5 reads as an empty glob, and the
    // read succeeds although the resulting policy admits no car.
    EXPECT_FALSE(policy.fromString(QStringLiteral("{\"brand\":\"A\",\"model\":\"\"}")));
    EXPECT_TRUE(policy.fromString(QStringLiteral("{\"brand\":5,\"model\":\"\",\"pcid\":\"\"}")));
    EXPECT_TRUE(policy.BrandGlobParam.isEmpty());

    auto car = [](const char* pcid, const char* evccid) {
        return CPnCWhiteListEntry(QString(), QString(), QString::fromLatin1(pcid), QString::fromLatin1(evccid), QString(), QString());
    };
    // One shared identifier makes two entries the same car, here the EVCCID although the PCIDs
    // differ. An empty identifier never counts as shared, so two entries without any are not
    // equal, not even to an identical copy.
    EXPECT_TRUE(car("P1", "E1") == car("P2", "E1"));
    EXPECT_FALSE(car("P1", "") == car("", "E1"));
    EXPECT_FALSE(car("", "") == car("", ""));
    // The connected-car record's JSON reads as an entry.
    scc::data::CConnectedCarDetails details;
    details.brand = QStringLiteral("Alpha");
    details.pcid = QStringLiteral("P9");
    details.EVCCID = QStringLiteral("E9");
    details.UserDefinedName = QStringLiteral("Mine");
    CPnCWhiteListEntry fromCar;
    // The car record is turned into JSON by its own conversion, so both classes have to agree on
    // the member names; a name changed on one side alone would leave its field empty here.
    ASSERT_TRUE(fromCar.fromJson(QJsonObject(details)));
    EXPECT_EQ(fromCar.Brand, QStringLiteral("Alpha"));
    EXPECT_EQ(fromCar.PCID, QStringLiteral("P9"));
    EXPECT_EQ(fromCar.EVCCID, QStringLiteral("E9"));
    EXPECT_EQ(fromCar.UserDefinedName, QStringLiteral("Mine"));
}

// Adding returns the new ID when it succeeds and a negative code when it is refused, so callers
// have to compare the result and not just test it for zero.
TEST(PnCWhiteList, IdsLimitsAndMatchOrder)
{
    MemoryVault vault;
    CPnCWhiteListManager lists(vault);
    lists.initialize();
    auto car = [](int n) {
        return CPnCWhiteListEntry(QStringLiteral("Alpha"), QString(), QStringLiteral("P%1").arg(n), QString(), QString(), QString());
    };
    EXPECT_EQ(lists.addIndividualEntry(car(1)), 1);
    EXPECT_EQ(lists.addIndividualEntry(car(2)), 2);
    EXPECT_EQ(lists.addIndividualEntry(car(3)), 3);
    EXPECT_TRUE(lists.removeIndividualEntry(car(3)));
    // A new ID is one above the last one still listed. With 3 removed, the list ends at 2 and 3 is
    // given again; with 1 removed below, the list ends at 3 and the next ID is 4, so a gap at the
    // front is not filled.
    EXPECT_EQ(lists.addIndividualEntry(car(4)), 3);
    EXPECT_TRUE(lists.removeIndividualEntryById(1));
    EXPECT_EQ(lists.addIndividualEntry(car(5)), 4);
    // -2 stands for an entry without identifier, -4 for a car already listed and -3, further down,
    // for a full list.
    EXPECT_EQ(lists.addIndividualEntry(CPnCWhiteListEntry()), -2);
    EXPECT_EQ(lists.addIndividualEntry(car(2)), -4);
    // Three cars are listed at this point (2, 4 and 5), so these 97 bring the list to exactly 100.
    for (int n = 6; n < 103; ++n)
        lists.addIndividualEntry(car(n));
    QList<CPnCWhiteListEntry> all;
    lists.individualWhiteList(all);
    EXPECT_EQ(all.size(), 100);
    // This car has an identifier of its own and is not listed, which leaves the limit as the only
    // reason to refuse it.
    EXPECT_EQ(lists.addIndividualEntry(car(200)), -3);
    // The refused adds must not have let the stored text and the list in memory drift apart.
    EXPECT_EQ(vault.values.value(QStringLiteral("IndividualWhiteList")).toString(), lists.exportIndividualWhiteList());

    for (int n = 0; n < 10; ++n)
        EXPECT_TRUE(lists.addGroupPolicy(CPnCGroupPolicy(QStringLiteral("B%1").arg(n), QString(), QString())));
    // The group list ends at ten policies, and this one would be the eleventh.
    EXPECT_FALSE(lists.addGroupPolicy(CPnCGroupPolicy(QStringLiteral("B10"), QString(), QString())));
    // Removal compares all three globs, so a policy that agrees in the brand alone stays.
    EXPECT_FALSE(lists.removeGroupPolicy(CPnCGroupPolicy(QStringLiteral("B1"), QStringLiteral("x"), QString())));
    EXPECT_TRUE(lists.removeGroupPolicy(CPnCGroupPolicy(QStringLiteral("B1"), QString(), QString())));
    // Nine policies are left after the removal, so this refusal comes from the duplicate and not
    // from the limit.
    EXPECT_FALSE(lists.addGroupPolicy(CPnCGroupPolicy(QStringLiteral("B2"), QString(), QString())));

    stationtest::LogCapture log;
    EXPECT_TRUE(lists.matchVehicle(car(2)));
    // matchVehicle answers true for either list; only the log tells which one admitted the car.
    EXPECT_TRUE(log.contains(QStringLiteral("[CPnCWhiteListManager] EV found in the Individual WhiteList")));
    // Brand B3 has a policy but the PCID "Q" is in no individual entry, so the match has to come
    // from the group list.
    CPnCWhiteListEntry stranger(QStringLiteral("B3"), QString(), QStringLiteral("Q"), QString(), QString(), QString());
    EXPECT_TRUE(lists.matchVehicle(stranger));
    EXPECT_TRUE(log.contains(QStringLiteral("[CPnCWhiteListManager] EV matched to the group policy")));
    // The brand still fits the policy, but a car with neither PCID nor EVCCID is refused all the
    // same.
    EXPECT_FALSE(lists.matchVehicle(CPnCWhiteListEntry(QStringLiteral("B3"), QString(), QString(), QString(), QString(), QString())));

    // Reloaded whole, without limit; a failed write keeps the change in memory.
    CPnCWhiteListManager again(vault);
    again.initialize();
    QList<CPnCWhiteListEntry> reloaded;
    again.individualWhiteList(reloaded);
    EXPECT_EQ(reloaded.size(), 100);
    vault.failWrites = true;
    EXPECT_TRUE(again.removeIndividualEntryById(2));
    // The removal above reports success although its write failed, while clearing reports the
    // failure and stops before it reaches the group list. The 9 policies counted below are the ten
    // added less the one removed.
    EXPECT_FALSE(again.clearWhiteLists());
    vault.failWrites = false;
    QList<CPnCGroupPolicy> policies;
    again.groupWhiteList(policies);
    EXPECT_EQ(policies.size(), 9) << "the group list stays when the individual clear failed";
}

// The stored text after every kind of change is the JSON library's compact array of the list
// as it then is (the manager keeps each entry's text and joins them).
TEST(PnCWhiteList, StoredTextIsTheLibrarysArrayAfterEveryChange)
{
    MemoryVault vault;
    CPnCWhiteListManager lists(vault);
    lists.initialize();
    auto car = [](int n) {
        // The quotes, the tab and the non-ASCII letter must be escaped or encoded just as the JSON
        // library does it; plain names would not show a difference in the joined text.
        return CPnCWhiteListEntry(QStringLiteral("Br\u00e4nd \"%1\"").arg(n), QStringLiteral("M"), QStringLiteral("P%1").arg(n),
                                  QStringLiteral("E%1").arg(n), QStringLiteral("n\t%1").arg(n), QStringLiteral("sig"));
    };
    // Builds the expected text afresh from the entries themselves and holds both the exported and
    // the stored text against it, so a kept text that was not renewed shows up at the step that
    // caused it.
    auto expectStoredIsLibraryText = [&](const char* step) {
        QList<CPnCWhiteListEntry> entries;
        lists.individualWhiteList(entries);
        QJsonArray array;
        for (const CPnCWhiteListEntry& entry : entries)
            array.append(entry.toJson());
        const QString expected = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
        EXPECT_EQ(lists.exportIndividualWhiteList(), expected) << step;
        EXPECT_EQ(vault.values.value(QStringLiteral("IndividualWhiteList")).toString(), expected) << step;
    };
    for (int n = 1; n <= 4; ++n)
        lists.addIndividualEntry(car(n));
    expectStoredIsLibraryText("added");
    // The removals take an entry from the middle of 1, 2, 3, 4 and then the first of 1, 3, 4, the
    // places where a kept text or a comma could be left behind.
    ASSERT_TRUE(lists.removeIndividualEntry(car(2)));
    expectStoredIsLibraryText("removed");
    ASSERT_TRUE(lists.removeIndividualEntryById(1));
    expectStoredIsLibraryText("removed by id");
    // The updates change an entry in place, so the text kept for it has to be renewed. The car
    // passed in carries no list ID; it is found by its identifiers.
    ASSERT_TRUE(lists.updateUserDefinedName(car(3), QStringLiteral("renamed")));
    ASSERT_TRUE(lists.updateImage(car(4), QStringLiteral("img")));
    expectStoredIsLibraryText("updated");
    CPnCWhiteListManager reloaded(vault);
    reloaded.initialize();
    // Reading the stored text and writing it again must give the same characters, so no field may
    // be lost or changed on the way.
    EXPECT_EQ(reloaded.exportIndividualWhiteList(), lists.exportIndividualWhiteList());
    // The entry was renamed above, yet a car with the old name still finds it, because names play
    // no part in the identity.
    ASSERT_TRUE(lists.removeIndividualEntry(car(3)));
    ASSERT_TRUE(lists.removeIndividualEntry(car(4)));
    // Removing the last entry stores "[]", not an empty text.
    expectStoredIsLibraryText("emptied");
    EXPECT_EQ(lists.exportIndividualWhiteList(), QStringLiteral("[]"));
    lists.addIndividualEntry(car(5));
    ASSERT_TRUE(lists.clearIndividualWhiteList());
    EXPECT_EQ(lists.exportIndividualWhiteList(), QStringLiteral("[]"));
}

TEST(PnCWhiteList, StoredTextsThatDoNotReadLoadWhatTheyCan)
{
    // Entries are judged one by one: of the four in the mixed list, the one without identifier and
    // the bare 5 are dropped and the other two are loaded. A top-level object is no list, even if
    // it would read as an entry.
    const struct { const char* stored; int loaded; bool result; } table[] = {
        {"", 0, true},
        {"not json", 0, false},
        {"{\"pcid\":\"P\"}", 0, false},
        {"[{\"pcid\":\"P1\"},{\"brand\":\"no id\"},5,{\"EVCCID\":\"E\"}]", 2, true},
        {"[{\"brand\":\"no id\"}]", 0, false},
    };
    for (const auto& row : table) {
        MemoryVault vault;
        vault.values.insert(QStringLiteral("IndividualWhiteList"), QString::fromLatin1(row.stored));
        CPnCWhiteListManager lists(vault);
        lists.initialize();
        QList<CPnCWhiteListEntry> loaded;
        lists.individualWhiteList(loaded);
        EXPECT_EQ(loaded.size(), row.loaded) << row.stored;
    }
}

TEST(NFCWhiteList, IdsLimitsUpdatesAndLoading)
{
    MemoryVault vault;
    CNFCWhiteListManager list(vault);
    list.initialize();
    // addEntry writes the assigned ID into the entry passed to it. The helper returns that ID, or
    // an empty string when the card is refused.
    auto add = [&](const QString& uuid) {
        CNFCWhiteListEntry entry(QStringLiteral("card"), uuid, QString());
        return list.addEntry(entry) ? entry.id() : QString();
    };
    EXPECT_EQ(add(QStringLiteral("A")), QStringLiteral("1"));
    EXPECT_EQ(add(QStringLiteral("B")), QStringLiteral("2"));
    EXPECT_EQ(add(QStringLiteral("C")), QStringLiteral("3"));
    EXPECT_EQ(add(QStringLiteral("A")), QString()) << "a listed UUID";
    EXPECT_EQ(add(QStringLiteral("a")), QStringLiteral("4")) << "UUIDs compare with their case";
    // Removal goes by the ID alone, and the rest of the removed card is filled into the caller's
    // entry, from which its UUID can be read afterwards.
    CNFCWhiteListEntry two(QString(), QString(), QStringLiteral("2"));
    EXPECT_TRUE(list.removeEntry(two));
    EXPECT_EQ(two.uuid(), QStringLiteral("B"));
    // The list now ends at 4, so the next ID is 5 and the freed 2 is not used again.
    EXPECT_EQ(add(QStringLiteral("D")), QStringLiteral("5"));

    // An update that changes nothing is reported as false, just like one that is refused.
    EXPECT_FALSE(list.updateEntry(CNFCWhiteListEntry(QStringLiteral("card"), QStringLiteral("A"), QStringLiteral("1"))));
    EXPECT_TRUE(list.updateEntry(CNFCWhiteListEntry(QStringLiteral("renamed"), QStringLiteral("A"), QStringLiteral("1"))));
    EXPECT_FALSE(list.updateEntry(CNFCWhiteListEntry(QStringLiteral("x"), QStringLiteral("C"), QStringLiteral("1"))))
        << "another card holds that UUID";
    // QJsonObject keeps its members sorted by name, hence ID, Name, UUID. The cards stay in the
    // order they were added, with the renamed one still in its place.
    EXPECT_EQ(vault.values.value(QStringLiteral("NFCCardWhiteList")).toString(),
              QStringLiteral("[{\"ID\":\"1\",\"Name\":\"renamed\",\"UUID\":\"A\"},{\"ID\":\"3\",\"Name\":\"card\",\"UUID\":\"C\"},"
                             "{\"ID\":\"4\",\"Name\":\"card\",\"UUID\":\"a\"},{\"ID\":\"5\",\"Name\":\"card\",\"UUID\":\"D\"}]"));

    // Cards 1, 3, 4 and 5 are listed, so 96 more make the full 100.
    for (int n = 0; n < 96; ++n)
        EXPECT_FALSE(add(QStringLiteral("U%1").arg(n)).isEmpty());
    EXPECT_EQ(add(QStringLiteral("over")), QString()) << "the 101st card";
    CNFCWhiteListEntry first(QString(), QString(), QStringLiteral("1"));
    ASSERT_TRUE(list.removeEntry(first));
    // The same UUID as in the refused attempt is accepted once a place is free, so the refusal
    // left no trace of it.
    EXPECT_FALSE(add(QStringLiteral("over")).isEmpty());

    EXPECT_TRUE(list.clearWhiteList());
    // Clearing stores an empty text, while the export of the empty list is "[]"; whoever compares
    // the two has to expect this.
    EXPECT_EQ(vault.values.value(QStringLiteral("NFCCardWhiteList")).toString(), QString());
    EXPECT_EQ(list.exportWhiteList(), QStringLiteral("[]"));

    const struct { const char* stored; int loaded; } table[] = {
        {"not json", 0}, {"{\"ID\":\"1\"}", 0},
        {"[{\"Name\":\"n\",\"UUID\":\"U\",\"ID\":\"1\"},{\"Name\":5,\"UUID\":\"V\",\"ID\":\"2\"},{\"UUID\":\"W\",\"Name\":\"\"}]", 1},
    };
    for (const auto& row : table) {
        vault.values.insert(QStringLiteral("NFCCardWhiteList"), QString::fromLatin1(row.stored));
        stationtest::LogCapture log;
        list.initialize();
        QList<CNFCWhiteListEntry> loaded;
        list.whiteList(loaded);
        EXPECT_EQ(loaded.size(), row.loaded) << row.stored;
        // Both dropped cards are logged: one has a Name that is no string, the other an empty Name
        // and no ID.
        if (row.loaded)
            EXPECT_EQ(log.count(QStringLiteral("invalid card item read from persistency")), 2);
    }
}

// A stored list is loaded whole, so two entries may share the card's or the car's identifier:
// removing one by its ID must remove that entry and leave the other.
TEST(WhiteLists, RemovalByIdTakesThatEntryWhenAnotherSharesItsIdentifier)
{
    MemoryVault vault;
    // The vault is filled directly because adding a second card with UUID "A" would be refused.
    vault.values.insert(QStringLiteral("NFCCardWhiteList"),
                        QStringLiteral("[{\"Name\":\"first\",\"UUID\":\"A\",\"ID\":\"1\"},"
                                       "{\"Name\":\"second\",\"UUID\":\"A\",\"ID\":\"2\"}]"));
    CPnCWhiteListEntry first(QStringLiteral("first"), QString(), QStringLiteral("P"), QString(), QString(), QString());
    // No manager assigns IDs here, so they are set by hand before the entries are turned into
    // JSON.
    first.ID = 1;
    CPnCWhiteListEntry second(QStringLiteral("second"), QString(), QStringLiteral("P"), QString(), QString(), QString());
    second.ID = 2;
    vault.values.insert(QStringLiteral("IndividualWhiteList"),
                        QString::fromUtf8(QJsonDocument(QJsonArray{first.toJson(), second.toJson()}).toJson(QJsonDocument::Compact)));

    chargeAuth::authModule::CNFCChargeModule nfc(vault);
    nfc.initialize(nullptr);
    // Looking the card up by ID and then removing by UUID "A" would hit the first card, since it
    // stands earlier in the list.
    ASSERT_TRUE(nfc.methRemoveNFCCard(QStringLiteral("2")));
    const QJsonArray cards = QJsonDocument::fromJson(nfc.methGetNFCWhitelist().toUtf8()).array();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.at(0).toObject().value(QStringLiteral("ID")).toString(), QStringLiteral("1"));
    EXPECT_EQ(cards.at(0).toObject().value(QStringLiteral("Name")).toString(), QStringLiteral("first"));

    chargeAuth::authModule::CPnCModule pnc(vault);
    pnc.initialize(nullptr);
    // The same trap with cars: both entries count as equal through PCID "P", so a removal by
    // equality would take ID 1.
    ASSERT_TRUE(pnc.methDeleteIndividualWhiteListEntry(2));
    const QJsonArray cars = QJsonDocument::fromJson(pnc.methExportIndividualWhiteList().toUtf8()).array();
    ASSERT_EQ(cars.size(), 1);
    EXPECT_EQ(cars.at(0).toObject().value(QStringLiteral("ID")).toInt(), 1);
    EXPECT_EQ(vault.values.value(QStringLiteral("IndividualWhiteList")).toString(), pnc.methExportIndividualWhiteList());
}

// LED 10 shows a refusal, 7 the waiting state and 9 an accepted card. The pause has to run on a
// timer instead of blocking, because the second half shows another card while it is still running.
TEST(NFCModule, ARefusedCardBringsTheWaitingLedBackAfterItsPauseOnlyWhileNothingIsAuthorized)
{
    MemoryVault vault;
    auto* pause = new libCommon::CommonTimer();
    chargeAuth::authModule::CNFCChargeModule nfc(vault, nullptr, nullptr, nullptr, pause);
    EXPECT_EQ(pause->interval(), 6000);
    // The module sets its own interval when it is constructed, so the shorter one has to be set
    // afterwards or it would be overwritten.
    pause->setInterval(50);
    nfc.initialize(nullptr);
    nfc.setActive(true);
    nfc.onIsCarUnplugged(false);
    QList<uint> leds;
    // Connected only after the setup, so LEDs triggered by activation or by the plug report do not
    // enter the list.
    QObject::connect(&nfc, &chargeAuth::authModule::CNFCChargeModule::sigTriggerRFIDLed,
                     [&leds](uint led) { leds << led; });

    // The refusal shows at once; the daemon goes on while the pause runs.
    nfc.onNewNFCTagInfo(QStringLiteral("unlisted"));
    EXPECT_EQ(leds, QList<uint>{10});
    EXPECT_TRUE(pause->isActive());
    EXPECT_TRUE(stationtest::waitFor([&] { return leds == QList<uint>({10, 7}); }, 5000)) << leds.size();

    // A card that authorizes during the pause keeps its accepted LED.
    leds.clear();
    // Adding the card returns its new ID, and an empty text would mean that it was refused and the
    // rest of the test had no listed card.
    const QString id = nfc.methAddNFCCard(QStringLiteral("mine"), QStringLiteral("listed"));
    ASSERT_FALSE(id.isEmpty());
    nfc.onNewNFCTagInfo(QStringLiteral("unlisted"));
    nfc.onNewNFCTagInfo(QStringLiteral("listed"));
    EXPECT_EQ(leds, QList<uint>({10, 9}));
    // An absence can only be checked once the pause is over: the test waits for the timer to stop,
    // then handles events still queued, and only then makes sure that no 7 has followed the 9.
    EXPECT_TRUE(stationtest::waitFor([&] { return !pause->isActive(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(leds, QList<uint>({10, 9}));
    EXPECT_EQ(nfc.AuthState(), chargeAuth::authModule::Authorized);
}

// A card shown with no car plugged in holds its authorization for the plug: the same card
// cannot end it meanwhile, the plug makes it final, and without the plug it is cancelled.
TEST(NFCModule, ACardShownWithoutACarWaitsForThePlugAndOnlyItsOwnCardEndsIt)
{
    using namespace chargeAuth::authModule;
    MemoryVault vault;
    auto* unplugged = new libCommon::CommonTimer();
    CNFCChargeModule nfc(vault, nullptr, nullptr, unplugged);
    // The 60 s matches the time named in the messages checked below, so the interval and the log
    // texts have to change together.
    EXPECT_EQ(unplugged->interval(), 60000);
    nfc.initialize(nullptr);
    nfc.setActive(true);
    ASSERT_FALSE(nfc.methAddNFCCard(QStringLiteral("mine"), QStringLiteral("A")).isEmpty());
    ASSERT_FALSE(nfc.methAddNFCCard(QStringLiteral("other"), QStringLiteral("B")).isEmpty());
    QList<PermiraState> states;
    QObject::connect(&nfc, &CNFCChargeModule::sigAuthStateChanged,
                     [&states](PermiraModules module, PermiraState state) {
                         EXPECT_EQ(module, NFCChargeModule);
                         states << state;
                     });
    QList<uint> leds;
    QObject::connect(&nfc, &CNFCChargeModule::sigTriggerRFIDLed, [&leds](uint led) { leds << led; });
    stationtest::LogCapture log;

    // True means that no car is plugged in. It is reported before the card is shown, because this
    // state decides whether an authorization is final or has to wait.
    nfc.onIsCarUnplugged(true);
    nfc.onNewNFCTagInfo(QStringLiteral("A"));
    // The authorization is announced at once and not held back until the plug; the running timer
    // is what marks it as provisional.
    EXPECT_EQ(nfc.AuthState(), Authorized);
    EXPECT_EQ(nfc.AuthCause(), int(CauseRfidCard));
    EXPECT_EQ(nfc.AuthToken(), QStringLiteral("A"));
    EXPECT_TRUE(unplugged->isActive());
    EXPECT_TRUE(log.contains(QStringLiteral("[CNFCChargeModule] No car plugged in - plug in the car within 60 seconds to "
                                            "allow charging. Otherwise authorization will be cancelled")));
    nfc.onNewNFCTagInfo(QStringLiteral("A"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CNFCChargeModule] Deauthorization via NFC not possible - we do not have "
                                            "complete authorization yet due to unplugged car")));
    EXPECT_EQ(nfc.AuthState(), Authorized);

    // Plugged in within the time: final; another listed card only logs, the own one ends it.
    nfc.onIsCarUnplugged(false);
    // A timer left running would cancel the authorization although the car is now plugged in.
    EXPECT_FALSE(unplugged->isActive());
    nfc.onNewNFCTagInfo(QStringLiteral("B"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CNFCChargeModule] The card is not same as the one which was used to provide "
                                            "charge authorization - deauthorization via NFC not possible")));
    EXPECT_EQ(nfc.AuthToken(), QStringLiteral("A"));
    // Only now does the card that was ignored while waiting end the authorization, and its token
    // is cleared with it.
    nfc.onNewNFCTagInfo(QStringLiteral("A"));
    EXPECT_EQ(nfc.AuthState(), NotAuthorized);
    EXPECT_TRUE(nfc.AuthToken().isEmpty());
    // Two reports for four shown cards: the repeated card A and the foreign card B change no
    // state. Nor do they trigger an LED, so no 10 stands between the 9 and the 7.
    EXPECT_EQ(states, QList<PermiraState>({Authorized, NotAuthorized}));
    EXPECT_EQ(leds, QList<uint>({9, 7}));

    // No plug in time: cancelled, the card stays the token.
    states.clear();
    // Shortened only here, so that the first half runs against the full 60 s and cannot be cut off
    // by the time-out on a slow machine.
    unplugged->setInterval(50);
    nfc.onIsCarUnplugged(true);
    nfc.onNewNFCTagInfo(QStringLiteral("B"));
    ASSERT_TRUE(stationtest::waitFor([&] { return states == QList<PermiraState>({Authorized, NotAuthorized}); }, 5000))
        << states.size();
    EXPECT_EQ(nfc.AuthState(), NotAuthorized);
    // Unlike a card that ends its own authorization, the time-out leaves the token in place, so a
    // filled token does not prove that charging is authorized.
    EXPECT_EQ(nfc.AuthToken(), QStringLiteral("B"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CNFCChargeModule] Car unplugged timeout! Charging was authorized by NFC "
                                            "charge module but no car was plugged in within 60 seconds - cancelling "
                                            "authorization...")));
}

// Enrolment reports the card shown, listed or not, and authorizes nothing; its requests and
// the white-list operations hold their bounds.
TEST(NFCModule, EnrolmentReportsTheCardAndAuthorizesNothing)
{
    using namespace chargeAuth::authModule;
    MemoryVault vault;
    auto* read = new libCommon::CommonTimer();
    CNFCChargeModule nfc(vault, nullptr, read);
    EXPECT_EQ(read->interval(), 120000);
    nfc.initialize(nullptr);
    nfc.setActive(true);
    nfc.onIsCarUnplugged(false);
    // Added before the change signal is connected, so the counter below starts at zero with one
    // card already listed.
    const QString id = nfc.methAddNFCCard(QStringLiteral("mine"), QStringLiteral("A"));
    ASSERT_FALSE(id.isEmpty());
    QList<QStringList> detected;
    QObject::connect(&nfc, &CNFCChargeModule::sigNFCTagDetected,
                     [&detected](const QString& i, const QString& n, const QString& u) { detected << QStringList{i, n, u}; });
    int changed = 0;
    QObject::connect(&nfc, &CNFCChargeModule::sigNFCWhiteListChanged, [&changed] { ++changed; });
    QList<uint> leds;
    QObject::connect(&nfc, &CNFCChargeModule::sigTriggerRFIDLed, [&leds](uint led) { leds << led; });

    // One listed and one unlisted card go through the same steps, and outside an enrolment they
    // would be accepted and refused.
    for (const QString& tag : {QStringLiteral("A"), QStringLiteral("new")}) {
        ASSERT_TRUE(nfc.methInitiateNFCCardRead());
        EXPECT_FALSE(nfc.methInitiateNFCCardRead()) << "one read at a time";
        EXPECT_TRUE(read->isActive());
        // The shown card completes the read and stops its timer, which is what lets the next round
        // start a new one.
        nfc.onNewNFCTagInfo(tag);
        EXPECT_FALSE(read->isActive());
    }
    // A listed card is reported with its ID and name, an unknown one with its UUID alone; the
    // empty ID tells the receiver that the card is new.
    EXPECT_EQ(detected, QList<QStringList>({{id, QStringLiteral("mine"), QStringLiteral("A")},
                                           {QString(), QString(), QStringLiteral("new")}}));
    // Each round gives 7 when the read starts and 9 when a card is read. The unlisted card gets
    // the 9 too, so here it says that the card was read and not that it is allowed.
    EXPECT_EQ(leds, QList<uint>({7, 9, 7, 9}));
    EXPECT_EQ(nfc.AuthState(), DontKnow);

    // Adding a listed UUID hands back its existing ID, although the list itself refuses
    // duplicates. The limit is 32 bytes in UTF-8, not 32 characters: 32 times "u" fits and gets ID
    // 2, 33 do not, and 17 two-byte letters make 34 bytes and are refused.
    const struct { QString uuid; QString result; } adds[] = {
        {QStringLiteral("A"), id},
        {QString(32, QLatin1Char('u')), QStringLiteral("2")},
        {QString(33, QLatin1Char('u')), QString()},
        {QString(), QString()},
        {QStringLiteral("\u00e4").repeated(17), QString()}, // 34 bytes in UTF-8
    };
    for (const auto& add : adds)
        EXPECT_EQ(nfc.methAddNFCCard(QStringLiteral("n"), add.uuid), add.result) << add.uuid.toStdString();
    // Of the five calls only the one with 32 characters changed the list; returning a known ID
    // must not announce a change.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(nfc.methGetNFCCardInfo(QStringLiteral("99")), QString());
    EXPECT_EQ(nfc.methGetNFCCardInfo(id), QStringLiteral("{\"ID\":\"%1\",\"Name\":\"mine\",\"UUID\":\"A\"}").arg(id));
}

namespace {
using chargeAuth::authModule::CPnCModule;

// A PnC module loaded from the vault's lists, active, with a car plugged in.
struct PnCCar
{
    // The lists are loaded here, so the vault has to be filled before the object is made. The
    // reports are connected last and hold only what the test itself brings about.
    explicit PnCCar(MemoryVault& vault) : module(vault)
    {
        module.initialize(nullptr);
        module.setActive(true);
        module.onIsCarUnplugged(false);
        QObject::connect(&module, &CPnCModule::sigAuthStateChanged,
                         [this](chargeAuth::authModule::PermiraModules from, chargeAuth::authModule::PermiraState state) {
                             reports << qMakePair(int(from), int(state));
                         });
    }
    CPnCModule module;
    QList<QPair<int, int>> reports;
};

// Makes the record as it looks after reading, so the tests enter at the module and not at the text
// reader. Without the last argument the car is known by its PCID alone.
scc::data::CConnectedCarDetails details(const char* brand, const char* pcid, const char* evccid = "")
{
    scc::data::CConnectedCarDetails car;
    car.brand = QString::fromLatin1(brand);
    car.pcid = QString::fromLatin1(pcid);
    car.EVCCID = QString::fromLatin1(evccid);
    car.certificate = QStringLiteral("cert");
    return car;
}

// The individual list holds one car by PCID and MAC that does not allow AutoCharge; one group
// policy admits every PCID of the brand "Beta".
void listCarAndBeta(MemoryVault& vault)
{
    // The manager lives only in this helper; what it adds reaches the tests through the vault
    // alone, so the call has to come before a module is initialized from it.
    CPnCWhiteListManager lists(vault);
    lists.initialize();
    CPnCWhiteListEntry listed(QStringLiteral("Alpha"), QString(), QStringLiteral("P1"), QStringLiteral("AA:BB"), QString(), QString());
    listed.AutoChargeEnabled = false;
    // A failed ASSERT leaves only this helper and not the test that called it, which would then go
    // on with an incomplete vault.
    ASSERT_EQ(lists.addIndividualEntry(listed), 1);
    ASSERT_TRUE(lists.addGroupPolicy(CPnCGroupPolicy(QStringLiteral("Beta"), QString(), QStringLiteral("*"))));
}
} // namespace

TEST(PnCModule, MacAddressesUseTheIndividualListAndDetailsTheGroupPoliciesToo)
{
    using namespace chargeAuth::authModule;
    MemoryVault vault;
    listCarAndBeta(vault);
    // The listed MAC authorizes even though its entry has AutoCharge off. "Other" with "P1" is
    // admitted through the PCID, although the entry says "Alpha". "Q7" is in no entry and passes
    // through the policy for "Beta". The token is the identifier the car was shown with, the MAC
    // or the PCID, and a refusal leaves cause and token empty.
    const struct
    {
        const char* name;
        std::function<void(CPnCModule&)> show;
        PermiraState state;
        int cause;
        const char* token;
    } cases[] = {
        {"listed MAC, AutoCharge off", [](CPnCModule& m) { m.onNewCarMacAddress(QStringLiteral("AA:BB")); }, Authorized,
         CauseAutoCharge, "AA:BB"},
        {"MAC of no listed car", [](CPnCModule& m) { m.onNewCarMacAddress(QStringLiteral("CC:DD")); }, NotAuthorized, 0, ""},
        {"listed PCID", [](CPnCModule& m) { m.onNewPnCDetails(details("Other", "P1")); }, Authorized,
         CauseVehicleCertificate, "P1"},
        {"brand of the group policy", [](CPnCModule& m) { m.onNewPnCDetails(details("Beta", "Q7")); }, Authorized,
         CauseVehicleCertificate, "Q7"},
        {"neither", [](CPnCModule& m) { m.onNewPnCDetails(details("Gamma", "Q8")); }, NotAuthorized, 0, ""},
    };
    for (const auto& c : cases) {
        // A new module for each case, because a module decides on details once per car and a
        // shared one would ignore the later cases.
        PnCCar car(vault);
        c.show(car.module);
        EXPECT_EQ(car.module.AuthState(), c.state) << c.name;
        EXPECT_EQ(car.module.AuthCause(), c.cause) << c.name;
        EXPECT_EQ(car.module.AuthToken(), QString::fromLatin1(c.token)) << c.name;
        // A refusal changes the state without sending a signal, so a listener cannot learn of it
        // from the reports.
        const QList<QPair<int, int>> expected =
            c.state == Authorized ? QList<QPair<int, int>>{qMakePair(int(PnCModule), int(Authorized))} : QList<QPair<int, int>>{};
        EXPECT_EQ(car.reports, expected) << c.name << ": only an authorization is reported";
    }

    // A policy that admits every car admits no MAC address.
    MemoryVault open;
    {
        CPnCWhiteListManager lists(open);
        lists.initialize();
        ASSERT_TRUE(lists.addGroupPolicy(CPnCGroupPolicy(QStringLiteral("*"), QString(), QString())));
        // The manager on its own admits this MAC through the policy. The refusal below therefore
        // comes from the module, which asks only the individual list about MAC addresses.
        ASSERT_TRUE(lists.matchVehicle(CPnCWhiteListEntry(QString(), QString(), QString(), QStringLiteral("CC:DD"),
                                                          QString(), QString())));
    }
    PnCCar car(open);
    car.module.onNewCarMacAddress(QStringLiteral("CC:DD"));
    EXPECT_EQ(car.module.AuthState(), NotAuthorized);
    EXPECT_TRUE(car.reports.isEmpty());
}

TEST(PnCModule, DetailsAreDecidedOncePerCarAndAfterAStartedChargeNotAtAll)
{
    using namespace chargeAuth::authModule;
    MemoryVault vault;
    listCarAndBeta(vault);
    PnCCar car(vault);
    stationtest::LogCapture log;
    // This refusal uses up the decision for the current car: the details that follow would be
    // admitted by the list, yet they come too late.
    car.module.onNewPnCDetails(details("Gamma", "Q8"));
    EXPECT_EQ(car.module.AuthState(), NotAuthorized);
    // The same car again, now with a listed PCID: checked against the list, not decided.
    car.module.onNewPnCDetails(details("Gamma", "P1"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CPnCModule] Authorization already processed for current car, ignoring new signal")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[CPnCModule] The Connected Car is registered in the WhiteList, checking for changes in entry...")));
    EXPECT_EQ(car.module.AuthState(), NotAuthorized);
    EXPECT_TRUE(car.reports.isEmpty());

    // Unplugging ends the current car. Without the two reports "P1" would be ignored again, as it
    // was above.
    car.module.onIsCarUnplugged(true);
    car.module.onIsCarUnplugged(false);
    car.module.onNewPnCDetails(details("Gamma", "P1"));
    EXPECT_EQ(car.module.AuthState(), Authorized) << "the next car's details are decided again";

    // A second module with no decision of its own yet, loaded from the same vault; the log capture
    // is shared by both.
    PnCCar late(vault);
    late.module.onChargingAuthAndStarted(QStringLiteral("NFCModule"));
    // The policy would admit these details and the list the MAC below, so it is only the charge
    // already started by another module that holds them back.
    late.module.onNewPnCDetails(details("Beta", "Q7"));
    late.module.onNewCarMacAddress(QStringLiteral("AA:BB"));
    EXPECT_EQ(log.count(QStringLiteral("[CPnCModule] Charge authorization has already been provided by NFCModule - "
                                       "authorization via PnC not possible")),
              2);
    // The state stays undecided instead of turning to a refusal, since neither the details nor the
    // MAC were looked at.
    EXPECT_EQ(late.module.AuthState(), DontKnow);
    EXPECT_TRUE(late.reports.isEmpty());
}

TEST(PnCModule, AddingTheCurrentCarNeedsThePlugState)
{
    MemoryVault vault;
    // The module is not activated here: remembering the connected car and adding it to the list
    // work without that.
    CPnCModule module(vault);
    module.initialize(nullptr);
    stationtest::LogCapture log;
    // An unknown plug state is kept apart from an unplugged car, but both return -1 and only the
    // log tells them apart.
    EXPECT_EQ(module.methAddCurrentCarDetailsToWhiteList(QStringLiteral("n")), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("[CPnCModule] IsCarUnplugged invalid yet - waiting for info from core. Try again later.")));
    module.onIsCarUnplugged(true);
    EXPECT_EQ(module.methAddCurrentCarDetailsToWhiteList(QStringLiteral("n")), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("[CPnCModule] Currently no car connected - can't add to whitelist")));
    module.onIsCarUnplugged(false);
    // A MAC address is all that is known of this car, so the new entry holds the EVCCID and the
    // name given by the user while brand, model and PCID stay empty.
    module.onNewCarMacAddress(QStringLiteral("AA:BB"));
    EXPECT_EQ(module.methAddCurrentCarDetailsToWhiteList(QStringLiteral("mine")), 1);
    CPnCWhiteListEntry added;
    ASSERT_TRUE(module.whiteListManager().individualEntryById(1, added));
    EXPECT_EQ(added.EVCCID, QStringLiteral("AA:BB"));
    EXPECT_EQ(added.UserDefinedName, QStringLiteral("mine"));
    EXPECT_TRUE(added.Brand.isEmpty() && added.Model.isEmpty() && added.PCID.isEmpty());
}

// The check of the connected car fills in the identifier the list lacks, one per pass, and
// reports a stored entry whose details differ from the car's.
TEST(PnCModule, TheConnectedCarCompletesItsListedEntry)
{
    MemoryVault vault;
    {
        CPnCWhiteListManager lists(vault);
        lists.initialize();
        // The entry lacks the EVCCID the car is going to report and has a name the car does not
        // know, one cause for each half of the check.
        ASSERT_EQ(lists.addIndividualEntry(CPnCWhiteListEntry(QStringLiteral("Alpha"), QString(), QStringLiteral("P1"),
                                                              QString(), QStringLiteral("Ours"), QString())),
                  1);
    }
    PnCCar car(vault);
    QStringList shown;
    QObject::connect(&car.module, &CPnCModule::sigConnectedCarDetailsChanged, [&shown](const QString& t) { shown << t; });
    // Adding the entry above has already written this list, so writes are counted from here.
    const int writesBefore = vault.writes.count(QStringLiteral("IndividualWhiteList"));
    // The entry is found through "P1" and takes over "E1" from the car, which must cost exactly
    // one write of the list.
    car.module.onNewPnCDetails(details("Alpha", "P1", "E1"));
    CPnCWhiteListEntry stored;
    ASSERT_TRUE(car.module.whiteListManager().individualEntryById(1, stored));
    EXPECT_EQ(stored.EVCCID, QStringLiteral("E1"));
    EXPECT_EQ(vault.writes.count(QStringLiteral("IndividualWhiteList")), writesBefore + 1);
    // The name the car does not report differs: the stored entry is shown.
    ASSERT_FALSE(shown.isEmpty());
    CPnCWhiteListEntry seen;
    ASSERT_TRUE(seen.fromString(shown.first()));
    // The car's own record has no list ID, so ID 1 and the user's name prove that the stored entry
    // was sent and not the reported details.
    EXPECT_EQ(seen.ID, 1);
    EXPECT_EQ(seen.UserDefinedName, QStringLiteral("Ours"));
    // The stored entry was read after it was completed, so this also checks that the module shows
    // "E1" and not the entry as it was first loaded.
    EXPECT_EQ(car.module.json_ConnectedCarWhitelistItem(), stored.toString());
}

TEST(PnCModule, ImportsAddWhatReadsAndSayWhatFailed)
{
    MemoryVault vault;
    CPnCModule module(vault);
    module.initialize(nullptr);
    stationtest::LogCapture log;
    // One bad item makes the import return false, but the two good ones stay in the list: false
    // does not mean that nothing was changed. The index in the message counts from 0, so 1 is the
    // item without identifier.
    EXPECT_FALSE(module.methImportIndividualWhiteList(
        QStringLiteral(R"([{"pcid":"P1"},{"brand":"no identifier"},{"EVCCID":"E2","ID":40}])")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CPnCModule] Could not add item to white list, ID error code: -2 , index: 1")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[CPnCModule] imported 2 individual WhiteList items, failed to import 1 individual WhiteList items from JSON")));
    QList<CPnCWhiteListEntry> cars;
    module.whiteListManager().individualWhiteList(cars);
    ASSERT_EQ(cars.size(), 2);
    // The third item asks for ID 40 and gets 2, the next one free after "P1", so an import cannot
    // collide with IDs already given out.
    EXPECT_EQ(cars.at(1).ID, 2) << "the IDs of the text are not taken";
    EXPECT_TRUE(module.methImportIndividualWhiteList(QStringLiteral(R"([{"pcid":"P3"}])")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CPnCModule] Imported 1 individual WhiteList items from JSON")));
    // An empty array, a single object and a broken text end in the same message; a lone entry has
    // to be wrapped in an array to be imported.
    for (const char* text : {"[]", "{\"pcid\":\"P4\"}", "[{"})
        EXPECT_FALSE(module.methImportIndividualWhiteList(QString::fromLatin1(text))) << text;
    EXPECT_EQ(log.count(QStringLiteral("[CPnCModule] No valid individual white list item present!")), 3);

    // The second policy lacks its pcid member and does not read. As with the cars, the first one
    // is kept although the call returns false.
    EXPECT_FALSE(module.methImportGroupWhiteList(
        QStringLiteral(R"([{"brand":"B*","model":"","pcid":""},{"brand":"C*","model":""}])")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CPnCModule] Could not add group white list item!")));
    QList<CPnCGroupPolicy> policies;
    module.whiteListManager().groupWhiteList(policies);
    ASSERT_EQ(policies.size(), 1);
    EXPECT_EQ(policies.first().BrandGlobParam, QStringLiteral("B*"));
}

// Discovered services, entry identifiers, the trust store on the real persistency daemon and
// the security handlers on key files in the scratch root.
#include "ShipTestSupport.h"

#include "ship/ShipConnection.h"
#include "ship/TrustStore.h"
#include "ship/ZezSecurityHandler.h"
#include "ship/cShipDiscover.h"
#include "ship/cZezConversionFunctions.h"

#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace shiptest;

namespace {

// ---- entry identifiers

TEST(ShipEntryId, BuildsWithLowerCaseSkiAndSplitsIntoExactlyTwoParts)
{
    cZezConversionFunctions conversion;
    EXPECT_EQ(conversion.createTruststoreEntryId("Abc", "0A1B"), "Abc.0a1b");
    // A dot inside the SHIP identifier passes through unchanged, so "A.b" and "x" give three
    // parts. The table below shows that such a name cannot be split again: "a.b.c" yields neither
    // an identifier nor a SKI.
    EXPECT_EQ(conversion.createTruststoreEntryId("A.b", "x"), "A.b.x");
    struct Case
    {
        const char* entryId;
        const char* shipId;
        const char* ski;
    };
    // Empty parts do not count towards the two. "a..b" and ".a.b." therefore split like "a.b",
    // while ".ab" and "ab." hold a single part and answer empty for both halves.
    for (const Case& c : {Case{"Abc.0a1b", "Abc", "0a1b"}, Case{"a..b", "a", "b"}, Case{".a.b.", "a", "b"},
                          Case{"abc", "", ""}, Case{"a.b.c", "", ""}, Case{"", "", ""}, Case{".ab", "", ""},
                          Case{"ab.", "", ""}}) {
        EXPECT_EQ(conversion.getShipIdFromEntryId(c.entryId), c.shipId) << c.entryId;
        EXPECT_EQ(conversion.getSkiFromEntryId(c.entryId), c.ski) << c.entryId;
    }
}

// ---- discovered services

zez_ship_discovery::ShipService service(const std::string& ski, const std::string& type = "EnergyManagementSystem",
                                        const std::string& brand = "B", const std::string& address = "192.0.2.7")
{
    zez_ship_discovery::ShipService out;
    out.ski = ski;
    // The identifier keeps the spelling of the SKI it was built from. The tests use this to tell
    // which of two announcements with differently cased SKIs a record came from.
    out.shipId = "HEMS-" + ski;
    out.type = type;
    out.brand = brand;
    out.model = "M";
    out.hostName = "hems.local";
    out.address = address;
    out.port = 4712;
    out.path = "/ship/";
    return out;
}

class FixedConnection : public ShipConnection
{
public:
    explicit FixedConnection(std::string ski) : m_ski(std::move(ski)) {}
    std::string getId() const override { return "ship_x_0x1"; }
    std::string getSki() const override { return m_ski; }
    zez_ship::TrustLevel getTrustLevel() const override { return {}; }
    bool isClient() const override { return true; }
    void closeConnection() override { ++closes; }
    zez_ship::PinRequirement getPinRequirement() const override { return zez_ship::PinRequirement::None; }
    void setPin(const std::string&) override {}
    void setPinPenaltyTime(long) override {}
    int closes = 0;

private:
    std::string m_ski;
};

TEST(ShipDiscover, KeepsNonEvseServicesByLowerCaseSki)
{
    stationtest::LogCapture log;
    cShipDiscover discover;
    discover.serviceAdded(service("AA11", "EVSE"));
    // The type is compared with its case: "EVSE" is turned away, but "evse" counts as another type
    // and is kept. That is why one "other EVSE" line is expected and "bb22" is in the map.
    discover.serviceAdded(service("bb22", "evse"));
    discover.serviceAdded(service("CC33", "EnergyManagementSystem", "first"));
    // Same SKI as the line before once lower-cased, so this replaces the first record instead of
    // adding a second. Both calls log "Adding", hence the count of 2 with a single "cc33" key.
    discover.serviceAdded(service("cc33", "EnergyManagementSystem", "later"));
    EXPECT_EQ(log.count("[ShipDiscover] Found other EVSE"), 1);
    EXPECT_TRUE(log.contains("[ShipDiscover] Adding ski \"bb22\"")) << log.dump().toStdString();
    EXPECT_EQ(log.count("[ShipDiscover] Adding ski \"cc33\""), 2);

    const auto map = discover.getDetectedDeviceMap();
    EXPECT_EQ(map.keys(), (QStringList{"bb22", "cc33"}));
    EXPECT_EQ(map.value("cc33")->brand, "later");

    // Look-ups ignore case; unknown SKIs answer the empty text.
    EXPECT_EQ(discover.getIdFromSKI("CC33"), "HEMS-cc33");
    EXPECT_EQ(discover.getHostnameFromSKI("Bb22"), "hems.local");
    EXPECT_EQ(discover.getIPFromSKI("cc33"), "wss://192.0.2.7:4712/ship/");
    EXPECT_EQ(discover.getURIFromSKI("cc33"), "wss://hems.local:4712/ship/");
    // "cc3" is a prefix of a known SKI, so this also pins that look-ups compare the whole key.
    for (const char* unknown : {"dd44", "", "cc3"}) {
        EXPECT_TRUE(discover.getIdFromSKI(unknown).isEmpty());
        EXPECT_TRUE(discover.getIPFromSKI(unknown).isEmpty());
        EXPECT_TRUE(discover.getURIFromSKI(unknown).isEmpty());
        EXPECT_TRUE(discover.getHostnameFromSKI(unknown).isEmpty());
    }
    discover.serviceAdded(service("EE55", "X", "B", "fe80::1"));
    // An IPv6 address needs square brackets in a URI, or its colons could not be told from the one
    // before the port. The IPv4 address above is written without them.
    EXPECT_EQ(discover.getIPFromSKI("ee55"), "wss://[fe80::1]:4712/ship/");
}

TEST(ShipDiscover, ListsDevicesWithoutTheActiveEnergyManagerAndMakesServiceRecords)
{
    cShipDiscover discover;
    discover.serviceAdded(service("AA11"));
    discover.serviceAdded(service("BB22", "EnergyManagementSystem", "Other"));

    const QJsonArray all = discover.getDetectedDeviceList(nullptr);
    ASSERT_EQ(all.size(), 2);
    // The list follows the sorted map keys, so "bb22" comes second. Its "ski" is the lower-case
    // key, while "id" keeps the announced spelling "HEMS-BB22".
    EXPECT_EQ(all.at(1).toObject(), (QJsonObject{{"ski", "bb22"}, {"id", "HEMS-BB22"}, {"brand", "Other"},
                                                 {"model", "M"}, {"type", "EnergyManagementSystem"}}));

    // The active record lower-cases the connection's SKI, so the upper-case one is left out.
    FixedConnection connection("BB22");
    cActiveEMSClient active(&connection);
    EXPECT_EQ(active.getSki(), "bb22");
    EXPECT_EQ(active.getId(), "ship_x_0x1");
    const QJsonArray withoutActive = discover.getDetectedDeviceList(&active);
    ASSERT_EQ(withoutActive.size(), 1);
    EXPECT_EQ(withoutActive.at(0).toObject().value("ski"), "aa11");

    QList<EEBus::Data::EEBusServiceDetails> records;
    // One default record is put in first so that an implementation that clears or overwrites the
    // list would show up. The two services must then sit at indexes 1 and 2.
    records.append(EEBus::Data::EEBusServiceDetails{});
    discover.getDetectedEEBusServices(records);
    ASSERT_EQ(records.size(), 3); // appended
    EXPECT_EQ(records.at(1).ski, "aa11");
    EXPECT_EQ(records.at(1).name, "HEMS-AA11");
    EXPECT_EQ(records.at(2).brand, "Other");
    EXPECT_EQ(records.at(2).type, "EnergyManagementSystem");
    EXPECT_TRUE(records.at(2).serialnumber.isEmpty());
    EXPECT_EQ(records.at(2).state, EEBus::Data::EEBusState::Unknown);
}

TEST(ShipDiscover, RemovalMatchesEveryCaseAndHandedOutCopiesStayValid)
{
    stationtest::LogCapture log;
    cShipDiscover discover;
    discover.serviceAdded(service("AB12"));
    discover.serviceAdded(service("cd34"));
    // Taken before the removals. The map handed out shares ownership of its records, so "ab12"
    // must still be readable through it after the discoverer has dropped its own copy.
    const auto held = discover.getDetectedDeviceMap();

    discover.serviceRemoved(service("ab12"));
    discover.serviceRemoved(service("CD34"));
    // This SKI was never added. It still logs "Try to remove" but no "Found", which explains three
    // attempts against two hits.
    discover.serviceRemoved(service("ef56"));
    EXPECT_TRUE(discover.getDetectedDeviceMap().isEmpty());
    EXPECT_EQ(log.count("[ShipDiscover] Found"), 2);
    // The two log lines spell the SKI differently: the hit shows it as the removal passed it,
    // "CD34", while the attempt shows the lower-case key, "cd34".
    EXPECT_TRUE(log.contains("[ShipDiscover] Found \"CD34\" and removed")) << log.dump().toStdString();
    EXPECT_TRUE(log.contains("[ShipDiscover] Try to remove \"cd34\""));
    EXPECT_EQ(log.count("[ShipDiscover] Try to remove"), 3);
    // The holder still reads what it was handed.
    EXPECT_EQ(held.value("ab12")->shipId, "HEMS-AB12");

    // mDNS churn: each removed or replaced copy goes with its last holder.
    std::vector<std::weak_ptr<const zez_ship_discovery::ShipService>> copies;
    // Even and odd rounds announce the same key in different case, so each add replaces a record
    // left by the round before, unless that was removed. Every third round also removes it,
    // starting with round 0, which mixes both ways a copy can go.
    for (int i = 0; i < 10000; ++i) {
        discover.serviceAdded(service(i % 2 ? "FF00" : "ff00"));
        // Held as a weak pointer so the test does not keep the record alive itself. The temporary
        // map dies at the end of this statement, leaving the discoverer as the holder.
        copies.push_back(discover.getDetectedDeviceMap().value("ff00"));
        if (i % 3 == 0)
            discover.serviceRemoved(service("Ff00"));
    }
    // At most the record still in the map may be alive. A higher count would mean that replaced or
    // removed copies pile up for as long as services come and go.
    const auto live = std::count_if(copies.begin(), copies.end(), [](const auto& copy) { return !copy.expired(); });
    EXPECT_LE(live, 1);
}

TEST(ShipActiveEms, ClosesThroughItsConnectionAndKeepsDetails)
{
    FixedConnection connection("AB");
    cActiveEMSClient active(&connection);
    QJsonObject details{{"brand", "B"}};
    active.setDetails(details);
    EXPECT_EQ(active.serialize(), details);
    // Without a close callback the record calls the connection directly, so this form needs the
    // connection to be alive. The next test covers the form that takes a callback.
    active.closeConnection();
    EXPECT_EQ(connection.closes, 1);

    stationtest::LogCapture log;
    // A null connection is allowed: closing logs a line instead of dereferencing the pointer, and
    // the SKI reads as empty.
    cActiveEMSClient none(nullptr);
    none.closeConnection();
    EXPECT_TRUE(log.contains("[ActiveEMSClient] No valid client connection"));
    EXPECT_TRUE(none.getSki().isEmpty());
}

// The control's record and its copies outlive a connection the stack frees on close.
TEST(ShipActiveEms, ARecordThatOutlivesItsConnectionClosesByIdentifier)
{
    std::vector<std::string> closed;
    auto connection = std::make_unique<FixedConnection>("Cd34");
    // With a callback given, closing hands over the stored identifier and does not touch the
    // pointer. Identifier and SKI must therefore be copied at construction, as the connection may
    // be gone later.
    cActiveEMSClient active(connection.get(), [&closed](const std::string& id) { closed.push_back(id); });
    const cActiveEMSClient copy(active);
    // From here on the pointer in both records dangles. Each call below must work from copied
    // values, so a getter that went back to the connection would read freed memory.
    connection.reset();

    EXPECT_EQ(copy.getId(), "ship_x_0x1");
    EXPECT_EQ(copy.getSki(), "cd34");
    active.closeConnection();
    EXPECT_EQ(closed, std::vector<std::string>{"ship_x_0x1"});

    stationtest::LogCapture log;
    // A callback alone is not enough. With no connection there is no identifier to close, so the
    // callback stays uncalled and the list keeps its single item.
    cActiveEMSClient none(nullptr, [&closed](const std::string& id) { closed.push_back(id); });
    none.closeConnection();
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_TRUE(log.contains("[ActiveEMSClient] No valid client connection"));
}

// ---- trust store

QSslCertificate certificateOf(const QString& name)
{
    return QSslCertificate(credentials(name).certificatePem, QSsl::Pem);
}

// Mind the argument order: trust, second factor, PKI. The TrustLevel braces used in these tests
// run trust, PKI, second factor, so TrustLevel{32, 8, 1} corresponds to the numbers 32, 1, 8 here.
QJsonObject entryObject(const QString& name, const QString& certificatePem, double trust, double second, double pki)
{
    return QJsonObject{{"Name", name}, {"Certificate", certificatePem}, {"TrustLevel", trust},
                       {"SecondFactor", second}, {"PkiTrustLevel", pki}};
}

// Qt's default JSON format is the indented one, the same layout the store writes for its trusted
// list.
QString indentedArray(const QJsonArray& array) { return QString::fromUtf8(QJsonDocument(array).toJson()); }

class ShipTrustStore : public VaultTest
{
protected:
    // How often the store said it changed, counted from now.
    void watch(TrustStore& store)
    {
        changes = 0;
        // Null receiver and method drop all earlier connections to this signal. Without it a
        // second watch() on the same store would leave two lambdas connected and count each change
        // twice.
        QObject::disconnect(&store, &TrustStore::trustStoreChanged, nullptr, nullptr);
        // The lambda captures the fixture, so the store must not signal after the fixture is gone.
        // The tests keep to this by making their stores locals of the test body.
        QObject::connect(&store, &TrustStore::trustStoreChanged, [this] { ++changes; });
    }

    int changes = 0;
};

TEST_F(ShipTrustStore, FirstStartLoadsNothingWhetherReadsFailOrFindEmptyTexts)
{
    {
        stationtest::LogCapture log;
        TrustStore store(vault->client());
        // Nothing has been stored yet, so both reads fail, one for the trusted and one for the
        // pending list. That gives two error lines and a false answer.
        EXPECT_FALSE(store.read());
        EXPECT_EQ(log.count("[TrustStore] Unknown error from Persistency"), 2);
        EXPECT_EQ(store.getNumberOfEntries(), 0);
    }
    // Empty texts are what the store itself writes for empty lists, so reading them has to
    // succeed. They only log that they are no array, once for each list.
    vault->storeBoth("", "");
    stationtest::LogCapture log;
    TrustStore store(vault->client());
    EXPECT_TRUE(store.read());
    EXPECT_EQ(log.count("[TrustStore] parseStringToList - Returned element is not an array, skipping..."), 2);
    EXPECT_EQ(store.getNumberOfEntries(), 0);
    EXPECT_EQ(store.json_deviceList(), "[]");
}

TEST_F(ShipTrustStore, WritesBothListsIndentedAndReadsThemBack)
{
    TrustStore store(vault->client());
    watch(store);
    // The three levels differ so that a swap shows: 32 must come back as "TrustLevel", 8 as
    // "PkiTrustLevel" and 1 as "SecondFactor".
    EXPECT_TRUE(store.addToTrustStore("Abc.0a1b", certificateOf("hems-a"), TrustLevel{32, 8, 1}));
    EXPECT_TRUE(store.addToTrustStore("Xyz.ff00", certificateOf("hems-b"), TrustLevel{4, 5, 6}));
    EXPECT_TRUE(store.addPendingEntry("BEEF", "Pending-1"));
    EXPECT_EQ(changes, 3);
    stationtest::LogCapture log;
    EXPECT_TRUE(store.write());

    // Reads past the store's own client, so the checks see what was really persisted. Code 1
    // accompanies a text that could be read.
    const auto [code, trusted] = vault->readFromOutside("trustStore");
    ASSERT_EQ(code, 1);
    EXPECT_TRUE(trusted.contains("\n    {")) << trusted.toStdString(); // indented
    const QJsonArray array = QJsonDocument::fromJson(trusted.toUtf8()).array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject first = array.at(0).toObject();
    EXPECT_EQ(first.value("Name"), "Abc.0a1b");
    EXPECT_EQ(first.value("TrustLevel").toInt(), 32);
    EXPECT_EQ(first.value("SecondFactor").toInt(), 1);
    EXPECT_EQ(first.value("PkiTrustLevel").toInt(), 8);
    EXPECT_TRUE(first.value("Certificate").toString().startsWith("-----BEGIN CERTIFICATE-----\n"));
    const auto [pendingCode, pending] = vault->readFromOutside("pendingTrustStore");
    ASSERT_EQ(pendingCode, 1);
    EXPECT_EQ(QJsonDocument::fromJson(pending.toUtf8()).array(),
              (QJsonArray{QJsonObject{{"Name", "Pending-1"}, {"SKI", "BEEF"}}}));
    // The stored texts are logged as text values: quoted, their line breaks escaped.
    EXPECT_TRUE(log.contains(QStringLiteral("[TrustStore] wrote \"[\\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("[TrustStore] wrote 2 \"[\\n")));

    TrustStore again(vault->client());
    watch(again);
    EXPECT_TRUE(again.read());
    EXPECT_EQ(changes, 3); // once per entry read
    EXPECT_EQ(again.json_deviceList(), store.json_deviceList());
    // Trusted entries come first, with identifier and SKI split from the entry name. Pending ones
    // follow and keep their SKI's case, hence "BEEF" beside "0a1b".
    EXPECT_EQ(again.json_deviceList(),
              R"([{"id":"Abc","ski":"0a1b"},{"id":"Xyz","ski":"ff00"},{"id":"Pending-1","ski":"BEEF"}])");
    EXPECT_EQ(again.getCertificate("Abc.0a1b"), certificateOf("hems-a"));
    EXPECT_EQ(again.getIdFromCertificate(certificateOf("hems-b")), "Xyz.ff00");
    EXPECT_TRUE(again.getIdFromCertificate(certificateOf("stranger")).isEmpty());
    const TrustLevel level = again.getTrustLevel("Xyz.ff00");
    EXPECT_EQ(level.trustLevel, 4u);
    EXPECT_EQ(level.secondFactor, 6u);
    EXPECT_EQ(level.pkiTrustLevel, 5u);
}

TEST_F(ShipTrustStore, WriteWithoutTrustStoresEmptyTextsAndKeepsPending)
{
    TrustStore store(vault->client());
    EXPECT_TRUE(store.addToTrustStore("A.aa", certificateOf("hems-a"), TrustLevel{32, 8, 0}));
    EXPECT_TRUE(store.write());
    watch(store);
    stationtest::LogCapture log;
    EXPECT_TRUE(store.removeFromTrustStore("A.aa"));
    EXPECT_TRUE(store.write());
    EXPECT_TRUE(log.contains("[TrustStore] No trust to write!"));
    EXPECT_EQ(changes, 2); // the removal, and the clearing in write
    // An empty list is persisted as an empty text, not as "[]". Code 1 shows that the key exists
    // and was written, unlike on a first start, where reading fails.
    EXPECT_EQ(vault->readFromOutside("trustStore"), std::make_pair(1, QString()));
    EXPECT_EQ(vault->readFromOutside("pendingTrustStore"), std::make_pair(1, QString()));

    // clearTrustStore drops the trusted entries only.
    store.addToTrustStore("B.bb", certificateOf("hems-b"), TrustLevel{});
    store.addPendingEntry("cc", "C");
    store.write();
    // No write() follows, yet the persisted trusted text is expected to be empty below. Clearing
    // therefore goes through to the persistency daemon by itself and leaves the pending text
    // alone.
    store.clearTrustStore();
    EXPECT_EQ(store.getNumberOfEntries(), 0);
    EXPECT_TRUE(store.hasPendingEntry("cc"));
    EXPECT_EQ(vault->readFromOutside("trustStore").second, QString());
    EXPECT_FALSE(vault->readFromOutside("pendingTrustStore").second.isEmpty());
}

// A peer trusted by the stack while the connection control writes an empty store: the
// entry comes in after the empty list was taken and must not be wiped by that write.
TrustStore* g_racingStore = nullptr;
// The handler that was active before, kept so the test's hook can pass messages on and be taken
// out again afterwards.
QtMessageHandler g_racingPrevious = nullptr;

// Uses the log line as a hook into the middle of write(): it is emitted after the empty list was
// taken, so adding an entry right here reproduces the race in one thread, without timing.
void addWhileWriting(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_racingStore && text.contains(QLatin1String("[TrustStore] No trust to write!"))) {
        // The pointer is cleared before the entry is added. Adding may log too, which re-enters
        // this handler, and the null pointer then keeps it from adding again.
        TrustStore* store = std::exchange(g_racingStore, nullptr);
        store->addToTrustStore("Late.ee", certificateOf("hems-a"), TrustLevel{32, 8, 0});
    }
    if (g_racingPrevious)
        g_racingPrevious(type, context, text);
}

TEST_F(ShipTrustStore, AnEntryAddedDuringAnEmptyWriteStays)
{
    TrustStore store(vault->client());
    g_racingStore = &store;
    // The store pointer is set first, because the hook does nothing while it is null. Message
    // handlers apply to the whole process, so the previous one has to be put back.
    g_racingPrevious = qInstallMessageHandler(addWhileWriting);
    const bool written = store.write();
    // Restored before the first ASSERT, since a failing ASSERT leaves the function at once and the
    // hook would stay installed for later tests.
    qInstallMessageHandler(g_racingPrevious);
    // A null pointer proves that the hook ran. If the log text changed, the race would never
    // happen and the checks below would fail without telling why.
    ASSERT_EQ(g_racingStore, nullptr) << "the empty write logged no line";
    EXPECT_TRUE(written);
    EXPECT_EQ(store.getNumberOfEntries(), 1);
    EXPECT_EQ(store.json_deviceList(), R"([{"id":"Late","ski":"ee"}])");
    EXPECT_EQ(vault->readFromOutside("trustStore"), std::make_pair(1, QString())); // as it was taken
    // The late entry lives in memory only after the first write. This second write persists it,
    // which the fresh store then confirms.
    EXPECT_TRUE(store.write());
    TrustStore again(vault->client());
    EXPECT_TRUE(again.read());
    EXPECT_EQ(again.getNumberOfEntries(), 1);
    EXPECT_FALSE(again.getCertificate("Late.ee").isNull());
}

TEST_F(ShipTrustStore, RemovalFollowsTheCaseRules)
{
    struct Case
    {
        const char* name;
        bool answer;
        const char* remainingTrusted;
        const char* remainingPending;
        const char* line;
    };
    // Trusted Abc.0a1b, pending 0a1b and 0A1C before each case.
    const Case cases[] = {
        {"abc.0a1b", true, "", "0a1b 0A1C", "replaced lower case key with key from truststore"},
        {"Abc.0a1b", true, "", "0a1b 0A1C", "[TrustStore] Successfully removed entry with key: \"Abc.0a1b\""},
        {"Abc.0A1B", true, "Abc.0a1b", "0A1C", "[TrustStore] Successfully removed pending entry with key: \"0a1b\""},
        {"x.0a1c", true, "Abc.0a1b", "0a1b", "[TrustStore] Successfully removed pending entry with key: \"0A1C\""},
        {"x.ffff", false, "Abc.0a1b", "0a1b 0A1C", "[TrustStore] Attempted to remove unknown element:"},
        {"nodot", false, "Abc.0a1b", "0a1b 0A1C", "[TrustStore] Could not deconstruct device Name into SKI"},
        {".0a1b", false, "Abc.0a1b", "0a1b 0A1C", "[TrustStore] Could not deconstruct device Name into SKI"},
        {"Abc.", false, "Abc.0a1b", "0a1b 0A1C", "[TrustStore] Could not deconstruct device Name into SKI"},
    };
    for (const Case& c : cases) {
        TrustStore store(vault->client());
        store.addToTrustStore("Abc.0a1b", certificateOf("hems-a"), TrustLevel{32, 8, 0});
        // The name "Other" matters: with "Abc" the entry would carry the identifier of the trusted
        // peer and be refused as already trusted.
        store.addPendingEntry("0a1b", "Other");
        store.addPendingEntry("0A1C", "Other");
        watch(store);
        stationtest::LogCapture log;
        EXPECT_EQ(store.removeFromTrustStore(c.name), c.answer) << c.name;
        // The signal goes out once in each case, also where nothing was removed, so receivers must
        // not read it as proof of a change.
        EXPECT_EQ(changes, 1) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << c.name << "\n" << log.dump().toStdString();
        QStringList pending;
        for (const char* key : {"0a1b", "0A1C"})
            if (store.hasPendingEntry(key))
                pending << key;
        EXPECT_EQ(pending.join(' '), c.remainingPending) << c.name;
        EXPECT_EQ(store.getNumberOfEntries() == 1 ? QString("Abc.0a1b") : QString(), c.remainingTrusted) << c.name;
    }
}

TEST_F(ShipTrustStore, PendingEntriesAnswerTrustUntilThePeerIsTrusted)
{
    TrustStore store(vault->client());
    store.addToTrustStore("abc.0a1b", certificateOf("hems-a"), TrustLevel{1, 2, 3});
    watch(store);
    stationtest::LogCapture log;
    // SKI and name are joined to "abc.0a1b" with the SKI in lower case, which is already trusted.
    // The refusal changes nothing and, unlike a failed removal, sends no signal.
    EXPECT_FALSE(store.addPendingEntry("0A1B", "abc"));
    EXPECT_TRUE(log.contains("[TrustStore] Do not add pending entry, already contained in entries"));
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(store.hasPendingEntry("0A1B"));

    store.removeFromTrustStore("abc.0a1b");
    EXPECT_TRUE(store.addPendingEntry("0A1B", "abc"));
    EXPECT_TRUE(store.hasPendingEntry("0A1B"));
    // Pending keys keep the case they were added with and are matched exactly, so "0A1B" and
    // "0a1b" can stand side by side as two entries.
    EXPECT_FALSE(store.hasPendingEntry("0a1b"));
    EXPECT_FALSE(store.hasEntry("0A1B", "abc"));

    // The trust answer looks the pending SKI up exactly.
    store.addPendingEntry("0a1b", "abc");
    const TrustLevel pending = store.getTrustLevel("abc.0a1b");
    EXPECT_EQ(pending.trustLevel, zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED);
    EXPECT_EQ(pending.pkiTrustLevel, zez_ship::TrustLevel::TRUST_VALUE_PKI_SELF_SIGNED);
    EXPECT_EQ(pending.secondFactor, zez_ship::TrustLevel::TRUST_VALUE_2NDFACTOR_NONE);
    EXPECT_TRUE(log.contains("[TrustStore] Found a pending entry which is trusted for \"0a1b\""));
    // An unknown peer answers three zeros. The sum covers them in one check because the levels are
    // unsigned and cannot cancel out.
    const TrustLevel none = store.getTrustLevel("abc.9999");
    EXPECT_EQ(none.trustLevel + none.pkiTrustLevel + none.secondFactor, 0u);

    // A SHIP identifier with a dot gives a three-part name: no SKI, no id, no pending match.
    store.addPendingEntry("dd", "x");
    TrustStore dotted(vault->client());
    dotted.addToTrustStore("a.b.ee", certificateOf("hems-a"), TrustLevel{});
    EXPECT_TRUE(dotted.addPendingEntry("dd", "a.b"));
    EXPECT_EQ(dotted.json_deviceList(), R"([{"id":"","ski":""},{"id":"a.b","ski":"dd"}])");
    // "a.b.dd" has three parts and gives no SKI, so the pending "dd" is not found and the trust
    // stays 0. Its pending entry is listed with a proper identifier because that comes from the
    // name, not from a split.
    EXPECT_EQ(dotted.getTrustLevel("a.b.dd").trustLevel, 0u);
    // Its own trusted name blocks the pending entry all the same.
    EXPECT_FALSE(dotted.addPendingEntry("ee", "a.b"));

    // removePendingEntry takes the key exactly and signals either way.
    watch(store);
    EXPECT_FALSE(store.removePendingEntry("DD", "x"));
    EXPECT_TRUE(log.contains("[TrustStore] Did not find a suitable pending entry to remove"));
    EXPECT_TRUE(store.removePendingEntry("dd", "x"));
    EXPECT_EQ(changes, 2);
}

TEST_F(ShipTrustStore, ReceiversMayCallBackIntoTheStoreWhileItSignals)
{
    // The signal goes out without the store's mutex: a receiver in the same thread reads the
    // store at once (a held non-recursive mutex would hang here).
    TrustStore store(vault->client());
    QStringList seen;
    QObject::connect(&store, &TrustStore::trustStoreChanged, [&] {
        // Calls two reading methods from inside the signal, so each step below also records the
        // state that receivers see at that moment.
        seen << store.json_deviceList() + " " + QString::number(store.getNumberOfEntries());
    });
    store.addToTrustStore("A.aa", certificateOf("hems-a"), TrustLevel{});
    store.addToTrustStore(entryObject("B.bb", QString::fromLatin1(credentials("hems-b").certificatePem), 1, 2, 3));
    store.addPendingEntry("cc", "C");
    store.removePendingEntry("cc", "C");
    store.removeFromTrustStore("a.aa");
    // Entry B is still there, so this write sends no signal. The eight come from two trusted adds,
    // a pending add and removal, the removal of A, one entry read, the clearing, and the last
    // write on an empty list.
    EXPECT_TRUE(store.write());
    EXPECT_TRUE(store.read());
    store.clearTrustStore();
    EXPECT_TRUE(store.write());
    // ASSERT rather than EXPECT, since the index accesses below need the list to be complete.
    ASSERT_EQ(seen.size(), 8);
    EXPECT_EQ(seen.at(0), R"([{"id":"A","ski":"aa"}] 1)");
    EXPECT_EQ(seen.at(5), R"([{"id":"B","ski":"bb"}] 1)"); // read: once per entry
    EXPECT_EQ(seen.at(7), "[] 0");
}

TEST_F(ShipTrustStore, BadStoredTextsLoadWhatTheyCan)
{
    const QString a = QString::fromLatin1(credentials("hems-a").certificatePem);
    const QString b = QString::fromLatin1(credentials("hems-b").certificatePem);
    QJsonObject missingKey = entryObject("M.mm", a, 1, 1, 1);
    missingKey.remove("SecondFactor");
    // Of six elements three entries remain: "Dup" (stored twice), "Two" without a certificate, and
    // "Bad" with defaults. The bare number and the object lacking a key leave none.
    const QJsonArray trusted{
        entryObject("Dup.0001", a, 1, 2, 3),
        entryObject("Two.0002", a + b, 4, 5, 6),
        QJsonValue(7),
        missingKey,
        QJsonObject{{"Name", "Bad.0003"}, {"Certificate", a}, {"TrustLevel", "high"}, {"SecondFactor", 0},
                    {"PkiTrustLevel", 0}},
        entryObject("Dup.0001", b, 7, 8, -9),
    };
    vault->storeBoth(indentedArray(trusted),
                     QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{"SKI", "0001"}, {"Name", "Dup"}},
                                                                QJsonObject{{"SKI", "0004"}},
                                                                QJsonObject{{"SKI", "0005"}, {"Name", "P"}}})
                                           .toJson(QJsonDocument::Compact)));
    stationtest::LogCapture log;
    TrustStore store(vault->client());
    EXPECT_TRUE(store.read());

    EXPECT_EQ(store.getNumberOfEntries(), 3);
    const TrustLevel dup = store.getTrustLevel("Dup.0001"); // the later object wins
    EXPECT_EQ(dup.trustLevel, 7u);
    EXPECT_EQ(dup.secondFactor, 8u);
    // -9 was stored as the PKI level. Converted straight to an unsigned type it would become a
    // huge value and look like very high trust.
    EXPECT_EQ(dup.pkiTrustLevel, 0u); // clamped, not wrapped
    EXPECT_EQ(store.getCertificate("Dup.0001"), certificateOf("hems-b"));
    // The text held two certificates, so neither is taken, but the entry and its levels remain:
    // the trust value 4 can still be read.
    EXPECT_TRUE(store.getCertificate("Two.0002").isNull());
    EXPECT_EQ(store.getTrustLevel("Two.0002").trustLevel, 4u);
    EXPECT_TRUE(log.contains("[TrustStore] Failed to read in certificate 2"));
    EXPECT_EQ(log.count("[TrustStore] Failed to add to trust Store"), 1);
    // Wrong types still give an entry, a default one under its name.
    EXPECT_TRUE(log.contains("[TrustStore] ERROR - Cannot construct TrustStoreEntry. Json object parameter type mismatch."));
    EXPECT_TRUE(store.getCertificate("Bad.0003").isNull());
    // No certificate never matches.
    EXPECT_TRUE(store.getIdFromCertificate(QSslCertificate()).isEmpty());
    // The pending entry of a trusted peer is dropped; one without a name is skipped.
    EXPECT_FALSE(store.hasPendingEntry("0001"));
    EXPECT_FALSE(store.hasPendingEntry("0004"));
    EXPECT_TRUE(store.hasPendingEntry("0005"));
    EXPECT_EQ(log.count("[TrustStore] Failed to add pending entry to trust Store"), 1);

    // A text that is no array keeps what is in memory.
    vault->storeBoth("{\"Name\":1}", "not json");
    EXPECT_TRUE(store.read());
    EXPECT_EQ(store.getNumberOfEntries(), 3);
    EXPECT_TRUE(store.hasPendingEntry("0005"));
}

TEST_F(ShipTrustStore, UpdatesFromJsonCheckNameAndTypes)
{
    TrustStoreEntry entry(entryObject("A.aa", QString::fromLatin1(credentials("hems-a").certificatePem), 1, 2, 3));
    ASSERT_TRUE(entry.isValid());
    stationtest::LogCapture log;
    EXPECT_FALSE(entry.updateEntry(entryObject("B.bb", "", 9, 9, 9)));
    EXPECT_TRUE(log.contains("[TrustStore] ERROR - Cannot update TrustStoreEntry with mismatching object name \"B.bb\""));
    QJsonObject wrong = entryObject("A.aa", "", 9, 9, 9);
    // Replaces the number by a text while the other fields stay valid. The trust level must remain
    // 1 and not become 9, so the types are checked before anything is assigned.
    wrong.insert("SecondFactor", "9");
    EXPECT_FALSE(entry.updateEntry(wrong));
    EXPECT_FALSE(entry.updateEntry(QJsonObject{{"Name", "A.aa"}}));
    EXPECT_EQ(entry.trustLevel(), 1u);
    // A certificate text that is not one certificate keeps the old one.
    EXPECT_TRUE(entry.updateEntry(entryObject("A.aa", "", 9, 8, 7)));
    EXPECT_TRUE(log.contains("[TrustStore] Failed to update in certificate 0"));
    EXPECT_EQ(entry.certificate(), certificateOf("hems-a"));
    EXPECT_EQ(entry.secondFactor(), 8u);
    EXPECT_FALSE(TrustStoreEntry().isValid());
    // An entry rebuilt from its own JSON must give the same JSON again, or reading and writing the
    // store would alter entries.
    EXPECT_EQ(TrustStoreEntry(entry.serialize()).serialize(), entry.serialize());
}

TEST_F(ShipTrustStore, WithoutThePersistencyDaemonListsStayAndTheNextWriteStoresMemory)
{
    TrustStore store(vault->client());
    store.addToTrustStore("A.aa", certificateOf("hems-a"), TrustLevel{32, 8, 0});
    store.addPendingEntry("bb", "B");
    vault->stop();
    {
        stationtest::LogCapture log;
        EXPECT_FALSE(store.read());
        EXPECT_EQ(log.count("[TrustStore] Unknown error from Persistency"), 2);
        EXPECT_EQ(store.getNumberOfEntries(), 1);
        EXPECT_TRUE(store.hasPendingEntry("bb"));
        // Both lists are attempted even though the first one fails, which gives two error lines.
        // Memory is left as it was, so nothing is lost while the daemon is away.
        EXPECT_FALSE(store.write());
        EXPECT_EQ(log.count("[TrustStore] Could not write to Persistency!"), 2);
    }
    ASSERT_TRUE(vault->start());
    // The same store object goes on working after the restart. One write is enough to bring the
    // persisted lists up to what memory holds.
    EXPECT_TRUE(store.write());
    TrustStore again(vault->client());
    EXPECT_TRUE(again.read());
    EXPECT_EQ(again.json_deviceList(), store.json_deviceList());
}

// ---- security handlers

class ShipSecurity : public ShipTrustStore
{
protected:
    void SetUp() override
    {
        // This override hides the base version, so it has to be called explicitly. The tests here
        // need its set-up as well as the own key files installed next.
        ShipTrustStore::SetUp();
        installOwnCredentials(credentials("hemsmgr"));
    }
    static zez_ship::X509Certificate der(const QString& name)
    {
        return zez_ship::X509Certificate(credentials(name).certificateBytes());
    }
};

TEST_F(ShipSecurity, TrustValuesMapRoleByRoleIntoTheStoreAndBack)
{
    TrustStore store(vault->client());
    store.addPendingEntry("0a1b", "abc");
    // Two spellings of one SKI are pending, so the test can show which of them setting the trust
    // removes.
    store.addPendingEntry("0A1B", "abc");
    store.write();
    ZezSecurityHandler zez(store);
    shipSecurityHandler ship(zez);

    zez_ship::TrustLevel level;
    level.user = 11;
    level.pki = 22;
    level.secondFactor = 33;
    stationtest::LogCapture trustLog;
    // The SKI is lower-cased for the entry name "abc.0a1b", and the pending entry is cleared under
    // that spelling: "0a1b" goes and "0A1B" stays. The new entry is also persisted without a
    // separate write(), as the read from outside shows.
    EXPECT_TRUE(ship.setTrustlevel("abc", "0A1B", der("hems-a"), level));
    // Second factor, PKI, user: one value per item.
    EXPECT_TRUE(trustLog.contains(
        "[ShipSecurityHandler] setTrustlevel of  \"abc\" , ski= \"0A1B\"  to  33 22 11"));
    EXPECT_FALSE(store.hasPendingEntry("0a1b"));
    EXPECT_TRUE(store.hasPendingEntry("0A1B"));
    const QJsonObject stored =
        QJsonDocument::fromJson(vault->readFromOutside("trustStore").second.toUtf8()).array().at(0).toObject();
    EXPECT_EQ(stored.value("Name"), "abc.0a1b");
    EXPECT_EQ(stored.value("TrustLevel").toInt(), 11);
    EXPECT_EQ(stored.value("PkiTrustLevel").toInt(), 22);
    EXPECT_EQ(stored.value("SecondFactor").toInt(), 33);
    EXPECT_EQ(ship.getTrustLevel("abc", "0a1b"), level);
    EXPECT_EQ(ship.getCertificate("abc", "0A1B").getData(), der("hems-a").getData());

    // Pending: user verified, self-signed; nothing known: zeros and no certificate.
    const zez_ship::TrustLevel pending = ship.getTrustLevel("abc", "0a1b0");
    EXPECT_EQ(pending.user, 0);
    store.addPendingEntry("77", "p");
    EXPECT_EQ(ship.getTrustLevel("p", "77").user, zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED);
    EXPECT_EQ(ship.getTrustLevel("p", "77").pki, zez_ship::TrustLevel::TRUST_VALUE_PKI_SELF_SIGNED);
    const zez_ship::TrustLevel none = ship.getTrustLevel("q", "88");
    EXPECT_EQ(none.user + none.pki + none.secondFactor, 0);
    EXPECT_TRUE(ship.getCertificate("q", "88").getData().empty());

    // The id of a certificate is the SHIP identifier part of its entry.
    stationtest::LogCapture log;
    EXPECT_EQ(ship.getId(der("hems-a")), "abc");
    EXPECT_EQ(ship.getId(der("stranger")), "");
    EXPECT_TRUE(log.contains("[ShipSecurityHandler] Get Id of certificate returns  \"\""));

    // Revoking writes even when nothing was removed.
    EXPECT_FALSE(ship.revokeTrust("zzz", "99"));
    EXPECT_TRUE(log.contains("[ShipSecurityHandler] revokeTrust of  \"zzz\" , ski= \"99\""));
    // The upper-case SKI works here because the handler builds the entry name in lower case first.
    // Passing "abc.0A1B" straight to the store would miss the trusted entry.
    EXPECT_TRUE(ship.revokeTrust("abc", "0A1B"));
    EXPECT_EQ(vault->readFromOutside("trustStore").second, QString());
}

TEST_F(ShipSecurity, CertificatesThatAreNotExactlyOneAreRefused)
{
    TrustStore store(vault->client());
    ZezSecurityHandler zez(store);
    shipSecurityHandler ship(zez);
    zez_ship::Bytes two = credentials("hems-a").certificateBytes();
    const zez_ship::Bytes b = credentials("hems-b").certificateBytes();
    // Two DER certificates laid end to end parse as two, giving the "2" in the log line below. The
    // other inputs, empty and three stray bytes, parse as none.
    two.insert(two.end(), b.begin(), b.end());
    stationtest::LogCapture log;
    for (const zez_ship::Bytes& bytes : {two, zez_ship::Bytes{}, zez_ship::Bytes{1, 2, 3}}) {
        zez_ship::X509Certificate certificate;
        certificate.setData(bytes);
        EXPECT_EQ(ship.getId(certificate), "");
        EXPECT_FALSE(ship.setTrustlevel("abc", "0a1b", certificate, zez_ship::TrustLevel{}));
    }
    EXPECT_TRUE(log.contains("[ShipSecurityHandler] Cannot getId of provided certificate.  2  certificates provided as input."));
    // One refusal for each of the three inputs, and the store stays empty throughout.
    EXPECT_EQ(log.count("[ShipSecurityHandler] setTrustlevel - Found 0 or more than one entry"), 3);
    EXPECT_EQ(store.getNumberOfEntries(), 0);
    // The stack's call without certificate cannot make an entry either.
    ship.setTrustlevel("abc", "0a1b", zez_ship::TrustLevel{});
    EXPECT_EQ(store.getNumberOfEntries(), 0);
}

TEST_F(ShipSecurity, OwnKeyMaterialIsReadFromItsFilesOnEveryRequest)
{
    TrustStore store(vault->client());
    ZezSecurityHandler zez(store);
    shipSecurityHandler ship(zez);
    const Credentials& own = credentials("hemsmgr");
    EXPECT_EQ(ship.getOwnCertificate(), own.certificateBytes());
    EXPECT_EQ(ship.getOwnPrivateKey(), own.keyBytes());
    EXPECT_EQ(ship.getOwnSKI(), own.ski);
    std::vector<uint8_t> pem;
    // With false the handler delivers the PEM text instead of the DER bytes. The vector is reused
    // for the key below and must then hold the key alone, so earlier content is replaced.
    zez.getOwnCertificate(pem, false);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pem.data()), int(pem.size())), own.certificatePem);
    zez.getOwnPrivateKey(pem, false);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pem.data()), int(pem.size())), own.keyPem);

    // A replaced file counts at the next request.
    installOwnCredentials(credentials("hemsmgr-2"));
    EXPECT_EQ(ship.getOwnSKI(), credentials("hemsmgr-2").ski);

    // Without files the stack gets empty material after the critical lines.
    QFile::remove(station::qpath(ZezSecurityHandler::kCertificateDer));
    QFile::remove(station::qpath(ZezSecurityHandler::kKeyDer));
    stationtest::LogCapture log;
    EXPECT_TRUE(ship.getOwnCertificate().empty());
    EXPECT_TRUE(ship.getOwnPrivateKey().empty());
    EXPECT_EQ(ship.getOwnSKI(), "");
    // One line each for the certificate, the key and the SKI. The SKI request also reads a file
    // anew and does not fall back on an earlier result.
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), 3);
    EXPECT_TRUE(log.contains("hemsmgr.der.key"));
}

TEST(ShipKeyFiles, MissingEmptyUnreadableAndHugeFiles)
{
    stationtest::stationWithoutBus();
    const QString dir = station::qpath("/media/persistence/secrets/");
    QDir().mkpath(dir);
    const QByteArray empty = QFile::encodeName(dir + "empty.key");
    // Opening for writing creates the file, and the temporary object closes it at the end of the
    // statement, leaving zero bytes on disk.
    QFile(QString::fromLocal8Bit(empty)).open(QIODevice::WriteOnly);
    const QByteArray huge = QFile::encodeName(dir + "huge.crt");
    QByteArray content(2 * 1024 * 1024, 'x');
    // Every 997th byte gets a changing value, so swapped or repeated blocks would show. The first
    // is a zero byte, which would cut the content short if it were treated as a C string.
    for (int i = 0; i < content.size(); i += 997)
        content[i] = char(i / 997);
    {
        // The inner scope closes the file and so flushes it; otherwise the read below might miss
        // the last bytes.
        QFile file(QString::fromLocal8Bit(huge));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const QByteArray missing = QFile::encodeName(dir + "missing.key");
    const QByteArray directory = QFile::encodeName(dir);

    stationtest::LogCapture log;
    // Filled beforehand to prove that a failed read empties the vector. A caller must not mistake
    // old bytes for key material.
    std::vector<uint8_t> bytes{1, 2};
    ZezSecurityHandler::readFileContentIntoVector(missing, bytes);
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(log.contains("[ZezSecurityHandler] Failed to open file " + QString::fromLocal8Bit(missing)));

    log.clear();
    bytes = {1};
    ZezSecurityHandler::readFileContentIntoVector(empty, bytes);
    EXPECT_TRUE(bytes.empty());
    // An empty file is a valid result, not an error: the vector is empty as for a missing file,
    // but nothing is logged.
    EXPECT_EQ(log.size(), 0) << log.dump().toStdString();

    ZezSecurityHandler::readFileContentIntoVector(huge, bytes);
    // The size limit only leads to a log line: all 2 * 1024 * 1024 = 2097152 bytes are still
    // loaded. The ASSERT also keeps the comparison below within the content.
    ASSERT_EQ(bytes.size(), size_t(content.size()));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin(),
                           [](uint8_t a, char b) { return a == uint8_t(b); }));
    EXPECT_TRUE(log.contains("[ZezSecurityHandler] The file size (2097152 bytes) of " + QString::fromLocal8Bit(huge)
                             + " is greater than 1Mb"));

    // A directory opens but cannot be read.
    log.clear();
    // The vector still holds the 2 MiB from the read before, so this also covers a failure after a
    // successful open.
    ZezSecurityHandler::readFileContentIntoVector(directory, bytes);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(log.lines(QtCriticalMsg),
              QStringList{"[ZezSecurityHandler] Failed to read content of file " + QString::fromLocal8Bit(directory)});
}

} // namespace

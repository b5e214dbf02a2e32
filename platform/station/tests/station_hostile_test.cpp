// Hostile input past the gates. An energy manager paired as the user pairs one sends malformed
// SPINE datagrams to the HEMS manager of the local run, each followed by a valid read. The
// daemon answers every valid read (on the same connection, or on a new one where it closed the
// connection on the bad message), no daemon of the local run is started again, and a fresh
// paired peer is served afterwards. A vehicle that has finished TLS sends malformed V2GTP
// frames to the SECC daemon, which ends each connection, stays up and charges the next vehicle.

#include "stationtest/DaemonRunner.h"
#include "stationtest/EnergyManager.h"
#include "stationtest/Wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using stationtest::EnergyManager;

// The payload is pasted in as text and not parsed, so a case can pass cut-off JSON or a bare
// number such as 17 and still have it wrapped in the usual envelope.
std::string dataMessage(const std::string& payload)
{
    return R"({"data":[{"header":[{"protocolId":"ee1.0"}]},{"payload":)" + payload + "}]}";
}

// An array of two single-member objects, the function name and then its empty data. It serves both
// as the command the cases spoil and as the valid read that checks the station afterwards.
const json kDiscoveryRead = json::array({{{"function", "nodeManagementDetailedDiscoveryData"}},
                                         {{"nodeManagementDetailedDiscoveryData", json::array()}}});

// A valid read of the station's node management, edited by the case.
std::string editedRead(const std::string& station, const std::function<void(json& header, json& datagram)>& edit)
{
    // Starts from a well-formed read each time, so a case differs from a valid message only in
    // what its edit changes.
    json datagram = stationtest::spineDatagram(station, "read", 2, {0}, 0, kDiscoveryRead, 77);
    // Element 0 of the datagram array holds the header and element 1 the payload. The header is
    // passed as a reference into the same datagram, so assigning to it changes what is dumped
    // below.
    edit(datagram["datagram"][0]["header"], datagram);
    // dump() without an indent writes no spaces, which the text search of the deep nesting case
    // depends on.
    return datagram.dump();
}

// Depth 3 gives "[[[]]]". The brackets are made as plain text, so no JSON tree of that depth has
// to be built on the test's side.
std::string nested(int depth)
{
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

std::string lastLines(const std::vector<std::string>& lines)
{
    std::string text;
    // Starts at the twelfth line from the end: 20 lines begin at index 8. The size is compared
    // before subtracting because size_t would wrap round for fewer than 12 lines. Each line is cut
    // to 300 characters, since some messages here are very long.
    for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
        text += lines[i].substr(0, 300) + "\n";
    return text;
}

struct HostileCase
{
    const char* name;
    // Builds the whole message text, envelope included. It is a function because the station's
    // device address is known only once the manager has connected.
    std::function<std::string(const std::string& station)> message;
};

// The cases run in this order against one daemon, so whatever state an earlier message leaves
// behind is there for the later ones.
std::vector<HostileCase> hostileCases()
{
    // Overwrites a header member that is already present and adds none. The returned function
    // holds its own copies of name and value because it outlives this call; the innermost lambda
    // may capture by reference because editedRead runs it before returning.
    const auto header = [](const char* name, json value) {
        return [name, value](const std::string& station) {
            return dataMessage(editedRead(station, [&](json& header, json&) {
                for (json& member : header)
                    if (member.contains(name))
                        member[name] = value;
            }));
        };
    };
    // Drops one member by collecting the others into a new array, which avoids erasing from the
    // header while iterating over it.
    const auto without = [](const char* name) {
        return [name](const std::string& station) {
            return dataMessage(editedRead(station, [&](json& header, json&) {
                json kept = json::array();
                for (const json& member : header)
                    if (!member.contains(name))
                        kept.push_back(member);
                header = kept;
            }));
        };
    };
    // Replaces the payload with one holding the given cmd and leaves the header valid, so the
    // fault lies in the command alone.
    const auto command = [](json cmd) {
        return [cmd](const std::string& station) {
            return dataMessage(editedRead(station, [&](json&, json& datagram) {
                datagram["datagram"][1]["payload"] = json::array({{{"cmd", cmd}}});
            }));
        };
    };
    json manyEntries = json::array();
    // Entries carry the distinct ids 0 to 9999, each one an array of single-member objects like
    // the rest of the datagram.
    for (int i = 0; i < 10000; ++i)
        manyEntries.push_back(json::array({{{"measurementId", i}}, {{"valueType", "value"}}}));
    return {
        {"bad JSON", [](const std::string&) { return dataMessage(R"({"datagram":[{"header":[{"specificationVersion":)"); }},
        {"SHIP message not JSON", [](const std::string&) { return std::string("{\"data\":[{\"hea"); }},
        {"datagram a string", [](const std::string&) { return dataMessage(R"({"datagram":"[{\"header\":[]}]"})"); }},
        {"datagram null", [](const std::string&) { return dataMessage(R"({"datagram":null})"); }},
        {"payload a number", [](const std::string&) { return dataMessage("17"); }},
        {"msgCounter a text", header("msgCounter", "seventy")},
        {"msgCounter negative", header("msgCounter", -1)},
        {"msgCounter beyond 64 bits", header("msgCounter", 1e300)},
        {"cmdClassifier a number", header("cmdClassifier", 3)},
        {"cmdClassifier unknown", header("cmdClassifier", "shout")},
        {"addressDestination a text", header("addressDestination", "everyone")},
        {"entity a text", header("addressDestination", json::array({{{"device", "x"}}, {{"entity", "one"}}, {{"feature", 0}}}))},
        {"feature beyond 32 bits", header("addressDestination", json::array({{{"entity", {0}}}, {{"feature", 4294967296.0}}}))},
        {"wrong device", header("addressDestination",
                                json::array({{{"device", "d:_i:1_nobody"}}, {{"entity", {0}}}, {{"feature", 0}}}))},
        {"no such entity and feature",
         header("addressDestination", json::array({{{"entity", {99, 99, 99}}}, {{"feature", 9999}}}))},
        {"negative entity", header("addressDestination", json::array({{{"entity", {-1}}}, {{"feature", -5}}}))},
        {"no source address", without("addressSource")},
        {"no destination address", without("addressDestination")},
        {"no message counter", without("msgCounter")},
        {"no classifier", without("cmdClassifier")},
        {"empty header",
         [](const std::string& station) {
             return dataMessage(editedRead(station, [](json& header, json&) { header = json::array(); }));
         }},
        {"no payload",
         [](const std::string& station) {
             return dataMessage(editedRead(station, [](json&, json& datagram) { datagram["datagram"].erase(1); }));
         }},
        {"cmd an object", command(json::object({{"function", "nodeManagementDetailedDiscoveryData"}}))},
        {"cmd empty", command(json::array())},
        {"unknown function", command(json::array({json::array({{{"function", "noSuchListData"}}, {{"noSuchListData", json::array()}}})}))},
        {"function a number", command(json::array({json::array({{{"function", 12}}})}))},
        {"many commands", command(json(std::vector<json>(5000, kDiscoveryRead)))},
        {"huge measurement list",
         [manyEntries](const std::string& station) {
             // Built directly and not through editedRead, because this case is a write to another
             // entity and feature; its size is what sets it apart.
             json datagram = stationtest::spineDatagram(
                 station, "write", 2, {1, 1}, 3,
                 json::array({{{"function", "measurementListData"}}, {{"measurementListData", json::array({{{"measurementData", manyEntries}}})}}}),
                 78);
             return dataMessage(datagram.dump());
         }},
        {"deep nesting in the command", [](const std::string& station) {
             // The empty edit keeps the read valid, so that only the text spliced in below
             // differs.
             std::string text = dataMessage(editedRead(station, [](json&, json&) {}));
             // Must match the dumped text exactly. The function member holds the same name as a
             // value, but no ":[]" follows it there, so only the data member matches. Without a
             // match, find returns npos and replace throws std::out_of_range.
             const std::string marker = "\"nodeManagementDetailedDiscoveryData\":[]";
             // 200000 levels add 400000 characters, put in as text after the dump.
             return text.replace(text.find(marker), marker.size(), "\"nodeManagementDetailedDiscoveryData\":" + nested(200000));
         }},
        {"deep nesting as the datagram", [](const std::string&) { return dataMessage("{\"datagram\":" + nested(300000) + "}"); }},
        {"oversized", [](const std::string&) { return dataMessage("{\"datagram\":[{\"filler\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}]}"); }},
        {"unsolicited result", [](const std::string& station) {
             // The read becomes a result that refers to message 123456. The reference is appended
             // here because header() only replaces members that exist.
             return dataMessage(editedRead(station, [](json& header, json&) {
                 header.push_back({{"msgCounterReference", 123456}});
                 for (json& member : header)
                     if (member.contains("cmdClassifier"))
                         member["cmdClassifier"] = "result";
             }));
         }},
    };
}

TEST(StationHostile, MalformedDatagramsFromAPairedManagerLeaveTheHemsManagerServing)
{
    stationtest::LocalRun station;
    ASSERT_TRUE(station.start()) << station.process.output().toStdString();
    QTemporaryDir credentials;
    ASSERT_TRUE(credentials.isValid());
    // These credentials are used for the pairing and for both managers below, so the fresh peer at
    // the end needs no pairing of its own.
    const eebustest::PemCredentials own = eebustest::makePemCredentials(credentials.path().toStdString(), "manager");
    ASSERT_FALSE(own.ski.empty());
    ASSERT_TRUE(stationtest::pairEnergyManager(station.bus, own));
    ASSERT_TRUE(stationtest::restartHemsManager(station)) << station.process.output().toStdString();
    // Read after the restart above, so that the later comparisons are with the process that
    // receives the hostile messages.
    const QString calderan = stationtest::fileText(station.root + QStringLiteral("/run/Calderan.pid")).trimmed();
    const std::string stationSki = stationtest::skiOf(stationtest::stationShipCertificate(station.root));
    // Held by pointer so that the connection can be ended before the fresh manager is made.
    auto hostile = std::make_unique<EnergyManager>(station.root, own, stationSki);
    EnergyManager& manager = *hostile;
    ASSERT_TRUE(manager.connect(8)) << "the paired energy manager never read the station";

    // Closing the connection on a bad message is allowed; such cases are only listed at the end
    // and do not fail the test.
    std::vector<std::string> closedOn;
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(manager.sendRawData(c.message(manager.stationDevice())));
        // The valid read after it; a connection the station closed on the bad message first
        // ends the peer, and a new connection takes the read.
        auto answer = manager.ask("read", 2, {0}, 0, kDiscoveryRead, 10000);
        // Only a lost connection earns a second try. If the connection is still up and no answer
        // came, the assertion below fails the case.
        if (!answer && !manager.connected()) {
            closedOn.push_back(c.name);
            ASSERT_TRUE(manager.connect(4)) << "no new connection after the case";
            answer = manager.ask("read", 2, {0}, 0, kDiscoveryRead, 10000);
        }
        // Checked before the answer is asserted, so a daemon that ended is reported even when the
        // missing answer stops the test.
        EXPECT_EQ(stationtest::fileText(station.root + QStringLiteral("/run/Calderan.pid")).trimmed(), calderan)
            << "the HEMS manager ended";
        ASSERT_TRUE(answer) << "no answer to the valid read; the peer saw:\n" << lastLines(manager.peer().lines())
                            << "the local run:\n" << station.process.output().right(3000).toStdString();
        // An answer alone is not enough: it has to carry the discovery data that was asked for.
        EXPECT_TRUE(stationtest::spineMember(*answer, "nodeManagementDetailedDiscoveryData")) << answer->dump();
    }
    for (const std::string& name : closedOn)
        std::printf("connection closed on: %s\n", name.c_str());

    // Still the same HEMS manager, no daemon of the local run started again, and a fresh
    // paired peer served.
    EXPECT_EQ(stationtest::fileText(station.root + QStringLiteral("/run/Calderan.pid")).trimmed(), calderan);
    // The one match belongs to the restart this test asks for after pairing; a second would mean
    // that a daemon was started again during the cases.
    EXPECT_EQ(station.process.output().count(QLatin1String(" runs again")), 1) << station.process.output().toStdString();
    EXPECT_EQ(station.process.waitForExit(0), -2);
    // Copied before the reset, because manager refers to the object that hostile owns and must not
    // be used afterwards.
    const std::string device = manager.stationDevice();
    hostile.reset(); // one connection per paired node: the hostile one goes first
    EnergyManager fresh(station.root, own, stationSki);
    ASSERT_TRUE(fresh.connect(6));
    const auto answer = fresh.ask("read", 2, {0}, 0, kDiscoveryRead, 10000);
    ASSERT_TRUE(answer);
    // Points into the answer, which therefore has to stay alive until the comparison.
    const json* stationDevice = stationtest::spineMember(*answer, "device");
    ASSERT_TRUE(stationDevice);
    // The fresh peer must see the same device address as the hostile one did.
    EXPECT_EQ(*stationDevice, device);
}

} // namespace

// A vehicle of the local run that has finished TLS sends a malformed V2GTP frame instead of
// its session (the SECC's own test runs the whole table of frames): the SECC daemon ends the connection, it is not started again, and the next
// vehicle, over TLS, charges.
TEST(StationHostile, MalformedFramesAfterTlsLeaveTheSeccServing)
{
    stationtest::LocalRun station;
    ASSERT_TRUE(station.start()) << station.process.output().toStdString();
    const QString brannock = stationtest::fileText(station.root + QStringLiteral("/run/Brannock.pid")).trimmed();
    // An empty text would equal another empty text later on, and the comparisons in the loop would
    // then prove nothing.
    ASSERT_FALSE(brannock.isEmpty());
    // Runs one vehicle from plug-in to exit and returns its exit status with the collected output.
    // The given options follow the common ones, so hostile and ordinary vehicles differ only in
    // those.
    const auto plugIn = [&](const QStringList& options) {
        stationtest::DaemonRunner vehicle(QStringLiteral("bash"),
                                          QStringList{stationtest::stationSource() + QStringLiteral("/scripts/station.sh"),
                                                      QStringLiteral("plug-in"), QStringLiteral("--root"), station.root,
                                                      QStringLiteral("--tls"), QStringLiteral("--charge-seconds"),
                                                      QStringLiteral("2")}
                                              + options);
        // A lambda that returns a value cannot use ASSERT macros, so a failed start is handed back
        // as status -1, which the caller's check for 0 rejects.
        if (!vehicle.start())
            return std::make_pair(-1, QString());
        const int status = vehicle.waitForExit(90000);
        // The simulator's own output file is read after the script has exited and is appended, so
        // the checks below can search both texts at once.
        return std::make_pair(status, vehicle.output()
                                          + stationtest::fileText(station.root + QStringLiteral("/run/evsim.out")));
    };
    struct Frame
    {
        const char* name;
        const char* hex;
    };
    // Both frames go to the same running daemon, one vehicle after the other.
    for (const Frame& frame : {Frame{"bad version and inverse", "02FF8001000000040102030480"},
                               Frame{"garbage EXI", "01FE800100000010FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}}) {
        SCOPED_TRACE(frame.name);
        const auto [status, output] = plugIn({QStringLiteral("--hostile-hex"), QString::fromLatin1(frame.hex)});
        EXPECT_EQ(status, 0) << output.toStdString();
        // Shows that the connection was made over TLS; without this, a close during the handshake
        // could pass for a rejected frame.
        EXPECT_TRUE(output.contains(QLatin1String("evsim: connected secc=")) && output.contains(QLatin1String("transport=tls")))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("evsim: connection closed by the SECC"))) << output.toStdString();
        EXPECT_EQ(stationtest::fileText(station.root + QStringLiteral("/run/Brannock.pid")).trimmed(), brannock);
    }
    // With no extra options the vehicle runs an ordinary session, which has to complete on the
    // daemon that took both frames.
    const auto [status, output] = plugIn({});
    EXPECT_EQ(status, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("transport=tls")) && output.contains(QLatin1String("evsim: session complete")))
        << output.toStdString();
    // Zero here, unlike the test above, because this one never asks for a restart.
    EXPECT_EQ(station.process.output().count(QLatin1String(" runs again")), 0) << station.process.output().toStdString();
}

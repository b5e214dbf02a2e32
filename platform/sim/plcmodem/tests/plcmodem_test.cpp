// The modem program on one end of a veth pair in the test's own network namespace: its
// command line, the journal lines of its boot, reset and host restart, and its answers to the
// station's link-status requests and the vehicle's keys, read on the other end.

#include "halvard/MMEFrame.h"

#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Must equal the address the tests pass as --station: the modem tells the station from a vehicle
// by the source address alone.
const Bytes kStation = {0x02, 0x00, 0x00, 0x00, 0x00, 0x5E};
const Bytes kVehicle = {0x02, 0x00, 0x00, 0x00, 0x00, 0xE5};

std::string program() { return std::string(std::getenv("STATION_BINARY_DIR")) + "/platform/sim/plcmodem/plcmodem"; }

// The static runs the commands once per process, so the tests share one veth pair and a failure is
// remembered too. plc0 gets the address the boot loader lines use, which is why all the expected
// journal lines show the same one.
bool network()
{
    static const bool built =
        std::system("ip link add plc0 type veth peer name wire0 && ip link set plc0 address 00:b0:52:00:00:01"
                    " && ip link set plc0 up && ip link set wire0 up") == 0;
    return built;
}

QString text(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One run of the program: its arguments, the exit status it must give and a piece of text its
// output must contain.
struct Usage
{
    std::vector<std::string> arguments;
    int status;
    const char* says;
};

// Each case ends before the program waits for signals, so waitExit sees it finish by itself.
// Status 2 stands for a wrong command line, 1 for an interface or journal that cannot be used.
TEST(PlcModemProgram, CommandLine)
{
    // The journal case names no interface, so it needs the default plc0 to exist to get as far as
    // opening the file.
    ASSERT_TRUE(network());
    stationtest::ScratchRoot root(false);
    const std::string out = (root.path() + "/out").toStdString();
    const std::vector<Usage> cases = {
        {{"--help"}, 0, "usage: plcmodem --station MAC"},
        {{}, 2, "--station is required"},
        {{"--station", "02:00:00:00:00"}, 2, "--station takes an address"},
        {{"--station", "02:00:00:00:00:5e", "--attenuation", "256"}, 2, "--attenuation takes 0 to 255"},
        {{"--station", "02:00:00:00:00:5e", "--boot-ms"}, 2, "missing value of --boot-ms"},
        {{"--station", "02:00:00:00:00:5e", "--colour", "red"}, 2, "unknown option --colour"},
        {{"--station", "02:00:00:00:00:5e", "--interface", "nowhere0"}, 1, "no interface nowhere0"},
        {{"--station", "02:00:00:00:00:5e", "--journal", "/nonexistent/dir/journal"}, 1, "cannot write"},
    };
    for (const Usage& c : cases) {
        std::vector<std::string> argv{program()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(stationtest::waitExit(stationtest::spawn(argv, out), 5000), c.status) << c.says;
        EXPECT_TRUE(text(out).contains(QLatin1String(c.says))) << c.says << ": " << text(out).toStdString();
    }
}

// The station's side of the wire: raw HomePlug frames.
class Wire
{
public:
    // A constructor cannot use the ASSERT macros, so the result goes into bound and the tests
    // check that.
    Wire()
    {
        m_socket = socket(AF_PACKET, SOCK_RAW, htons(MMEFrame::kEtherType));
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(MMEFrame::kEtherType);
        address.sll_ifindex = int(if_nametoindex("wire0"));
        bound = m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // 200000 microseconds: a recv without an answer gives up after 0.2 s, so 15 silent
        // attempts in linkState take about three seconds.
        timeval limit{0, 200000};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~Wire() { close(m_socket); }
    // Returns void because the ASSERT macros need it. A failed one leaves only this function; the
    // caller goes on.
    void send(const Bytes& from, const MMEFrame& message)
    {
        Bytes frame(60, 0);
        const Bytes modem = {0x00, 0xB0, 0x52, 0x00, 0x00, 0x01};
        std::copy(modem.begin(), modem.end(), frame.begin());
        std::copy(from.begin(), from.end(), frame.begin() + 6);
        frame[12] = 0x88;
        frame[13] = 0xE1;
        // Grows the frame with zeros when header and message exceed the 60-byte minimum; a shorter
        // message keeps the padding.
        frame.resize(std::max<size_t>(60, 14 + message.GetLength()));
        ASSERT_TRUE(message.SerializeToBuffer(frame.data() + 14, message.GetLength()));
        ASSERT_EQ(::send(m_socket, frame.data(), frame.size(), 0), ssize_t(frame.size()));
    }
    // The link state of the modem's answer to a link-status request, asked again while none
    // comes on a busy machine (-1: no answer within about three seconds).
    int linkState()
    {
        for (int attempt = 0; attempt < 15; ++attempt) {
            const int state = askLinkState();
            if (state >= 0)
                return state;
        }
        return -1;
    }
    // One request and its answer: the LINK_STATUS byte, or -1 on a timeout, an answer that does
    // not parse, or ten frames without the right one.
    int askLinkState()
    {
        std::unique_ptr<MMEFrame> request(MMEFrame::CreateEmpty(MMEFrame::VS_PL_LNK_STATUS_REQ));
        request->SetParameter(MMEFrame::Params::OUI, Bytes{0x00, 0xB0, 0x52});
        send(kStation, *request);
        uint8_t frame[1600];
        // The confirmations of earlier key calls are still queued, since key does not read them.
        // They are skipped here by destination or type, up to ten frames per request.
        for (int i = 0; i < 10; ++i) {
            const ssize_t n = recv(m_socket, frame, sizeof frame, 0);
            if (n < 0)
                return -1;
            const bool toStation = std::equal(kStation.begin(), kStation.end(), frame);
            if (toStation && n > 17 && (frame[15] | frame[16] << 8) == MMEFrame::VS_PL_LNK_STATUS_CNF) {
                MMEFrame* parsed = nullptr;
                if (!MMEFrame::CreateFromBuffer(&parsed, frame + 14, size_t(n - 14)))
                    return -1;
                const std::unique_ptr<MMEFrame> confirm(parsed);
                return confirm->GetByte(MMEFrame::Params::LINK_STATUS);
            }
        }
        return -1;
    }
    // A set-key request of the station (standard or vendor form) or of a vehicle.
    void key(const Bytes& from, uint8_t nmk, bool vendor = false)
    {
        std::unique_ptr<MMEFrame> request(MMEFrame::CreateEmpty(vendor ? MMEFrame::VS_SET_KEY_REQ : MMEFrame::CM_SET_KEY_REQ));
        request->SetParameter(vendor ? MMEFrame::Params::NMK : MMEFrame::Params::NEW_KEY, Bytes(16, nmk));
        send(from, *request);
    }
    bool bound = false;

private:
    int m_socket = -1;
};

// Takes the journal path from the environment, while the next test uses --journal, so both ways
// are covered.
TEST(PlcModemProgram, JournalOfBootResetAndRestartAndTheLinkTheVehicleKeys)
{
    ASSERT_TRUE(network());
    stationtest::ScratchRoot root(false);
    const std::string journal = (root.path() + "/plchost.journal").toStdString();
    const std::string out = (root.path() + "/out").toStdString();
    const pid_t modem = stationtest::spawn({program(), "--station", "02:00:00:00:00:5e", "--interface", "plc0",
                                            "--station-interface", "eth1", "--boot-ms", "300"},
                                           out, {"STATION_PLC_JOURNAL=" + journal});
    ASSERT_GT(modem, 0);
    const auto lines = [&] { return text(journal).split(QLatin1Char('\n'), Qt::SkipEmptyParts); };
    ASSERT_TRUE(stationtest::waitFor([&] { return lines().size() == 3; }, 5000)) << text(out).toStdString();
    const QStringList boot = {
        QStringLiteral("1 eth1 00:B0:52:00:00:01 BootLoader is running"),
        QStringLiteral("2 eth1 00:B0:52:00:00:01 Write /lib/firmware/qca/QCA700x.nvm (1) (1a2b:3c4d)"),
        QStringLiteral("3 eth1 00:B0:52:00:00:01 MAC-QCA7005-3.2.0.01-01-20200101-CS is running")};
    EXPECT_EQ(lines(), boot);

    Wire wire;
    ASSERT_TRUE(wire.bound);
    // Neither side has set a key yet. Expecting 0 also proves that the modem answered, since
    // silence would give -1.
    EXPECT_EQ(wire.linkState(), 0);
    // A vehicle joins with the key the station set; it does not find it with one of its own.
    wire.key(kStation, 0xA1);
    // 0x55 differs from the station's 0xA1, so the link stays down until the vehicle sends 0xA1 as
    // well.
    wire.key(kVehicle, 0x55);
    EXPECT_EQ(wire.linkState(), 0);
    wire.key(kVehicle, 0xA1);
    EXPECT_EQ(wire.linkState(), 1);
    ASSERT_TRUE(stationtest::signalChild(modem, SIGUSR1));
    // The modem drops its keys before it writes the reset lines, so once all six lines are there
    // the link-status request below cannot meet the old keys.
    ASSERT_TRUE(stationtest::waitFor([&] { return lines().size() == 6; }, 5000));
    // mid(1) cuts the leading digit, so "1 eth1 ..." becomes "4 eth1 ...". The numbering goes on
    // across a modem reset, and this works while the numbers have one digit.
    EXPECT_EQ(lines().mid(3), (QStringList{QStringLiteral("4") + boot[0].mid(1), QStringLiteral("5") + boot[1].mid(1),
                                           QStringLiteral("6") + boot[2].mid(1)}));
    EXPECT_EQ(wire.linkState(), 0);

    // The host program restarts: its numbering starts again.
    ASSERT_TRUE(stationtest::signalChild(modem, SIGHUP));
    ASSERT_TRUE(stationtest::waitFor([&] { return lines().size() == 9; }, 5000));
    EXPECT_EQ(lines().mid(6), boot);

    // The program takes SIGTERM in its signal loop and returns from main, hence status 0 and not
    // death by a signal.
    EXPECT_EQ(stationtest::stop(modem, SIGTERM, 5000), 0);
    EXPECT_TRUE(text(out).contains(QLatin1String("plcmodem: modem 00:B0:52:00:00:01 on plc0, journal ")));
}

// Car after car with no signal between them: the link is up exactly while the vehicle's modem
// holds the key the station set last, whichever form of request the station used.
TEST(PlcModemProgram, LinkFollowsTheKeysCarAfterCar)
{
    ASSERT_TRUE(network());
    stationtest::ScratchRoot root(false);
    const std::string out = (root.path() + "/out").toStdString();
    const pid_t modem = stationtest::spawn({program(), "--station", "02:00:00:00:00:5e", "--interface", "plc0",
                                            "--journal", (root.path() + "/journal").toStdString(), "--boot-ms", "0"},
                                           out);
    ASSERT_GT(modem, 0);
    Wire wire;
    ASSERT_TRUE(wire.bound);
    // The first answer shows that the modem's socket is ready; until then, requests go unanswered
    // and are repeated.
    ASSERT_TRUE(stationtest::waitFor([&] { return wire.linkState() == 0; }, 5000)) << text(out).toStdString();
    const Bytes otherVehicle = {0x02, 0x00, 0x00, 0x00, 0x00, 0xE6};
    // One key request and the link state expected right after it. The steps build on each other,
    // so their order matters.
    struct Step
    {
        const char* what;
        Bytes from;
        uint8_t key;
        bool vendor;
        int link;
    };
    // After the first three steps both ends hold 0x11 and the link is up; repeating 0x11 changes
    // nothing, while 0x22 from the station takes it down. The second vehicle has another address
    // but replaces the same vehicle key. The vendor request with 0x33 meets the 0x6B left from the
    // step before, so the link stays down until a vehicle sends 0x33.
    const std::vector<Step> steps = {
        {"station keys its network", kStation, 0x11, false, 0},
        {"first vehicle sets a key of its own", kVehicle, 0x5A, false, 0},
        {"first vehicle joins with the matched key", kVehicle, 0x11, false, 1},
        {"station sets the same key again", kStation, 0x11, false, 1},
        {"station's new key for the next vehicle", kStation, 0x22, false, 0},
        {"second vehicle sets a key of its own", otherVehicle, 0x6B, false, 0},
        {"second vehicle joins", otherVehicle, 0x22, false, 1},
        {"second vehicle leaves with its own key", otherVehicle, 0x6B, false, 0},
        {"station's vendor key request", kStation, 0x33, true, 0},
        {"third vehicle joins", kVehicle, 0x33, false, 1},
    };
    for (const Step& step : steps) {
        wire.key(step.from, step.key, step.vendor);
        EXPECT_EQ(wire.linkState(), step.link) << step.what;
    }
    EXPECT_EQ(stationtest::stop(modem, SIGTERM, 5000), 0);
}

} // namespace

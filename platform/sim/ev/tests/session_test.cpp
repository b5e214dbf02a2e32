// The evsim program in the test's own network namespace, over a veth pair: against the
// scripted SECC double (TCP and TLS, Ongoing, refused and missing responses, signals, the
// pilot hook) and against the station's protocol library.

#include "HalvardTest.h"
#include "SeccDouble.h"
#include "SocketStation.h"
#include "V2gtp.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>

using namespace evsimtest;

namespace {

const char kSeccLink[] = "evst0";
const char kVehicleLink[] = "evev0";
const char kSeccAddress[] = "fe80::5e";
const char kVehicleMac[] = "02:00:00:00:e5:01";

struct EvsimRun
{
    int status = -2;
    std::vector<std::string> lines;
    int64_t ms = 0;
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::string text() const
    {
        std::string out;
        for (const std::string& l : lines)
            out += l + "\n";
        return out;
    }
};

std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class Evsim : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_ready = halvardtest::makeVethPair(kSeccLink, kSeccAddress, kVehicleLink, "fe80::e5", kVehicleMac);
        s_dir = new halvardtest::TempDir;
        s_secc = new halvardtest::TestKey(halvardtest::makeKey(*s_dir, "secc"));
        s_other = new halvardtest::TestKey(halvardtest::makeKey(*s_dir, "other"));
        std::ofstream(s_dir->file("pilot.sh")) << "echo \"$1\" >> \"" << s_dir->file("pilot") << "\"\n";
    }
    static void TearDownTestSuite()
    {
        delete s_secc;
        delete s_other;
        delete s_dir;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_ready);
        std::remove(pilotFile().c_str());
    }

    static std::string pilotFile() { return s_dir->file("pilot"); }
    static std::string pilotHook() { return "sh " + s_dir->file("pilot.sh"); }
    static std::vector<std::string> pilots() { return readLines(pilotFile()); }

    static std::string program()
    {
        return std::string(std::getenv("STATION_BINARY_DIR")) + "/platform/sim/ev/evsim";
    }

    pid_t start(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{program(), "--iface", kVehicleLink};
        argv.insert(argv.end(), args.begin(), args.end());
        m_output = s_dir->file("out-" + std::to_string(++s_runs));
        m_started = std::chrono::steady_clock::now();
        return stationtest::spawn(argv, m_output);
    }

    EvsimRun finish(pid_t pid, int timeoutMs = 20000)
    {
        EvsimRun r;
        r.status = stationtest::waitExit(pid, timeoutMs);
        if (r.status == -2)
            r.status = stationtest::stop(pid, SIGKILL, 1000);
        r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started).count();
        r.lines = readLines(m_output);
        return r;
    }

    EvsimRun evsim(const std::vector<std::string>& args) { return finish(start(args)); }

    static bool s_ready;
    static halvardtest::TempDir* s_dir;
    static halvardtest::TestKey* s_secc;
    static halvardtest::TestKey* s_other;
    static int s_runs;
    std::string m_output;
    std::chrono::steady_clock::time_point m_started;
};

bool Evsim::s_ready = false;
halvardtest::TempDir* Evsim::s_dir = nullptr;
halvardtest::TestKey* Evsim::s_secc = nullptr;
halvardtest::TestKey* Evsim::s_other = nullptr;
int Evsim::s_runs = 0;

// The meter readings of the ChargingStatusRes lines.
std::vector<long> meterReadings(const EvsimRun& run)
{
    std::vector<long> out;
    const std::regex status("evsim: ChargingStatusRes OK meter_wh=([0-9]+) evse_max_a=16 notification=None");
    std::smatch m;
    for (const std::string& line : run.lines)
        if (std::regex_match(line, m, status))
            out.push_back(std::stol(m[1]));
    return out;
}

TEST_F(Evsim, TcpSessionWithOngoingStepsAndThePilot)
{
    Script script;
    script.authorizationOngoing = 2;
    script.chargeParameterOngoing = 1;
    script.pilotFile = pilotFile();
    CSeccDouble secc(script, kSeccLink, kSeccAddress);
    ASSERT_TRUE(secc.ready());

    const EvsimRun run = evsim({"--charge-seconds", "2", "--on-state", pilotHook()});
    EXPECT_EQ(run.status, 0) << run.text();
    const std::vector<std::string> expected = {
        "supportedAppProtocolReq urn:iso:15118:2:2013:MsgDef:2.0 schema=1 priority=1 @-",
        "SessionSetupReq evcc=02000000E501 @-",
        "ServiceDiscoveryReq @-",
        "PaymentServiceSelectionReq ExternalPayment service=1 @-",
        "AuthorizationReq @-",
        "AuthorizationReq @-",
        "AuthorizationReq @-",
        "ChargeParameterDiscoveryReq AC_three_phase_core max_a=32.000000 @-",
        "ChargeParameterDiscoveryReq AC_three_phase_core max_a=32.000000 @-",
        // S2 closes as the start goes out and opens as the stop does, while the SECC answers.
        "PowerDeliveryReq Start tuple=7",
        "ChargingStatusReq @C",
        "ChargingStatusReq @C",
        "PowerDeliveryReq Stop tuple=7",
        "SessionStopReq Terminate @B",
    };
    std::vector<std::string> requests = secc.requests();
    for (std::string& request : requests)
        if (request.rfind("PowerDeliveryReq", 0) == 0)
            request.erase(request.find(" @"));
    EXPECT_EQ(requests, expected);
    EXPECT_EQ(secc.problems(), std::vector<std::string>{});
    EXPECT_EQ(secc.sdpSecurities(), std::vector<uint8_t>{0x10});
    EXPECT_EQ(pilots(), (std::vector<std::string>{"C", "B"}));

    const std::regex sdp(R"(evsim: SDP response secc=\[fe80::5e%evev0\]:[0-9]+ security=tcp attempts=1)");
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [&](const std::string& l) { return std::regex_match(l, sdp); }))
        << run.text();
    const std::regex first(R"(evsim: first response after [0-9]+ ms)");
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(), [&](const std::string& l) { return std::regex_match(l, first); }), 1)
        << run.text();
    const std::vector<std::string> steps = {
        "evsim: SDP request iface=evev0 security=tcp",
        "evsim: supportedAppProtocolRes OK code=OK_SuccessfulNegotiation schema=1",
        "evsim: SessionSetupRes OK code=OK_NewSessionEstablished evseid=DE*EVS*E1 session=1A2B3C4D5E6F7081",
        "evsim: ServiceDiscoveryRes OK payment=ExternalPayment modes=AC_single_phase_core,AC_three_phase_core service=1",
        "evsim: PaymentServiceSelectionRes OK payment=ExternalPayment",
        "evsim: AuthorizationRes OK processing=Ongoing",
        "evsim: AuthorizationRes OK processing=Finished",
        "evsim: ChargeParameterDiscoveryRes OK processing=Ongoing",
        "evsim: ChargeParameterDiscoveryRes OK processing=Finished tuple=7 evse_max_a=16 nominal_v=230 mode=AC_three_phase_core",
        "evsim: CP state C",
        "evsim: PowerDeliveryRes OK start",
        "evsim: CP state B",
        "evsim: PowerDeliveryRes OK stop",
        "evsim: SessionStopRes OK",
        "evsim: session complete",
    };
    size_t at = 0;
    for (const std::string& step : steps) {
        const auto found = std::find(run.lines.begin() + long(at), run.lines.end(), step);
        ASSERT_NE(found, run.lines.end()) << "missing or out of order: " << step << "\n" << run.text();
        at = size_t(found - run.lines.begin());
    }
    EXPECT_EQ(meterReadings(run), (std::vector<long>{10000, 10007}));
    EXPECT_EQ(run.lines.back(), "evsim: session complete");
}

TEST_F(Evsim, TlsSessions)
{
    struct Case
    {
        const char* name;
        std::string ca;
        int status;
        std::string line;
    };
    const Case cases[] = {
        {"unverified", "", 0, "evsim: TLS established version=TLSv1.2 cipher=ECDHE-ECDSA-AES128-SHA256 server=unverified subject=/CN=secc"},
        {"verified", s_secc->certificatePem, 0,
         "evsim: TLS established version=TLSv1.2 cipher=ECDHE-ECDSA-AES128-SHA256 server=verified subject=/CN=secc"},
        {"another CA", s_other->certificatePem, 1, "evsim: FAILED connect [fe80::5e%evev0]:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.tls = true;
        script.certificate = s_secc->certificatePem;
        script.key = s_secc->keyPem;
        CSeccDouble secc(script, kSeccLink, kSeccAddress);
        ASSERT_TRUE(secc.ready());
        std::vector<std::string> args{"--tls", "--charge-seconds", "1"};
        if (!c.ca.empty()) {
            args.push_back("--ca");
            args.push_back(c.ca);
        }
        const EvsimRun run = evsim(args);
        EXPECT_EQ(run.status, c.status) << run.text();
        EXPECT_EQ(secc.sdpSecurities(), std::vector<uint8_t>{0x00});
        const auto line = std::find_if(run.lines.begin(), run.lines.end(),
                                       [&](const std::string& l) { return l.rfind(c.line, 0) == 0; });
        ASSERT_NE(line, run.lines.end()) << run.text();
        if (c.status == 0) {
            const std::vector<std::string> requests = secc.requests();
            ASSERT_FALSE(requests.empty());
            // The station would take TLS 1.3 too: the vehicle holds to 1.2.
            EXPECT_EQ(requests.front(), "TLS TLSv1.2 ECDHE-ECDSA-AES128-SHA256");
            EXPECT_EQ(requests.back(), "SessionStopReq Terminate");
            EXPECT_EQ(secc.count("ChargingStatusReq"), 1);
            EXPECT_EQ(run.lines.back(), "evsim: session complete");
        } else {
            EXPECT_NE(line->find("TLS handshake: server certificate: "), std::string::npos) << *line;
            EXPECT_EQ(secc.count("SessionSetupReq"), 0);
        }
    }
}

TEST_F(Evsim, RefusalsEndTheSession)
{
    SeccValues contractOnly;
    contractOnly.paymentOptions = {evsim::Contract};
    struct Case
    {
        const char* name;
        std::string failAt;
        uint32_t code;
        SeccValues values;
        std::string hook;
        std::optional<uint8_t> sdpSecurity;
        std::string line;
        std::vector<std::string> pilots;
        std::string lastRequest;
    };
    const Case cases[] = {
        {"handshake", "supportedAppProtocolReq", 0, {}, "", {},
         "evsim: FAILED supportedAppProtocolRes: Failed_NoNegotiation", {}, "supportedAppProtocolReq"},
        {"session setup", "SessionSetupReq", 4, {}, "", {}, "evsim: FAILED SessionSetupRes: FAILED", {}, "SessionSetupReq"},
        {"charge parameters", "ChargeParameterDiscoveryReq", 16, {}, "", {},
         "evsim: FAILED ChargeParameterDiscoveryRes: FAILED_WrongChargeParameter", {}, "ChargeParameterDiscoveryReq"},
        {"while charging", "ChargingStatusReq", 23, {}, "pilot", {},
         "evsim: FAILED ChargingStatusRes: FAILED_ContactorError", {"C", "B"}, "ChargingStatusReq"},
        {"contract only", "", 0, contractOnly, "", {},
         "evsim: FAILED ServiceDiscoveryRes: no ExternalPayment offered, payment=Contract "
         "modes=AC_single_phase_core,AC_three_phase_core",
         {}, "ServiceDiscoveryReq"},
        {"hook fails", "", 0, {}, "false", {}, "evsim: FAILED CP state C: 'false C' exited with 1", {},
         "PowerDeliveryReq Start"},
        {"security offered", "", 0, {}, "", std::optional<uint8_t>(evsim::kSecurityTls), "evsim: FAILED SDP: the SECC offers tls, tcp was asked",
         {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(pilotFile().c_str());
        Script script;
        script.failAt = c.failAt;
        script.failCode = c.code;
        script.sdpSecurity = c.sdpSecurity;
        CSeccDouble secc(script, kSeccLink, kSeccAddress, c.values);
        ASSERT_TRUE(secc.ready());
        std::vector<std::string> args{"--charge-seconds", "5"};
        if (!c.hook.empty()) {
            args.push_back("--on-state");
            args.push_back(c.hook == "pilot" ? pilotHook() : c.hook);
        }
        const EvsimRun run = evsim(args);
        EXPECT_EQ(run.status, 1) << run.text();
        EXPECT_TRUE(run.has(c.line)) << run.text();
        EXPECT_EQ(pilots(), c.pilots);
        const std::vector<std::string> requests = secc.requests();
        if (c.lastRequest.empty()) {
            EXPECT_TRUE(requests.empty());
        } else {
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests.back().rfind(c.lastRequest, 0), 0u) << requests.back();
        }
        EXPECT_LT(run.ms, 4000);
    }
}

TEST_F(Evsim, TimeOuts)
{
    {
        // A request left unanswered: the message time-out of the standard.
        Script script;
        script.silentAt = "ServiceDiscoveryReq";
        CSeccDouble secc(script, kSeccLink, kSeccAddress);
        ASSERT_TRUE(secc.ready());
        const EvsimRun run = evsim({});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.lines.back(), "evsim: FAILED ServiceDiscoveryRes: no response within 2000 ms") << run.text();
        EXPECT_GE(run.ms, 2000);
        EXPECT_LT(run.ms, 3500);
    }
    {
        // No SECC answers discovery: requests every 250 ms until the overall limit.
        Script script;
        script.answerSdp = false;
        CSeccDouble secc(script, kSeccLink, kSeccAddress);
        ASSERT_TRUE(secc.ready());
        const EvsimRun run = evsim({"--timeout-s", "1"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.lines.back(), "evsim: FAILED timeout: not complete within 1 s") << run.text();
        EXPECT_GE(run.ms, 1000);
        EXPECT_LT(run.ms, 2500);
        EXPECT_GE(secc.sdpSecurities().size(), 3u);
        EXPECT_LE(secc.sdpSecurities().size(), 5u);
    }
}

TEST_F(Evsim, StopsInOrder)
{
    struct Case
    {
        const char* name;
        int signal;         // sent once charging; 0: none
        int stopChargingAt; // the SECC's StopCharging
        std::string line;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, 0, "evsim: stop requested (SIGTERM)"},
        {"SIGINT", SIGINT, 0, "evsim: stop requested (SIGINT)"},
        {"the SECC asks", 0, 2, "evsim: SECC asks to stop charging"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(pilotFile().c_str());
        Script script;
        script.stopChargingAt = c.stopChargingAt;
        CSeccDouble secc(script, kSeccLink, kSeccAddress);
        ASSERT_TRUE(secc.ready());
        const pid_t pid = start({"--charge-seconds", "0", "--on-state", pilotHook()});
        if (c.signal != 0) {
            ASSERT_TRUE(stationtest::waitFor([&] { return secc.count("ChargingStatusReq") >= 1; }, 10000));
            ASSERT_TRUE(stationtest::signalChild(pid, c.signal));
        }
        const EvsimRun run = finish(pid);
        EXPECT_EQ(run.status, 0) << run.text();
        EXPECT_TRUE(run.has(c.line)) << run.text();
        EXPECT_EQ(run.lines.back(), "evsim: session complete");
        const std::vector<std::string> requests = secc.requests();
        ASSERT_GE(requests.size(), 3u);
        EXPECT_EQ(requests[requests.size() - 2], "PowerDeliveryReq Stop tuple=7");
        EXPECT_EQ(requests.back(), "SessionStopReq Terminate");
        EXPECT_EQ(pilots(), (std::vector<std::string>{"C", "B"}));
        if (c.stopChargingAt != 0) {
            EXPECT_EQ(secc.count("ChargingStatusReq"), c.stopChargingAt);
        }
    }
}

// ---- against the station's protocol library ----

// The library's entity on its link, answering as a station does, with a meter that grows
// with every status request.
class Station : public halvardtest::SocketStation
{
public:
    Station() : SocketStation(kSeccLink, kSeccAddress, "DE*STA*E42")
    {
        on["IndSessionSetup"] = [this](uint64_t) { entity.SCC_SetSessionId(0x0102030405060708ull); };
        on["IndServiceDiscovery"] = [this](uint64_t sid) {
            entity.SCC_SetChargingMode(sid, "AC_single_phase_core", true);
        };
        on["IndContractAuthentication"] = [this](uint64_t sid) {
            entity.SCC_SetEVSEProcessing(sid, ++authorizations == 1, false, true);
        };
        on["IndChargeParameterDiscoveryAC"] = [this](uint64_t sid) {
            entity.SCC_SetEVSEMaxCurrent(sid, 32, true);
            entity.SCC_SetEVSEMaxVoltage(sid, 230, true);
            entity.SCC_AddPMaxSchedule(sid, 3, 0, 86400, 7400);
        };
        on["IndChargingStatus"] = [this](uint64_t sid) {
            entity.SCC_SetMeterID(sid, "M1", true);
            entity.SCC_SetMeterReading(sid, uint64_t(500 + 25 * ++statuses), true);
        };
    }

    int authorizations = 0;
    int statuses = 0;
};

TEST_F(Evsim, AgreesWithTheStationsProtocolLibrary)
{
    Station station;
    ASSERT_TRUE(station.bound);
    const EvsimRun run = evsim({"--charge-seconds", "2", "--on-state", pilotHook()});
    EXPECT_EQ(run.status, 0) << run.text();
    EXPECT_TRUE(run.has("evsim: SessionSetupRes OK code=OK_NewSessionEstablished evseid=DE*STA*E42 "
                        "session=0102030405060708"))
        << run.text();
    EXPECT_TRUE(run.has("evsim: AuthorizationRes OK processing=Ongoing")) << run.text();
    EXPECT_TRUE(run.has("evsim: ChargeParameterDiscoveryRes OK processing=Finished tuple=3 evse_max_a=32 "
                        "nominal_v=230 mode=AC_single_phase_core"))
        << run.text();
    std::vector<long> meter;
    const std::regex status("evsim: ChargingStatusRes OK meter_wh=([0-9]+) evse_max_a=.* notification=None");
    std::smatch m;
    for (const std::string& line : run.lines)
        if (std::regex_match(line, m, status))
            meter.push_back(std::stol(m[1]));
    EXPECT_EQ(meter, (std::vector<long>{525, 550}));
    EXPECT_EQ(pilots(), (std::vector<std::string>{"C", "B"}));
    EXPECT_EQ(run.lines.back(), "evsim: session complete");
    EXPECT_FALSE(station.receiveFailed);
    EXPECT_TRUE(halvardtest::hasCall(station, "IndSessionStop"));
    VV2GTPLock lock(station.entity);
    EXPECT_EQ(station.entity.SCC_GetProtocolState(), 0);
}

} // namespace

// Log lines and "config.yaml": the text forms of values, the console line, the datagram to
// the relay read back from a UDP socket, the level words, and the readers of the sections.

#include "CaptureLogger.h"
#include "UdpReceiver.h"
#include "WorkingDir.h"

#include "dbusmodule/DBus.h"
#include "fieldbridgetcpmodule/FieldBridgeConfig.h"
#include "helper/Format.h"
#include "logging/Logging.h"

#include "stationtest/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace fieldbridge;
using fieldbridgetest::CaptureLogger;
using fieldbridgetest::WorkingDir;

// A blank goes between two neighbours only when neither is a text. In {1, 2, "x", 3, error} that
// holds for 1 and 2 and for 3 and the error, which gives "1 2x3 illegal function". An Error does
// not count as a text, but the text before it is enough to keep the blank away, so a message has
// to bring its own space after a colon.
TEST(Format, JoinsValuesWithBlanksOnlyBetweenNonTexts)
{
    EXPECT_EQ(sprint({"Error reading config.yaml file:", Error::text("open config.yaml: denied")}),
              "Error reading config.yaml file:open config.yaml: denied");
    EXPECT_EQ(sprint({"Register version ", 109, " is not supported"}), "Register version 109 is not supported");
    EXPECT_EQ(sprint({1, 2, "x", 3, Error::illegalFunction()}), "1 2x3 illegal function");
    EXPECT_EQ(sprint({true, 16.0}), "true 16");
    // A vector is one value: its elements stand in brackets with blanks between them.
    EXPECT_EQ(sprint({std::vector<std::uint16_t>{1, 9029, 0}}), "[1 9029 0]");
}

// Each %v takes the next value of the list, whatever its type, and %% prints a percent sign
// without taking one. With too few values the text is still built: "%v and %v" with only 1 gives
// "1 and %!v(MISSING)".
TEST(Format, FormatsEachVerbWithTheNextValue)
{
    EXPECT_EQ(sprintf("Value of Register %v is %v  ", {4, 264}), "Value of Register 4 is 264  ");
    EXPECT_EQ(sprintf("Converted value: %v", {16.0}), "Converted value: 16");
    EXPECT_EQ(sprintf("Converted value: %v", {15.97}), "Converted value: 15.97");
    EXPECT_EQ(sprintf("%v: %v", {Error::illegalDataAddress(), std::uint16_t(19)}), "illegal data address: 19");
    EXPECT_EQ(sprintf("100%% %v", {"done"}), "100% done");
    EXPECT_EQ(sprintf("%v and %v", {1}), "1 and %!v(MISSING)");
    // The float overload has to print the shortest text that reads back as the same float. Widened
    // to double first, 0.1f would come out as 0.10000000149011612.
    EXPECT_EQ(numberText(0.1f), "0.1");
    EXPECT_EQ(numberText(-0.0), "-0");
}

TEST(ConsoleLine, FollowsTheTemplate)
{
    // 2026-01-15 14:05:09.007 local time.
    setenv("TZ", "UTC", 1);
    // The C library takes up a changed TZ only with tzset, so the expected local time depends on
    // this call.
    tzset();
    // Milliseconds since 1970: the last three digits are the .007 of the line, and the 1768485909
    // seconds before them are 14:05:09 UTC on that day.
    const long long ms = 1768485909007LL;
    EXPECT_EQ(logging::ConsoleLogger::line(LogLevel::Info, "Retrying to connect to D-Bus-server...", ms),
              "2026-01-15 14:05:09.007 [INFO] - Retrying to connect to D-Bus-server...");
    // A placeholder inside the message stays as it is.
    EXPECT_EQ(logging::ConsoleLogger::line(LogLevel::Warning, "%lvl% %time%", ms),
              "2026-01-15 14:05:09.007 [WARNING] - %lvl% %time%");
    // TZ belongs to the whole process, so it is taken out again before other tests format times.
    unsetenv("TZ");
    tzset();
}

// Letter case does not matter, but the word does: "warn" gives Warning, while the longer "warning"
// is not accepted and falls back to Info like "panic", "trace" and an empty text.
TEST(LevelWords, OnlyTheAcceptedWordsChangeTheLevel)
{
    const std::pair<const char*, LogLevel> cases[] = {
        {"debug", LogLevel::Debug}, {"DEBUG", LogLevel::Debug}, {"warn", LogLevel::Warning},
        {"warning", LogLevel::Info}, {"error", LogLevel::Error}, {"Fatal", LogLevel::Fatal},
        {"panic", LogLevel::Info},  {"trace", LogLevel::Info},  {"", LogLevel::Info}};
    for (const auto& [text, level] : cases)
        EXPECT_EQ(logging::levelFromText(text), level) << text;
}

TEST(RelayLogger, SendsOneDatagramPerMessageAtTheConfiguredLevel)
{
    // The order matters: the relay has to be bound before its port can go into the file, and the
    // file has to exist before ReadLoggerConfig and Init read it.
    WorkingDir dir;
    fieldbridgetest::UdpReceiver relay;
    ASSERT_TRUE(dir.writeConfig(QStringLiteral("loggerConfig:\n  level: warn\ndltUdpAdapterConfig:\n  url: localhost:%1\n")
                                    .arg(relay.port())
                                    .toUtf8()));
    // Sets the process-wide logging::LogLevel, an int variable that shares its name with the enum;
    // hence the casts.
    logging::ReadLoggerConfig();
    ASSERT_EQ(logging::LogLevel, int(LogLevel::Warning));
    logging::DltLogger dlt;
    dlt.Init();
    ASSERT_TRUE(dlt.address());
    ASSERT_EQ(dlt.address()->ss_family, AF_INET) << "localhost resolves to IPv4";
    EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(&*dlt.address())->sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    logging::MultiLogger multi;
    multi.Init({&dlt});

    // Both lie below Warning. Datagrams are read back in order, so the WARN line arriving first
    // shows that neither of these was sent.
    multi.Info("not sent");
    multi.Debug("not sent either");
    multi.Warn("Failed to export properties:", Error::text("object path / already in use"));
    // Semicolons in a message are not escaped. The message is the last field, so a reader has to
    // split off the first three fields only and take the rest whole.
    multi.Error("a;b;c");
    multi.Errorf("failed to start server: %v", Error::text("bind: address in use"));
    // With the relay as the sole logger Fatal returns, and the checks below still run. With a
    // console logger in the list it ends the process.
    multi.Fatal("last words"); // the relay only sends it
    EXPECT_EQ(relay.next(), "FLBR;FLBR;WARN;Failed to export properties:object path / already in use");
    EXPECT_EQ(relay.next(), "FLBR;FLBR;ERROR;a;b;c");
    EXPECT_EQ(relay.next(), "FLBR;FLBR;ERROR;failed to start server: bind: address in use");
    EXPECT_EQ(relay.next(), "FLBR;FLBR;FATAL;last words");
    // Waits 200 ms for a fifth datagram that must not come.
    EXPECT_EQ(relay.next(200), std::nullopt);
    // Put back by hand, since later tests in this process share the variable and would otherwise
    // run at Warning.
    logging::LogLevel = int(LogLevel::Info);
}

TEST(RelayLogger, ARelayOnAnIPv6AddressGetsTheDatagrams)
{
    fieldbridgetest::UdpReceiver relay(0, AF_INET6);
    if (!relay.bound())
        GTEST_SKIP() << "no IPv6 loopback here";
    WorkingDir dir;
    // The quotes are needed because a plain YAML value starting with "[" opens a list. The
    // brackets keep the colons of the address apart from the one before the port.
    ASSERT_TRUE(dir.writeConfig(QStringLiteral("dltUdpAdapterConfig:\n  url: \"[::1]:%1\"\n").arg(relay.port()).toUtf8()));
    logging::DltLogger dlt;
    dlt.Init();
    ASSERT_TRUE(dlt.address());
    EXPECT_EQ(dlt.address()->ss_family, AF_INET6);
    dlt.write(LogLevel::Error, "over IPv6");
    EXPECT_EQ(relay.next(), "FLBR;FLBR;ERROR;over IPv6");
}

TEST(RelayLogger, FatalEndsTheProcessBeforeAnyDatagram)
{
    WorkingDir dir;
    fieldbridgetest::UdpReceiver relay;
    ASSERT_TRUE(dir.writeConfig(QStringLiteral("dltUdpAdapterConfig:\n  url: 127.0.0.1:%1\n").arg(relay.port()).toUtf8()));
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Fatal with a console logger ends the process with exit code 1, so the block runs in a child
    // process and the test itself goes on.
    EXPECT_EXIT(
        {
            logging::ConsoleLogger console;
            logging::DltLogger dlt;
            logging::MultiLogger multi;
            multi.Init({&console, &dlt});
            multi.Fatal("cannot go on");
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(relay.next(300), std::nullopt);
}

TEST(RelayLogger, AnUnresolvableAddressDropsMessagesWithoutBlocking)
{
    WorkingDir dir;
    // The value has no colon and port, so Init ends without an address. That is a normal state for
    // the logger: write still has to return.
    ASSERT_TRUE(dir.writeConfig("dltUdpAdapterConfig:\n  url: no-port-here\n"));
    logging::DltLogger dlt;
    dlt.Init();
    EXPECT_FALSE(dlt.address());
    dlt.write(LogLevel::Error, "dropped"); // prints a line and returns
}

// "config.yaml" ---------------------------------------------------------------------------

TEST(FieldBridgeConfigReader, TakesDefaultsOnlyForAMissingOrParsedFile)
{
    CaptureLogger log;
    struct Case
    {
        // Printed with each failed check, to tell which entry of the table it came from.
        const char* name;
        const char* yaml; // null: no file
        // In the order URL, Timeout, MaxClients, RegisterVersion.
        FieldBridgeConfig expected;
        int errorLines;
    };
    // Three outcomes are told apart. With no file, or one that parses, each missing key takes its
    // default. A file that is not YAML gives the zero record and one error line, without defaults.
    // A value of the wrong type stops the reading there: the url before timeout: -3 is kept, while
    // the 104 after it is not taken and RegisterVersion stays 0. A registerVersion of -1 is no
    // such error, because that field is signed.
    const Case cases[] = {
        {"no file", nullptr, {"tcp://0.0.0.0:502", 15, 15, 108}, 0},
        {"only the version", "fieldBridgeConfig:\n  registerVersion: 104\n", {"tcp://0.0.0.0:502", 15, 15, 104}, 0},
        {"a negative version stays", "fieldBridgeConfig:\n  registerVersion: -1\n", {"tcp://0.0.0.0:502", 15, 15, -1}, 0},
        {"every key", "fieldBridgeConfig:\n  url: tcp://127.0.0.1:1502\n  timeout: 3\n  maxClients: 2\n  registerVersion: 105\n  other: x\n",
         {"tcp://127.0.0.1:1502", 3, 2, 105}, 0},
        {"another section only", "loggerConfig:\n  level: debug\n", {"tcp://0.0.0.0:502", 15, 15, 108}, 0},
        {"not YAML", "loggerConfig: [unclosed\nfieldBridgeConfig:\n  registerVersion: 104\n", {"", 0, 0, 0}, 1},
        {"a value of the wrong type keeps what came before",
         "fieldBridgeConfig:\n  url: tcp://1.2.3.4:5\n  timeout: -3\n  registerVersion: 104\n", {"tcp://1.2.3.4:5", 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so that "no file" cannot find the file of an earlier one.
        WorkingDir dir;
        if (c.yaml)
            ASSERT_TRUE(dir.writeConfig(c.yaml));
        // The capture outlives the loop, so without this the error lines of earlier cases would be
        // counted again.
        log.clear();
        const FieldBridgeConfig config = ReadFieldBridgeConfig();
        EXPECT_EQ(config.URL, c.expected.URL) << c.name;
        EXPECT_EQ(config.Timeout, c.expected.Timeout) << c.name;
        EXPECT_EQ(config.MaxClients, c.expected.MaxClients) << c.name;
        EXPECT_EQ(config.RegisterVersion, c.expected.RegisterVersion) << c.name;
        EXPECT_EQ(int(log.messages(LogLevel::Error).size()), c.errorLines) << c.name;
    }
}

TEST(FieldBridgeConfigReader, LogsTheMissingFileAndEachDefault)
{
    CaptureLogger log;
    WorkingDir dir;
    ReadFieldBridgeConfig();
    // Compares the whole list, so the order counts and any further debug line fails the test:
    // first the missing file, then one line for each of the four defaults.
    EXPECT_EQ(log.messages(LogLevel::Debug),
              (std::vector<std::string>{"config.yaml file not found",
                                        "Modbus URL not set, using default value tcp://0.0.0.0:502",
                                        "Timeout not set, using default value 15",
                                        "MaxClients not set, using default value 15",
                                        "RegisterVersion not set, using default value 108"}));
}

TEST(FieldBridgeConfigReader, AnUnreadableFileGivesTheZeroRecord)
{
    CaptureLogger log;
    WorkingDir dir;
    // A file that exists but cannot be read is not treated like a missing one: it gives zeros and
    // an error instead of the defaults.
    ASSERT_TRUE(dir.unreadableConfig());
    const FieldBridgeConfig config = ReadFieldBridgeConfig();
    EXPECT_EQ(config.URL, "");
    EXPECT_EQ(config.RegisterVersion, 0);
    ASSERT_EQ(log.messages(LogLevel::Error).size(), 1u);
    // rfind from position 0 finds the text only at the very start, so this checks the prefix and
    // leaves the system's own reason open.
    EXPECT_EQ(log.messages(LogLevel::Error)[0].rfind("Error reading config.yaml file:", 0), 0u);
}

TEST(BusConfigReader, DefaultsToTheStationBusThroughThePathHelper)
{
    CaptureLogger log;
    struct Case
    {
        const char* name;
        const char* yaml;
        QString url;
    };
    // The variable belongs to the whole process and other tests find their bus through it, so it
    // is saved before being replaced and put back at the end.
    const QString stationBus = QString::fromUtf8(qgetenv("STATION_BUS_ADDRESS"));
    qputenv("STATION_BUS_ADDRESS", "unix:path=/tmp/elsewhere");
    // An address in the file wins over the environment variable, which serves only when the file
    // or its section is missing. A file that is not YAML leaves the url empty and does not fall
    // back to the variable.
    const Case cases[] = {
        {"no file", nullptr, QStringLiteral("unix:path=/tmp/elsewhere")},
        {"no section", "loggerConfig:\n  level: info\n", QStringLiteral("unix:path=/tmp/elsewhere")},
        {"own address", "dbusConfig:\n  url: unix:path=/run/other\n", QStringLiteral("unix:path=/run/other")},
        {"not YAML", "dbusConfig: {url: [\n", QString()},
    };
    for (const Case& c : cases) {
        WorkingDir dir;
        if (c.yaml)
            ASSERT_TRUE(dir.writeConfig(c.yaml));
        DBus bus;
        bus.Init();
        EXPECT_EQ(bus.url(), c.url) << c.name;
    }
    if (stationBus.isEmpty())
        qunsetenv("STATION_BUS_ADDRESS");
    else
        qputenv("STATION_BUS_ADDRESS", stationBus.toUtf8());
}

} // namespace

// marrowtool run as a child process against the stand-in client library: its exit status,
// both output streams, and the calls the fake environment recorded.

#include "stationtest/DaemonRunner.h"
#include "stationtest/ScratchRoot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Each test hands run() a piece of JSON, which becomes the configuration file of the fake client
// library, and gets back what one run of the tool left behind. The fake finds that file through
// TEEC_FAKE_CONFIG and writes its calls to the record file named inside it. Tests compare exit
// status, streams and call names; the first one also reads the raw record for the arguments of
// each call. This constant is such a piece, without braces, and its UUID must equal the one the
// tool opens.
const QString kInstalled = QStringLiteral("\"installed\": [\"ee4e317c-568b-485f-b0b3-d492426c4796\"]");

// exitCode stays -1 unless the process ended normally, so a hung or crashed run matches neither 0
// nor 1. record holds just the first word of each recorded line.
struct ToolRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QStringList record;
};

class Marrowtool : public ::testing::Test
{
protected:
    // config: the members of the fake's configuration without braces and record; a null
    // text leaves the configuration file out.
    ToolRun run(const QString& config, const QStringList& arguments = {})
    {
        // One test may call run() several times on the same root; without this, calls of an
        // earlier run could be counted again.
        root.writeFile("/tmp/record", {});
        if (!config.isNull()) {
            const QString record = QStringLiteral("\"record\": \"%1\"").arg(root.file("/tmp/record"));
            // The record member goes last, so "reachable": false becomes {"reachable": false,
            // "record": "..."}. An empty text gets no comma, which would make the JSON invalid.
            const QString members = config.isEmpty() ? record : config + QStringLiteral(", ") + record;
            root.writeFile("/etc/fake.json", ("{" + members + "}").toUtf8());
        } else {
            // An earlier run in the same test may have left a configuration. Without the file the
            // fake is not told a record path either.
            QFile::remove(root.file("/etc/fake.json"));
        }
        QProcess process;
        // setProcessEnvironment replaces the whole environment, so the variable is added to a copy
        // of the current one. The test process itself is unchanged.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TEEC_FAKE_CONFIG"), root.file("/etc/fake.json"));
        process.setProcessEnvironment(environment);
        process.start(stationtest::builtProgram(QStringLiteral("tools/marrowtool/marrowtool")), arguments);
        ToolRun result;
        // waitForFinished is false on a timeout and also when the program could not be started; a
        // crash shows in exitStatus.
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit) {
            // ADD_FAILURE rather than ASSERT, because the ASSERT macros need a function returning
            // void.
            ADD_FAILURE() << "marrowtool did not end normally";
            process.kill();
            return result;
        }
        result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        // "OpenSession uuid=..." is cut to "OpenSession"; a line without a space is kept whole.
        for (const QString& line : QString::fromUtf8(root.readFile("/tmp/record")).split('\n', Qt::SkipEmptyParts))
            result.record << line.section(' ', 0, 0);
        return result;
    }

    stationtest::ScratchRoot root;
};

TEST_F(Marrowtool, CalibratesSilentlyWithTheExactCalls)
{
    const ToolRun result = run(kInstalled + QStringLiteral(", \"commands\": {\"0\": {\"code\": 0, \"origin\": 4}}"),
                           {"a", "b", "c"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.out.isEmpty()) << result.out.constData();
    EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
    // Read again from the file because run() has dropped the arguments.
    const QStringList lines = QString::fromUtf8(root.readFile("/tmp/record")).split('\n', Qt::SkipEmptyParts);
    // Must stop the test on a mismatch, as the lines below are reached by index.
    ASSERT_EQ(lines.size(), 5) << root.readFile("/tmp/record").constData();
    EXPECT_EQ(lines[0], "InitializeContext name=- result=0x0");
    EXPECT_EQ(lines[1], "OpenSession uuid=ee4e317c-568b-485f-b0b3-d492426c4796 login=0x0 connectionData=none "
                        "operation=none origin=asked result=0x0 returnOrigin=0x4");
    // started=0 and paramTypes=0x0 come from the tool clearing the operation before the call.
    EXPECT_EQ(lines[2], "InvokeCommand command=0x0 operation=started=0 paramTypes=0x0 p0=none p1=none p2=none "
                        "p3=none origin=asked result=0x0 returnOrigin=0x4");
    // The session has to be closed before the context it was opened in is finalized.
    EXPECT_EQ(lines[3], "CloseSession");
    EXPECT_EQ(lines[4], "FinalizeContext");
}

TEST_F(Marrowtool, ReportsEachFailingStepAndStopsThere)
{
    const QString commandFails =
        kInstalled + QStringLiteral(", \"commands\": {\"0\": {\"code\": \"0xffff0000\", \"origin\": 4}}");
    struct Case
    {
        const char* name;
        QString config;
        const char* message;
        // The calls expected up to and including the failing one. The tool exits right there, so
        // neither CloseSession nor FinalizeContext appears in any row.
        QStringList calls;
    } cases[] = {
        {"environment unreachable", QStringLiteral("\"reachable\": false"),
         "marrowtool: TEEC_InitializeContext failed with code 0xffff000e\n", {"InitializeContext"}},
        {"no fake configuration", QString(), "marrowtool: TEEC_InitializeContext failed with code 0xffff0007\n", {}},
        {"application not installed",
         QStringLiteral("\"installed\": [], \"missing\": {\"code\": \"0xffff0008\", \"origin\": 3}"),
         "marrowtool: TEEC_Opensession failed with code 0xffff0008 origin 0x3\n",
         {"InitializeContext", "OpenSession"}},
        {"login refused", kInstalled + QStringLiteral(", \"logins\": [1]"),
         "marrowtool: TEEC_Opensession failed with code 0xffff0001 origin 0x3\n",
         {"InitializeContext", "OpenSession"}},
        {"command failing", commandFails, "marrowtool: TEEC_InvokeCommand failed with code 0xffff0000 origin 0x4\n",
         {"InitializeContext", "OpenSession", "InvokeCommand"}},
        {"command unknown to the application", kInstalled,
         "marrowtool: TEEC_InvokeCommand failed with code 0xffff000a origin 0x4\n",
         {"InitializeContext", "OpenSession", "InvokeCommand"}},
    };
    for (const Case& c : cases) {
        const ToolRun result = run(c.config);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        // Equality over the whole stream also rules out a second line.
        EXPECT_EQ(result.err.toStdString(), c.message) << c.name;
        EXPECT_TRUE(result.out.isEmpty()) << c.name;
        // With a null config no record path was given, so the record could not show a call.
        if (!c.config.isNull())
            EXPECT_EQ(result.record, c.calls) << c.name;
    }
}

TEST_F(Marrowtool, IgnoresItsArguments)
{
    // The command fails on purpose: exit status 1 and a message give the comparison something to
    // tell apart from the help path, which exits with 0.
    const QString config = kInstalled + QStringLiteral(", \"commands\": {\"0\": {\"code\": \"0xffff0000\", \"origin\": 4}}");
    const ToolRun bare = run(config);
    // Near misses of the help test, which needs exactly one argument equal to --help or -h: one
    // too many, a longer word, an empty string, other options, and 200 words.
    const QStringList variants[] = {{"--help", "x"}, {"--helpme"}, {""}, {"-v", "--", "x y"}, QStringList(QVector<QString>(200, QStringLiteral("arg")).toList())};
    for (const QStringList& arguments : variants) {
        const ToolRun result = run(config, arguments);
        EXPECT_EQ(result.exitCode, bare.exitCode) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.err, bare.err) << arguments.join(' ').toStdString();
        EXPECT_EQ(result.record, bare.record) << arguments.join(' ').toStdString();
    }
}

TEST_F(Marrowtool, HelpPrintsItsUsageAndCallsNothing)
{
    // Calibration would succeed here, so if the tool did start it, the calls would show in the
    // record.
    const QString config = kInstalled + QStringLiteral(", \"commands\": {\"0\": {\"code\": 0, \"origin\": 4}}");
    for (const char* option : {"--help", "-h"}) {
        const ToolRun result = run(config, {option});
        EXPECT_EQ(result.exitCode, 0) << option;
        // The name is printed without its directory, although the program is started by path.
        EXPECT_TRUE(result.out.startsWith("Usage: marrowtool\n")) << option << ": " << result.out.constData();
        EXPECT_TRUE(result.err.isEmpty()) << option << ": " << result.err.constData();
        EXPECT_TRUE(result.record.isEmpty()) << option << ": " << result.record.join(' ').toStdString();
    }
}

} // namespace

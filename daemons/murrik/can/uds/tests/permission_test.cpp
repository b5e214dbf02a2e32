// Owner and mode of a file under the secrets directory, with "/bin/chown" and "/bin/chmod"
// stood in for by recording scripts in the scratch root.

#include "uds/cChangeOwnerPermission.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

class OwnerPermission : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeDir(QStringLiteral("/bin"));
        root.makeDir(QStringLiteral("/media/persistency/secrets"));
        args = root.file(QStringLiteral("/args"));
    }
    // Records its working directory and arguments, one per line, then runs the body.
    void program(const QString& name, const QString& body)
    {
        // The two-string arg() fills %1 and %2 in one pass, so neither value is searched for
        // markers again. The printf format's "%s" has no digit after the percent sign and stays as
        // it is. The plain > empties the file first, leaving the latest run only.
        root.writeFile(name, QStringLiteral("#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '%1'\n%2\n")
                                 .arg(args, body)
                                 .toUtf8());
        // Without the owner's execute bit the script could not be started as a program.
        QFile::setPermissions(root.file(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QByteArray recorded() const
    {
        QFile f(args);
        // A missing file reads as empty, which is how a test sees that no program ran.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray expected(const char* argument) const
    {
        // For "660" this gives three lines: the secrets directory inside the scratch root, 660,
        // and key.pem.
        return (root.file(QStringLiteral("/media/persistency/secrets")) + QStringLiteral("\n%1\nkey.pem\n"))
            .arg(QLatin1String(argument))
            .toUtf8();
    }

    stationtest::ScratchRoot root;
    stationtest::LogCapture log;
    QString args;
};

TEST_F(OwnerPermission, RunsInTheSecretsDirectoryWithItsArguments)
{
    program(QStringLiteral("/bin/chown"), QStringLiteral("exit 0"));
    program(QStringLiteral("/bin/chmod"), QStringLiteral("exit 0"));
    cChangeOwnerPermission change(QStringLiteral("key.pem"));
    EXPECT_EQ(change.changeOwner(), 0);
    EXPECT_EQ(recorded(), expected("daemon:daemon"));
    EXPECT_EQ(change.changeMode(), 0);
    EXPECT_EQ(recorded(), expected("660"));
}

TEST_F(OwnerPermission, FailedOrMissingCommand)
{
    cChangeOwnerPermission change(QStringLiteral("key.pem"));
    // The bin directory is still empty here, so 0x11 stands for a command that could not start.
    // Further down the script does run and exits with 1, which gives 0x13.
    EXPECT_EQ(change.changeOwner(), 0x11);
    EXPECT_EQ(change.changeMode(), 0x11);
    EXPECT_TRUE(log.contains(QStringLiteral("[CSR] script")));
    EXPECT_TRUE(recorded().isEmpty());

    program(QStringLiteral("/bin/chown"), QStringLiteral("echo denied >&2; exit 1"));
    EXPECT_EQ(change.changeOwner(), 0x13);
    EXPECT_TRUE(log.contains(QStringLiteral("did not execute successfully.")));
    // The word comes from the script's error output, so that output has to end up in the log.
    EXPECT_TRUE(log.contains(QStringLiteral("denied")));
}

} // namespace

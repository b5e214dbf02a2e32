// The password rule and the platform's password script, stood in for by a recording script in
// the scratch root.

#include "uds/cChangePassword.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

struct PolicyCase
{
    const char* name;
    QByteArray password;
    int result;
};

class PasswordPolicy : public ::testing::TestWithParam<PolicyCase>
{
};

TEST_P(PasswordPolicy, Rule)
{
    EXPECT_EQ(cChangePassword::checkPasswordPolicy(GetParam().password), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, PasswordPolicy,
    ::testing::Values(PolicyCase{"EightWithAllKinds", "aB3$wxyz", 0},
                      PolicyCase{"SpecialFirst", "$aB3wxyz", 0x13},
                      PolicyCase{"NoSpecial", "aB3dwxyz", 0x13},
                      PolicyCase{"NoUpper", "ab3$wxyz", 0x13},
                      PolicyCase{"Fourteen", "aB3$wxyzabcdef", 0},
                      PolicyCase{"Fifteen", "aB3$wxyzabcdefg", 0x13},
                      PolicyCase{"OtherSpecial", "aB3$wxy&", 0x13},
                      // Judged up to the NUL byte only.
                      PolicyCase{"NulInside", QByteArray("aB3$w\0xyzW", 10), 0x13},
                      PolicyCase{"NulAfterGood", QByteArray("aB3$wxyz\0!", 10), 0}),
    [](const auto& info) { return std::string(info.param.name); });

class PasswordScript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeDir(QStringLiteral("/usr/bin"));
        root.makeDir(QStringLiteral("/tmp"));
        args = root.file(QStringLiteral("/args"));
    }
    // The script records its arguments, one per line, then runs the body.
    void script(const QString& body, const QString& name = QStringLiteral("/usr/bin/sysPasswd.sh"))
    {
        const QString path = root.file(name);
        root.writeFile(name,
                       QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n%2\n").arg(args, body).toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QByteArray recorded() const
    {
        QFile f(args);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    stationtest::ScratchRoot root;
    stationtest::LogCapture log;
    QString args;
};

TEST_F(PasswordScript, SetPassesUserAndTextUpToTheNulWithoutAShell)
{
    script(QStringLiteral("exit 0"));
    cChangePassword change(QStringLiteral("tech"), QByteArray("aB3$ x;yz\0tail", 14), 14);
    EXPECT_EQ(change.setSystemPassword(), 0);
    EXPECT_EQ(recorded(), QByteArray("-u\ntech\n-p\naB3$ x;yz\n"));
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("x;yz")));
}

TEST_F(PasswordScript, FailingOrHangingScriptIsRefused)
{
    script(QStringLiteral("echo nope >&2; exit 3"));
    EXPECT_EQ(cChangePassword(QStringLiteral("root"), "aB3$wxyz", 8).setSystemPassword(), 0x13);
    EXPECT_TRUE(log.contains(QStringLiteral("did not execute successfully.")));
    script(QStringLiteral("sleep 5"));
    EXPECT_EQ(cChangePassword(QStringLiteral("root"), "aB3$wxyz", 8, 200).setSystemPassword(), 0x13);
    EXPECT_TRUE(log.contains(QStringLiteral("Timeout waiting for process")));
}

TEST_F(PasswordScript, CheckWantsExactlyTheValidLine)
{
    script(QStringLiteral("printf 'password is valid\\n'; exit 4"));
    cChangePassword change(QStringLiteral("root"), "aB3$wxyz", 8);
    EXPECT_EQ(change.checkSystemPassword(), 0);
    EXPECT_EQ(recorded(), QByteArray("-u\nroot\n-p\naB3$wxyz\n-c\n"));
    script(QStringLiteral("printf 'password is valid'"));
    EXPECT_EQ(change.checkSystemPassword(), 0x10);
}

TEST_F(PasswordScript, MissingScriptStartsNothing)
{
    cChangePassword change(QStringLiteral("root"), "aB3$wxyz", 8);
    EXPECT_EQ(change.setSystemPassword(), 0x11);
    EXPECT_EQ(change.checkSystemPassword(), 0x11);
    EXPECT_TRUE(log.contains(QStringLiteral("not available")));
    EXPECT_TRUE(recorded().isEmpty());
}

TEST_F(PasswordScript, WebScriptJudgesSetAndCheckByTheExitCode)
{
    cChangePassword change(QStringLiteral("web"), QByteArray("aB3$wxyz\0x", 10), 10);
    EXPECT_EQ(change.setWebPassword(), 0x11);
    EXPECT_EQ(change.checkWebPassword(), 0x11);
    EXPECT_TRUE(recorded().isEmpty());

    // The system script must not be the one run.
    script(QStringLiteral("exit 9"));
    script(QStringLiteral("exit 0"), QStringLiteral("/usr/bin/webPasswd.sh"));
    EXPECT_EQ(change.setWebPassword(), 0);
    EXPECT_EQ(recorded(), QByteArray("-u\nweb\n-p\naB3$wxyz\n"));
    EXPECT_EQ(change.checkWebPassword(), 0);
    EXPECT_EQ(recorded(), QByteArray("-u\nweb\n-p\naB3$wxyz\n-c\n"));

    script(QStringLiteral("printf 'password is valid\\n'; exit 1"), QStringLiteral("/usr/bin/webPasswd.sh"));
    EXPECT_EQ(change.checkWebPassword(), 0x13);
    EXPECT_EQ(change.setWebPassword(), 0x13);
}

TEST(PasswordLength, EightToFourteen)
{
    EXPECT_EQ(cChangePassword(QStringLiteral("u"), "x", 7).checkPasswordLength(), 0x13);
    EXPECT_EQ(cChangePassword(QStringLiteral("u"), "x", 8).checkPasswordLength(), 0);
    EXPECT_EQ(cChangePassword(QStringLiteral("u"), "x", 14).checkPasswordLength(), 0);
    EXPECT_EQ(cChangePassword(QStringLiteral("u"), "x", 15).checkPasswordLength(), 0x13);
}

} // namespace

// Host name, SSID and pass-phrase files brought in line with the EEPROM whenever the host-name
// item is reported; the pass phrase never reaches a log.

#include "PowerBoardFixture.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

using icantest::PowerBoard;
using stationtest::LogCapture;

namespace {

const char* const kFactoryHost = "/media/persistence/factoryconfig/etc/hostname";
const char* const kConfigHost = "/media/persistence/config/etc/hostname";
const char* const kFactorySsid = "/media/persistence/factoryconfig/etc/hostapd/ssid";
const char* const kConfigSsid = "/media/persistence/config/etc/hostapd/ssid";
const char* const kFactoryPass = "/media/persistence/factoryconfig/etc/hostapd/wpa_passphrase";
const char* const kConfigPass = "/media/persistence/config/etc/hostapd/wpa_passphrase";

class Identity : public PowerBoard
{
protected:
    void SetUp() override
    {
        PowerBoard::SetUp();
        QDir(path("/media/persistence")).removeRecursively();
        QDir().mkpath(path("/media/persistence/factoryconfig/etc/hostapd"));
        QDir().mkpath(path("/media/persistence/config/etc/hostapd"));
    }
    void TearDown() override
    {
        QDir(path("/media/persistence")).removeRecursively();
        PowerBoard::TearDown();
    }
    static QString path(const char* p) { return station::qpath(QLatin1String(p)); }
    static void write(const char* p, const QByteArray& content)
    {
        QFile f(path(p));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    static QByteArray read(const char* p)
    {
        QFile f(path(p));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The co-processor's items as at start-up: SSID and pass phrase first, the host name last.
    void report(const QByteArray& host, const QByteArray& ssid, const QByteArray& pass)
    {
        memRead(44, ssid);
        memRead(46, pass);
        memRead(47, host);
    }
};

} // namespace

TEST_F(Identity, FilesInLineAreLeftAlone)
{
    write(kFactoryHost, "wallbox-1\n");
    write(kConfigHost, "other\n");
    write(kFactorySsid, "ssid-1\n");
    write(kConfigSsid, "ssid-config\n");
    write(kFactoryPass, "secret-pass\n");
    write(kConfigPass, "pass-config\n");
    LogCapture capture;
    report("wallbox-1", " ssid-1 ", "secret-pass");
    EXPECT_EQ(read(kConfigHost), QByteArray("other\n"));
    EXPECT_EQ(read(kConfigSsid), QByteArray("ssid-config\n"));
    EXPECT_EQ(read(kConfigPass), QByteArray("pass-config\n"));
    EXPECT_TRUE(capture.lines().filter(QStringLiteral("update")).isEmpty()) << capture.dump().toStdString();
}

TEST_F(Identity, AChangedHostNameRewritesBothCopiesAndOthersDeleteTheirConfiguration)
{
    // Without the final line feed the copy is not in line.
    write(kFactoryHost, "wallbox-1");
    write(kConfigHost, "wallbox-1\n");
    write(kFactoryPass, "old-pass\n");
    write(kConfigPass, "old-pass\n");
    write(kConfigSsid, "ssid-config\n");
    LogCapture capture;
    report("wallbox-1", "ssid-2", "new-pass");
    EXPECT_EQ(read(kFactoryHost), QByteArray("wallbox-1\n"));
    EXPECT_EQ(read(kConfigHost), QByteArray("wallbox-1\n"));
    // The missing factory SSID copy is created.
    EXPECT_EQ(read(kFactorySsid), QByteArray("ssid-2\n"));
    EXPECT_FALSE(QFileInfo::exists(path(kConfigSsid)));
    EXPECT_EQ(read(kFactoryPass), QByteArray("new-pass\n"));
    EXPECT_FALSE(QFileInfo::exists(path(kConfigPass)));
    // In the order host name, SSID, pass phrase; no pass phrase in any line.
    const QStringList changes = capture.lines(QtWarningMsg).filter(QStringLiteral("(): Updating"));
    EXPECT_EQ(changes, (QStringList{"updateHostName(): Updating hostname from wallbox-1 to wallbox-1",
                                    "updateSSID(): Updating SSID from  to ssid-2", "updatePassPhrase(): Updating PassPhrase"}));
    EXPECT_FALSE(capture.dump().contains(QLatin1String("old-pass")));
    EXPECT_FALSE(capture.dump().contains(QLatin1String("new-pass"))) << capture.dump().toStdString();
}

TEST_F(Identity, OnlyTheHostNameItemStartsTheUpdate)
{
    memRead(44, "ssid-3");
    memRead(46, "pass-3");
    EXPECT_EQ(read(kFactorySsid), QByteArray("<missing>"));
    memRead(47, "box");
    EXPECT_EQ(read(kFactorySsid), QByteArray("ssid-3\n"));
}

TEST_F(Identity, AnEmptyEepromValueKeepsTheFiles)
{
    write(kFactorySsid, "ssid-1\n");
    write(kConfigSsid, "ssid-1\n");
    write(kFactoryHost, "box\n");
    LogCapture capture;
    // A Hebrew letter reads as the empty text.
    report("box", "\xd7\x90", "");
    EXPECT_EQ(read(kFactorySsid), QByteArray("ssid-1\n"));
    EXPECT_EQ(read(kConfigSsid), QByteArray("ssid-1\n"));
    EXPECT_EQ(read(kFactoryPass), QByteArray("<missing>"));
    EXPECT_EQ(capture.lines(QtWarningMsg).filter(QStringLiteral("Empty EEPROM value, identity files kept")).size(), 2);
}

TEST_F(Identity, MissingFactoryDirectoriesGiveTheThreeCriticalLinesOnly)
{
    QDir(path("/media/persistence/factoryconfig")).removeRecursively();
    write(kConfigHost, "keep\n");
    LogCapture capture;
    report("box", "ssid", "pass-4");
    const QStringList critical = capture.lines(QtCriticalMsg);
    ASSERT_EQ(critical.size(), 3) << capture.dump().toStdString();
    EXPECT_TRUE(critical[0].startsWith(QLatin1String("updateHostName(): Could not open hostname file ")));
    EXPECT_TRUE(critical[0].endsWith(QLatin1String(" - cannot change hostname")));
    EXPECT_TRUE(critical[1].startsWith(QLatin1String("updateSSID(): Could not open SSID file ")));
    EXPECT_TRUE(critical[2].startsWith(QLatin1String("updatePassPhrase(): Could not open PassPhrase file ")));
    // The pass phrase's line goes to the service log.
    const std::vector<stationtest::LogLine> records = capture.records();
    EXPECT_NE(records.back().category, records.front().category);
    EXPECT_EQ(read(kConfigHost), QByteArray("keep\n"));
}

// The pass phrase is a credential: its file is the owner's only, new or left readable by an
// earlier run, whatever the umask; the host name and SSID keep the usual mode.
TEST_F(Identity, ThePassPhraseFileIsOwnerOnly)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ReadUser | QFileDevice::WriteUser;
    const mode_t before = ::umask(022);
    report("box", "ssid-5", "pass-5");
    EXPECT_EQ(read(kFactoryPass), QByteArray("pass-5\n"));
    EXPECT_EQ(QFileInfo(path(kFactoryPass)).permissions(), ownerOnly);
    EXPECT_TRUE(QFileInfo(path(kFactorySsid)).permissions() & QFileDevice::ReadOther);

    write(kFactoryPass, "old-pass\n");
    QFile::setPermissions(path(kFactoryPass), ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    report("box", "ssid-5", "pass-6");
    ::umask(before);
    EXPECT_EQ(read(kFactoryPass), QByteArray("pass-6\n"));
    EXPECT_EQ(QFileInfo(path(kFactoryPass)).permissions(), ownerOnly);
}

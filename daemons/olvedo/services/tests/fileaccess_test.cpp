// The charge point's file object on real files of the scratch root.

#include "CertificateFixture.h"

#include "logs/CFileAccess.h"

#include <csignal>

#include <sys/resource.h>

using namespace olvtest;

namespace {

class FileAccess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        dir = station::qpath(QStringLiteral("/run/files"));
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
    }
    QByteArray path(const char* name) const { return (dir + QLatin1Char('/') + QLatin1String(name)).toUtf8(); }
    QString dir;
};

TEST_F(FileAccess, ReadGivesTheTextUpToItsEndAsUtf8)
{
    const struct
    {
        const char* name;
        QByteArray content;
        QByteArray read;
    } cases[] = {
        {"nul", QByteArray("ab\0cd", 5), "ab"},
        {"latin1", "\xE4", "\xC3\xA4"},
        {"mixed", "Stra\xDF" "e 1", "Stra\xC3\x9F" "e 1"},
        {"empty", "", ""},
        {"plain", "{\"a\":1}\n", "{\"a\":1}\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeFile(QString::fromUtf8(path(c.name)), c.content));
        CFileAccess file(path(c.name));
        EXPECT_TRUE(file.exists()) << c.name;
        EXPECT_EQ(file.read(), c.read) << c.name;
    }
}

TEST_F(FileAccess, WriteReplacesAndRemoveDeletes)
{
    CFileAccess file;
    file.setFileName(path("config.json"));
    ASSERT_TRUE(writeFile(QString::fromUtf8(path("config.json")), "a much longer old content"));
    EXPECT_TRUE(file.write("new"));
    EXPECT_EQ(readFile(QString::fromUtf8(path("config.json"))), "new");
    EXPECT_TRUE(file.write(""));
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(readFile(QString::fromUtf8(path("config.json"))), QByteArray());
    EXPECT_TRUE(file.write("\xC3\xA4"));
    EXPECT_EQ(readFile(QString::fromUtf8(path("config.json"))), "\xC3\xA4") << "texts are written as given";
    EXPECT_TRUE(file.remove());
    EXPECT_FALSE(file.exists());

    stationtest::LogCapture log;
    EXPECT_FALSE(file.remove());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(FileAccess, FailuresAreLoggedWithThePath)
{
    stationtest::LogCapture log;
    CFileAccess missing(path("missing"));
    EXPECT_TRUE(missing.read().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[CFileAccess] File does not exist: ") + QString::fromUtf8(path("missing"))));

    // A directory exists but cannot be opened as a file.
    QDir().mkpath(QString::fromUtf8(path("folder")));
    CFileAccess folder(path("folder"));
    EXPECT_TRUE(folder.read().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[CFileAccess] Failed to write to file: ") + QString::fromUtf8(path("folder"))));

    CFileAccess nowhere(path("no/such/dir/file"));
    EXPECT_FALSE(nowhere.write("x"));
    EXPECT_TRUE(log.contains(QStringLiteral("[CFileAccess] Failed to write to file: ")
                             + QString::fromUtf8(path("no/such/dir/file"))));
}

// A file size limit stands for a full disk: the bytes are taken into the file's buffer and
// refused only when it is flushed.
TEST_F(FileAccess, WriteThatTheDiskRefusesIsAFailure)
{
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CFileAccess file(path("full"));
    const bool written = file.write("more than four bytes");
    const bool fits = file.write("abc");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_TRUE(fits);
    EXPECT_EQ(readFile(QString::fromUtf8(path("full"))), "abc");
}

} // namespace

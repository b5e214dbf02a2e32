#include "KeysmithTest.h"
#include "keysmith/CByteArray.h"

#include "stationtest/ScratchRoot.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool allZero(const uint8_t* data, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i)
        if (data[i])
            return false;
    return true;
}

TEST(KeysmithByteArray, DefaultBufferCostsNoHeapUntilFirstUse)
{
    CByteArray buffer;
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(buffer.Capacity(), 256u);
    EXPECT_EQ(buffer.GrowStep(), 1024u);
    EXPECT_FALSE(buffer.HasStorage());
    buffer[0] = 7;
    EXPECT_TRUE(buffer.HasStorage());
    EXPECT_EQ(buffer.Capacity(), 256u);
    EXPECT_EQ(buffer.Length(), 0u);
}

TEST(KeysmithByteArray, FourArgumentConstructorRules)
{
    struct Case
    {
        unsigned int capacity, length, growStep;
        unsigned int wantCapacity, wantGrowStep;
    };
    const Case cases[] = {
        {10, 0, 10, 256, 64},
        {300, 0, 2000, 300, 2000},
        {100, 500, 64, 500, 64},
        {0, 0, 0, 256, 64},
    };
    for (const Case& c : cases) {
        CByteArray buffer(c.capacity, c.length, c.growStep, false);
        EXPECT_EQ(buffer.Capacity(), c.wantCapacity) << c.capacity << "/" << c.length;
        EXPECT_EQ(buffer.GrowStep(), c.wantGrowStep);
        EXPECT_EQ(buffer.Length(), c.length);
        EXPECT_FALSE(buffer.HasStorage());
    }
}

TEST(KeysmithByteArray, AppendGrowsByAtLeastTheGrowStep)
{
    struct Case
    {
        unsigned int count;
        unsigned int wantCapacity;
    };
    const Case cases[] = {{10, 1024}, {1024, 1024}, {2000, 2000}};
    const QByteArray source(4000, 'x');
    for (const Case& c : cases) {
        CByteArray buffer;
        buffer.Append(source.constData(), c.count);
        EXPECT_EQ(buffer.Capacity(), c.wantCapacity) << c.count;
        EXPECT_EQ(buffer.Length(), c.count);
    }
    CByteArray buffer;
    buffer.Append("abc", 3);
    buffer.Append(nullptr, 5);
    buffer.Append("def", 0);
    EXPECT_EQ(keysmithtest::text(buffer), QByteArray("abc"));
    EXPECT_EQ(buffer.Capacity(), 1024u);
}

TEST(KeysmithByteArray, AppendFromItsOwnStorageSurvivesReallocation)
{
    CByteArray buffer(0, 0, 64, false);
    const QByteArray text(250, 'k');
    buffer.Append(text.constData(), 250);
    ASSERT_EQ(buffer.Capacity(), 256u);
    buffer.Append(buffer.Data(), 250);
    EXPECT_EQ(buffer.Capacity(), 500u);
    EXPECT_EQ(keysmithtest::text(buffer), text + text);
}

TEST(KeysmithByteArray, SmallAppendsReallocateOncePerGrowStep)
{
    CByteArray buffer;
    const QByteArray chunk(128, 'c');
    buffer.Append(chunk.constData(), 128);
    const uint8_t* storage = buffer.Data();
    for (int i = 1; i < 8; ++i)
        buffer.Append(chunk.constData(), 128);
    EXPECT_EQ(buffer.Data(), storage);
    EXPECT_EQ(buffer.Capacity(), 1024u);
    buffer.Append(chunk.constData(), 1);
    EXPECT_EQ(buffer.Capacity(), 2048u);
}

TEST(KeysmithByteArray, ClearZeroesWholeStorageAndKeepsIt)
{
    for (bool wipe : {false, true}) {
        CByteArray buffer(wipe);
        buffer.Append("secret", 6);
        const uint8_t* storage = buffer.Data();
        std::memset(buffer.Data(), 0x5A, buffer.Capacity());
        buffer.Clear();
        EXPECT_EQ(buffer.Length(), 0u);
        EXPECT_EQ(buffer.Data(), storage);
        EXPECT_TRUE(allZero(buffer.Data(), buffer.Capacity())) << wipe;
    }
}

TEST(KeysmithByteArray, ReleaseFreesAndNextAppendAllocatesAgain)
{
    CByteArray buffer;
    buffer.Append("abc", 3);
    buffer.Release(true);
    EXPECT_FALSE(buffer.HasStorage());
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_EQ(buffer.Capacity(), 1024u);
    buffer.Append("xy", 2);
    EXPECT_TRUE(buffer.HasStorage());
    EXPECT_EQ(keysmithtest::text(buffer), QByteArray("xy"));
}

TEST(KeysmithByteArray, ReserveCapacity)
{
    CByteArray lazy;
    lazy.ReserveCapacity(100);
    EXPECT_EQ(lazy.Capacity(), 256u);
    lazy.ReserveCapacity(5000);
    EXPECT_EQ(lazy.Capacity(), 5000u);
    EXPECT_FALSE(lazy.HasStorage());

    CByteArray buffer(true);
    buffer.Append("key material", 12);
    buffer.ReserveCapacity(512);
    EXPECT_EQ(buffer.Capacity(), 1024u);
    buffer.ReserveCapacity(3000);
    EXPECT_EQ(buffer.Capacity(), 3000u);
    EXPECT_EQ(keysmithtest::text(buffer), QByteArray("key material"));
}

TEST(KeysmithByteArray, WipeFlagIsStickyThroughAssignment)
{
    CByteArray wiping(true);
    wiping.Append("k", 1);
    CByteArray plain(false);
    plain = wiping;
    EXPECT_TRUE(plain.IsWipe());
    EXPECT_EQ(keysmithtest::text(plain), QByteArray("k"));

    CByteArray target(true);
    CByteArray source(false);
    source.Append("abc", 3);
    target = source;
    EXPECT_TRUE(target.IsWipe());
    EXPECT_EQ(keysmithtest::text(target), QByteArray("abc"));

    CByteArray copy(wiping);
    EXPECT_TRUE(copy.IsWipe());
    // Assigned to itself (through a reference, as real code would): the content stays.
    const CByteArray& self = copy;
    copy = self;
    EXPECT_EQ(keysmithtest::text(copy), QByteArray("k"));
}

TEST(KeysmithByteArray, AssignmentIntoExistingStorage)
{
    CByteArray small(0, 0, 64, false);
    small.Append("ab", 2);
    ASSERT_EQ(small.Capacity(), 256u);
    CByteArray big;
    const QByteArray text(1500, 'q');
    big.Append(text.constData(), 1500);
    small = big;
    EXPECT_EQ(small.Capacity(), big.Capacity());
    EXPECT_EQ(keysmithtest::text(small), text);
    EXPECT_EQ(small.GrowStep(), 1024u);

    CByteArray empty;
    small = empty;
    EXPECT_EQ(small.Length(), 0u);
    EXPECT_TRUE(small.HasStorage());
}

TEST(KeysmithByteArray, CopyOfLengthWithoutStorageIsEmpty)
{
    CByteArray reserved(10, 20, 64, false);
    CByteArray copy(reserved);
    EXPECT_EQ(copy.Length(), 0u);
    EXPECT_FALSE(copy.HasStorage());
    EXPECT_EQ(copy.Capacity(), 256u);
}

TEST(KeysmithByteArray, FileReadReservesSizePlusOneAndSaveRoundTrips)
{
    stationtest::ScratchRoot root(false);
    const QString path = root.path() + QStringLiteral("/key.pem");
    QByteArray content(300, '\0');
    for (int i = 0; i < 300; ++i)
        content[i] = char(i * 31);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    CByteArray buffer(true);
    ASSERT_TRUE(buffer.AppendFileContent(path.toLocal8Bit().constData(), true));
    EXPECT_EQ(buffer.Capacity(), 1024u);
    EXPECT_EQ(keysmithtest::text(buffer), content);

    // A file beyond the grow step is read into exactly its size plus one.
    const QString bigPath = root.path() + QStringLiteral("/chain.pem");
    const QByteArray big(3000, 'b');
    {
        QFile file(bigPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(big);
    }
    CByteArray whole;
    ASSERT_TRUE(whole.AppendFileContent(bigPath.toLocal8Bit().constData(), false));
    EXPECT_EQ(whole.Capacity(), 3001u);
    EXPECT_EQ(keysmithtest::text(whole), big);

    // Appends behind what is there, one reallocation for the whole file.
    CByteArray prefixed;
    prefixed.Append("P", 1);
    ASSERT_TRUE(prefixed.AppendFileContent(path.toLocal8Bit().constData(), true));
    EXPECT_EQ(prefixed.Capacity(), 1024u);
    EXPECT_EQ(keysmithtest::text(prefixed), "P" + content);

    const QString copyPath = root.path() + QStringLiteral("/copy.bin");
    ASSERT_TRUE(buffer.SaveToFile(copyPath.toLocal8Bit().constData(), true));
    QFile copy(copyPath);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), content);
}

TEST(KeysmithByteArray, FileEdgeCases)
{
    stationtest::ScratchRoot root(false);
    const QByteArray emptyPath = (root.path() + QStringLiteral("/empty")).toLocal8Bit();
    CByteArray empty;
    EXPECT_TRUE(empty.SaveToFile(emptyPath.constData(), true));
    EXPECT_TRUE(QFile::exists(QString::fromLocal8Bit(emptyPath)));
    EXPECT_EQ(QFile(QString::fromLocal8Bit(emptyPath)).size(), 0);

    CByteArray read;
    EXPECT_TRUE(read.AppendFileContent(emptyPath.constData(), true));
    EXPECT_EQ(read.Length(), 0u);
    EXPECT_FALSE(read.HasStorage());

    EXPECT_FALSE(read.AppendFileContent(nullptr, true));
    EXPECT_FALSE(read.AppendFileContent((root.path() + QStringLiteral("/missing")).toLocal8Bit().constData(), false));
    EXPECT_FALSE(read.SaveToFile(nullptr, true));
    EXPECT_FALSE(read.SaveToFile((root.path() + QStringLiteral("/no/such/dir")).toLocal8Bit().constData(), true));
    // A directory opens but cannot be read.
    EXPECT_FALSE(read.AppendFileContent(root.path().toLocal8Bit().constData(), true));
}

TEST(KeysmithByteArray, SaveReplacesTheFileWholeAndKeepsItsMode)
{
    stationtest::ScratchRoot root(false);
    const QByteArray path = (root.path() + QStringLiteral("/cert.pem")).toLocal8Bit();
    const QByteArray link = (root.path() + QStringLiteral("/old.pem")).toLocal8Bit();
    CByteArray first;
    first.Append("old content", 11);
    ASSERT_TRUE(first.SaveToFile(path.constData(), true));
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);
    // A second name for the old file: written in place, it would see the new bytes too.
    ASSERT_EQ(::link(path.constData(), link.constData()), 0);

    CByteArray second;
    second.Append("new", 3);
    ASSERT_TRUE(second.SaveToFile(path.constData(), true));
    QFile saved(QString::fromLocal8Bit(path));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("new"));
    QFile old(QString::fromLocal8Bit(link));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old content"));
    struct stat st{};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace

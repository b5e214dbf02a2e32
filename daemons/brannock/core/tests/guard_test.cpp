// The single-instance guard: names from the identifier, one holder at a time, and a segment
// left by a holder that died without cleaning up does not block the next start.

#include "core/store/SingleInstanceGuard.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// An identifier of the test's own, so that no running daemon or other test run is seen.
QString identifier(const char* test)
{
    return QStringLiteral("guard-test-%1-%2").arg(::getpid()).arg(QLatin1String(test));
}

TEST(SingleInstanceGuard, NamesAreTheSha1OfIdentifierAndSuffixInLowerCaseHex)
{
    const QString daemon = QStringLiteral("E20DB818-6EEE-4076-95ED-D97221A11287");
    EXPECT_EQ(SingleInstanceGuard::hashedName(daemon, QStringLiteral("_memLockKey")),
              QStringLiteral("c5f863289d165c1047f952cd859bb8760b504c76"));
    EXPECT_EQ(SingleInstanceGuard::hashedName(daemon, QStringLiteral("_sharedmemKey")),
              QStringLiteral("d55d915d92ef59d9c4ca29ceb906861c61507311"));
}

TEST(SingleInstanceGuard, OneHolderAtATimeAndTheNextAfterItGaveUp)
{
    const QString id = identifier("one-holder");
    SingleInstanceGuard first(id);
    EXPECT_FALSE(first.otherInstanceAlive());
    ASSERT_TRUE(first.acquire());
    EXPECT_FALSE(first.otherInstanceAlive()) << "its own segment is no other instance";
    {
        SingleInstanceGuard second(id);
        EXPECT_TRUE(second.otherInstanceAlive());
        EXPECT_FALSE(second.acquire());
    }
    // The refused one let go of nothing the holder has.
    SingleInstanceGuard third(id);
    EXPECT_TRUE(third.otherInstanceAlive());
    EXPECT_FALSE(third.acquire());
    first.unlock();
    EXPECT_FALSE(third.otherInstanceAlive());
    EXPECT_TRUE(third.acquire());
}

TEST(SingleInstanceGuard, AnotherProcessHoldingItRefusesAndItsDeathWithoutCleanUpDoesNot)
{
    const QString id = identifier("dead-holder");
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the guard until told, then dies as a killed daemon would: no destructor runs.
        auto* holder = new SingleInstanceGuard(id);
        const char taken = holder->acquire() ? '1' : '0';
        (void)!::write(ready[1], &taken, 1);
        char go = 0;
        (void)!::read(release[0], &go, 1);
        ::_exit(0);
    }
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, '1');
    {
        SingleInstanceGuard second(id);
        EXPECT_TRUE(second.otherInstanceAlive());
        EXPECT_FALSE(second.acquire());
    }
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));

    SingleInstanceGuard next(id);
    EXPECT_FALSE(next.otherInstanceAlive());
    EXPECT_TRUE(next.acquire());
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}

} // namespace

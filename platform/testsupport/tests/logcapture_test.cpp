// The shared log capture: lines from any thread, nested captures, levels and categories,
// and the previous handler still called.

#include "stationtest/LogCapture.h"

#include <QLoggingCategory>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A second category beside the built-in "default" that plain qInfo() uses, so the tests can tell
// filtering by category from filtering by level.
Q_LOGGING_CATEGORY(lcTest, "svc")

QStringList g_passedOn;
void passedOn(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // Qt takes a plain function as message handler, with no place for state, so the lines go to a
    // global that the test clears first.
    g_passedOn << text;
}

} // namespace

TEST(TestsupportLogCapture, CollectsLevelsCategoriesAndPassesLinesOn)
{
    g_passedOn.clear();
    // Installed before the capture exists, so that it is the previous handler the capture has to
    // call.
    const QtMessageHandler before = qInstallMessageHandler(passedOn);
    {
        stationtest::LogCapture log;
        qInfo("[A] first");
        qCWarning(lcTest, "[B] second");
        EXPECT_EQ(log.lines(), (QStringList{"[A] first", "[B] second"}));
        EXPECT_EQ(log.lines(QtWarningMsg), QStringList{"[B] second"});
        // The only warning belongs to "svc", so asking for warnings of "default" must give an
        // empty list.
        EXPECT_EQ(log.lines(QtWarningMsg, QStringLiteral("default")), QStringList{});
        EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtWarningMsg, QStringLiteral("second")));
        EXPECT_FALSE(log.contains(QStringLiteral("svc"), QtInfoMsg, QStringLiteral("second")));
        EXPECT_TRUE(log.contains(QStringLiteral("default"), QStringLiteral("[A]")));
        EXPECT_EQ(log.count(QStringLiteral("[")), 2);
        EXPECT_EQ(log.size(), 2);
        // take() hands out the lines and empties the capture, which the size of 0 below confirms.
        EXPECT_EQ(log.take(), (QStringList{"[A] first", "[B] second"}));
        EXPECT_EQ(log.size(), 0);
    }
    qInfo("[C] after");
    // qInstallMessageHandler returns the handler it replaces, so one call restores the original
    // and shows that the capture put passedOn back when its scope ended.
    EXPECT_EQ(qInstallMessageHandler(before), passedOn);
    EXPECT_EQ(g_passedOn, (QStringList{"[A] first", "[B] second", "[C] after"}));
}

TEST(TestsupportLogCapture, NestedCapturesEachSeeTheirOwnStart)
{
    stationtest::LogCapture outer;
    qInfo("one");
    {
        stationtest::LogCapture inner;
        qInfo("two");
        EXPECT_EQ(inner.lines(), QStringList{"two"});
        inner.clear();
        EXPECT_TRUE(inner.lines().isEmpty());
    }
    qInfo("three");
    // "two" arrived while the inner capture was installed, and clearing the inner one must not
    // remove it here.
    EXPECT_EQ(outer.lines(), (QStringList{"one", "two", "three"}));
}

TEST(TestsupportLogCapture, CollectsFromOtherThreads)
{
    stationtest::LogCapture log;
    QThread* thread = QThread::create([] {
        for (int i = 0; i < 100; ++i)
            qDebug("worker %d", i);
    });
    thread->start();
    for (int i = 0; i < 100; ++i)
        qDebug("main %d", i);
    // The count of 200 is exact only once the worker has ended; both loops may log at the same
    // time until then.
    ASSERT_TRUE(thread->wait(5000));
    delete thread;
    EXPECT_EQ(log.size(), 200);
    EXPECT_EQ(log.count(QStringLiteral("worker")), 100);
    EXPECT_TRUE(log.contains(QStringLiteral("worker 99")));
}

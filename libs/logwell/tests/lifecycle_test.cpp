// The wrapper's life in one process, in order: first use from several threads before
// DLT_init, then initialisation, context registration and the teardown of an object.

#include "LogEnv.h"

#include "logwell/DLT_Logs.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using logwelltest::DltEnv;

TEST(LogwellLifecycle, FromFirstUseToTeardown)
{
    static DltEnv env(QString{});
    ASSERT_TRUE(env.ok);
    auto reader = env.reader();

    // Several threads log first: one instance, no crash, nothing reaches DLT yet.
    ASSERT_EQ(DLT_Logs::instance, nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<DLT_Logs*> seen(8, nullptr);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            const QMessageLogContext context(nullptr, 0, "fn", "default");
            DLT_Logs::DebugMsgOutput(QtWarningMsg, context, QStringLiteral("too early"));
            seen[i] = DLT_Logs::getInstance();
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    ASSERT_NE(DLT_Logs::instance, nullptr);
    for (DLT_Logs* p : seen)
        EXPECT_EQ(p, DLT_Logs::instance);

    // Without arguments the application is "ZRQ".
    DLT_Logs::getInstance()->DLT_init();
    EXPECT_TRUE(reader->waitForLine(QStringLiteral("ApplicationID 'ZRQ' registered for PID %1, Description=Zelph One]")
                                        .arg(QCoreApplication::applicationPid())));

    DLT_Logs::getInstance()->DLT_init(QStringLiteral("LIFE"), QStringLiteral("lifecycle"));
    const QtMessageHandler installed = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(installed);
    EXPECT_EQ(installed, &DLT_Logs::DebugMsgOutput);

    qWarning("unregistered context");
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("LMAI"), QStringLiteral("lifecycle main"));
    qWarning("registered context");
    ASSERT_TRUE(reader->waitForLine(QStringLiteral("TestBody(): registered context]")));
    EXPECT_TRUE(reader->lines().at(reader->indexOf(QStringLiteral("TestBody(): registered context]")))
                    .contains(QStringLiteral("LIFE LMAI log warn V 1 [")));
    for (const QString& line : reader->lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("too early"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("unregistered context"))) << line.toStdString();
    }

    // Teardown unregisters the main context, then "SVC", then the application.
    const int from = reader->lineCount();
    auto* other = new DLT_Logs;
    other->RegisterContext(QStringLiteral("OTHR"), QStringLiteral("other main"));
    delete other;
    ASSERT_TRUE(reader->waitForLine(QStringLiteral("Unregistered ApID 'LIFE']"), 5000, from));
    const auto find = [&](const QString& text) {
        for (int i = from; i < reader->lineCount(); ++i) {
            if (reader->lines().at(i).contains(text))
                return i;
        }
        return -1;
    };
    const int mainGone = find(QStringLiteral("service(3841), ok, 4c 49 46 45 4f 54 48 52")); // LIFE OTHR
    const int svcGone = find(QStringLiteral("service(3841), ok, 4c 49 46 45 53 56 43")); // LIFE SVC
    const int appGone = find(QStringLiteral("Unregistered ApID 'LIFE'"));
    EXPECT_GE(mainGone, 0);
    EXPECT_GT(svcGone, mainGone);
    EXPECT_GT(appGone, svcGone);
}

} // namespace

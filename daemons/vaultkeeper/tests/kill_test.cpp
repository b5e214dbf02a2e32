// VaultKeeper killed with SIGKILL at seeded random moments while two applications interleave
// uncommitted writes, reads and every kind of commit on connections of their own. After each
// restart every application's keys hold exactly the values of its last answered commit, or
// of a commit sent after it whose answer the kill cut off: never a write it had not
// committed, never part of a commit.

#include "DaemonFixture.h"

#include "stationtest/KillLoop.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QMap>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <random>
#include <vector>

using namespace vktest;

namespace {

constexpr int kRounds = 20;
constexpr int kMaxBurst = 80;
const QStringList kKeys = {QStringLiteral("k0"), QStringLiteral("k1"), QStringLiteral("k2")};

using Values = QMap<QString, int>;

QString describe(const Values& values)
{
    QStringList items;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        items << it.key() + QLatin1Char('=') + QString::number(it.value());
    return QLatin1Char('{') + items.join(QLatin1Char(' ')) + QLatin1Char('}');
}

QDBusMessage pmng(const QString& method, const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, QStringLiteral("/"), kService, method);
    message.setArguments(args);
    return message;
}

int codeOf(const QDBusPendingCall& call)
{
    const QDBusMessage reply = call.reply();
    return reply.arguments().isEmpty() ? INT_MIN : reply.arguments().first().toInt();
}

// One application: what its reads must see and which committed states the store may hold.
struct App
{
    explicit App(const QString& appName)
        : name(appName), bus(QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("vk-kill-") + appName))
    {
    }

    QString name;
    QDBusConnection bus;
    quint32 hash = 0;
    Values view;      // committed values with the pending writes over them
    Values durable;   // the state of the last commit known to be on disk
    struct Commit
    {
        QDBusPendingCall call;
        Values state;
    };
    std::vector<Commit> commits;
    struct Sent
    {
        QDBusPendingCall call;
        int expected;     // the answer's code, or for a read the value (INT_MIN: absent)
        bool read;
        QString what;
    };
    std::vector<Sent> sent;

    QDBusPendingCall send(const QString& method, const QVariantList& args)
    {
        return bus.asyncCall(pmng(method, args), 10000);
    }
    void expectCode(const QDBusPendingCall& call, const QString& what, int code = 1)
    {
        sent.push_back({call, code, false, what});
    }
    void committed(const QDBusPendingCall& call) { commits.push_back({call, view}); }
};

class VaultKeeperKill : public DaemonTest
{
protected:
    // Sends one random operation of the application and notes what it must give.
    void sendOne(App& app, std::mt19937& random, int& counter)
    {
        const QString key = kKeys[int(random() % unsigned(kKeys.size()))];
        const unsigned kind = random() % 100;
        const int value = ++counter;
        if (kind < 40) {
            app.view[key] = value;
            app.expectCode(app.send(QStringLiteral("writeIntToDB"), {app.hash, key, value, true, false}),
                           QStringLiteral("pending write ") + key);
        } else if (kind < 55) {
            app.view[key] = value;
            const QDBusPendingCall call = app.send(QStringLiteral("writeIntToDB"), {app.hash, key, value, true, true});
            app.expectCode(call, QStringLiteral("committing write ") + key);
            app.committed(call);
        } else if (kind < 65) {
            const QDBusPendingCall call = app.send(QStringLiteral("commitDB"), {app.hash});
            app.expectCode(call, QStringLiteral("commitDB"));
            app.committed(call);
        } else if (kind < 73) {
            // Its survive step commits what is pending; the value itself stays pending.
            const QDBusPendingCall call =
                app.send(QStringLiteral("writeIntToDB"), {app.hash, key, value, true, false, true});
            app.committed(call);
            app.view[key] = value;
            app.expectCode(call, QStringLiteral("surviving write ") + key);
        } else if (kind < 80 && app.view.contains(key)) {
            app.view.remove(key);
            const QDBusPendingCall call = app.send(QStringLiteral("deleteKeyDB"), {app.hash, key});
            app.expectCode(call, QStringLiteral("delete ") + key);
            app.committed(call);
        } else {
            app.sent.push_back({app.send(QStringLiteral("readIntFromDB"), {app.hash, key}),
                                app.view.value(key, INT_MIN), true, QStringLiteral("read ") + key});
        }
    }

    Values stored(App& app)
    {
        Values values;
        for (const QString& key : kKeys) {
            const QDBusMessage reply = app.bus.call(pmng(QStringLiteral("readIntFromDB"), {app.hash, key}),
                                                    QDBus::Block, 10000);
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
            if (reply.arguments().size() == 2 && reply.arguments().at(0).toInt() == 1)
                values.insert(key, reply.arguments().at(1).toInt());
            else
                EXPECT_EQ(reply.arguments().value(0).toInt(), -100) << key.toStdString();
        }
        return values;
    }
};

TEST_F(VaultKeeperKill, EveryKeyHoldsItsLastCommittedValueAfterAKillAtAnyMoment)
{
    std::mt19937 random(stationtest::killSeed());
    App apps[] = {App(QStringLiteral("first")), App(QStringLiteral("second"))};
    int counter = 0;
    int answeredCommits = 0;
    int lostPending = 0;
    for (int round = 0; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(startDaemon());
        for (App& app : apps) {
            SCOPED_TRACE(app.name.toStdString());
            const QDBusMessage reg = app.bus.call(pmng(QStringLiteral("registerToDB"), {app.name}), QDBus::Block, 10000);
            ASSERT_EQ(reg.arguments().size(), 2) << reg.errorMessage().toStdString();
            ASSERT_EQ(reg.arguments().at(0).toInt(), 1);
            ASSERT_TRUE(app.hash == 0 || app.hash == reg.arguments().at(1).toUInt());
            app.hash = reg.arguments().at(1).toUInt();

            const Values actual = stored(app);
            // The last answered commit, or a later one the kill left unanswered.
            std::vector<Values> candidates{app.durable};
            for (const App::Commit& commit : app.commits) {
                if (commit.call.isError())
                    candidates.push_back(commit.state);
                else
                    candidates = {commit.state};
            }
            EXPECT_NE(std::find(candidates.begin(), candidates.end(), actual), candidates.end())
                << "stored " << describe(actual).toStdString() << ", last committed "
                << describe(candidates.front()).toStdString();
            if (actual != app.view)
                ++lostPending;
            app.view = app.durable = actual;
            app.commits.clear();
            app.sent.clear();
        }
        if (round == kRounds)
            break;

        const int count = 1 + int(random() % kMaxBurst);
        for (int i = 0; i < count; ++i)
            sendOne(apps[random() % 2], random, counter);
        // The kill comes after a random one of the calls is answered, a random moment later.
        App& waited = apps[random() % 2];
        if (!waited.sent.empty()) {
            const QDBusPendingCall call = waited.sent[random() % waited.sent.size()].call;
            ASSERT_TRUE(stationtest::waitFor([&] { return call.isFinished(); }, 10000));
        }
        stationtest::passRandomMoment(random, 3000);
        stopDaemon(SIGKILL);
        daemon.reset();

        for (App& app : apps) {
            for (App::Sent& s : app.sent) {
                s.call.waitForFinished();
                if (s.call.isError())
                    continue;
                if (s.read) {
                    const QDBusMessage reply = s.call.reply();
                    ASSERT_EQ(reply.arguments().size(), 2);
                    const int code = reply.arguments().at(0).toInt();
                    EXPECT_EQ(code == 1 ? reply.arguments().at(1).toInt() : (code == -100 ? INT_MIN : code), s.expected)
                        << app.name.toStdString() << " " << s.what.toStdString();
                } else {
                    EXPECT_EQ(codeOf(s.call), s.expected) << app.name.toStdString() << " " << s.what.toStdString();
                }
            }
            for (const App::Commit& commit : app.commits)
                answeredCommits += commit.call.isError() ? 0 : 1;
        }
    }
    EXPECT_GT(answeredCommits, 0);
    std::printf("%d commits answered, %d restarts lost pending writes\n", answeredCommits, lostPending);
}

} // namespace

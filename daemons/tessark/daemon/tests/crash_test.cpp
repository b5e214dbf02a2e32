// A writer killed with SIGKILL in the middle of its writes: the files stay whole and every
// write whose call had returned is there.

#include "PersistencyFixture.h"
#include "WriterFrames.h"

#include "stationtest/Process.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <csignal>

using ocpp2::DatabaseFile;

namespace {

class CrashTest : public persistencytest::StoreTest
{
protected:
    void SetUp() override {}

    // The last index the writer reported, -1 before the first.
    int lastReported(const QString& output)
    {
        QFile file(output);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The last line may be cut short; the one before it is whole.
        for (int i = lines.size() - 2; i >= 0; --i) {
            bool ok = false;
            const int index = lines[i].toInt(&ok);
            if (ok)
                return index;
        }
        return -1;
    }
};

TEST_F(CrashTest, KilledWriterLeavesWholeFilesWithEveryReturnedWrite)
{
    // CTest names the writer; run by hand, it sits beside the test binary.
    QByteArray writer = qgetenv("TESSARK_PERSISTENCY_WRITER");
    if (writer.isEmpty())
        writer = QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/tessark_persistency_writer"));
    ASSERT_TRUE(QFileInfo(QString::fromUtf8(writer)).isExecutable()) << writer.constData();
    const QString directory = persistencytest::storeDirectory();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QString output = root.file(QStringLiteral("/tmp/writer-%1.out").arg(round));
        root.makeDir(QStringLiteral("/tmp"));
        const pid_t pid = stationtest::spawn({writer.toStdString(), directory.toStdString()}, output.toStdString());
        ASSERT_GT(pid, 0);
        const int target = 60;
        ASSERT_TRUE(stationtest::waitFor([&] { return lastReported(output) >= target; }, 60000));
        stationtest::stop(pid, SIGKILL, 10000);
        const int last = lastReported(output);

        for (const char* name : {"gwcache_v1.db", "settings_v1.db"})
            EXPECT_EQ(persistencytest::sqliteShell(directory + QLatin1String(name), QStringLiteral("PRAGMA integrity_check;")),
                      QStringLiteral("ok\n"))
                << name;

        store = std::make_unique<COcpp2Persistency>();
        ASSERT_TRUE(store->Init(directory.toUtf8().constData()));
        QStringList ids;
        ASSERT_TRUE(store->LoadMessageIds(ids));
        for (int i = 0; i <= last; ++i) {
            // Every third call removed the one before it; the last reported one may have been
            // removed by the call that was cut short.
            const bool removed = (i + 1) % 3 == 0 && i + 1 <= last;
            const bool mayBeRemoved = (i + 1) % 3 == 0 && i == last;
            const QString id = persistencytest::writerId(i);
            ocpp2::QueuedMessage message;
            const bool loaded = store->LoadMessage(id, message);
            if (removed) {
                EXPECT_FALSE(loaded) << qPrintable(id);
                continue;
            }
            if (!loaded && mayBeRemoved)
                continue;
            ASSERT_TRUE(loaded) << qPrintable(id);
            EXPECT_EQ(message.packId, i);
            EXPECT_EQ(message.msg, persistencytest::writerFrame(i)) << qPrintable(id);
        }
        std::int64_t seq = -1;
        ASSERT_TRUE(store->ReadSettingNumber(2, seq));
        EXPECT_GE(seq, last);
        // Start the next round on clean files.
        store->RemoveDatabaseFiles();
        store.reset();
    }
}

} // namespace

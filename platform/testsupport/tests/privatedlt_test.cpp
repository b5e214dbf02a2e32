/*
 * Starts a private DLT daemon in a scratch directory and checks its life cycle and its network
 * exposure. The second test joins two views from /proc: the inodes of the sockets the daemon holds
 * open, and the socket tables of its network namespace, whose rows carry an inode and a local
 * address. Rows with a matching inode belong to the daemon, and their addresses must all be
 * loopback.
 */
#include "stationtest/PrivateDlt.h"
#include "stationtest/Wait.h"
#include "stationtest/Process.h"
#include "stationtest/ScratchRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

namespace {

TEST(PrivateDlt, StartsWithFifoAndStops)
{
    stationtest::ScratchRoot root(false);
    stationtest::PrivateDlt dlt;
    QString error;
    ASSERT_TRUE(dlt.start(root.file(QStringLiteral("/tmp/dlt")), {}, false, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dlt.pipeDir() + QStringLiteral("/dlt")));
    EXPECT_GT(dlt.port(), 0);
    // Ready means bound: its own sockets on ::1 and 127.0.0.1, so a reader may connect at once.
    EXPECT_EQ(stationtest::listeningSockets(dlt.port(), dlt.pid()), 2);
    // Kept before stop(), because the check afterwards needs the pid of the process that ran.
    const pid_t pid = dlt.pid();
    dlt.stop();
    EXPECT_FALSE(stationtest::isRunning(pid));
}

// The socket inodes a process holds open.
QSet<QString> socketInodes(pid_t pid)
{
    QSet<QString> inodes;
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    // Links to sockets point at no real file, and QDir lists such entries only with the System
    // filter.
    for (const QString& fd : QDir(fdDir).entryList(QDir::NoDotAndDotDot | QDir::System)) {
        const QString target = QFile::symLinkTarget(fdDir + QLatin1Char('/') + fd);
        // A target ending in "socket:[12345]" yields "12345": the part after the bracket, less its
        // last character. The test is contains() because Qt may put a directory path in front of
        // the link text.
        if (target.contains(QLatin1String("socket:[")))
            inodes.insert(target.section(QLatin1Char('['), 1).chopped(1));
    }
    return inodes;
}

// A local address of /proc/net/{tcp,udp}[6]: 32-bit words in host order.
bool isLoopback(const QString& hex)
{
    unsigned char bytes[16] = {};
    // Eight hex digits per word: an IPv4 address gives 1 word, an IPv6 address 4.
    const int words = hex.size() / 8;
    for (int i = 0; i < words; ++i) {
        const uint32_t word = hex.mid(i * 8, 8).toUInt(nullptr, 16);
        // Copying the word in host order brings back the network byte order: on a little-endian
        // machine "0100007F" becomes the bytes 127, 0, 0, 1.
        std::memcpy(bytes + 4 * i, &word, 4);
    }
    if (words == 1)
        return bytes[0] == 127;
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes, one, 16) == 0 || (std::memcmp(bytes, mapped, 12) == 0 && bytes[12] == 127);
}

TEST(PrivateDlt, ServesLogsOnLoopbackOnly)
{
    stationtest::ScratchRoot root(false);
    stationtest::PrivateDlt dlt;
    QString error;
    ASSERT_TRUE(dlt.start(root.file(QStringLiteral("/tmp/dlt")), {}, false, &error)) << error.toStdString();
    // The daemon may open its sockets just after it reported ready: look until one is there.
    QStringList foreign;
    int inet = 0;
    stationtest::waitFor(
        [&] {
            const QSet<QString> inodes = socketInodes(dlt.pid());
            // Each poll starts afresh, so the results describe the last look and not a sum over
            // several.
            foreign.clear();
            inet = 0;
            for (const char* table : {"tcp", "tcp6", "udp", "udp6"}) {
                QFile f(QStringLiteral("/proc/%1/net/%2").arg(dlt.pid()).arg(QLatin1String(table)));
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                f.readLine();
                for (QByteArray line = f.readLine(); !line.isEmpty(); line = f.readLine()) {
                    const QStringList fields = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                    // Field 9 is the inode and field 1 the local address with its port; the tables
                    // also list sockets of other processes, which are skipped here.
                    if (fields.size() < 10 || !inodes.contains(fields[9]))
                        continue;
                    ++inet;
                    if (!isLoopback(fields[1].section(QLatin1Char(':'), 0, 0)))
                        foreign << QLatin1String(table) + QLatin1Char(' ') + fields[1];
                }
            }
            return inet > 0;
        },
        5000);
    // Without this check an empty list of foreign addresses would also pass when no socket was
    // found.
    EXPECT_GT(inet, 0) << "no socket of the daemon found";
    EXPECT_TRUE(foreign.isEmpty()) << foreign.join(QLatin1String(", ")).toStdString();
}

} // namespace

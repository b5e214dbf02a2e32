// Our packer against canmatrix: the DBC export of the tables, random raw values for every
// signal of every message, packed here and checked there in both directions.

#include "bus/ciCanDbc.h"
#include "bus/ciCanSignalCodec.h"
#include "bus/ciCanTables.h"

#include "stationtest/ScratchRoot.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <random>

using namespace stationtest;

// Every round writes one line per message: the id in hex, the image in hex, then a name=value pair
// for each of its signals.
TEST(CanDbcTest, CanmatrixAgreesWithOurPackingForEverySignal)
{
    const QString script = qEnvironmentVariable("MURRIK_CANMATRIX_SCRIPT");
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")) || script.isEmpty())
        GTEST_SKIP() << "python3 or the script missing";
    ScratchRoot root;
    ASSERT_TRUE(root.writeFile(QStringLiteral("/tmp/ican.dbc"), ciCanDbcText().toLatin1()));
    // The fixed seed repeats the same values on every run, so a failure can be reproduced.
    std::mt19937_64 random(20261217);
    QByteArray cases;
    int signalCount = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 1; i <= kIcanMessageCount; ++i) {
            const ciCanMessageDef& m = ciCanMessageTable[i];
            quint8 image[8] = {};
            QByteArray values;
            for (const ciCanSignalDef& s : ciCanSignalTable) {
                if (s.message != quint32(i))
                    continue;
                // Edge values in the first rounds, random ones after.
                const quint64 mask = s.length == 64 ? ~0ull : (1ull << s.length) - 1;
                // All ones show a signal that spills into its neighbours, all zeros one that fails
                // to write. The mask keeps the value within the signal's length, since the packer
                // would drop higher bits and the listed number would no longer match.
                const quint64 value = round == 0 ? mask : round == 1 ? 0 : random() & mask;
                ciCanPackSignal(image, s.startBit, s.length, value);
                values += ' ' + ciCanDbcSignalName(s.signal).toLatin1() + '=' + QByteArray::number(value);
                if (round == 0)
                    ++signalCount;
            }
            cases += QByteArray::number(m.canId, 16) + ' ' +
                     QByteArray(reinterpret_cast<const char*>(image), m.dlc).toHex() + values + '\n';
        }
    }
    // Counted in round 0 only; a signal row naming a message outside 1..42 would make this fall
    // short.
    EXPECT_EQ(signalCount, kIcanSignalCount);
    ASSERT_TRUE(root.writeFile(QStringLiteral("/tmp/cases.txt"), cases));
    QProcess python;
    // Python reports a missing module on stderr, and the skip below searches the merged output for
    // it.
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {script, root.file(QStringLiteral("/tmp/ican.dbc")), root.file(QStringLiteral("/tmp/cases.txt"))});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QString output = QString::fromUtf8(python.readAll());
    if (output.contains(QStringLiteral("No module named 'canmatrix'")))
        GTEST_SKIP() << "python3-canmatrix not installed (scripts/deps.sh installs it)";
    EXPECT_EQ(python.exitCode(), 0) << output.toStdString();
    // 20 rounds of 430 signals make 8600, so a script that compared too few cannot pass.
    EXPECT_TRUE(output.contains(QStringLiteral("signals compared 8600 failures 0"))) << output.toStdString();
}

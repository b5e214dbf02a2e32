#include "stationtest/LogCapture.h"

#include "sendal/WebsocketFrame.h"
#include "sendal/ZlibDecompressionStream.h"

#include <QFile>

#include <gtest/gtest.h>

using utils::CZlibDecompressionStream;

namespace {

QByteArray data(const char* name)
{
    QFile f(qEnvironmentVariable("STATION_SOURCE_DIR") + QStringLiteral("/libs/sendal/tests/data/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

QByteArray message(const char* name)
{
    return data(name) + websocket::PerMessageDeflateExtension::padding;
}

QByteArray expectedBig()
{
    QByteArray big;
    for (int i = 0; i < 4000; ++i)
        big += "{\"seq\":" + QByteArray::number(i) + ",\"measurand\":\"Energy.Active.Import.Register\"}\n";
    return big;
}

TEST(SendalZlib, EmptyInputDoesNotInitialise)
{
    CZlibDecompressionStream stream;
    EXPECT_TRUE(stream.WriteNext(QByteArray(), -15));
    EXPECT_FALSE(stream.isInitialized());
    EXPECT_TRUE(stream.output().isEmpty());
}

TEST(SendalZlib, SharedWindowCarriesOverUntilEnded)
{
    CZlibDecompressionStream stream;
    ASSERT_TRUE(stream.WriteNext(message("shared_window_1.deflate"), -15));
    EXPECT_EQ(stream.output(), data("shared_window_1.txt"));
    stream.output().clear();
    ASSERT_TRUE(stream.WriteNext(message("shared_window_2.deflate"), -15));
    EXPECT_EQ(stream.output(), data("shared_window_2.txt"));

    // A fresh state cannot resolve the back reference of the second message.
    stationtest::LogCapture log;
    CZlibDecompressionStream fresh;
    ASSERT_TRUE(fresh.WriteNext(message("shared_window_1.deflate"), -15));
    fresh.EndDecompression();
    fresh.output().clear();
    EXPECT_FALSE(fresh.WriteNext(message("shared_window_2.deflate"), -15));
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtCriticalMsg,
                             QStringLiteral("[zDecompStream] Decompression failed with error -3")))
        << log.dump().toStdString();
    EXPECT_FALSE(fresh.isInitialized());
}

TEST(SendalZlib, MessageLargerThanTheWorkBufferArrivesWhole)
{
    CZlibDecompressionStream stream;
    ASSERT_TRUE(stream.WriteNext(message("big.deflate"), -15));
    const QByteArray expected = expectedBig();
    ASSERT_GT(expected.size(), CZlibDecompressionStream::kWorkBufferSize);
    EXPECT_EQ(stream.output().size(), expected.size());
    EXPECT_TRUE(stream.output() == expected);
}

TEST(SendalZlib, CorruptInputResetsTheStream)
{
    stationtest::LogCapture log;
    CZlibDecompressionStream stream;
    EXPECT_FALSE(stream.WriteNext(QByteArray("\xff\xff\xff\xff\xff\xff", 6), -15));
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtCriticalMsg,
                             QStringLiteral("[zDecompStream] Decompression failed with error -3")));
    EXPECT_FALSE(stream.isInitialized());
    // The next message starts fresh.
    stream.output().clear();
    ASSERT_TRUE(stream.WriteNext(message("shared_window_1.deflate"), -15));
    EXPECT_EQ(stream.output(), data("shared_window_1.txt"));
}

TEST(SendalZlib, WindowBitsCountOnlyAtInitialisation)
{
    CZlibDecompressionStream stream;
    ASSERT_TRUE(stream.WriteNext(message("shared_window_1.deflate"), -15));
    stream.output().clear();
    // 31 (gzip) would not read raw deflate; ignored while initialised.
    ASSERT_TRUE(stream.WriteNext(message("shared_window_2.deflate"), 31));
    EXPECT_EQ(stream.output(), data("shared_window_2.txt"));

    stationtest::LogCapture log;
    CZlibDecompressionStream bad;
    EXPECT_FALSE(bad.WriteNext(message("shared_window_1.deflate"), 99));
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtCriticalMsg,
                             QStringLiteral("[zDecompStream] Decompression initialization failed, inflateInit returned error -2")));
}

TEST(SendalZlib, OutputIsCapped)
{
    stationtest::LogCapture log;
    CZlibDecompressionStream stream;
    EXPECT_FALSE(stream.WriteNext(message("bomb.deflate"), -15));
    EXPECT_LE(stream.output().size(), CZlibDecompressionStream::kMaxOutputSize);
    EXPECT_FALSE(stream.isInitialized());
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtCriticalMsg, QStringLiteral("[zDecompStream] Decompression failed")));
}

TEST(SendalZlib, CloseReleasesAndAllowsReuse)
{
    CZlibDecompressionStream stream;
    ASSERT_TRUE(stream.WriteNext(message("shared_window_1.deflate"), -15));
    stream.Close();
    EXPECT_FALSE(stream.isInitialized());
    stream.output().clear();
    ASSERT_TRUE(stream.WriteNext(message("shared_window_1.deflate"), -15));
    EXPECT_EQ(stream.output(), data("shared_window_1.txt"));
}

} // namespace

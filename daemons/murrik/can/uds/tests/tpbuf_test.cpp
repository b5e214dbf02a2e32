// Chunk sizes and chunking of the UDS transfer buffer.

#include "uds/ciCanTpBuf.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

using namespace stationtest;

// The last chunk's index is the size divided by the chunk size, rounded down. An exact multiple
// therefore counts one more, empty chunk: 226 / 113 gives 2, although chunks 0 and 1 hold all the
// data.
TEST(CanTpBufTest, ServiceGivesChunkSizeAndLastChunk)
{
    struct Case
    {
        quint8 sid;
        int size;
        quint16 chunkSize;
        quint8 lastChunk;
    };
    for (const Case& c : {Case{0x22, 226, 113, 2}, Case{0x22, 227, 113, 2}, Case{0x22, 112, 113, 0},
                          Case{0x2E, 114, 114, 1}, Case{0x2F, 113, 114, 0}, Case{0x31, 113, 113, 1},
                          Case{0x22, 0, 113, 0}}) {
        const ciCanTpBuf buf(c.sid, 0xF190, QByteArray(c.size, 'x'));
        EXPECT_EQ(buf.chunkSize(), c.chunkSize) << int(c.sid) << " " << c.size;
        EXPECT_EQ(buf.lastChunk(), c.lastChunk) << int(c.sid) << " " << c.size;
        EXPECT_EQ(buf.length(), c.size);
    }
}

TEST(CanTpBufTest, UnknownServiceIsLoggedAndReadsIn113ByteChunks)
{
    LogCapture log;
    const ciCanTpBuf buf(0x10, 1, QByteArray(10, 'a'));
    EXPECT_EQ(buf.chunkSize(), 113);
    ASSERT_EQ(log.lines(QtCriticalMsg).size(), 1);
    // The service number is logged in hexadecimal without a prefix: 0x10 appears as 10.
    EXPECT_TRUE(log.lines(QtCriticalMsg).front().contains(QStringLiteral("invalid SID 10 , check call of ciCanTpBuf constructor")))
        << log.lines(QtCriticalMsg).front().toStdString();
}

TEST(CanTpBufTest, ChunksAreCutAndPlacedAtTheirIndex)
{
    QByteArray payload;
    // The 250 byte values all differ, so a chunk cut or placed wrongly by even one byte is
    // noticed.
    for (int i = 0; i < 250; ++i)
        payload.append(char(i));
    const ciCanTpBuf buf(0x22, 2, payload);
    EXPECT_EQ(buf.chunk(0), payload.left(113));
    // Chunk 2 starts at 2 * 113 = 226 and holds the remaining 24 bytes. An index past the end
    // gives an empty chunk.
    EXPECT_EQ(buf.chunk(2), payload.mid(226));
    EXPECT_TRUE(buf.chunk(3).isEmpty());

    // Built from the first 114 bytes with a total of 250. Chunk 2 (bytes 228 to 249) is inserted
    // before chunk 1 (114 to 227), so the position has to come from the index and not from the
    // order of arrival.
    ciCanTpBuf write(0x2E, 3, payload.left(114), 250, 2);
    write.insertChunk(payload.mid(228), 2);
    write.insertChunk(payload.mid(114, 114), 1);
    EXPECT_EQ(write.data(), payload);
    // The Routine constructor gives service 0x31 chunks of 114, where the three-argument one above
    // gives 113.
    const ciCanTpBuf routine(ciCanTpBuf::Routine{}, 0x31, 4, QByteArray(5, 'r'), 5, 0);
    EXPECT_EQ(routine.chunkSize(), 114);
    LogCapture log;
    // With the total size and last chunk given, an unknown service leaves the chunk size at 0
    // instead of falling back to 113.
    const ciCanTpBuf bad(0x22 + 1, 5, QByteArray(3, 'b'), 3, 0);
    EXPECT_EQ(bad.chunkSize(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("invalid SID 23")));
}

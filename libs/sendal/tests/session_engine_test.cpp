// The session engine alone: bytes and times in, bytes and events out, no socket and no wait.
#include "sendal/SessionEngine.h"

#include "stationtest/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

using websocket::CloseStatusCode;
using websocket::ConnectionError;
using websocket::CSessionEngine;
using websocket::Frame;
using websocket::FrameReadResult;
using websocket::OpCode;
using websocket::Role;
using websocket::SessionEvent;
using websocket::SessionSettings;

namespace {

// A frame as the server writes it to the client: unmasked.
QByteArray serverFrame(quint8 first, const QByteArray& payload)
{
    Frame frame;
    frame.opCode = static_cast<OpCode>(first & 0x0F);
    frame.fin = (first & 0x80) != 0;
    frame.payload = payload;
    QByteArray wire = websocket::writeFrame(frame, 0);
    wire[0] = static_cast<char>(first);
    return wire;
}

// The frames the client engine wrote, unmasked again.
std::vector<Frame> framesOf(const QByteArray& output)
{
    std::vector<Frame> frames;
    qint64 offset = 0;
    for (;;) {
        Frame frame;
        qint64 consumed = 0;
        if (websocket::readFrame(output.constData() + offset, output.size() - offset, Role::Server, 1u << 24, frame,
                                 consumed)
            != FrameReadResult::Complete)
            break;
        offset += consumed;
        frames.push_back(frame);
    }
    EXPECT_EQ(offset, output.size()) << "bytes that are no whole frame";
    return frames;
}

std::vector<SessionEvent> eventsOf(CSessionEngine& engine)
{
    std::vector<SessionEvent> events;
    SessionEvent event;
    while (engine.takeEvent(event))
        events.push_back(event);
    return events;
}

SessionSettings settings()
{
    SessionSettings s;
    s.sessionId = 3;
    s.pingIntervalMs = 1000;
    s.pongTimeoutMs = 300;
    s.incompleteFrameMs = 8000;
    s.maskKey = [] { return 0x01020304u; };
    return s;
}

TEST(SendalSessionEngine, FragmentsAreReassembledInAnySplitOfTheBytes)
{
    const QByteArray wire = serverFrame(0x01, "[3,\"1\",") + serverFrame(0x89, "hi") + serverFrame(0x00, "{\"a\":")
                            + serverFrame(0x80, "1}]") + serverFrame(0x81, QByteArray()) + serverFrame(0x82, "\x01");
    for (int step : {1, 2, 7, wire.size()}) {
        CSessionEngine engine(settings(), 0);
        for (int offset = 0; offset < wire.size(); offset += step)
            engine.receive(wire.mid(offset, step), offset);
        const std::vector<SessionEvent> events = eventsOf(engine);
        ASSERT_EQ(events.size(), 2u) << step;
        EXPECT_EQ(events[0].payload, QByteArray("[3,\"1\",{\"a\":1}]"));
        EXPECT_TRUE(events[0].isText);
        EXPECT_EQ(events[1].payload, QByteArray("\x01"));
        EXPECT_FALSE(events[1].isText);
        // The ping between the fragments is answered with its payload, masked by the client.
        const std::vector<Frame> out = framesOf(engine.takeOutput());
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].opCode, OpCode::Pong);
        EXPECT_EQ(out[0].payload, QByteArray("hi"));
        EXPECT_FALSE(engine.closeRequested());
        EXPECT_TRUE(engine.pendingBytes().isEmpty());
    }
}

TEST(SendalSessionEngine, KeepAliveByTheClock)
{
    CSessionEngine engine(settings(), 0);
    EXPECT_EQ(engine.nextDeadline(), 1001);
    engine.tick(1000);
    EXPECT_FALSE(engine.hasOutput());
    engine.tick(1001);
    const std::vector<Frame> ping = framesOf(engine.takeOutput());
    ASSERT_EQ(ping.size(), 1u);
    EXPECT_EQ(ping[0].opCode, OpCode::Ping);
    EXPECT_TRUE(ping[0].payload.isEmpty());
    EXPECT_EQ(engine.nextDeadline(), 1302);
    // Frames other than the pong do not count as its answer.
    engine.receive(serverFrame(0x81, "x"), 1200);
    engine.tick(1301);
    EXPECT_FALSE(engine.closeRequested());
    engine.receive(serverFrame(0x8A, QByteArray()), 1301);
    engine.tick(1302);
    EXPECT_FALSE(engine.closeRequested());
    // The pong answered; the next ping one interval after the last.
    engine.tick(2002);
    EXPECT_EQ(framesOf(engine.takeOutput()).size(), 1u);
    engine.tick(2303);
    EXPECT_TRUE(engine.closeRequested());
    EXPECT_EQ(engine.closeStatus(), CloseStatusCode::ProtocolError);
    EXPECT_EQ(engine.error(), ConnectionError::KeepAliveFailed);
    const std::vector<SessionEvent> events = eventsOf(engine);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, SessionEvent::Kind::KeepAliveLost);
}

TEST(SendalSessionEngine, StalledFrameEndsTheSessionAfterItsTime)
{
    CSessionEngine engine(settings(), 0);
    const QByteArray whole = serverFrame(0x81, QByteArray(300, 'z'));
    engine.receive(whole.left(100), 500);
    EXPECT_EQ(engine.nextDeadline(), 1001);
    engine.tick(1001);
    engine.takeOutput();
    engine.receive(serverFrame(0x8A, QByteArray()), 1100);
    EXPECT_FALSE(engine.closeRequested());
    // The pong bytes sit behind the stalled frame: the ping is not answered either.
    EXPECT_EQ(engine.nextDeadline(), 1302);
    stationtest::LogCapture log;
    CSessionEngine stalled(settings(), 0);
    stalled.receive(whole.left(100), 100);
    stalled.receive(whole.mid(100, 100), 5000);
    stalled.tick(13000);
    EXPECT_FALSE(stalled.closeRequested());
    stalled.tick(13001);
    EXPECT_TRUE(stalled.closeRequested());
    EXPECT_EQ(stalled.closeStatus(), CloseStatusCode::PolicyViolation);
    EXPECT_EQ(stalled.error(), ConnectionError::IncompleteFrame);
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtCriticalMsg,
                             QStringLiteral("[ConnectionWorker 3] Incomplete frame. Peer didn't send a complete frame "
                                            "within 8000ms. Closing connection.")));
}

struct CloseCase
{
    const char* name;
    QByteArray wire;
    CloseStatusCode status;
    bool closeSent;
};

TEST(SendalSessionEngine, ProtocolFaultsCloseWithTheirCode)
{
    const CloseCase cases[] = {
        {"continuation first", serverFrame(0x80, "x"), CloseStatusCode::ProtocolError, false},
        {"final text inside a message", serverFrame(0x01, "x") + serverFrame(0x81, "y"),
         CloseStatusCode::ProtocolError, false},
        {"reserved opcode", serverFrame(0x83, "x"), CloseStatusCode::ProtocolError, false},
        {"close from the peer", serverFrame(0x88, QByteArray("\x03\xe8", 2)), CloseStatusCode::NormalClose, false},
        {"frame beyond the limit", QByteArray("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10),
         CloseStatusCode::MessageTooBig, true},
        {"masked frame from the server", QByteArray("\x81\x81" "abcd" "x", 7), CloseStatusCode::ProtocolError, true},
    };
    for (const CloseCase& c : cases) {
        CSessionEngine engine(settings(), 0);
        engine.receive(c.wire + serverFrame(0x81, "after"), 1);
        EXPECT_TRUE(engine.closeRequested()) << c.name;
        EXPECT_EQ(engine.closeStatus(), c.status) << c.name;
        EXPECT_EQ(engine.closeSent(), c.closeSent) << c.name;
        EXPECT_TRUE(eventsOf(engine).empty()) << c.name << ": nothing after the fault is taken up";
        const std::vector<Frame> out = framesOf(engine.takeOutput());
        ASSERT_EQ(out.size(), c.closeSent ? 1u : 0u) << c.name;
        if (c.closeSent) {
            EXPECT_EQ(out[0].payload, websocket::closePayload(c.status)) << c.name;
        }
        // Once closing, nothing more is read and only one close frame leaves.
        engine.receive(serverFrame(0x81, "later"), 2);
        engine.close(CloseStatusCode::GoingAway);
        EXPECT_TRUE(eventsOf(engine).empty()) << c.name;
        EXPECT_EQ(framesOf(engine.takeOutput()).size(), c.closeSent ? 0u : 1u) << c.name;
        EXPECT_EQ(engine.closeStatus(), c.status) << c.name;
    }
}

TEST(SendalSessionEngine, MessagesLeaveInFragmentsMaskedByTheClient)
{
    SessionSettings s = settings();
    s.sendFragmentSize = 4;
    CSessionEngine engine(s, 0);
    engine.send("0123456789", true);
    engine.send("ab", false);
    const QByteArray output = engine.takeOutput();
    // The key of the settings, least significant byte first.
    EXPECT_EQ(output.mid(2, 4), QByteArray("\x04\x03\x02\x01", 4));
    const std::vector<Frame> out = framesOf(output);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].opCode, OpCode::Text);
    EXPECT_FALSE(out[0].fin);
    EXPECT_EQ(out[1].opCode, OpCode::Continuation);
    EXPECT_EQ(out[2].opCode, OpCode::Continuation);
    EXPECT_TRUE(out[2].fin);
    EXPECT_EQ(out[0].payload + out[1].payload + out[2].payload, QByteArray("0123456789"));
    EXPECT_EQ(out[3].opCode, OpCode::Binary);
    EXPECT_TRUE(out[3].fin);
    EXPECT_FALSE(engine.hasOutput());
}

TEST(SendalSessionEngine, MessageBeyondTheLimitIsRefusedWhileAssembling)
{
    SessionSettings s = settings();
    s.maxMessageSize = 10;
    CSessionEngine engine(s, 0);
    engine.receive(serverFrame(0x01, "123456") + serverFrame(0x00, "78901"), 1);
    EXPECT_TRUE(engine.closeRequested());
    EXPECT_EQ(engine.closeStatus(), CloseStatusCode::MessageTooBig);
    EXPECT_TRUE(eventsOf(engine).empty());
}

} // namespace

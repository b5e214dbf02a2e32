// libFuzzer entry: the websocket session engine on bytes from the peer. The first byte picks
// the settings (bit 0 server role, bits 1-2 the deflate bit or none, bit 3 no context
// takeover, bits 4-7 how the rest is cut into reads); the rest is the byte stream.
//
// Checked: the stream gives the same messages, bytes and closing whether it arrives at once
// or in pieces; every byte the engine writes is whole frames that the peer reads; a message
// sent back arrives as it was; no message exceeds the limit.

#include "sendal/SessionEngine.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace websocket;

namespace {

struct Outcome
{
    std::vector<SessionEvent> events;
    QByteArray output;
    bool closeRequested = false;
    CloseStatusCode closeStatus = CloseStatusCode::NormalClose;
};

void fail(const char* what)
{
    std::fprintf(stderr, "websocket session engine: %s\n", what);
    std::abort();
}

SessionSettings settingsOf(quint8 flags)
{
    SessionSettings settings;
    settings.role = (flags & 1) ? Role::Server : Role::Client;
    const int rsv = (flags >> 1) & 3;
    settings.deflateRsvBit = rsv == 0 ? -1 : rsv;
    settings.serverNoContextTakeover = (flags & 8) != 0;
    // Deterministic keys, so that two engines write the same bytes.
    settings.maskKey = [] { return 0x5a17c3e1u; };
    return settings;
}

Outcome run(const SessionSettings& settings, const QByteArray& stream, int piece)
{
    CSessionEngine engine(settings, 0);
    for (int offset = 0; offset < stream.size(); offset += piece)
        engine.receive(stream.mid(offset, piece), 0);
    Outcome outcome;
    SessionEvent event;
    while (engine.takeEvent(event)) {
        if (event.kind == SessionEvent::Kind::Message
            && (event.payload.isEmpty() || event.payload.size() > settings.maxMessageSize))
            fail("a message that is empty or beyond the limit");
        outcome.events.push_back(event);
    }
    outcome.output = engine.takeOutput();
    outcome.closeRequested = engine.closeRequested();
    outcome.closeStatus = engine.closeStatus();
    return outcome;
}

// The frames in bytes the engine wrote, as its peer reads them; aborts on anything else.
std::vector<Frame> framesWritten(const QByteArray& output, Role writer)
{
    const Role reader = writer == Role::Client ? Role::Server : Role::Client;
    std::vector<Frame> frames;
    qint64 offset = 0;
    while (offset < output.size()) {
        Frame frame;
        qint64 consumed = 0;
        if (readFrame(output.constData() + offset, output.size() - offset, reader, 1u << 30, frame, consumed)
            != FrameReadResult::Complete)
            fail("written bytes that are no whole frame for the peer");
        offset += consumed;
        frames.push_back(frame);
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Refusals and broken deflate data are logged; the run reads the verdicts only.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 flags = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    const SessionSettings settings = settingsOf(flags);
    const int piece = 1 + (flags >> 4) * 5;

    const Outcome whole = run(settings, stream, stream.size() > 0 ? stream.size() : 1);
    const Outcome pieces = run(settings, stream, piece);
    if (whole.events.size() != pieces.events.size() || whole.output != pieces.output
        || whole.closeRequested != pieces.closeRequested || whole.closeStatus != pieces.closeStatus)
        fail("a stream read at once and in pieces gives different results");
    for (size_t i = 0; i < whole.events.size(); ++i) {
        if (whole.events[i].payload != pieces.events[i].payload || whole.events[i].isText != pieces.events[i].isText)
            fail("a message that differs between a stream read at once and in pieces");
    }
    for (const Frame& frame : framesWritten(whole.output, settings.role)) {
        if (frame.opCode != OpCode::Pong && frame.opCode != OpCode::ConnectionClose)
            fail("an answer to the peer that is no pong or close");
    }

    // Messages sent back leave as frames that reassemble to them; the clock adds a ping.
    SessionSettings small = settings;
    small.sendFragmentSize = 1 + (flags >> 4) * 7;
    CSessionEngine sender(small, 0);
    for (const SessionEvent& event : whole.events)
        sender.send(event.payload, event.isText);
    sender.tick(small.pingIntervalMs + 1);
    const std::vector<Frame> sent = framesWritten(sender.takeOutput(), small.role);
    size_t next = 0;
    QByteArray assembled;
    for (const Frame& frame : sent) {
        if (frame.opCode == OpCode::Ping)
            continue;
        assembled.append(frame.payload);
        if (!frame.fin)
            continue;
        if (next >= whole.events.size() || assembled != whole.events[next].payload)
            fail("a message sent that arrives otherwise");
        ++next;
        assembled.clear();
    }
    if (next != whole.events.size())
        fail("a message sent that does not arrive");
    return 0;
}

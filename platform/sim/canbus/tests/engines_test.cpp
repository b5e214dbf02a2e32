// The ISO-TP engine and the socketcand parser on their own: bytes and time in, values out.

#include "IsoTp.h"
#include "Socketcand.h"

#include <gtest/gtest.h>

#include <linux/can.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace canbus;

namespace {

// Moves frames between two engines until both are quiet, advancing fake time by stepUs.
void exchange(CIsoTpEngine& a, CIsoTpEngine& b, int64_t& now, int64_t stepUs, int* framesAtoB = nullptr)
{
    for (int round = 0; round < 100000; ++round) {
        bool moved = false;
        while (!a.framesOut.empty()) {
            b.receive(a.framesOut.front().data(), a.framesOut.front().size(), now);
            a.framesOut.pop_front();
            if (framesAtoB)
                ++*framesAtoB;
            moved = true;
        }
        while (!b.framesOut.empty()) {
            a.receive(b.framesOut.front().data(), b.framesOut.front().size(), now);
            b.framesOut.pop_front();
            moved = true;
        }
        if (!moved && a.nextDeadline() < 0 && b.nextDeadline() < 0)
            return;
        now += stepUs;
        a.tick(now);
        b.tick(now);
    }
}

TEST(IsoTpEngine, SeparationTimeOfTheReceiverPacesConsecutiveFrames)
{
    IsoTpOptions receiverOptions;
    receiverOptions.blockSize = 2;
    receiverOptions.stmin = 10;  // ms
    CIsoTpEngine sender, receiver(receiverOptions);
    std::vector<uint8_t> pdu(62);
    for (size_t i = 0; i < pdu.size(); ++i)
        pdu[i] = uint8_t(i);
    int64_t now = 0;
    int frames = 0;
    ASSERT_TRUE(sender.send(pdu, now));
    exchange(sender, receiver, now, 1000, &frames);
    ASSERT_EQ(receiver.pdusIn.size(), 1u);
    EXPECT_EQ(receiver.pdusIn.front(), pdu);
    EXPECT_EQ(frames, 1 + 8);  // first frame + 56 bytes in 8 consecutive frames
    // Eight consecutive frames, the first of each block at once, the rest 10 ms apart.
    EXPECT_GE(now, 4 * 10000);
    EXPECT_TRUE(sender.errors.empty());
    EXPECT_TRUE(receiver.errors.empty());
}

TEST(IsoTpEngine, TimeoutsWithoutFlowControlOrConsecutiveFrame)
{
    CIsoTpEngine sender, receiver;
    const std::vector<uint8_t> pdu(20, 0x11);
    ASSERT_TRUE(sender.send(pdu, 0));
    sender.framesOut.clear();  // the first frame is lost
    sender.tick(999999);
    EXPECT_TRUE(sender.errors.empty());
    sender.tick(1000000);
    ASSERT_EQ(sender.errors.size(), 1u);
    EXPECT_EQ(sender.errors.front(), ECOMM);

    const uint8_t first[] = {0x10, 20, 1, 2, 3, 4, 5, 6};
    receiver.receive(first, sizeof(first), 0);
    ASSERT_EQ(receiver.framesOut.size(), 1u);  // its flow control
    receiver.tick(1000000);
    ASSERT_EQ(receiver.errors.size(), 1u);
    EXPECT_EQ(receiver.errors.front(), ETIMEDOUT);
    EXPECT_TRUE(receiver.pdusIn.empty());
}

TEST(IsoTpEngine, WaitFramesAndOverflowFromTheReceiver)
{
    IsoTpOptions options;
    options.maxWaitFrames = 2;
    CIsoTpEngine sender(options);
    ASSERT_TRUE(sender.send(std::vector<uint8_t>(20, 1), 0));
    const uint8_t wait[] = {0x31, 0, 0};
    sender.receive(wait, 3, 900000);
    sender.tick(1500000);  // the wait frame restarted the time-out
    EXPECT_TRUE(sender.errors.empty());
    sender.receive(wait, 3, 1600000);
    sender.receive(wait, 3, 1700000);  // one more than allowed
    ASSERT_EQ(sender.errors.size(), 1u);
    EXPECT_EQ(sender.errors.front(), ECOMM);

    CIsoTpEngine other;
    ASSERT_TRUE(other.send(std::vector<uint8_t>(20, 1), 0));
    const uint8_t overflow[] = {0x32, 0, 0};
    other.receive(overflow, 3, 10);
    ASSERT_EQ(other.errors.size(), 1u);
    EXPECT_EQ(other.errors.front(), EMSGSIZE);
}

TEST(IsoTpEngine, RejectsMalformedFramesAndSizes)
{
    CIsoTpEngine engine;
    const std::vector<std::vector<uint8_t>> ignored = {
        {},                        // empty
        {0x00},                    // single frame of length 0
        {0x08, 1, 2, 3, 4, 5, 6},  // single frame longer than 7
        {0x05, 1, 2},              // single frame longer than its frame
        {0x10, 5, 1, 2, 3, 4, 5, 6},  // first frame announcing fewer than 8 bytes
        {0x21, 1, 2},              // consecutive frame outside a reception
        {0x30, 0, 0},              // flow control while not sending
        {0x40, 1},                 // unknown frame type
    };
    for (const auto& frame : ignored)
        engine.receive(frame.data(), frame.size(), 0);
    EXPECT_TRUE(engine.pdusIn.empty());
    EXPECT_TRUE(engine.framesOut.empty());
    EXPECT_TRUE(engine.errors.empty());
    EXPECT_FALSE(engine.send({}, 0));
    EXPECT_FALSE(engine.send(std::vector<uint8_t>(kMaxPdu + 1), 0));
    EXPECT_TRUE(engine.send(std::vector<uint8_t>(kMaxPdu), 0));
}

TEST(IsoTpEngine, SeparationTimeCoding)
{
    EXPECT_EQ(CIsoTpEngine::stminUs(0), 0);
    EXPECT_EQ(CIsoTpEngine::stminUs(0x7F), 127000);
    EXPECT_EQ(CIsoTpEngine::stminUs(0xF1), 100);
    EXPECT_EQ(CIsoTpEngine::stminUs(0xF9), 900);
    EXPECT_EQ(CIsoTpEngine::stminUs(0x80), 127000);
    EXPECT_EQ(CIsoTpEngine::stminUs(0xFA), 127000);
}

TEST(SocketcandParser, CommandsAcrossReads)
{
    CSocketcandParser parser;
    std::vector<SocketcandCommand> commands;
    ASSERT_TRUE(parser.feed("< open can0 >< raw", 18, commands));
    ASSERT_TRUE(parser.feed("mode >\n< send 1A2B3C4D 2 a bb > < send 7FF 0  >", 47, commands));
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].kind, SocketcandCommand::Open);
    EXPECT_EQ(commands[0].argument, "can0");
    EXPECT_EQ(commands[1].kind, SocketcandCommand::RawMode);
    EXPECT_EQ(commands[2].kind, SocketcandCommand::Send);
    EXPECT_EQ(commands[2].id, 0x1A2B3C4Du | CAN_EFF_FLAG);
    EXPECT_EQ(commands[2].data, (std::vector<uint8_t>{0x0A, 0xBB}));
    EXPECT_EQ(commands[3].id, 0x7FFu);
    EXPECT_TRUE(commands[3].data.empty());
}

TEST(SocketcandParser, GarbageEndsTheStream)
{
    const std::vector<std::string> garbage = {
        "hello",                          // text outside a message
        "< send 123 3 1 2 >",             // fewer bytes than announced
        "< send 123 9 1 2 3 4 5 6 7 8 9 >",  // more than 8 bytes
        "< send 123 1 100 >",             // byte above 0xFF
        "< send 123456789 0 >",           // identifier of 9 digits
        "< send 12G 0 >",                 // not hexadecimal
        "< open >",                       // no interface
        "< open a b >",
        "< < >",                          // nested
        "<  >",                           // empty
        "< " + std::string(300, 'a') + " >",  // overlong
        std::string("< op\0en >", 9),     // control character
    };
    for (const std::string& text : garbage) {
        SCOPED_TRACE(text);
        CSocketcandParser parser;
        std::vector<SocketcandCommand> commands;
        EXPECT_FALSE(parser.feed(text.data(), text.size(), commands));
        EXPECT_TRUE(commands.empty());
        EXPECT_FALSE(parser.feed("< rawmode >", 11, commands));  // and stays broken
    }
    CSocketcandParser parser;
    std::vector<SocketcandCommand> commands;
    ASSERT_TRUE(parser.feed("< echo >", 8, commands));
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, SocketcandCommand::Unknown);
}

TEST(SocketcandParser, FrameText)
{
    const uint8_t data[] = {0x11, 0x22};
    EXPECT_EQ(socketcandFrame(0x123, data, 2, 5, 42), "< frame 123 5.000042 1122 > ");
    EXPECT_EQ(socketcandFrame(0x1234 | CAN_EFF_FLAG, data, 0, 1, 0), "< frame 00001234 1.000000  > ");
}

} // namespace

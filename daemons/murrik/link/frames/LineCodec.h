#pragma once
// The text lines in which frames travel on the data tty.
//   out: ":" + upper-case hex of the frame + one 0x00, no newline;
//   in:  one line up to "\n"; hex digits of either case, everything else skipped, digits
//        paired from the end (an odd count makes the first digit a low half).

#include "frames/CTTYMessage.h"

#include <QByteArray>
#include <QList>

QByteArray encodeLine(const CTTYMessage& message);
QByteArray decodeHexLine(const QByteArray& line);

// What became of one received line. The receive buffer holds one line's bytes only.
struct LineResult
{
    enum Kind { Delivered, TooShort, Undecodable, Overflow };
    Kind kind = TooShort;
    int size = 0;        // decoded bytes
    int error = 0;       // deserialize's result for Undecodable
    QByteArray bytes;    // the decoded bytes
};

constexpr int kMinFrameSize = 8;
constexpr int kMaxFrameSize = 128;
constexpr int kMaxPayloadSize = kMaxFrameSize - kMinFrameSize;

LineResult decodeFrameLine(const QByteArray& line, CTTYMessage& message);

// Decoded bytes that carry one of the items kept out of the logs (see CTTYMessage.h).
bool isSecretFrame(const QByteArray& frame);

// Splits the bytes of a tty into lines. A line longer than the cap is dropped whole: the
// splitter skips to its newline and reports it once.
class cLineSplitter
{
public:
    explicit cLineSplitter(int cap = 1024) : m_cap(cap) {}

    // Appends the bytes; returns the complete lines (newline included) now available.
    QList<QByteArray> feed(const QByteArray& bytes);
    // Over-long lines dropped since the last call.
    int takeDropped();
    void clear();

private:
    int m_cap;
    QByteArray m_pending;
    bool m_skipping = false;
    int m_dropped = 0;
};

#pragma once
// The iCAN bus definition: message rows 1..42 (row 0 stands for no message), signal rows
// 0..429 holding signals 1..430, Intel bit order. Node 1 is the power board, node 2 this board.

#include <QtGlobal>

enum ICAN_SIGNAME_TYP : quint32 { ICAN_SIGNAL_NONE = 0, ICAN_SIGNAL_FIRST = 1, ICAN_SIGNAL_LAST = 430 };

constexpr int kIcanMessageCount = 42;
constexpr int kIcanSignalCount = 430;
constexpr quint32 kIcanNodePwr = 1;
constexpr quint32 kIcanNodeKom = 2;

struct ciCanMessageDef
{
    quint8* data;      // the message's 8-byte image, lives for the process
    const char* name;
    quint32 index;
    quint32 sender;
    quint32 receiver;
    quint32 reserved;  // 1 in every row, read by nothing
    quint32 canId;
    quint16 cycle;     // ms; 0 = sent on change only
    quint8 dlc;
};

struct ciCanSignalDef
{
    quint32 signal;
    quint32 message;
    quint8 startBit;
    quint8 length;
    quint8 reserved;
};

extern const ciCanMessageDef ciCanMessageTable[kIcanMessageCount + 1];
extern const ciCanSignalDef ciCanSignalTable[kIcanSignalCount];

// The signal's row, or nullptr outside 1..430.
inline const ciCanSignalDef* ciCanSignal(quint32 signal)
{
    return signal >= ICAN_SIGNAL_FIRST && signal <= ICAN_SIGNAL_LAST ? &ciCanSignalTable[signal - 1] : nullptr;
}

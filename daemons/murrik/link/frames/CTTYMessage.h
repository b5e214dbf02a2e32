#pragma once
// One message to or from the M4 co-processor and its binary frame:
//   0x7E, payload length + 7, retSeqNr, msgType, seqNr, source, destination, checksum, payload.
// The checksum at offset 7 is the 8-bit sum of every other byte of the frame.

#include <QByteArray>
#include <QMetaType>

class CTTYMessage
{
public:
    CTTYMessage() = default;
    CTTYMessage(int type, int src, int dst, int seq, const QByteArray& data = {}, int retSeq = 0);
    CTTYMessage(const CTTYMessage&) = default;
    CTTYMessage& operator=(const CTTYMessage&) = default;
    virtual ~CTTYMessage() = default;

    QByteArray serialize() const;
    // 0 on success, -1 below 8 bytes, -2 on a checksum mismatch. Start and length bytes
    // are not examined; every byte after offset 7 is payload.
    int deserialize(const QByteArray& frame);
    static quint8 checksum(const QByteArray& bytes, int skipIndex);

    // For queued signals between the link's threads.
    static void registerMetaType();

    int msgType = 0;
    int source = 0;
    int destination = 0;
    int seqNr = 0;
    int retSeqNr = 0;
    QByteArray payload;
};

Q_DECLARE_METATYPE(CTTYMessage)

// The two EEPROM items kept out of every log: the PUK and the WPA3 key.
bool isSecretMemoryMessage(const CTTYMessage& message);

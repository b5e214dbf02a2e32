#pragma once
// Payloads of the link-management, memory, software-version and trouble-code messages.
// Each class: clear (the default state), init (fields in wire order), toByteArray,
// fromByteArray (false when the length rule is broken) and, where logged, toString.

#include "frames/LineCodec.h"

#include <QByteArray>
#include <QString>

// 6 SYS_TICK_CONF: exactly 5 bytes.
class cM4SysTickConf
{
public:
    cM4SysTickConf() { clear(); }
    void clear();
    void init(const QByteArray& ticksLe, int byte4Value);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    quint32 ticksValue() const;

    QByteArray ticks; // the 4 raw bytes, little-endian
    int byte4 = 0;
};

// 7 MSG_TEXT: at least 3 bytes.
class cM4TextInd
{
public:
    cM4TextInd() { clear(); }
    void clear();
    void init(int c0, int c1, const QByteArray& t);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    // The text up to its first zero byte.
    QString textString() const;

    int code0 = 0;
    int code1 = 0;
    QByteArray text;
};

// 11 DEBUG_LEVEL_REQ: exactly 2 bytes.
class cM4DebugLevelReq
{
public:
    cM4DebugLevelReq() { clear(); }
    void clear();
    void init(int lvl, int chn);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int level = 0;
    int channel = 0;
};

// 12 DEBUG_LEVEL_CONF: exactly 3 bytes.
class cM4DebugLevelConf : public cM4DebugLevelReq
{
public:
    cM4DebugLevelConf() { clear(); }
    void clear();
    void init(int lvl, int chn, int st);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int status = 0;
};

// 13 TASK_STATS_REQ: one byte.
class cM4TaskStatsReq
{
public:
    cM4TaskStatsReq() { clear(); }
    void clear();
    void init(int t);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int task = 0;
};

// 14 TASK_STATS_CONF: at least 6 bytes; the name from offset 7.
class cM4TaskStatsConf : public cM4TaskStatsReq
{
public:
    cM4TaskStatsConf() { clear(); }
    void clear();
    void init(int t, int b1, int r, int ro, int st, int c, const QByteArray& n);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    QString toString() const;

    int byte1 = 0;
    int ram = 0;
    int rom = 0;
    int stack = 0;
    int cpu = 0;
    QByteArray name;
};

// 19 MEM_READ_REQ: at least 2 bytes.
class cMemReadReq
{
public:
    cMemReadReq() { clear(); }
    void clear();
    void init(int i);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int item = 0;
};

// 22 MEM_WRITE_CONF: at least 3 bytes.
class cMemWriteConf
{
public:
    cMemWriteConf() { clear(); }
    void clear();
    void init(int i, int st);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int item = 0;
    int status = 0;
};

// 20 MEM_READ_CONF: at least 4 bytes.
class cMemReadConf : public cMemWriteConf
{
public:
    cMemReadConf() { clear(); }
    void clear();
    void init(int i, int st, const QByteArray& d);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    QByteArray data;
};

// 21 MEM_WRITE_REQ: at least 3 bytes.
class cMemWriteReq
{
public:
    // A frame's payload less the two item bytes. The dispatcher refuses a longer request, so
    // every writer checks first and reports the refusal to its own caller.
    static constexpr int kMaxData = kMaxPayloadSize - 2;
    static bool fits(const QByteArray& data) { return data.size() <= kMaxData; }
    // The refusal as the writers log it and answer it.
    static QString tooLong(int item, int size);

    cMemWriteReq() { clear(); }
    void clear();
    void init(int i, const QByteArray& d);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int item = 0;
    QByteArray data;
};

// 37 ALIVE_REQ (2 bytes out) and 38 ALIVE_CONF (exactly 3 bytes in).
class cM4Alive
{
public:
    cM4Alive() { clear(); }
    void clear();
    void init(int v);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int value = 0;
    int status = 0;
};

// 40 RESET_CONF: exactly 2 bytes.
class cM4ResetConf
{
public:
    cM4ResetConf() { clear(); }
    void clear();
    void init(int b0, int st);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int byte0 = 0;
    int status = 0;
};

// 46 SW_VERSION_REQ: five characters, "00000" by default.
class cM4SwVersionReq
{
public:
    cM4SwVersionReq() { clear(); }
    void clear();
    void init(int c1, int c2, int c3, int c4, int c5);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int char1 = '0';
    int char2 = '0';
    int char3 = '0';
    int char4 = '0';
    int char5 = '0';
};

// 47 SW_VERSION_CONF: at least 7 bytes.
class cM4SwVersionConf
{
public:
    cM4SwVersionConf() { clear(); }
    void clear();
    void init(int ma, int mi, int pa, int gen, int ver, int st);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    // The success or failure line, by status.
    QString toString() const;

    int major = 0;
    int minor = 0;
    int patch = 0;
    int protGen = 0;
    int protVer = 0;
    int status = 0;
};

// 64 DTC_IND: exactly 9 bytes.
class cM4DtcInd
{
public:
    cM4DtcInd() { clear(); }
    void clear();
    void init(quint32 code, int st, quint32 internal);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    QString toString() const;

    quint32 dtc = 0;
    int state = 0;
    quint32 intM4Dtc = 0;
};

// 65 DTC_RESP: exactly 2 bytes.
class cM4DtcResp
{
public:
    cM4DtcResp() { clear(); }
    void clear();
    void init(int st, int seq);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);
    QString toString() const;

    int status = 0;
    int seqNb = 0;
};

// 75 CORES_HANDSHAKE_REQ: one byte.
class cM4HandshakeReq
{
public:
    cM4HandshakeReq() { clear(); }
    void clear();
    void init(int st);
    QByteArray toByteArray() const;
    bool fromByteArray(const QByteArray& data);

    int status = 0;
};

// 76 CORES_HANDSHAKE_CONF: exactly 1 byte.
class cM4HandshakeConf : public cM4HandshakeReq
{
public:
    bool fromByteArray(const QByteArray& data);
};

// The station's software version as the five characters the co-processor takes.
class ciDecodeSwVersion
{
public:
    ciDecodeSwVersion();
    explicit ciDecodeSwVersion(const QString& text);

    QByteArray chars() const { return m_chars; }
    char charAt(int i) const { return m_chars.at(i); }
    int error() const { return m_error; }
    QString versionText() const { return m_versionText; }

private:
    QString m_versionText;
    QByteArray m_chars;
    int m_error = 1;
};

#include "frames/M4Payloads.h"

#include "frames/IcanSignalValue.h"
#include "frames/PayloadBytes.h"

#include "logwell/DLT_Logs.h"

#include <QDebug>

using namespace payload;

void cM4SysTickConf::clear()
{
    ticks.clear();
    byte4 = 0;
}
void cM4SysTickConf::init(const QByteArray& ticksLe, int byte4Value)
{
    ticks = ticksLe;
    byte4 = byte4Value;
}
QByteArray cM4SysTickConf::toByteArray() const
{
    QByteArray b = ticks.left(4);
    b.append(QByteArray(4 - b.size(), '\0'));
    put8(b, byte4);
    return b;
}
bool cM4SysTickConf::fromByteArray(const QByteArray& data)
{
    if (data.size() != 5)
        return false;
    ticks = data.left(4);
    byte4 = u8(data, 4);
    return true;
}
quint32 cM4SysTickConf::ticksValue() const
{
    return leToUint(ticks);
}

void cM4TextInd::clear()
{
    code0 = code1 = 0;
    text.clear();
}
void cM4TextInd::init(int c0, int c1, const QByteArray& t)
{
    code0 = c0;
    code1 = c1;
    text = t;
}
QByteArray cM4TextInd::toByteArray() const
{
    QByteArray b;
    putNibble(b, code0);
    putNibble(b, code1);
    b.append(text);
    return b;
}
bool cM4TextInd::fromByteArray(const QByteArray& data)
{
    if (data.size() < 3)
        return false;
    code0 = u8(data, 0) & 0x0F;
    code1 = u8(data, 1) & 0x0F;
    text = data.mid(2);
    return true;
}
QString cM4TextInd::textString() const
{
    const int zero = text.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? text : text.left(zero));
}

void cM4DebugLevelReq::clear()
{
    level = channel = 0;
}
void cM4DebugLevelReq::init(int lvl, int chn)
{
    level = lvl;
    channel = chn;
}
QByteArray cM4DebugLevelReq::toByteArray() const
{
    QByteArray b;
    put8(b, level);
    put8(b, channel);
    return b;
}
bool cM4DebugLevelReq::fromByteArray(const QByteArray& data)
{
    if (data.size() != 2)
        return false;
    level = u8(data, 0);
    channel = u8(data, 1);
    return true;
}

void cM4DebugLevelConf::clear()
{
    cM4DebugLevelReq::clear();
    status = 0;
}
void cM4DebugLevelConf::init(int lvl, int chn, int st)
{
    cM4DebugLevelReq::init(lvl, chn);
    status = st;
}
QByteArray cM4DebugLevelConf::toByteArray() const
{
    QByteArray b = cM4DebugLevelReq::toByteArray();
    putNibble(b, status);
    return b;
}
bool cM4DebugLevelConf::fromByteArray(const QByteArray& data)
{
    if (data.size() != 3)
        return false;
    level = u8(data, 0);
    channel = u8(data, 1);
    status = u8(data, 2) & 0x0F;
    return true;
}

void cM4TaskStatsReq::clear()
{
    task = 0;
}
void cM4TaskStatsReq::init(int t)
{
    task = t;
}
QByteArray cM4TaskStatsReq::toByteArray() const
{
    QByteArray b;
    put8(b, task);
    return b;
}
bool cM4TaskStatsReq::fromByteArray(const QByteArray& data)
{
    task = u8(data, 0);
    return true;
}

void cM4TaskStatsConf::clear()
{
    cM4TaskStatsReq::clear();
    byte1 = ram = rom = stack = cpu = 0;
    name.clear();
}
void cM4TaskStatsConf::init(int t, int b1, int r, int ro, int st, int c, const QByteArray& n)
{
    task = t;
    byte1 = b1;
    ram = r;
    rom = ro;
    stack = st;
    cpu = c;
    name = n;
}
QByteArray cM4TaskStatsConf::toByteArray() const
{
    QByteArray b = cM4TaskStatsReq::toByteArray();
    put8(b, byte1);
    put8(b, ram);
    put8(b, rom);
    put8(b, stack);
    put8(b, cpu);
    put8(b, 0);
    b.append(name);
    return b;
}
bool cM4TaskStatsConf::fromByteArray(const QByteArray& data)
{
    if (data.size() < 6)
        return false;
    task = u8(data, 0);
    byte1 = u8(data, 1);
    ram = u8(data, 2);
    rom = u8(data, 3);
    stack = u8(data, 4);
    cpu = u8(data, 5);
    name = data.size() > 7 ? data.mid(7) : QByteArray();
    return true;
}
QString cM4TaskStatsConf::toString() const
{
    return QStringLiteral("M4: Task=%1 RAM=%2 ROM=%3 STACK=%4 CPU=%5")
        .arg(QString::fromUtf8(name))
        .arg(ram)
        .arg(rom)
        .arg(stack)
        .arg(cpu);
}

void cMemReadReq::clear()
{
    item = 0;
}
void cMemReadReq::init(int i)
{
    item = i;
}
QByteArray cMemReadReq::toByteArray() const
{
    QByteArray b;
    put16(b, item);
    return b;
}
bool cMemReadReq::fromByteArray(const QByteArray& data)
{
    if (data.size() < 2)
        return false;
    item = u16(data, 0);
    return true;
}

void cMemWriteConf::clear()
{
    item = status = 0;
}
void cMemWriteConf::init(int i, int st)
{
    item = i;
    status = st;
}
QByteArray cMemWriteConf::toByteArray() const
{
    QByteArray b;
    put16(b, item);
    put8(b, status);
    return b;
}
bool cMemWriteConf::fromByteArray(const QByteArray& data)
{
    if (data.size() < 3)
        return false;
    item = u16(data, 0);
    status = u8(data, 2);
    return true;
}

void cMemReadConf::clear()
{
    cMemWriteConf::clear();
    data.clear();
}
void cMemReadConf::init(int i, int st, const QByteArray& d)
{
    cMemWriteConf::init(i, st);
    data = d;
}
QByteArray cMemReadConf::toByteArray() const
{
    return cMemWriteConf::toByteArray() + data;
}
bool cMemReadConf::fromByteArray(const QByteArray& bytes)
{
    if (bytes.size() < 4)
        return false;
    cMemWriteConf::fromByteArray(bytes);
    data = bytes.mid(3);
    return true;
}

QString cMemWriteReq::tooLong(int item, int size)
{
    return QStringLiteral("EEPROM item %1: %2 bytes do not fit one co-processor message, which carries %3")
        .arg(item)
        .arg(size)
        .arg(kMaxData);
}

void cMemWriteReq::clear()
{
    item = 0;
    data.clear();
}
void cMemWriteReq::init(int i, const QByteArray& d)
{
    item = i;
    data = d;
}
QByteArray cMemWriteReq::toByteArray() const
{
    QByteArray b;
    put16(b, item);
    return b + data;
}
bool cMemWriteReq::fromByteArray(const QByteArray& bytes)
{
    if (bytes.size() < 3)
        return false;
    item = u16(bytes, 0);
    data = bytes.mid(2);
    return true;
}

void cM4Alive::clear()
{
    value = status = 0;
}
void cM4Alive::init(int v)
{
    value = v;
    status = 0;
}
QByteArray cM4Alive::toByteArray() const
{
    QByteArray b;
    put16(b, value);
    return b;
}
bool cM4Alive::fromByteArray(const QByteArray& data)
{
    if (data.size() != 3)
        return false;
    value = u16(data, 0);
    status = u8(data, 2);
    return true;
}

void cM4ResetConf::clear()
{
    byte0 = status = 0;
}
void cM4ResetConf::init(int b0, int st)
{
    byte0 = b0;
    status = st;
}
QByteArray cM4ResetConf::toByteArray() const
{
    QByteArray b;
    put8(b, byte0);
    put8(b, status);
    return b;
}
bool cM4ResetConf::fromByteArray(const QByteArray& data)
{
    if (data.size() != 2)
        return false;
    byte0 = u8(data, 0);
    status = u8(data, 1);
    return true;
}

void cM4SwVersionReq::clear()
{
    char1 = char2 = char3 = char4 = char5 = '0';
}
void cM4SwVersionReq::init(int c1, int c2, int c3, int c4, int c5)
{
    char1 = c1;
    char2 = c2;
    char3 = c3;
    char4 = c4;
    char5 = c5;
}
QByteArray cM4SwVersionReq::toByteArray() const
{
    QByteArray b;
    for (int c : {char1, char2, char3, char4, char5})
        put8(b, c);
    return b;
}
bool cM4SwVersionReq::fromByteArray(const QByteArray& data)
{
    init(u8(data, 0), u8(data, 1), u8(data, 2), u8(data, 3), u8(data, 4));
    return true;
}

void cM4SwVersionConf::clear()
{
    major = minor = patch = protGen = protVer = status = 0;
}
void cM4SwVersionConf::init(int ma, int mi, int pa, int gen, int ver, int st)
{
    major = ma;
    minor = mi;
    patch = pa;
    protGen = gen;
    protVer = ver;
    status = st;
}
QByteArray cM4SwVersionConf::toByteArray() const
{
    QByteArray b;
    put8(b, major);
    put8(b, minor);
    put8(b, patch);
    put8(b, protGen);
    put16(b, protVer);
    put8(b, status);
    return b;
}
bool cM4SwVersionConf::fromByteArray(const QByteArray& data)
{
    if (data.size() < 7)
        return false;
    init(u8(data, 0), u8(data, 1), u8(data, 2), u8(data, 3), u16(data, 4), u8(data, 6));
    return true;
}
QString cM4SwVersionConf::toString() const
{
    if (status != 0)
        return QString::asprintf("M4 SW_VERSION_CONF failed. %i.%i status %X", major, minor, status);
    return QString::asprintf("M4 SW_VERSION_CONF: %i.%i.%i, ICAN_PROT_GEN %i, ICAN_PROT_VER %i", major, minor, patch,
                             protGen, protVer);
}

void cM4DtcInd::clear()
{
    dtc = 0;
    state = 0;
    intM4Dtc = 0;
}
void cM4DtcInd::init(quint32 code, int st, quint32 internal)
{
    dtc = code;
    state = st;
    intM4Dtc = internal;
}
QByteArray cM4DtcInd::toByteArray() const
{
    QByteArray b;
    put32(b, dtc);
    put8(b, state);
    put32(b, intM4Dtc);
    return b;
}
bool cM4DtcInd::fromByteArray(const QByteArray& data)
{
    if (data.size() != 9)
        return false;
    init(u32(data, 0), u8(data, 4), u32(data, 5));
    return true;
}
QString cM4DtcInd::toString() const
{
    return QStringLiteral("DTC=0x%2, intM4DTC=%3, state=%4")
        .arg(QString::number(dtc, 16).toUpper())
        .arg(intM4Dtc)
        .arg(state);
}

void cM4DtcResp::clear()
{
    status = seqNb = 0;
}
void cM4DtcResp::init(int st, int seq)
{
    status = st;
    seqNb = seq;
}
QByteArray cM4DtcResp::toByteArray() const
{
    QByteArray b;
    put8(b, status);
    put8(b, seqNb);
    return b;
}
bool cM4DtcResp::fromByteArray(const QByteArray& data)
{
    if (data.size() != 2)
        return false;
    init(u8(data, 0), u8(data, 1));
    return true;
}
QString cM4DtcResp::toString() const
{
    return QStringLiteral("status=0x%2, seqNb=%3").arg(QString::number(status, 16).toUpper()).arg(seqNb);
}

void cM4HandshakeReq::clear()
{
    status = 0;
}
void cM4HandshakeReq::init(int st)
{
    status = st;
}
QByteArray cM4HandshakeReq::toByteArray() const
{
    QByteArray b;
    put8(b, status);
    return b;
}
bool cM4HandshakeReq::fromByteArray(const QByteArray& data)
{
    status = u8(data, 0);
    return true;
}
bool cM4HandshakeConf::fromByteArray(const QByteArray& data)
{
    if (data.size() != 1)
        return false;
    status = u8(data, 0);
    return true;
}

namespace {

bool validVersionChar(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    return u > 127 && c.isLetterOrNumber();
}

} // namespace

ciDecodeSwVersion::ciDecodeSwVersion()
    : m_chars(5, '0')
{
}

ciDecodeSwVersion::ciDecodeSwVersion(const QString& text)
    : m_versionText(text), m_chars(5, '0')
{
    for (int i = 0; i < text.size() && i < 5; ++i) {
        const QChar c = text.at(i);
        if (!validVersionChar(c))
            continue;
        m_chars[i] = char(c.unicode() & 0xFF);
        if (i == 4)
            m_error = 0;
    }
    if (m_error != 0)
        qCWarning(svc) << "ciDecodeSwVersion::ciDecodeSwVersion(const QString&)" << "Decoding error - to less data!" << text
                   << "size" << text.size();
}

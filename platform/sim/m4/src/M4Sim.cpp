/*
 * Plays the co-processor's end of two serial ports on ptys: port 0 carries hex frames, port 1 log
 * lines. start loads the EEPROM image, opens both ptys and links them below the root; a notifier
 * then leads incoming bytes through onReadable and parseChunk to onFrame, which records the frame
 * and sends an answer through send and writePort. The capitalised methods let a test read what
 * arrived and change state that this path consults, such as faults and silenced types. When the
 * daemon closes a tty, renewPort puts a new pty under the same link.
 */
#include "M4Sim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace m4sim {

namespace {

// Missing bytes count as zero: 34 12 gives 0x1234, a lone 34 gives 0x34 and an empty payload 0.
int le16(const QByteArray& b)
{
    return (b.size() > 0 ? quint8(b[0]) : 0) | (b.size() > 1 ? quint8(b[1]) << 8 : 0);
}

// The low n bytes of v, lowest first: le(1000, 4) is E8 03 00 00. Higher bits are dropped.
QByteArray le(quint32 v, int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

// Matters only in the default branch of onFrame, for the LED types without a case of their own:
// 27, 35, 50, 71 and 73.
bool isLedRequest(int type)
{
    static const QSet<int> led = {27, 29, 31, 33, 35, 50, 52, 54, 56, 71, 73};
    return led.contains(type);
}

// The types that get an answer, which carries the type plus 1. Frames of other types are recorded
// and nothing more.
bool isRequest(int type)
{
    static const QSet<int> requests = {1, 3, 5, 8, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31,
                                       33, 35, 37, 39, 41, 44, 46, 50, 52, 54, 56, 68, 71, 73, 75};
    return requests.contains(type);
}

} // namespace

M4Sim::~M4Sim()
{
    for (Pty& pty : m_ports)
        closePty(pty);
}

// Works on a half-opened Pty and may be called twice, since closed descriptors are set to -1. The
// notifier is disabled before its descriptor is closed, so it never watches a number that the
// system may hand out again.
void M4Sim::closePty(Pty& pty)
{
    // Possibly called from the notifier's own signal.
    if (pty.notifier) {
        pty.notifier->setEnabled(false);
        pty.notifier->deleteLater();
    }
    pty.notifier = nullptr;
    if (pty.master >= 0)
        ::close(pty.master);
    if (pty.slave >= 0)
        ::close(pty.slave);
    pty.master = pty.slave = -1;
}

// On failure, descriptors opened so far stay in pty, and the caller or the destructor has to run
// closePty. error must not be null.
bool M4Sim::openPty(Pty& pty, const QString& link, QString* error)
{
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) {
        *error = QStringLiteral("no pty");
        return false;
    }
    // ptsname returns a static buffer that the next call overwrites, so the name is copied at
    // once.
    const QString slaveName = QString::fromLocal8Bit(::ptsname(pty.master));
    pty.slaveName = slaveName;
    pty.link = link;
    // Held open until the daemon first writes, so that the master sees no hang-up before the
    // daemon opens it, and raw so that lines pass untouched before the daemon configures it.
    pty.slave = ::open(slaveName.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slave < 0) {
        *error = QStringLiteral("cannot open %1").arg(slaveName);
        return false;
    }
    // The master is also made non-blocking: the read loop in onReadable needs that to end when the
    // input is drained, and writePort to return when the tty is full.
    termios t;
    ::tcgetattr(pty.slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(pty.slave, TCSANOW, &t);
    ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    // Only a link (of an earlier run, or of the tty this one renews) is replaced, never a file
    // or device, and at once: an open of the link finds the old tty or the new one.
    const QFileInfo existing(link);
    if (existing.exists() && !existing.isSymLink()) {
        *error = QStringLiteral("%1 is no link").arg(link);
        return false;
    }
    // A leftover of this name would make QFile::link fail. rename then replaces the old link in
    // one step.
    const QString fresh = link + QStringLiteral(".new");
    QFile::remove(fresh);
    if (!QFile::link(slaveName, fresh) || ::rename(fresh.toLocal8Bit().constData(), link.toLocal8Bit().constData()) != 0) {
        *error = QStringLiteral("cannot link %1").arg(link);
        return false;
    }
    return true;
}

bool M4Sim::start(const QString& root, const QString& eepromFile, QString* error)
{
    if (!eepromFile.isEmpty()) {
        QFile file(eepromFile);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(eepromFile);
            return false;
        }
        // The image maps decimal item numbers to hex strings: {"5": "0A0B"} gives item 5 two
        // bytes. Text that is no JSON object yields no items, without an error.
        const QJsonObject image = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = image.begin(); it != image.end(); ++it)
            m_eeprom.insert(it.key().toInt(), QByteArray::fromHex(it.value().toString().toLatin1()));
    }
    QDir().mkpath(root + QStringLiteral("/dev"));
    // If the second port fails, the first stays open until the destructor closes it.
    for (int port = 0; port < 2; ++port) {
        if (!openPty(m_ports[port], root + QStringLiteral("/dev/ttyRPMSG%1").arg(port), error))
            return false;
        watch(port);
    }
    return true;
}

// A notifier is bound to one descriptor, so each new pty needs a new one. The lambda keeps the
// port number, which stays right when the Pty in that slot is replaced.
void M4Sim::watch(int port)
{
    m_ports[port].notifier = new QSocketNotifier(m_ports[port].master, QSocketNotifier::Read, this);
    connect(m_ports[port].notifier, &QSocketNotifier::activated, this, [this, port] { onReadable(port); });
}

void M4Sim::renewPort(int port)
{
    // The daemon's side closed: the tty is freed, as the RPMsg device frees it, so that the
    // next open finds it free (a pty keeps the exclusive flag of a closed holder while its
    // master stays open). The new one is linked before the old one goes.
    Pty& old = m_ports[port];
    Pty fresh;
    QString error;
    // On failure both ptys are closed and the port stays dead, as no notifier is left to try
    // again.
    if (!openPty(fresh, old.link, &error)) {
        qCritical("[m4sim] cannot renew %s: %s", qPrintable(old.link), qPrintable(error));
        closePty(fresh);
        closePty(old);
        return;
    }
    // openPty has just made the link, so it is taken away again while the fault lasts. SetFault
    // can restore it from slaveName.
    if (m_faults.contains(QStringLiteral("missingDevice")))
        QFile::remove(fresh.link);
    closePty(old);
    // The recorded input outlives the renewal so that RawInput still shows it. pending is not
    // carried over: a line cut off by the close must not run into the next session's first one.
    fresh.raw = old.raw;
    old = fresh;
    watch(port);
}

void M4Sim::onReadable(int port)
{
    Pty& pty = m_ports[port];
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(pty.master, buf, sizeof buf);
        // EIO with our own slave closed means that the daemon has closed its side. The return
        // matters, as pty now names the new port and its own notifier takes over.
        if (n < 0 && errno == EIO && pty.slave < 0) {
            renewPort(port);
            return;
        }
        if (n <= 0)
            break;
        // The daemon has the tty open: from now on its close is a hang-up here.
        if (pty.slave >= 0) {
            ::close(pty.slave);
            pty.slave = -1;
        }
        const QByteArray bytes(buf, int(n));
        // Tested before the append, so the record can pass 65536 by up to one read: at most 65535
        // + 4096 bytes.
        if (pty.raw.size() < 65536)
            pty.raw.append(bytes);
        // Input on port 1 is recorded but not parsed.
        if (port != 0)
            continue;
        // A frame may arrive over several reads; what follows the last terminator waits here for
        // the rest.
        pty.pending.append(bytes);
        int end;
        while ((end = pty.pending.indexOf('\0')) >= 0 || (end = pty.pending.indexOf('\n')) >= 0) {
            const QByteArray chunk = pty.pending.left(end);
            pty.pending.remove(0, end + 1);
            Frame frame;
            QString why;
            // Blank chunks, as between two terminators in a row, are not counted as bad.
            if (parseChunk(chunk, frame, &why))
                onFrame(frame);
            else if (!chunk.trimmed().isEmpty())
                ++m_badFrames;
        }
    }
}

void M4Sim::onFrame(const Frame& request)
{
    QJsonObject record{{QStringLiteral("type"), request.type},
                       {QStringLiteral("seq"), request.seq},
                       {QStringLiteral("retSeq"), request.retSeq},
                       {QStringLiteral("src"), request.src},
                       {QStringLiteral("dst"), request.dst},
                       {QStringLiteral("payload"), QString::fromLatin1(request.payload.toHex().toUpper())}};
    // Recorded before the filter below, so a test also sees silenced requests and frames that get
    // no answer.
    m_requests.append(record);
    Q_EMIT frameReceived(request.type);
    if (!isRequest(request.type) || m_silent.contains(request.type))
        return;

    Frame answer;
    // The answer names the request it belongs to by that request's seq; its own seq is set just
    // before sending.
    answer.retSeq = request.seq;
    answer.type = request.type + 1;
    answer.src = request.dst;
    answer.dst = request.src;
    const QByteArray& p = request.payload;
    switch (request.type) {
    case 5:
        // Stuck ticks repeat the last counter sent.
        if (!m_faults.contains(QStringLiteral("stuckTicks")))
            m_ticks += 1000;
        answer.payload = le(m_ticks, 4) + QByteArray(1, '\0');
        break;
    case 11:
        // Echoes the item's two bytes and adds status 0.
        answer.payload = p.left(2) + QByteArray(1, '\0');
        break;
    case 13: {
        const int task = p.isEmpty() ? 0 : quint8(p[0]);
        // The task number comes back both as the first byte and in the name: task 3 ends in
        // "task3".
        answer.payload = QByteArray(1, char(task)) + QByteArray::fromHex("000A141E0500") + "task" + QByteArray::number(task);
        break;
    }
    case 19: {
        const int item = le16(p);
        if (!m_eeprom.contains(item))
            return; // absent items are never answered
        // The daemon takes no frame above 128 bytes, 120 of payload: an item too long for one
        // answer is answered with status 1 and no data, as the co-processor cannot send it.
        const QByteArray& data = m_eeprom.value(item);
        // 3 bytes go to item number and status, so 117 bytes of data still fit and 118 do not.
        const bool fits = 3 + data.size() <= 120;
        answer.payload = le(quint32(item), 2) + QByteArray(1, fits ? '\0' : '\1') + (fits ? data : QByteArray());
        break;
    }
    case 21: {
        const int item = le16(p);
        // Creates the item if it is absent, so a later request of type 19 reads back what was
        // written here. A request without data leaves an item that is present but empty.
        m_eeprom.insert(item, p.mid(2));
        answer.payload = le(quint32(item), 2) + QByteArray(1, '\0');
        break;
    }
    case 37: {
        // Echoes the value, or one more under the fault; le keeps two bytes, so 0xFFFF becomes 0.
        const int value = le16(p) + (m_faults.contains(QStringLiteral("wrongAlive")) ? 1 : 0);
        answer.payload = le(quint32(value), 2) + QByteArray(1, '\0');
        break;
    }
    case 39:
        answer.payload = QByteArray(2, '\0');
        break;
    case 46:
        // Takes one scripted status per request; once the script is used up, the status is 0.
        answer.payload = QByteArray::fromHex("010203040501") + QByteArray(1, m_swVersionStatuses.isEmpty() ? '\0' : m_swVersionStatuses.at(0));
        m_swVersionStatuses.remove(0, 1);
        break;
    case 75:
        answer.payload = p.left(1);
        break;
    case 29:
    case 54:
        // Colour (mask, r, g, b) or brightness (mask, level) kept for every LED of the mask.
        for (int led = 0; led < 8 && !p.isEmpty(); ++led) {
            // Mask 0x05 picks LEDs 0 and 2; the colour of LED 2 lies at offsets 6 to 8. A payload
            // too short for its values changes nothing but is still answered.
            if (!(quint8(p[0]) & (1 << led)))
                continue;
            if (request.type == 29 && p.size() >= 4)
                m_ledColours.replace(led * 3, 3, p.mid(1, 3));
            else if (request.type == 54 && p.size() >= 2)
                m_ledLevels[led] = p[1];
        }
        // Brightness confirmations repeat the mask before the status, colour confirmations do not.
        answer.payload = request.type == 29 ? ledStatus() : p.left(1) + ledStatus();
        break;
    case 31:
        answer.payload = m_ledColours.mid(ledIndex(p) * 3, 3) + ledStatus();
        break;
    case 56:
        answer.payload = QByteArray(1, m_ledLevels.at(ledIndex(p))) + ledStatus();
        break;
    case 33:
    case 52:
        answer.payload = ledStatus();
        break;
    default:
        if (isLedRequest(request.type))
            answer.payload = p.left(1) + QByteArray(1, '\0');
        else
            answer.payload = QByteArray(1, '\0');
        break;
    }
    // Runs from 1 to 255 and back to 1, never 0: 254 gives 255, and 255 gives 1.
    m_seq = m_seq % 255 + 1;
    answer.seq = m_seq;
    send(answer);
    // The copy is identical, seq included.
    if (m_faults.contains(QStringLiteral("duplicate")))
        send(answer);
}

int M4Sim::ledIndex(const QByteArray& payload)
{
    // The remainder keeps the index inside the eight LEDs: 9 becomes 1.
    return payload.isEmpty() ? 0 : quint8(payload[0]) % 8;
}

QByteArray M4Sim::ledStatus() const
{
    // "ledFailure": every LED confirmation reports a failure status.
    return QByteArray(1, m_faults.contains(QStringLiteral("ledFailure")) ? char(3) : char(0));
}

void M4Sim::send(const Frame& frame)
{
    // The faults act here, so they also hit frames from InjectMessage. A delta of 1 puts the
    // checksum off by one.
    const QByteArray bytes = frameBytes(frame, m_faults.contains(QStringLiteral("badChecksum")) ? 1 : 0);
    // This fault changes the line end too, to CR LF.
    if (m_faults.contains(QStringLiteral("lowercase")))
        writePort(0, ":" + bytes.toHex() + "\r\n");
    else
        writePort(0, ":" + bytes.toHex().toUpper() + "\n");
}

void M4Sim::writePort(int port, const QByteArray& bytes)
{
    int done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_ports[port].master, bytes.constData() + done, size_t(bytes.size() - done));
        // A full tty or a closed port ends the loop and the rest is dropped, as waiting would
        // stall the event loop that also reads the port.
        if (n <= 0)
            break;
        done += int(n);
    }
}

QString M4Sim::Requests()
{
    return QString::fromUtf8(QJsonDocument(m_requests).toJson(QJsonDocument::Compact));
}

void M4Sim::ClearRequests()
{
    // Also empties the raw record of both ports. The count of bad frames and an unfinished chunk
    // stay.
    m_requests = QJsonArray();
    for (Pty& pty : m_ports)
        pty.raw.clear();
}

void M4Sim::SetSilent(int type, bool on)
{
    if (on)
        m_silent.insert(type);
    else
        m_silent.remove(type);
}

void M4Sim::InjectLine(const QString& text)
{
    // Sent as it is, past the codec and the faults, so the caller supplies ':' and line end.
    // Latin-1 maps each character up to 0xFF to one byte.
    writePort(0, text.toLatin1());
}

void M4Sim::InjectMessage(int type, const QString& payloadHex)
{
    Frame frame;
    // retSeq stays 0, as this answers no request. SetSilent does not hold it back, and it draws
    // its seq from the same counter as the answers.
    frame.type = type;
    frame.src = 2;
    frame.dst = 1;
    frame.payload = QByteArray::fromHex(payloadHex.toLatin1());
    m_seq = m_seq % 255 + 1;
    frame.seq = m_seq;
    send(frame);
}

void M4Sim::ScriptSwVersionStatus(const QString& statusesHex)
{
    // Replaces what is left of an earlier script: "0100" answers 1, then 0.
    m_swVersionStatuses = QByteArray::fromHex(statusesHex.toLatin1());
}

void M4Sim::LogLine(const QString& text)
{
    writePort(1, text.toUtf8() + "\n");
}

void M4Sim::SetFault(const QString& name, bool on)
{
    // Any name is accepted; it takes effect only where the code looks for that exact string.
    if (on)
        m_faults.insert(name);
    else
        m_faults.remove(name);
    // Acts at once, not at the next renewal. Only the links go: the ptys stay open, so a daemon
    // already connected keeps its tty, and switching the fault off links the same ttys again.
    if (name == QLatin1String("missingDevice")) {
        for (const Pty& pty : m_ports) {
            if (QFileInfo(pty.link).isSymLink())
                QFile::remove(pty.link);
            if (!on)
                QFile::link(pty.slaveName, pty.link);
        }
    }
}

QString M4Sim::RawInput(int port)
{
    // Guards the index into the two ports.
    if (port < 0 || port > 1)
        return {};
    QByteArray shown = m_ports[port].raw;
    // A NUL is shown as a backslash and a 0, so that terminators stay visible in the text.
    shown.replace('\0', "\\0");
    return QString::fromLatin1(shown);
}

QString M4Sim::EepromItem(int item)
{
    // An absent item and an empty one both give an empty string.
    return QString::fromLatin1(m_eeprom.value(item).toHex().toUpper());
}

int M4Sim::BadFrames()
{
    return m_badFrames;
}

} // namespace m4sim

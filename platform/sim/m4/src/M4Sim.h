#pragma once
// The co-processor stand-in: two pty pairs whose slaves appear as <root>/dev/ttyRPMSG0
// (frames) and ttyRPMSG1 (log lines). A tty whose last holder closes it is replaced by a fresh
// one at the same link, free to open again. It answers requests with confirmations carrying the
// request's sequence number, and takes orders over the control interface "station.sim.M4"
// at "/": recorded requests, silenced types, injected lines and messages, faults.

#include "M4Frames.h"

#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

class QSocketNotifier;

namespace m4sim {

class M4Sim : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "station.sim.M4")
public:
    M4Sim() = default;
    ~M4Sim() override;

    // Opens the ptys and links them; image: JSON object item number -> hex bytes.
    bool start(const QString& root, const QString& eepromFile, QString* error);

Q_SIGNALS:
    // Every frame read from the data tty, for in-process users (benchmarks) that wait on it.
    void frameReceived(int type);

public Q_SLOTS:
    // Received frames: [{"type","seq","retSeq","src","dst","payload"}], payload upper hex.
    QString Requests();
    void ClearRequests();
    // A silenced type is recorded and never answered.
    void SetSilent(int type, bool on);
    // Written to the data tty exactly as given.
    void InjectLine(const QString& text);
    // A message from the co-processor (source 2, destination 1) with the next sequence number.
    void InjectMessage(int type, const QString& payloadHex);
    // Statuses of the next SW_VERSION_CONF answers, in order (hex bytes, e.g. "E2E200");
    // once used up the answers carry status 0 again.
    void ScriptSwVersionStatus(const QString& statusesHex);
    // A log line on the log tty; the newline is added.
    void LogLine(const QString& text);
    // "duplicate", "badChecksum", "lowercase" (lower-case hex, CR LF), "stuckTicks", "wrongAlive",
    // "missingDevice" (both tty links taken away while on).
    void SetFault(const QString& name, bool on);
    // Everything read from a tty so far, as Latin-1 text with 0x00 shown as "\0".
    QString RawInput(int port);
    // An EEPROM item's bytes in upper hex; empty when the image lacks it.
    QString EepromItem(int item);
    int BadFrames();

private:
    struct Pty
    {
        int master = -1;
        int slave = -1;
        QSocketNotifier* notifier = nullptr;
        QByteArray pending;
        QByteArray raw;
        QString slaveName;
        QString link;
    };
    bool openPty(Pty& pty, const QString& link, QString* error);
    static void closePty(Pty& pty);
    void watch(int port);
    void renewPort(int port);
    void onReadable(int port);
    void onFrame(const Frame& request);
    void send(const Frame& frame);
    void writePort(int port, const QByteArray& bytes);

    Pty m_ports[2];
    QJsonArray m_requests;
    static int ledIndex(const QByteArray& payload);
    QByteArray ledStatus() const;
    QSet<int> m_silent;
    QSet<QString> m_faults;
    QMap<int, QByteArray> m_eeprom;
    QByteArray m_swVersionStatuses;
    // The LEDs' colours and brightness as the LED requests set them, per LED index 0-7.
    QByteArray m_ledColours = QByteArray::fromHex("102030112131122232132333142434152535162636172737");
    QByteArray m_ledLevels = QByteArray(8, char(100));
    quint32 m_ticks = 1000;
    int m_seq = 0;
    int m_badFrames = 0;
};

} // namespace m4sim

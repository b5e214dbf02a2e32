#pragma once
// The ISO-TP socket on can0 (requests in on 0x250, answers out on 0x251). The kernel (or the
// user-space bus) segments, reassembles and paces; one read is one request, one write one answer.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstddef>

class cSocketCan : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned kRxId = 0x250;
    static constexpr unsigned kTxId = 0x251;
    static constexpr int kReadBufferSize = 4096;

    // The process's one socket, opened on first use.
    static cSocketCan* instance();
    explicit cSocketCan(QObject* parent = nullptr);
    ~cSocketCan() override;

    // True only when every opening step succeeded.
    bool isOpen() const { return m_open; }
    int descriptor() const { return m_socket; }
    // Opens again when not open (can0 may have come up since); true when open afterwards.
    bool open();
    void close();

    // One reassembled request; empty on error.
    QByteArray readFromCAN();

public Q_SLOTS:
    void writeToCAN(const void* buf, size_t n);
    // The queued form: the bytes travel with the call instead of a pointer into the sender.
    void writeBytes(QByteArray bytes) { writeToCAN(bytes.constData(), size_t(bytes.size())); }

private:
    QString m_interface = QStringLiteral("can0");
    int m_socket = -1;
    std::atomic<bool> m_open{false};
};

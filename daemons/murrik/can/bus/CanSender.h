#pragma once
// One message this board sends, through a broadcast-manager socket on can0: a cyclic
// message is handed to the kernel once as a timed job and only its data is replaced later;
// an on-change message goes out one frame per update. Lives on "CanSenderThread".

#include "bus/ciCanTables.h"

#include <QObject>
#include <QString>

#include <linux/can.h>
#include <linux/can/bcm.h>

#include <array>
#include <deque>

class CanSender : public QObject
{
    Q_OBJECT
public:
    // Images an on-change message keeps while its socket is not open; older ones are dropped.
    static constexpr int kDefaultQueueLimit = 32;

    explicit CanSender(const ciCanMessageDef& message, QObject* parent = nullptr);
    ~CanSender() override;

    bool isOpen() const { return m_open; }
    bool isCyclic() const { return m_cyclic; }
    int queueSize() const { return int(m_queue.size()); }
    void setQueueLimit(int limit) { m_queueLimit = qMax(1, limit); }
    const ciCanMessageDef& message() const { return m_message; }

public Q_SLOTS:
    void initialize();
    // Copies the message's image into the frame and sends it, or queues it until open.
    void update();

private:
    using Image = std::array<quint8, 8>;

    void send();
    void enqueue();
    void dequeue();
    bool writeMessage();
    QString idText() const;

    const ciCanMessageDef& m_message;
    QString m_interface = QStringLiteral("can0");
    int m_socket = -1;
    bool m_open = false;
    bool m_setUpTried = false;  // before set-up, updates wait quietly
    bool m_cyclic = false;
    bool m_pending = false;
    int m_queueLimit = kDefaultQueueLimit;
    // The head-and-frame record in the host's layout (56 bytes on 32-bit targets), reused.
    struct BcmMessage
    {
        alignas(bcm_msg_head) unsigned char storage[sizeof(bcm_msg_head) + sizeof(can_frame)] = {};
        bcm_msg_head& head() { return *reinterpret_cast<bcm_msg_head*>(storage); }
        can_frame& frame() { return head().frames[0]; }
    } m_bcm;
    std::deque<Image> m_queue;
};

#pragma once
// Receives the power board's iCAN frames on can0 through a raw socket filtered to the 28
// messages for this board, and hands each changed signal to the sink on this object's
// thread ("CanReceiverThread"). A failed set-up is not retried.

#include "bus/IiCanSignalSink.h"
#include "bus/cCanFrameDecoder.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>

#include <linux/can.h>

#include <map>

class CanReceiver : public QObject
{
    Q_OBJECT
public:
    static constexpr canid_t kIsoTpRequestId = 0x250;

    explicit CanReceiver(IiCanSignalSink* application, QObject* parent = nullptr);
    ~CanReceiver() override;

    bool isOpen() const { return m_open; }
    int filterCount() const { return m_filterCount; }

Q_SIGNALS:
    void sigProcessFrame(canid_t MessageID);

public Q_SLOTS:
    void initialize();
    void receiveMessage();
    void onProcessingFrame(canid_t MessageID);

private:
    void closeSocket();

    QString m_interface = QStringLiteral("can0");
    int m_socket = -1;
    bool m_open = false;
    int m_filterCount = 0;
    IiCanSignalSink* m_application;
    QPointer<QSocketNotifier> m_notifier;
    std::map<canid_t, can_frame> m_frames;
    cCanFrameDecoder m_decoder;
};

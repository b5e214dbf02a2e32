#pragma once
// The two LED event queues of the OCPP daemons: one for the CSMS link's LED, one for the RFID
// card check's. An event is held back until the one before it has been shown for its
// duration; an event that finds its queue empty goes out at the next turn of the owner
// thread's event loop. Whoever sends the events over the bus listens to sigSendLedEvent.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdint>

class QTimer;

namespace leds {

struct LedEvent
{
    std::int32_t id;
    std::int32_t durationMs; // how long the event holds the queue after it was sent
    char name[40];
};

// The events the daemons raise; the first three go to the OCPP queue, the others to the RFID one.
inline constexpr LedEvent OcppConfiguredButDisconnected{27, 0, "OcppConfiguredButDisconnected"};
inline constexpr LedEvent CloudDisconnected{15, 0, "CloudDisconnected"};
inline constexpr LedEvent CloudConnected{14, 0, "CloudConnected"};
inline constexpr LedEvent RFIDNotNeeded{26, 0, "RFIDNotNeeded"};
inline constexpr LedEvent RFIDNeeded{7, 0, "RFIDNeeded"};
inline constexpr LedEvent RFIDChecking{8, 0, "RFIDChecking"};
inline constexpr LedEvent RFIDCheckNok{10, 2500, "RFIDCheckNok"};
inline constexpr LedEvent RFIDCheckOk{9, 2500, "RFIDCheckOk"};

class CAbstractLedInterface : public QObject
{
    Q_OBJECT
public:
    ~CAbstractLedInterface() override;

    // Any thread; the event is sent from the object's thread.
    void queueLedEvent(const LedEvent& event);

signals:
    void sigDequeueLedEvent();
    void sigSendLedEvent(int ledEvent, QString ledEventName);

protected:
    CAbstractLedInterface();

private slots:
    void onTimeout();
    void onDequeueLedEvent();

private:
    bool HasWaiting();

    QTimer* m_timer;
    QMutex m_mutex;
    QList<LedEvent*> m_queue; // owned, in arrival order
};

class COCPPLedInterface : public CAbstractLedInterface
{
    Q_OBJECT
public:
    // The one object, named "OCPPLed" when first used.
    static COCPPLedInterface& instance();
    static void sendLedEvent(const LedEvent& event) { instance().queueLedEvent(event); }

private:
    COCPPLedInterface() = default;
};

class CRFIDLedInterface : public CAbstractLedInterface
{
    Q_OBJECT
public:
    // The one object, named "RFIDLed" when first used.
    static CRFIDLedInterface& instance();
    static void sendLedEvent(const LedEvent& event) { instance().queueLedEvent(event); }

private:
    CRFIDLedInterface() = default;
};

} // namespace leds

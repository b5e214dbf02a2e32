#include "bus/cCanInterfaceChecker.h"

#include "bus/CanReceiver.h"
#include "bus/CanSender.h"
#include "bus/cCanManager.h"
#include "bus/ciCanDatabase.h"

#include "logwell/DLT_Logs.h"
#include "stationcan/Can.h"

#include <QDebug>

#include <net/if.h>

cCanInterfaceChecker::cCanInterfaceChecker(IiCanSignalSink* application, QObject* uds, cCanManager* manager,
                                           QObject* parent, int checkIntervalMs)
    : QObject(parent), m_receiver(std::make_unique<CanReceiver>(application)), m_uds(uds), m_manager(manager)
{
    qInfo().noquote() << "[cCanInterfaceChecker]: Can Interface Checker Is Running";
    m_udsThread.setObjectName(QStringLiteral("CanUdsThread"));
    m_receiverThread.setObjectName(QStringLiteral("CanReceiverThread"));
    m_senderThread.setObjectName(QStringLiteral("CanSenderThread"));
    if (m_manager)
        m_manager->moveToThread(&m_senderThread);

    ciCanDatabase& db = ciCanDatabase::instance();
    db.build();
    int kom = 0;
    int pwr = 0;
    for (int i = 1; i <= kIcanMessageCount; ++i) {
        const ciCanMessageDef& row = ciCanMessageTable[i];
        if (row.receiver == kIcanNodePwr) {
            m_senders.push_back(std::make_unique<CanSender>(row));
            m_senders.back()->moveToThread(&m_senderThread);
            db.addSender(row.index, m_senders.back().get());
            ++kom;
        } else {
            ++pwr;
        }
    }
    qInfo().noquote() << "cCanInterfaceChecker::cCanInterfaceChecker(ciCanApplication*, cICanDiagnostic*, "
                         "cCanManager*, QObject*)"
                      << "iCan Database is initalized, with COM" << kom << ", PWR" << pwr;
    db.setReceiver(m_receiver.get());

    connect(&m_timer, &QTimer::timeout, this, &cCanInterfaceChecker::onCanInterfaceCheck);
    connect(this, &cCanInterfaceChecker::sigCanInterfaceUp, this, &cCanInterfaceChecker::onCanInterfaceUp);
    connect(this, &cCanInterfaceChecker::sigCanInterfaceDown, this, &cCanInterfaceChecker::onCanInterfaceDown);
    if (m_uds)
        connect(&m_udsThread, &QThread::started, m_uds.data(), [uds = m_uds] {
            if (uds)
                QMetaObject::invokeMethod(uds, "InitializeSocketUDS", Qt::DirectConnection);
        });
    connect(&m_receiverThread, &QThread::started, m_receiver.get(), &CanReceiver::initialize);
    // Packing starts now; the senders wait for can0 before opening sockets.
    m_senderThread.start();
    m_timer.start(checkIntervalMs);
}

cCanInterfaceChecker::~cCanInterfaceChecker()
{
    m_timer.stop();
    // The receiver's notifier belongs to its thread: it goes there.
    if (m_receiverThread.isRunning()) {
        CanReceiver* receiver = m_receiver.release();
        QMetaObject::invokeMethod(receiver, [receiver] { delete receiver; }, Qt::BlockingQueuedConnection);
    }
    for (QThread* thread : {&m_senderThread, &m_receiverThread, &m_udsThread}) {
        thread->quit();
        thread->wait();
    }
    ciCanDatabase& db = ciCanDatabase::instance();
    db.clear();
}

void cCanInterfaceChecker::onCanInterfaceCheck()
{
    const auto flags = stationcan::interfaceFlags("can0");
    const bool up = flags.ok() && (flags.value & IFF_UP);
    qWarning().noquote() << "[cCanInterfaceChecker]: can0 Interface is" << (up ? "UP" : "DOWN");
    if (up) {
        qCInfo(svc).noquote() << "void cCanInterfaceChecker::onCanInterfaceCheck()" << "Normal Initialization.";
        m_timer.stop();
        Q_EMIT sigCanInterfaceUp();
        return;
    }
    if (++m_failedChecks <= kMaxFailedChecks)
        return;
    m_timer.stop();
    qCWarning(svc).noquote() << "[cCanInterfaceChecker]: Timed-out Report A DTC";
}

void cCanInterfaceChecker::onCanInterfaceUp()
{
    if (m_started)
        return;
    m_started = true;
    qInfo().noquote() << "[cCanInterfaceChecker]: can0 Interface is up, Stopping the timer";
    m_receiver->moveToThread(&m_receiverThread);
    m_receiverThread.start();
    if (m_uds)
        m_uds->moveToThread(&m_udsThread);
    qInfo().noquote() << "[cCanInterfaceChecker]: Starting the UDS Thread";
    m_udsThread.start();
    m_udsThread.setPriority(QThread::TimeCriticalPriority);
    // Queued in message-index order, ahead of every request that comes later.
    for (const auto& [index, sender] : ciCanDatabase::instance().senderMap())
        QMetaObject::invokeMethod(sender, &CanSender::initialize, Qt::QueuedConnection);
}

void cCanInterfaceChecker::onCanInterfaceDown()
{
}

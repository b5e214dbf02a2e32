#include "bus/cCanManager.h"

#include "bus/CanSender.h"
#include "bus/ciCanDatabase.h"
#include "bus/ciCanSignalCodec.h"

#include <QDebug>

cCanManager::cCanManager(QObject* parent) : QObject(parent)
{
}

void cCanManager::onSendingMessageToICAN(ICAN_SIGNAME_TYP SignalName, quint64 SignalValue, bool isMessageReadyToSend)
{
    const ciCanDatabase& db = ciCanDatabase::instance();
    const quint32 message = db.messageForSignal(SignalName);
    const ciCanSignalDef* row = ciCanSignal(SignalName);
    if (message == 0 || !row)
        return;
    ciCanPackSignal(ciCanMessageTable[message].data, row->startBit, row->length, SignalValue);
    if (!isMessageReadyToSend)
        return;
    qInfo().noquote() << "[ciCan]: Sending Signal" << quint32(SignalName) << "With value" << SignalValue
                      << "Start Bit" << row->startBit << "Length" << row->length;
    // The power board's messages have no sender: their images are never transmitted.
    if (CanSender* sender = db.sender(message))
        sender->update();
}

#pragma once
// Packs signal values into the data images of their messages and tells a message's sender
// to transmit once a producer marks the message ready. Runs on "CanSenderThread".

#include "bus/ciCanTables.h"

#include <QObject>

class cCanManager : public QObject
{
    Q_OBJECT
public:
    explicit cCanManager(QObject* parent = nullptr);

public Q_SLOTS:
    void onSendingMessageToICAN(ICAN_SIGNAME_TYP SignalName, quint64 SignalValue, bool isMessageReadyToSend);
};

#pragma once
// Where decoded power-board signals go: the iCAN application, called on the receiver's
// thread once per signal whose raw bytes changed.

#include "bus/ciCanTables.h"

#include <QByteArray>

class IiCanSignalSink
{
public:
    virtual ~IiCanSignalSink() = default;
    virtual void onReceivediCanMessage(ICAN_SIGNAME_TYP signal, QByteArray& value) = 0;
};

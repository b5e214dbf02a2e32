#pragma once
// What the provider needs of the two readers that mirror the co-processor and the SECC daemon
// into it. Each runs in a thread of its own, started by the provider's Init. This base reads
// nothing; tests hand it in where no peer is wanted.

#include <QObject>

class CProviderReader : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~CProviderReader() override = default;
    // Reads the power board's system state again, in the caller's thread; false when it could
    // not be read.
    virtual bool ReSetSystemState() { return false; }

public slots:
    // Runs in the reader's own thread when it starts.
    virtual void Init() {}
};

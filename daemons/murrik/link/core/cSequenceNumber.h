#pragma once
// The process-wide sequence number of messages to the co-processor: 1..255, 0 skipped.

#include <QMutex>

class cSequenceNumber
{
public:
    static cSequenceNumber& instance();
    // The next number, shared by every thread that sends.
    static int next();
    int nextNumber();

private:
    cSequenceNumber() = default;
    QMutex m_mutex;
    int m_counter = 0;
};

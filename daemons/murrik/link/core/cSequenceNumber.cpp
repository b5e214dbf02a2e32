#include "core/cSequenceNumber.h"

cSequenceNumber& cSequenceNumber::instance()
{
    // A function-local static: its first construction is safe against concurrent callers.
    static cSequenceNumber sequence;
    return sequence;
}

int cSequenceNumber::next()
{
    return instance().nextNumber();
}

int cSequenceNumber::nextNumber()
{
    QMutexLocker lock(&m_mutex);
    m_counter = (m_counter + 1) % 256;
    if (m_counter == 0)
        m_counter = 1;
    return m_counter;
}

/*
 * Forwards to Send() and drops the count of bytes sent.
 */
#include "sendal/SocketIO.h"

namespace utils {

bool SocketIO::SendAll(const QByteArray& buffer, const Timeout& deadline)
{
    unsigned int sent = 0;
    return Send(buffer, deadline, sent);
}

} // namespace utils

#include "libCommon/CTimeProvider.h"

namespace libCommon {

QDateTime CTimeProvider::getCurrentTime() const
{
    return QDateTime::currentDateTime();
}

qint64 CTimeProvider::getCurrentTimeSecs() const
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace libCommon

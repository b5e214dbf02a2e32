/*
 * Implements the ITimeProvider clock; it holds no state of its own.
 */
#pragma once

#include "libCommon/ITimeProvider.h"

namespace libCommon {

class CTimeProvider : public ITimeProvider
{
public:
    QDateTime getCurrentTime() const override;
    qint64 getCurrentTimeSecs() const override;
};

} // namespace libCommon

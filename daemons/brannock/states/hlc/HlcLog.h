#pragma once
// Log helpers of the charging states: every entry and exit leaves its signature in the
// service log.

#include "core/readers/LogText.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>

namespace hlc {

inline void serviceInfo(const char* text)
{
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << text;
}

} // namespace hlc

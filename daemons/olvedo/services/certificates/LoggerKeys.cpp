/*
 * Creates the single key object on first use and names its keys.
 */
#include "certificates/LoggerKeys.h"

#include <QMetaEnum>

LoggerKeys& LoggerKeys::instance()
{
    static LoggerKeys keys;
    return keys;
}

QString LoggerKeys::keyName(int key) const
{
    return QString::fromLatin1(QMetaEnum::fromType<LogKey>().valueToKey(key));
}

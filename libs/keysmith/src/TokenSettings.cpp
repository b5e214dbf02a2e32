#include "keysmith/TokenSettings.h"

#include "station/runtime.h"

#include <QFile>

namespace keysmith {

QByteArray UserPin()
{
    QFile file(station::qpath(QString::fromLatin1(kPinFile)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray pin = file.readLine(64).trimmed();
    if (pin.size() != 6)
        return {};
    return pin;
}

} // namespace keysmith

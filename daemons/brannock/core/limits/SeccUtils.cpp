/*
 * Finds and reads the EVSE MAC file, turns bytes into hex text and builds the iCAN bus proxy. The
 * free functions share no state.
 */
#include "core/limits/SeccUtils.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "station/runtime.h"

#include <QDebug>
#include <QFile>

QString evseMacAddressPath()
{
    return station::qpath(QStringLiteral("/sys/class/net/eth1/address"));
}

QString readEvseMac(const QString& path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "cannot read EVSE mac, file:" << path;
        return QString();
    }
    // An existing but empty file gives an empty text and no warning.
    return QString::fromUtf8(file.readAll().trimmed());
}

QString toHexString(const std::uint8_t* data, std::size_t count)
{
    // Bytes 0x0A and 0xFF give "aff"; null data gives a null text.
    QString text;
    for (std::size_t i = 0; data && i < count; ++i)
        text += QString::number(data[i], 16);
    return text;
}

iCanDbusInterface* createICanInterface(const QString& service, const QString& path, const QDBusConnection& connection)
{
    return new iCanDbusInterface(service, path, connection, nullptr);
}

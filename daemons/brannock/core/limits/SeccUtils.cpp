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
    return QString::fromUtf8(file.readAll().trimmed());
}

QString toHexString(const std::uint8_t* data, std::size_t count)
{
    QString text;
    for (std::size_t i = 0; data && i < count; ++i)
        text += QString::number(data[i], 16);
    return text;
}

std::vector<const std::uint8_t*> parseTrustedCaKeys(const std::uint8_t* data, std::size_t length)
{
    constexpr std::size_t kEntry = 21; // identifier type + SHA-1
    constexpr std::uint8_t kCertSha1Hash = 3;
    std::vector<const std::uint8_t*> hashes;
    if (!data || length <= 1 || (data[0] == 0 && data[1] == 0) || length < 2 + kEntry)
        return hashes;
    for (std::size_t k = 0; 2 + kEntry * (k + 1) <= length; ++k) {
        const std::uint8_t* entry = data + 2 + kEntry * k;
        if (entry[0] != kCertSha1Hash) {
            qWarning() << "unknown type of cert digest";
            break;
        }
        hashes.push_back(entry + 1);
    }
    return hashes;
}

iCanDbusInterface* createICanInterface(const QString& service, const QString& path, const QDBusConnection& connection)
{
    return new iCanDbusInterface(service, path, connection, nullptr);
}

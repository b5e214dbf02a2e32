#pragma once
// The station's own EEBus identity and the devices an energy manager offers: the store keeps
// the available and the paired devices as lists of these value records.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

struct sEEBusDevice
{
    QString ski;
    QString name;
    QJsonObject json() const { return {{QStringLiteral("name"), name}, {QStringLiteral("ski"), ski}}; }
};

struct sEEBusPairedDevice
{
    QString ski;
    QString name;
    bool connected = false;
    QJsonObject json() const
    {
        return {{QStringLiteral("name"), name}, {QStringLiteral("ski"), ski}, {QStringLiteral("connected"), connected}};
    }
};

class cEEBusStatus
{
public:
    bool setName(const QString& name);
    bool setSki(const QString& ski);
    QJsonObject configurationJson() const { return {{QStringLiteral("name"), m_name}, {QStringLiteral("ski"), m_ski}}; }
    // A device-list text as an array; anything but an array is logged and read as [].
    QJsonArray toJsonArray(const QString& json) const;

    template <typename Device>
    static QJsonArray listJson(const QList<Device>& devices)
    {
        QJsonArray array;
        for (const Device& device : devices)
            array.append(device.json());
        return array;
    }

    const QString availableDevicesEventName = QStringLiteral("eebusAvailableDevicesUpdate");
    const QString configurationEventName = QStringLiteral("eebusConfigurationUpdate");
    const QString pairedDevicesEventName = QStringLiteral("eebusPairedUpdate");

private:
    QString m_name;
    QString m_ski;
};

#pragma once
// What the HEMS manager needs to be a SHIP node and SPINE device: the SHIP defaults, the
// identity from the co-processor and the branding, and the use cases each energy manager's
// user allows.

#include <QDBusConnection>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

class cBusLink;
class iCanDbusInterface;
class m4EEPROMControllerDbusInterface;
namespace PersClient {
class iVaultClient;
}
namespace zez_default_ship_transport {
struct ShipTransportConfiguration;
}

class cConfigurationHandler : public QObject
{
    Q_OBJECT
public:
    static const QString Setting_CoordinatedChargingAvailable;
    static const QString Setting_SelfConsumptionAvailable;
    static const QString Setting_LoadControlAvailable;
    // The model when the part number is unknown.
    static const QString DefaultModel;
    // The SHIP stack's working directory, on the persistent partition.
    static constexpr const char* kShipWorkingDirectory = "/media/persistence/eebus";

    // One energy manager's settings, every value kept as text.
    class CUserSettings
    {
    public:
        CUserSettings() = default;
        explicit CUserSettings(const QJsonObject& object);

        bool HasSetting(const QString& key) const { return m_values.contains(key); }
        QString GetStringValue(const QString& key) const { return m_values.value(key); }
        int GetIntValue(const QString& key) const;
        bool GetBoolValue(const QString& key) const;
        void Set(const QString& key, bool value);
        void Set(const QString& key, int value);
        void Set(const QString& key, const QString& value);
        void Set(const QString& key, const char* value) { Set(key, QString::fromUtf8(value)); }
        void clear() { m_values.clear(); }
        QJsonObject ToJson() const;
        bool operator!=(const CUserSettings& other) const { return m_values != other.m_values; }

    private:
        QMap<QString, QString> m_values;
    };

    cConfigurationHandler(PersClient::iVaultClient& vaultClient, QDBusConnection& connection, QObject* parent = nullptr);
    ~cConfigurationHandler() override;

    // Waits for the co-processor service (with the event loop running), then reads the
    // identity. False when the application quit during the wait.
    bool initialize();
    void uninitialize() { m_initialized = false; }
    bool isInitialized() const { return m_initialized; }
    void readSwVersion();
    QString setModel();
    QString getIanaPenString() const { return m_ianaPen; }
    std::shared_ptr<zez_default_ship_transport::ShipTransportConfiguration> toZezTransportConfig() const;

    void setConnectedHEMS(const QString& ski, const QString& userSettings);
    void storeUserSettings(const QString& ski, const QString& userSettings);
    void saveCurrentUserSettings();
    static void buildDefaultSettings(CUserSettings& settings);

    // Read directly by the server core.
    quint32 m_shipPort = 4711;
    QString m_bindAddress = QStringLiteral("0.0.0.0");
    QString m_trustStoreFile = QStringLiteral("server.truststore.json");
    QString m_shipId;
    QString m_serialNumber;
    QString m_koramIdentification;
    qint32 m_transportFlag = 1;
    QString m_brand = QStringLiteral("VelmoraKRO");
    QString m_deviceType = QStringLiteral("Wallbox");
    QString m_model = QStringLiteral("QNTRX");
    QString m_shipIdCopy;
    QString m_deviceAddress;
    QString m_manufacturerLabel = QStringLiteral("Velmora");
    CUserSettings m_currentUserSettings;
    QString m_connectedSki;
    QString m_swVersion;

public Q_SLOTS:
    void onICanInitialized() { initialize(); }

Q_SIGNALS:
    void configurationInitialized();
    void updateDeviceDescriptor();

private:
    bool coprocessorReady() const;
    void createMissingProxies();
    void stopLinks();
    QString readText(cBusLink* link, const char* property, const char* readFailed, const char* setFailed,
                     const QString& fallback);
    static QString settingsKey(const QString& ski);

    bool m_initialized = false;
    PersClient::iVaultClient& m_vaultClient;
    QThread m_iCanThread;
    QThread m_eepromThread;
    std::unique_ptr<iCanDbusInterface> m_iCanProxy;
    std::unique_ptr<m4EEPROMControllerDbusInterface> m_eepromProxy;
    std::unique_ptr<cBusLink> m_iCanLink;
    std::unique_ptr<cBusLink> m_eepromLink;
    QDBusConnection m_connection;
    QString m_ianaPen = QStringLiteral("48213");
    QMap<int, QString> m_modelTable;
    // The node's four-digit second factor: a setting of the installation, never logged.
    QString m_shipSecondFactor;
};

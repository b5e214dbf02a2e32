#pragma once
// The product setup as the daemon loads it at start: the setup file, then the identity the
// co-processor daemon holds (serial number, firmware version, metering variant), which takes
// precedence over the file. Until the co-processor is initialised the load is repeated on
// its sigiCANInitialized; meanwhile the setup is not judged (WaitsForCoprocessor).

#include "setup/CBaseConfiguration.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <optional>

class iCanDbusInterface;
class m4EEPROMControllerDbusInterface;

class CCANBasedSetup : public QObject, public CFileBasedSetup
{
    Q_OBJECT
public:
    explicit CCANBasedSetup(QPointer<cBranding> brand = cBranding::instance(), QObject* parent = nullptr);
    ~CCANBasedSetup() override;

    // True when the setup file was read and is valid. Waits, with the event loop running,
    // until the co-processor daemon is on the bus; a quit of the application ends the wait
    // and gives false.
    virtual bool Load(QDBusConnection connection, const QString& path);

    // The last load stopped because the co-processor is not initialised yet: its announcement
    // repeats the load, which then ends in configurationInitialized or configurationFailed.
    bool WaitsForCoprocessor() const { return m_waitsForICan; }

    // How often the wait for the co-processor daemon looks at the bus.
    void setRetryInterval(int milliseconds) { m_retryIntervalMs = milliseconds; }

Q_SIGNALS:
    // A load repeated on the co-processor's announcement has succeeded.
    void configurationInitialized();
    // A load repeated on the co-processor's announcement has failed for good.
    void configurationFailed();

protected:
    // Makes both proxies of the co-processor daemon and follows its announcement.
    virtual void createProxies(QDBusConnection& connection);

private Q_SLOTS:
    void onICanInitialized();

private:
    bool waitForCoprocessor(QDBusConnection& connection);
    void applyMeteringVariant(const QJsonObject& modelPerVariant);

    std::unique_ptr<iCanDbusInterface> m_ican;
    std::unique_ptr<m4EEPROMControllerDbusInterface> m_eeprom;
    std::optional<QDBusConnection> m_connection;
    QString m_path;
    int m_retryIntervalMs = 500;
    bool m_loading = false;
    bool m_waitsForICan = false;
};

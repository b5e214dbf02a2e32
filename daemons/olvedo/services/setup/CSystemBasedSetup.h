#pragma once
// The product setup as the daemon assembles it at start: it waits for a peer service on the
// bus, reads the setup file, lays the co-processor's identity and metering variant over it,
// applies the brand rule and takes the SIM values from the persistency service. Until the
// co-processor's iCAN application is initialised the assembly is repeated on its
// announcement; meanwhile the setup is not judged (waitsForCoprocessor).

#include "setup/CProductSetup.h"

#include "clients/branding/cBranding.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include <optional>

class iCanDbusInterface;
class m4EEPROMControllerDbusInterface;

namespace PersClient {
class iVaultClient;
}

class CSystemBasedSetup : public QObject, public CFileBasedSetup
{
    Q_OBJECT
public:
    explicit CSystemBasedSetup(PersClient::iVaultClient* vault, QObject* parent = nullptr);
    ~CSystemBasedSetup() override;

    // The station's setup file.
    static QString DefaultPath();

    // True only when the file was accepted and the co-processor was ready. Waits, with the
    // event loop running, until one of the co-processor daemon, the system controller and the
    // connection manager is on the bus; the application's quit ends the wait and gives false.
    virtual bool initialize(QDBusConnection connection, const QString& path);

    // The last assembly stopped because the co-processor is not initialised yet: its
    // announcement repeats it, which then ends in sigSetupCompleted or sigSetupFailed.
    bool waitsForCoprocessor() const { return m_waitsForICan; }

    // How often the wait looks at the bus.
    void setRetryInterval(int milliseconds) { m_retryIntervalMs = milliseconds; }
    // The brand object used by the brand rule (tests give their own).
    void setBrand(QPointer<cBranding> brand) { m_brand = std::move(brand); }

signals:
    // The metering board variant read from the co-processor.
    void sigUpdateFvkDB(int fvk);
    // A load repeated on the co-processor's announcement has made the setup valid.
    void sigSetupCompleted();
    // A load repeated on the co-processor's announcement has left the setup invalid.
    void sigSetupFailed();

public slots:
    void onICanInitialized();

private:
    void readCoprocessor();
    void applyMeteringVariant();
    void applyBrand(const QString& partNumber);
    void readSimValues();
    void releaseProxies();

    iCanDbusInterface* m_ican = nullptr;
    m4EEPROMControllerDbusInterface* m_eeprom = nullptr;
    std::optional<QDBusConnection> m_connection;
    PersClient::iVaultClient* m_vault;
    QString m_path;
    QPointer<cBranding> m_brand;
    int m_retryIntervalMs = 500;
    bool m_waiting = false;
    bool m_waitsForICan = false;
};

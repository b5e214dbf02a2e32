#pragma once
// Owner of the grid-code settings: loads them from the branding files at a first onboarding
// and from persistency at a normal reboot, keeps record, persistency and store in step,
// picks the installation country's defaults, and serves the MQTT link's helpers.

#include "grid/core/GridLock.h"
#include "grid/core/cGridSettings.h"
#include "grid/core/iGridLockSettings.h"

#include <QObject>
#include <QString>

class iDatabase;
namespace PersClient {
class iVaultClient;
}

namespace V2G {
namespace GridSettings {

class iGridSettingsMQTT;

enum eGridSettingsBootKind { FeatureNotAvailable = 0, FirstOnboarding = 1, NormalReboot = 2 };

struct MQTTMsgSettings
{
    QString correlationId;
    int32_t revision = -1;
    QString time;
    bool valid = true;
};

class cGridSettingsManager : public QObject, public iGridLockSettings
{
    Q_OBJECT
public:
    // The file paths are station paths ("/etc/config/branding/..."), resolved under the
    // runtime root.
    cGridSettingsManager(iDatabase& store, PersClient::iVaultClient& persistency, const QString& gridConfigurationsFilePath,
                         const QString& gridDefaultsFilePath, QObject* parent = nullptr);
    ~cGridSettingsManager() override;

    // The manager's own MQTT link unless another is put here (not owned); with none, its
    // calls are skipped.
    void setMqttClient(iGridSettingsMQTT* client) { m_mqtt = client; }

    QString getGridConfigurationSettings() const { return m_gridConfigurationSettings; }
    QString getGridDefaultSettings() const { return m_gridDefaultSettings; }
    // Custom settings in the settings form; false when refused or not stored (then the
    // record keeps its previous values).
    bool updateGridConfigurations(const QString& settings);

    double getLowerFrequencyStartupCheck() const override { return m_settings.lowerFrequencyStartupCheck.value; }
    double getUpperFrequencyStartupCheck() const override { return m_settings.upperFrequencyStartupCheck.value; }
    double getLowerVoltageStartupCheck() const override { return m_settings.lowerVoltageStartupCheck.value; }
    double getUpperVoltageStartupCheck() const override { return m_settings.upperVoltageStartupCheck.value; }
    int32_t getObservationTimeStartupCheck() const override { return m_settings.observationTimeStartupCheck.value; }
    bool isStartupFunctionForAllServicesEnabled() const override
    {
        return m_settings.enableStartupFunctionForAllServices;
    }
    bool isBrandSpecificStartupModeEnabled() const override { return m_settings.enableBrandSpecificStartupMode; }

    // For the MQTT link.
    int getRevision();
    bool setRevision(int revision);
    MQTTMsgSettings ValidateMQTTGridSettings(const QString& message) const;
    bool createMQTTGridSettingsMessage(const MQTTMsgSettings& correlation, QString& message) const;
    // False when the message is refused or its change cannot be stored.
    bool updateGridConfigurationsFromMQTT(const QString& message);

    const cGridSettings& settings() const { return m_settings; }
    bool isInitialized() const { return m_initialized; }
    eGridSettingsBootKind bootKind() const { return m_bootKind; }
    GridLock& gridLock() { return *m_gridLock; }

    // The country key of the defaults file for a two-letter code; false (output unchanged)
    // for a code that is not included.
    static bool mapCountry(QString& countryKey, QString countryCode);

public slots:
    void onDatabaseUpdate(int dataUpdateId);

private:
    void init();
    void evaluateGridSettingsToBeDisplayedState();
    bool updateGridConfigurationsFromPersistency();
    bool updateGridConfigurationsInPersistency();
    bool updateGridSettingsEnabledFromPersistency();
    bool updateGridSettingsEnabledInPersistency();
    bool readGridConfigurationsFromFile();
    // A grid configuration read into the record and published, logged under the caller's name.
    bool loadConfiguration(const QString& text, const QString& signature, const char* failure, const char* success);
    bool readGridDefaultsFromFile();
    bool validateGridConfigurationsFile();
    bool validateGridDefaultsFile();
    bool ProcessGridDefaults(const QString& fileText, const QString& countryCode);
    void setupMQTT();

    iDatabase& m_store;
    PersClient::iVaultClient& m_persistency;
    cGridSettings m_settings;
    GridLock* m_gridLock = nullptr;
    iGridSettingsMQTT* m_mqtt = nullptr;
    QString m_gridConfigurationsFilePath;
    QString m_gridDefaultsFilePath;
    bool m_initialized = false;
    eGridSettingsBootKind m_bootKind = FeatureNotAvailable;
    QString m_gridConfigurationSettings;
    QString m_gridDefaultSettings;
};

} // namespace GridSettings
} // namespace V2G

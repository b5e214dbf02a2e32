#pragma once
// Follows the system controller's regional settings: temperature unit, language, country, the
// country list (read at service start only) and the distance and state-of-charge time units.
// Texts go to the store as sent; the store decides what it takes.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class CLanguageControllerDBusInterface;

class cLanguageControllerReader : public QObject
{
    Q_OBJECT

public:
    explicit cLanguageControllerReader(IDatabase* database, QObject* parent = nullptr);
    ~cLanguageControllerReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onTemperatureUnitChanged(const QString& unit);
    void onCurrentLanguageChanged(const QString& languageCode);
    void onCurrentCountryChanged(const QString& currentCountry);
    void onCurrentDistanceUnitChanged(const QString& DistanceUnit);
    void onSocTimeUnitChanged(const QString& SocTimeUnit);

private:
    bool usable() const;
    void readTemperatureUnit();
    void readCurrentLanguage();
    void readCurrentCountry();
    void readCountryList();
    void readDistanceUnit();
    void readSocTimeUnit();

    IDatabase* m_database;
    QDBusConnection m_connection;
    CLanguageControllerDBusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};

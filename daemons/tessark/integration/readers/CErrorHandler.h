#pragma once
// The daemon's one link to the trouble-code daemon: its error ids go out as trouble codes
// set active or passive, the hub's active codes come back as the device model's three groups,
// the temperature-sensor flags and the socket-lock failure, and the details of every listed
// code can be collected for a diagnostics log. Lives in the daemon's main thread.

#include "core/IDatabase.h"
#include "core/IErrorHandler.h"

#include <QMap>
#include <QObject>
#include <QSet>

class CDatabase;
class FaultwardenDbusInterface;
template <typename T>
class tBusLink;

class CErrorHandler : public QObject, public IErrorHandler
{
    Q_OBJECT
    Q_INTERFACES(IErrorHandler)
public:
    CErrorHandler(CDatabase& database, tBusLink<FaultwardenDbusInterface>* link, QObject* parent = nullptr);

    void UpdateDtcLists() override;
    void SetDtcActive(eErrorId id) override;
    void SetDtcPassive(eErrorId id) override;
    void UpdateTemperatureDtcs() override;
    void GetDtcDetails(QJsonArray& details) override;
    void UpdateSocketLockFailure() override;
    bool InitDtcTables() override;
    void SetTemperatureFlag(int dtc) override;
    void InitErrorIdMap() override;

    // How long GetDtcDetails waits for each code's details.
    void SetDetailsTimeout(int milliseconds) { m_detailsTimeoutMs = milliseconds; }

public slots:
    void onNewError(eErrorId id, bool isActive) override;

private:
    int CodeOf(eErrorId id) const;
    FaultwardenDbusInterface* UsableProxy() const;

    DtcList m_activeDtcs;
    DtcList m_previousActiveDtcs;
    DtcList m_passiveDtcs;
    QSet<int> m_fatalDtcs;
    QSet<int> m_criticalDtcs;
    QSet<int> m_nonCriticalDtcs;
    QSet<int> m_temperatureDtcs;
    CDatabase& m_database;
    QMap<int, int> m_errorIdMap;
    FrostLine::Data::CThermoSensorInformation m_temperatureFlags;
    tBusLink<FaultwardenDbusInterface>* m_link;
    int m_detailsTimeoutMs;
};

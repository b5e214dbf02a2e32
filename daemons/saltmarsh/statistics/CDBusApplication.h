#pragma once
// The object behind "de.tolvik.Saltmarsh": every property read builds its text anew from the
// value store; the statistics emit the change signals through it. Lives in "Dbus
// Application Thread"; the texts the main thread sets are guarded.

#include <QMutex>
#include <QObject>
#include <QString>

class iDatabase;

class CDBusApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString cumulativeChargingDetails READ cumulativeChargingDetails)
    Q_PROPERTY(QString chargingHistory READ chargingHistory)
    Q_PROPERTY(QString chargingPowerCurve READ chargingPowerCurve WRITE setChargingPowerCurve)
    Q_PROPERTY(QString chargingSession READ chargingSession)
    Q_PROPERTY(QString chargingSessionsHistoryFile READ chargingSessionsHistoryFile)
public:
    explicit CDBusApplication(iDatabase* store, QObject* parent = nullptr);

    QString cumulativeChargingDetails() const;
    QString chargingHistory() const;
    QString chargingPowerCurve() const;
    QString chargingSession() const;
    QString chargingSessionsHistoryFile() const;

    // The seconds between two power-curve samples (the curve reads it once when built).
    int measurementInterval() const { return m_measurementInterval; }
    // The last texts handed out or kept.
    QString powerCurveText() const;
    QString sessionText() const;
    QString cumulativeText() const;
    int chargeState() const;

Q_SIGNALS:
    void signalClearChargeHistory();
    void signalUploadHistory();
    void signalUploadPowerCurve();
    void chargeStateChanged(int chargeState);
    void chargingHistoryChanged(const QString& chargingHistory);
    void chargingPowerCurveChanged(const QString& swaggerCurve);
    void chargingSessionChanged(const QString& chargingSession);
    void cumulativeChargingChanged(const QString& cumulativeCharging);

public Q_SLOTS:
    void setChargingPowerCurve(const QString& chargingPowerCurve);
    void setChargingSession();
    void setcumulativeChargingDetails();
    void setchargeState(unsigned int state);

private:
    iDatabase* m_store;
    mutable QMutex m_mutex; // the members below: set from the main thread
    QString m_powerCurve;
    QString m_session;
    int m_chargeState = 0;
    const int m_measurementInterval = 60;
    QString m_cumulative;
};

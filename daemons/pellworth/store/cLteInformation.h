/*
 * Declares two records that hold the latest reported values and hand them out as JSON. The bool
 * setters answer whether there is something to announce, and the event names beside them are plain
 * constants: nothing in these classes sends an event. There is no locking in the classes, so
 * callers have to keep a write and a read of the same record apart. The members start with values
 * that read sensibly before the first report.
 */
#pragma once
// The LTE modem as the REST API shows it, and the station's Wi-Fi hotspot. The store keeps
// two modem records: the second holds only the network scan (its flag and its result).

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class cLteInfromation : public QObject
{
    Q_OBJECT
public:
    // The enumerator names are API text: signalQualityText() looks them up through the meta-object
    // and connectedNetworkJson() serves them, so renaming one changes what clients receive. Q_ENUM
    // is what makes that lookup work.
    enum eLteSignalQuality { noSignal = 0, fairToPoor = 1, good = 2, excellent = 3 };
    Q_ENUM(eLteSignalQuality)
    enum eLteStatus { disabled = 0, enabled = 1, registered = 2, notConnected = 3, fallbackTo2G = 4, connected = 5 };
    Q_ENUM(eLteStatus)

    bool setConnectionLteEnabled(bool enabled);
    QJsonObject enabledJson() const { return {{QStringLiteral("enabled"), m_enabled}}; }
    bool setConnectionLteStatus(const QString& status);
    // Also derives the signal quality.
    bool setRawSignal(unsigned int raw);
    bool setLteOperatorName(const QString& name);
    bool setRvkMajorVersion(quint16 version);
    bool setRvkMinorVersion(quint16 version);
    bool setConnectionLteAccessData(const QString& imsi, const QString& imei, const QString& iccid);
    QJsonObject accessDataJson() const;
    bool setConnectionLteNetworkConnectionsSelected(const QString& name, const QString& type);
    QJsonObject selectedNetworkJson() const;
    bool setConnectionLteNetworkTypeJason(const QString& type);
    QJsonObject networkTypeJson() const { return {{QStringLiteral("networkType"), m_networkType}}; }
    bool setConnectionLteAutoNetworkConnectionsEnabledJason(bool enabled);
    QJsonObject autoNetworkJson() const { return {{QStringLiteral("enabled"), m_autoNetworkConnection}}; }
    // Always a change.
    bool setScanPending(bool pending);
    bool scanPending() const { return m_scanPending; }
    bool setAvailableNetworks(const QString& json);
    QString availableNetworks() const { return m_availableNetworks; }
    // The password is stored but never logged.
    bool setConnectionLteAPNInformationJson(const QString& json);
    QJsonObject apnJson() const;
    // The status, "notEquipped" without a modem variant.
    QJsonObject statusJson() const;
    // Operator and signal while connected.
    QJsonObject connectedNetworkJson() const;
    QString signalQualityText() const;

    // Being const members, these names belong to each object and cannot be reassigned.
    const QString enabledEventName = QStringLiteral("lteEnabledUpdate");
    const QString connectEventName = QStringLiteral("lteConnectUpdate");
    const QString apnEventName = QStringLiteral("lteApnSettingsUpdate");
    const QString accessDataEventName = QStringLiteral("lteAccessDataUpdate");
    const QString statusEventName = QStringLiteral("lteStatusUpdate");
    const QString networkProviderEventName = QStringLiteral("lteNetworkProviderUpdate");
    const QString selectedNetworkEventName = QStringLiteral("lteSelectedNetworkProviderUpdate");
    const QString networkTypeEventName = QStringLiteral("lteNetworkTypeUpdate");
    const QString autoNetworkEventName = QStringLiteral("lteAutoNetworkConnectionEnabledUpdate");

private:
    // True for the texts "connected" and "fallbackTo2G" only; the comparison is exact and
    // case-sensitive.
    bool isConnected() const;

    bool m_enabled = false;
    // Starts as the value that setRawSignal() maps to noSignal, in step with m_signalQuality
    // below. A first report of 99 is therefore no change.
    unsigned int m_rawSignal = 99;
    QString m_operatorName;
    eLteSignalQuality m_signalQuality = noSignal;
    // Kept as the reported text, not as an eLteStatus, so a text outside that enum is stored and
    // served too.
    QString m_status = QStringLiteral("notConnected");
    // 0xFFFF in either half keeps the combined number off 1, 2 and 4, so statusJson() names no
    // modem before both versions have arrived. With only minor 2 set, the result is 0xFF02.
    quint16 m_rvkMajor = 0xFFFF;
    quint16 m_rvkMinor = 0xFFFF;
    QString m_imsi;
    QString m_imei;
    QString m_iccid;
    QString m_selectedName;
    QString m_selectedType;
    // Starts true, so a first report of "enabled" returns false and is not logged.
    bool m_autoNetworkConnection = true;
    QString m_networkType = QStringLiteral("automatic");
    bool m_scanPending = false;
    QString m_apnName;
    QString m_apnUsername;
    QString m_apnPassword;
    QString m_availableNetworks;
};

// The switch and the access data change separately: setFromJson() leaves m_enabled alone, and
// setEnabled() leaves the three texts alone. The const event names also delete the implicit copy
// assignment, so a record is updated through its setters.
class cHotspotStatus
{
public:
    bool setEnabled(bool enabled);
    QJsonObject enabledJson() const { return {{QStringLiteral("enabled"), m_enabled}}; }
    bool setFromJson(const QString& json);
    QJsonObject json() const;

    const QString enabledEventName = QStringLiteral("hotspotEnabledUpdate");
    const QString eventName = QStringLiteral("hotspotUpdate");

private:
    bool m_enabled = false;
    QString m_password;
    QString m_ssid;
    QString m_encryption = QStringLiteral("wpa2");
};

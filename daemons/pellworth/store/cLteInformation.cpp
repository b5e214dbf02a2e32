/*
 * Keeps the modem and hotspot values in memory and turns them into JSON objects on request.
 * Setters compare the incoming value with the stored one, mostly through storerecord::changeTo,
 * and return false when nothing is new, so a caller can use the result to decide whether there is
 * news to pass on. Several modem setters also write a log line after that check, which keeps
 * repeated reports out of the log. The JSON readers partly combine fields: the status depends on
 * the stored variant numbers, and the shown signal depends on the status text.
 */
#include "store/cLteInformation.h"

#include "store/RecordPattern.h"

#include <logwell/DLT_Logs.h>

#include <QDebug>
#include <QMetaEnum>

namespace {

// The modem record's lines: only for a new value, and only with the service info on.
template <typename... Values>
void logLte(const char* operation, const char* text, const Values&... values)
{
    // A QMessageLogger built by hand does not ask the category whether it is enabled, as the
    // qCInfo macro would, so without this check the lines would appear even with the info level
    // off.
    if (!svc().isInfoEnabled())
        return;
    // The operation is passed as the function name, so the message carries the setter's name and
    // not this helper's. The text goes out as one message when the QDebug object is destroyed at
    // the end of the function.
    QDebug line = QMessageLogger(nullptr, 0, operation, svc().categoryName()).info();
    line << operation << text;
    (void)std::initializer_list<int>{((line << values), 0)...};
}

} // namespace

bool cLteInfromation::setConnectionLteEnabled(bool enabled)
{
    if (!storerecord::changeTo(m_enabled, enabled))
        return false;
    logLte("setConnectionLteEnabled", ": Lte Enabled status is changed to ", enabled);
    return true;
}

bool cLteInfromation::setConnectionLteStatus(const QString& status)
{
    if (!storerecord::changeTo(m_status, status))
        return false;
    logLte("setConnectionLteStatus", ": Lte Status is changed to : ", status);
    return true;
}

bool cLteInfromation::setRawSignal(unsigned int raw)
{
    // An unchanged raw value returns before the quality is derived. That is sound because the two
    // members also start as a matching pair, 99 and noSignal.
    if (!storerecord::changeTo(m_rawSignal, raw))
        return false;
    // 99 has to be tested first, since the last branch would otherwise call it excellent. The
    // remaining bounds are inclusive: 0 and 1 give fairToPoor, 2 to 30 give good, 31 and above
    // give excellent.
    if (raw == 99)
        m_signalQuality = noSignal;
    else if (raw <= 1)
        m_signalQuality = fairToPoor;
    else if (raw <= 30)
        m_signalQuality = good;
    else
        m_signalQuality = excellent;
    return true;
}

bool cLteInfromation::setLteOperatorName(const QString& name)
{
    if (!storerecord::changeTo(m_operatorName, name))
        return false;
    logLte("setLteOperatorName", ": Lte Operator Name is changed to : ", name);
    return true;
}

bool cLteInfromation::setRvkMajorVersion(quint16 version) { return storerecord::changeTo(m_rvkMajor, version); }

bool cLteInfromation::setRvkMinorVersion(quint16 version) { return storerecord::changeTo(m_rvkMinor, version); }

bool cLteInfromation::setConnectionLteAccessData(const QString& imsi, const QString& imei, const QString& iccid)
{
    // The three texts count as one record: a difference in a single one stores all three and
    // reports one change.
    if (imsi == m_imsi && imei == m_imei && iccid == m_iccid)
        return false;
    // The log line tells only that the data changed and leaves the three texts out; the helper's
    // value pack is empty here.
    logLte("setConnectionLteAccessData", ": Lte Access Data is changed ");
    m_imsi = imsi;
    m_imei = imei;
    m_iccid = iccid;
    return true;
}

QJsonObject cLteInfromation::accessDataJson() const
{
    return {{QStringLiteral("imsi"), m_imsi}, {QStringLiteral("imei"), m_imei}, {QStringLiteral("iccid"), m_iccid}};
}

bool cLteInfromation::setConnectionLteNetworkConnectionsSelected(const QString& name, const QString& type)
{
    if (name == m_selectedName && type == m_selectedType)
        return false;
    // This change is logged at warning level, so it has its own level check and does not go
    // through logLte, which tests and writes the info level.
    if (svc().isWarningEnabled())
        QMessageLogger(nullptr, 0, "setConnectionLteNetworkConnectionsSelected", svc().categoryName()).warning()
            << "setConnectionLteNetworkConnectionsSelected" << ":The Operator name changed to: " << name
            << "and NetworkType changed to: " << type;
    m_selectedName = name;
    m_selectedType = type;
    return true;
}

QJsonObject cLteInfromation::selectedNetworkJson() const
{
    return {{QStringLiteral("name"), m_selectedName}, {QStringLiteral("type"), m_selectedType}};
}

bool cLteInfromation::setConnectionLteNetworkTypeJason(const QString& type)
{
    if (!storerecord::changeTo(m_networkType, type))
        return false;
    logLte("setConnectionLteNetworkTypeJason", ": LTE Network Type is changed to : ", type);
    return true;
}

bool cLteInfromation::setConnectionLteAutoNetworkConnectionsEnabledJason(bool enabled)
{
    if (!storerecord::changeTo(m_autoNetworkConnection, enabled))
        return false;
    logLte("setConnectionLteAutoNetworkConnectionsEnabledJason", ": LTE Network Status is changed to : ", enabled);
    return true;
}

bool cLteInfromation::setScanPending(bool pending)
{
    // Stored without a comparison, so setting the same flag twice returns true both times, unlike
    // the other setters of this class.
    m_scanPending = pending;
    return true;
}

bool cLteInfromation::setAvailableNetworks(const QString& json) { return storerecord::changeTo(m_availableNetworks, json); }

bool cLteInfromation::setConnectionLteAPNInformationJson(const QString& json)
{
    const QJsonObject in = storerecord::objectOf(json);
    // A key that is absent or holds no string reads as an empty text, so an object with only
    // "apnName" clears the stored user name and password. Callers must send all three keys to keep
    // them.
    bool changed = storerecord::changeTo(m_apnName, in.value(QLatin1String("apnName")).toString());
    // The call stands left of the || on purpose: with "changed || changeTo(...)" a new APN name
    // would short-circuit the expression, and the new user name and password would never be
    // stored.
    changed = storerecord::changeTo(m_apnUsername, in.value(QLatin1String("apnUsername")).toString()) || changed;
    changed = storerecord::changeTo(m_apnPassword, in.value(QLatin1String("password")).toString()) || changed;
    // A new password alone also gets here, and the line then shows the unchanged name and user
    // name.
    if (changed)
        logLte("setConnectionLteAPNInformationJson", ": Lte APN Info is changed to : ", m_apnName, m_apnUsername);
    return changed;
}

QJsonObject cLteInfromation::apnJson() const
{
    qInfo() << "cLteInfromation::getConnectionLteAPNInformationJson";
    // The password goes to the modem, never back out.
    return {{QStringLiteral("apnName"), m_apnName}, {QStringLiteral("apnUsername"), m_apnUsername}};
}

bool cLteInfromation::isConnected() const
{
    return m_status == QLatin1String("connected") || m_status == QLatin1String("fallbackTo2G");
}

QJsonObject cLteInfromation::statusJson() const
{
    // Major goes in the high byte and minor in the low one: major 0 and minor 2 give 2. With both
    // still at 0xFFFF the cast cuts 0xFFFFFF down to 0xFFFF, which is no modem variant, so the
    // status reads "notEquipped" until the versions are set.
    const quint16 rvk = quint16((m_rvkMajor << 8) | m_rvkMinor);
    // Only these variants carry a modem.
    if (rvk == 1 || rvk == 2 || rvk == 4) {
        // Clients see "registered" as "connected"; the stored text stays as it was reported, and
        // other texts pass through unchanged.
        if (m_status == QLatin1String("registered"))
            return {{QStringLiteral("status"), QStringLiteral("connected")}};
        return {{QStringLiteral("status"), m_status}};
    }
    qWarning() << "[cLteInformation] Unknown RVK Value";
    return {{QStringLiteral("status"), QStringLiteral("notEquipped")}};
}

QString cLteInfromation::signalQualityText() const
{
    return QString::fromLatin1(QMetaEnum::fromType<eLteSignalQuality>().valueToKey(m_signalQuality));
}

QJsonObject cLteInfromation::connectedNetworkJson() const
{
    // The last quality and operator name stay stored while the modem is not connected, so they are
    // hidden here; otherwise a client would see old values.
    if (!isConnected())
        return {{QStringLiteral("signalStrength"), QStringLiteral("noSignal")}, {QStringLiteral("name"), QString()}};
    return {{QStringLiteral("signalStrength"), signalQualityText()}, {QStringLiteral("name"), m_operatorName}};
}

// ---- cHotspotStatus ----

bool cHotspotStatus::setEnabled(bool enabled) { return storerecord::changeTo(m_enabled, enabled); }

bool cHotspotStatus::setFromJson(const QString& json)
{
    const QJsonObject in = storerecord::objectOf(json);
    const QString ssid = in.value(QLatin1String("ssid")).toString();
    const QString password = in.value(QLatin1String("password")).toString();
    const QString encryption = in.value(QLatin1String("encryption")).toString();
    // Compared as a whole before anything is stored. A missing key counts as an empty text, so
    // leaving out "encryption" replaces the "wpa2" default with an empty one.
    if (ssid == m_ssid && password == m_password && encryption == m_encryption)
        return false;
    m_ssid = ssid;
    m_password = password;
    m_encryption = encryption;
    return true;
}

QJsonObject cHotspotStatus::json() const
{
    return {{QStringLiteral("password"), m_password},
            {QStringLiteral("ssid"), m_ssid},
            {QStringLiteral("encryption"), m_encryption}};
}

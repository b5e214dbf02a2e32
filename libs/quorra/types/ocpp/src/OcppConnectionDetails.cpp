#include "types/ocpp/OcppConnectionDetails.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonValue>
#include <QUrl>

namespace ocpp::data {

namespace {

const QString kPort = QStringLiteral("port");
const QString kServerUrl = QStringLiteral("ServerUrl");
const QString kUsername = QStringLiteral("Username");
const QString kPassword = QStringLiteral("Password");
const QString kCpId = QStringLiteral("CpId");
const QString kEvseId = QStringLiteral("EvseId");
const QString kOcppVersion = QStringLiteral("OcppVersion");
const QString kResponseTimeoutInterval = QStringLiteral("ResponseTimeoutInterval");
const QString kTlsEnabled = QStringLiteral("TlsEnabled");

// The URL text without the user information of its authority (up to the authority's last "@",
// as a browser takes it); the removed user name and password come back decoded.
QString withoutUserInfo(const QString& text, QString& user, QString& password)
{
    user.clear();
    password.clear();
    const int authority = text.indexOf(QLatin1String("//"));
    if (authority < 0)
        return text;
    const int start = authority + 2;
    int end = start;
    while (end < text.size() && !QStringLiteral("/?#").contains(text.at(end)))
        ++end;
    const int at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < start)
        return text;
    const QString userInfo = text.mid(start, at - start);
    const int colon = userInfo.indexOf(QLatin1Char(':'));
    user = QUrl::fromPercentEncoding(userInfo.left(colon).toUtf8());
    if (colon >= 0)
        password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
    return text.left(start) + text.mid(at + 1);
}

} // namespace

QJsonObject OcppConnectionDetails::ToJsonObject() const
{
    return QJsonObject{{kPort, port},
                       {kServerUrl, ServerUrl},
                       {kUsername, Username},
                       {kPassword, Password},
                       {kCpId, CpId},
                       {kEvseId, EvseId},
                       {kOcppVersion, OcppVersion},
                       {kResponseTimeoutInterval, ResponseTimeoutInterval},
                       {kTlsEnabled, TlsEnabled}};
}

OcppConnectionDetails OcppConnectionDetails::FromJsonObject(const QJsonObject& json)
{
    OcppConnectionDetails details;
    details.port = json.value(kPort).toInt();
    details.ServerUrl = json.value(kServerUrl).toString();
    details.Username = json.value(kUsername).toString();
    details.Password = json.value(kPassword).toString();
    details.CpId = json.value(kCpId).toString();
    details.EvseId = json.value(kEvseId).toString();
    details.OcppVersion = json.value(kOcppVersion).toString();
    details.ResponseTimeoutInterval = json.value(kResponseTimeoutInterval).toInt();
    details.TlsEnabled = json.value(kTlsEnabled).toBool();
    return details;
}

QString OcppConnectionDetails::ToString() const
{
    return QString::fromUtf8(QJsonDocument(ToJsonObject()).toJson(QJsonDocument::Indented));
}

OcppConnectionDetails OcppConnectionDetails::FromString(const QString& text)
{
    return FromJsonObject(QJsonDocument::fromJson(text.toUtf8()).object());
}

QString OcppConnectionDetails::ToCsmsUrl() const
{
    QString text = ServerUrl;
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    QUrl url(text + CpId);
    url.setUserName(Username, QUrl::DecodedMode);
    url.setPassword(Password, QUrl::DecodedMode);
    url.setPort(port);
    return url.toString();
}

int OcppConnectionDetails::SecurityProfile() const
{
    if (!ServerUrl.contains(QLatin1String("https")) && !ServerUrl.contains(QLatin1String("wss")))
        return 1;
    return Password.isEmpty() ? 3 : 2;
}

OcppConnectionDetails OcppConnectionDetails::FromCsmsUrl(const QString& csmsUrl, bool ocpp16,
                                                         const OcppConnectionDetails& current, std::optional<bool> tls)
{
    OcppConnectionDetails details = current;
    QString text = csmsUrl;
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    QString identity = text.mid(slash + 1);
    text = slash < 0 ? QString() : text.left(slash);
    const int percent = identity.indexOf(QLatin1Char('%'));
    if (percent >= 0)
        identity.truncate(percent);
    details.CpId = identity;
    details.EvseId = identity;
    details.OcppVersion = ocpp16 ? QStringLiteral("1.6") : QStringLiteral("2.0.1");
    details.TlsEnabled =
        tls.value_or(text.startsWith(QLatin1String("https")) || text.startsWith(QLatin1String("wss")));

    QUrl url(text);
    // Taken before any setter: QUrl's setters clear the parse error of the whole URL.
    const bool parsed = url.isValid();
    if (!parsed) {
        // A URL Qt cannot take apart (its host or port is broken) keeps its text, without the
        // user information of its authority, and gets the port of its scheme.
        details.ServerUrl = withoutUserInfo(text, details.Username, details.Password);
    } else {
        details.Username = url.userName(QUrl::FullyDecoded);
        details.Password = url.password(QUrl::FullyDecoded);
        url.setUserInfo(QString());
    }
    if (!parsed || url.port() < 0) {
        details.port = details.TlsEnabled ? 443 : 80;
        qInfo().noquote() << "[CDBSysCtrlSync] could not find port in csms url. Use port" << details.port
                          << "based on isTlsEnabled =" << (details.TlsEnabled ? "true" : "false");
    } else {
        details.port = url.port();
        url.setPort(-1);
    }
    if (parsed) // the text form after the removals, so that neither credentials nor the port stay in it
        details.ServerUrl = url.toString(QUrl::RemoveUserInfo | QUrl::RemovePort);
    return details;
}

bool OcppConnectionDetails::operator==(const OcppConnectionDetails& other) const
{
    return port == other.port && ServerUrl == other.ServerUrl && Username == other.Username
           && Password == other.Password && CpId == other.CpId && EvseId == other.EvseId
           && OcppVersion == other.OcppVersion && ResponseTimeoutInterval == other.ResponseTimeoutInterval
           && TlsEnabled == other.TlsEnabled;
}

} // namespace ocpp::data

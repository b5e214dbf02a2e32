#include "setup/CBaseConfiguration.h"

#include "station/runtime.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

// A JSON number as int: a number that is not whole (or beyond int) reads as 0.
int wholeNumber(const QJsonValue& value)
{
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return 0;
    return int(number);
}

// URLs go to the log without a password someone may have written into them.
QString loggable(const QString& url)
{
    return QUrl(url).toString(QUrl::RemovePassword);
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

CProductSetup::CProductSetup(QPointer<cBranding> brand)
    : m_brand(std::move(brand))
{
    m_useTls = m_brand && m_brand->getCurrentBrandName() == QLatin1String("Ostra");
}

bool CProductSetup::IsValid() const
{
    return m_valid;
}

void CProductSetup::ResetToDefaults()
{
    m_valid = false;
    m_port = 9000;
    m_serverUrl = QStringLiteral("localhost");
    m_model.clear();
    m_vendor.clear();
    m_serialNumber.clear();
    m_cpId.clear();
    m_firmwareVersion.clear();
    m_username.clear();
    m_password.clear();
    m_evseId.clear();
    m_securityProfile = 1;
    m_useTls = false;
}

void CProductSetup::Serialize(std::string& out) const
{
    try {
        nlohmann::ordered_json json;
        json["port"] = m_port;
        json["ServerUrl"] = utf8(m_serverUrl);
        json["CpModel"] = utf8(m_model);
        json["CpVendor"] = utf8(m_vendor);
        json["CpSerialNumber"] = utf8(m_serialNumber);
        json["CpId"] = utf8(m_cpId);
        json["FirmwareVersion"] = utf8(m_firmwareVersion);
        if (!m_username.isEmpty() && !m_password.isEmpty()) {
            json["Username"] = utf8(m_username);
            json["Password"] = utf8(m_password);
        }
        json["UseExternalEM"] = m_useExternalEM;
        json["RequireEichrechtEM"] = m_requireEichrechtEM;
        json["SecurityProfile"] = m_securityProfile;
        json["UseTLS"] = m_useTls;
        json["EvseId"] = utf8(m_evseId);
        out = json.dump();
    } catch (const nlohmann::json::exception& e) {
        qCritical("[CBaseConfiguration] Failed to serialize configuration: %s. In %s", e.what(), Q_FUNC_INFO);
        out.clear();
    }
}

bool CProductSetup::Deserialize(const std::string& text)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), int(text.size())), &error);
    if (document.isNull()) {
        qCritical().noquote() << "[CBaseConfiguration] Failed to parse content:" << error.errorString();
        return false;
    }
    const QJsonObject json = document.object();
    if (json.isEmpty())
        return false;

    m_valid = true;
    const auto takeText = [&json](const char* key, QString& field) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isString())
            return false;
        field = value.toString();
        return true;
    };
    // A mandatory text that is given empty makes the setup invalid.
    const auto mandatory = [&](const char* key, QString& field) {
        if (takeText(key, field) && field.isEmpty())
            m_valid = false;
    };
    const auto flag = [&json](const char* key) { return json.value(QLatin1String(key)).toBool(false); };

    const QJsonValue port = json.value(QLatin1String("port"));
    if (port.isDouble()) {
        m_port = wholeNumber(port);
        if (m_port < 0) {
            m_port = 0;
            m_valid = false;
        }
    }
    mandatory("ServerUrl", m_serverUrl);
    mandatory("CpModel", m_model);
    if (!json.value(QLatin1String("CpVendor")).isString())
        m_vendor = m_brand ? m_brand->getFeatureValue(cBranding::OCPP_VendorName) : QString();
    else
        mandatory("CpVendor", m_vendor);
    mandatory("CpSerialNumber", m_serialNumber);
    mandatory("CpId", m_cpId);
    mandatory("FirmwareVersion", m_firmwareVersion);
    if (!takeText("Username", m_username))
        m_username.clear();
    if (!takeText("Password", m_password))
        m_password.clear();
    m_useExternalEM = flag("UseExternalEM");
    m_requireEichrechtEM = flag("RequireEichrechtEM");
    const QJsonValue profile = json.value(QLatin1String("SecurityProfile"));
    m_securityProfile = profile.isDouble() ? wholeNumber(profile) : 1;
    m_useTls = flag("UseTLS");
    if (!takeText("EvseId", m_evseId))
        m_evseId = m_cpId;

    if (!m_valid)
        return false;
    patchPortIntoUrl();
    m_connectionUri = m_serverUrl + m_cpId;
    qInfo().noquote() << "[CBaseConfiguration] Successfully deserialized configuration for:" << m_model
                      << m_serialNumber << "Connection URI:" << loggable(m_connectionUri);
    m_valid = true;
    return true;
}

void CProductSetup::patchPortIntoUrl()
{
    QUrl url(m_serverUrl);
    if (url.port() >= 0 || m_port <= 0)
        return;
    url.setPort(m_port);
    m_serverUrl = url.toString();
    qInfo().noquote() << "[CBaseConfiguration] Patched Port into URL" << loggable(m_serverUrl);
}

int CProductSetup::GetPort() const { return m_port; }
std::string CProductSetup::GetServerUrl() const { return utf8(m_serverUrl); }
std::string CProductSetup::GetConnectionUri() const { return utf8(m_connectionUri); }
std::string CProductSetup::GetCpModel() const { return utf8(m_model); }
std::string CProductSetup::GetCpVendor() const { return utf8(m_vendor); }
std::string CProductSetup::GetCpSerialNumber() const { return utf8(m_serialNumber); }
std::string CProductSetup::GetCpId() const { return utf8(m_cpId); }
std::string CProductSetup::GetFirmwareVersion() const { return utf8(m_firmwareVersion); }
std::string CProductSetup::GetUsername() const { return utf8(m_username); }
std::string CProductSetup::GetPassword() const { return utf8(m_password); }
std::string CProductSetup::GetEvseId() const { return utf8(m_evseId); }
bool CProductSetup::UseExternalEM() const { return m_useExternalEM; }
bool CProductSetup::RequireEichrechtEM() const { return m_requireEichrechtEM; }
int CProductSetup::GetSecurityProfile() const { return m_securityProfile; }
void CProductSetup::SetRequireEichrechtEM(bool value) { m_requireEichrechtEM = value; }
void CProductSetup::SetUseExternalEM(bool value) { m_useExternalEM = value; }

QString CFileBasedSetup::DefaultPath()
{
    return station::qpath(QStringLiteral("/media/persistence/config/etc/config/ocpp.config"));
}

bool CFileBasedSetup::LoadFromFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || !Deserialize(file.readAll().toStdString())) {
        ResetToDefaults();
        qWarning().noquote() << "[CFileBasedSetup] Could not read from Config File" << path;
        return false;
    }
    return true;
}

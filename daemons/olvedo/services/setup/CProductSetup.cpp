#include "setup/CProductSetup.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

// The key's value when it exists with the wanted JSON type.
bool present(const QJsonObject& object, const char* key, QJsonValue::Type type, QJsonValue& value)
{
    value = object.value(QLatin1String(key));
    return value.type() == type;
}

} // namespace

void CProductSetup::reset()
{
    m_valid = false;
    m_port = 9000;
    m_serverUrl = QStringLiteral("localhost");
    m_cpModel.clear();
    m_cpVendor.clear();
    m_cpSerialNumber.clear();
    m_cpId.clear();
    m_firmwareVersion.clear();
    m_username.clear();
    m_password.clear();
    m_useExternalEM = false;
    m_requireEichrechtEM = false;
    m_customerPartNumber = QString(); // empty now, no longer the constructed "0"
    m_auxFlag = false;
    m_evseId.clear();
    m_ocppVersion.clear();
}

void CProductSetup::Serialize(std::string& out) const
{
    // The keys in the record's order, which a QJsonObject would sort.
    nlohmann::ordered_json json;
    json["port"] = m_port;
    json["ServerUrl"] = m_serverUrl.toStdString();
    json["CpModel"] = m_cpModel.toStdString();
    json["CpVendor"] = m_cpVendor.toStdString();
    json["CpSerialNumber"] = m_cpSerialNumber.toStdString();
    json["CpId"] = m_cpId.toStdString();
    json["FirmwareVersion"] = m_firmwareVersion.toStdString();
    if (!m_username.isEmpty() && !m_password.isEmpty()) {
        json["Username"] = m_username.toStdString();
        json["Password"] = m_password.toStdString();
    }
    json["UseExternalEM"] = m_useExternalEM;
    json["RequireEichrechtEM"] = m_requireEichrechtEM;
    if (!m_evseId.isEmpty())
        json["EvseId"] = m_evseId.toStdString();
    json["OcppVersion"] = m_ocppVersion.toStdString();
    out = json.dump();
}

bool CProductSetup::Deserialize(const std::string& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError) {
        qCritical("[CBaseConfiguration] Failed to parse content: %s", qPrintable(error.errorString()));
        return false;
    }
    const QJsonObject object = document.object();
    if (object.isEmpty())
        return false;

    bool ok = true;
    QJsonValue value;
    if (present(object, "port", QJsonValue::Double, value)) {
        const double number = value.toDouble();
        // A number without an integer value reads 0, as does one beyond the int range.
        m_port = number == std::floor(number) && std::fabs(number) <= 2147483647.0 ? int32_t(number) : 0;
        if (m_port < 0) {
            m_port = 0;
            ok = false;
        }
    }
    const std::pair<const char*, QString*> mandatory[] = {
        {"ServerUrl", &m_serverUrl}, {"CpModel", &m_cpModel}, {"CpVendor", &m_cpVendor},
        {"CpSerialNumber", &m_cpSerialNumber}, {"CpId", &m_cpId}, {"FirmwareVersion", &m_firmwareVersion}};
    for (const auto& [key, field] : mandatory) {
        if (!present(object, key, QJsonValue::String, value))
            continue;
        *field = value.toString();
        if (field->isEmpty())
            ok = false;
    }
    const std::pair<const char*, QString*> optional[] = {
        {"Username", &m_username}, {"Password", &m_password}, {"EvseId", &m_evseId}, {"OcppVersion", &m_ocppVersion}};
    for (const auto& [key, field] : optional)
        *field = present(object, key, QJsonValue::String, value) ? value.toString() : QString();
    m_useExternalEM = present(object, "UseExternalEM", QJsonValue::Bool, value) && value.toBool();
    m_requireEichrechtEM = present(object, "RequireEichrechtEM", QJsonValue::Bool, value) && value.toBool();

    if (!ok)
        return false;
    m_connectionUri = m_serverUrl + m_cpId;
    qInfo().noquote() << "[CBaseConfiguration] Successfully deserialized configuration for: " + m_cpModel + ' '
                             + m_cpSerialNumber + " Connection URI: " + connectionUriForLog();
    m_valid = true;
    return true;
}

QString CProductSetup::connectionUriForLog() const
{
    // The URI may carry a user name and password; the log gets neither.
    const QUrl url(m_connectionUri);
    if (!url.isValid() || url.userInfo().isEmpty())
        return m_connectionUri;
    return url.toString(QUrl::RemoveUserInfo);
}

bool CFileBasedSetup::readConfigFile(const QString& path)
{
    bool read = false;
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            read = Deserialize(file.readAll().toStdString());
    }
    if (!read)
        qWarning().noquote() << "[CFileBasedSetup] Could not read from Config File " + path;
    return read;
}

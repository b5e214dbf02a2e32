#include "clients/mqttclient/CMqttClientServiceConfig.h"

#include "clients/branding/cBranding.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/mqttclient/MqttClientServiceMessages.h"

#include <QDebug>

#include <nlohmann/json.hpp>

namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {

namespace {
const char* const kPasswordKey = "MQTT_Password";
const char* const kPasswordMask = "********";

// The feature value for the log, its password masked; not JSON: nothing of it.
QString maskedConfiguration(const QString& value)
{
    nlohmann::json config = nlohmann::json::parse(value.toStdString(), nullptr, false);
    if (config.is_discarded())
        return QString();
    if (config.is_object() && config.contains(kPasswordKey))
        config[kPasswordKey] = kPasswordMask;
    return QString::fromStdString(config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A parse error quotes the text it stopped at, which may be the password.
QString safeErrorText(const nlohmann::json::exception& e)
{
    const QString text = QString::fromUtf8(e.what());
    const int quote = text.indexOf(QLatin1String("; last read:"));
    return quote < 0 ? text : text.left(quote);
}

QString compactText(const nlohmann::json& j)
{
    return QString::fromStdString(j.dump());
}

} // namespace

CMqttClientServiceConfig::CMqttClientServiceConfig(const MqttClientServiceConfigCtor& texts, QObject* parent)
    : QObject(parent)
    , m_brokerUrl(texts.brokerUrl)
    , m_tlsConfigurationRequestJson(texts.tlsConfigurationRequestJson)
    , m_credentialsRequestJson(texts.credentialsRequestJson)
    , m_connectToBrokerRequestJson(texts.connectToBrokerRequestJson)
{
    qInfo() << "[CMqttClientServiceConfig] Constructed";
}

CMqttClientServiceConfig::~CMqttClientServiceConfig()
{
    qInfo() << "[CMqttClientServiceConfig] Destructed";
}

QString CMqttClientServiceConfig::BrokerUrl() { return m_brokerUrl; }
QString CMqttClientServiceConfig::TlsConfigurationRequestJson() { return m_tlsConfigurationRequestJson; }
QString CMqttClientServiceConfig::CredentialsRequestJson() { return m_credentialsRequestJson; }
QString CMqttClientServiceConfig::ConnectToBrokerRequestJson() { return m_connectToBrokerRequestJson; }

IMqttClientServiceConfig* CMqttClientServiceConfig::PreFillFromBranding(cBranding* branding,
                                                                        const std::string& clientId,
                                                                        QObject* parent)
{
    if (!branding) {
        qInfo().noquote() << "[CMqttClientServiceConfig] Branding is Nullptr";
        return nullptr;
    }
    if (clientId.empty()) {
        qInfo().noquote() << "[CMqttClientServiceConfig] Error Empty clientId";
        return nullptr;
    }
    if (clientId.find('.') != std::string::npos) {
        qInfo().noquote() << "[CMqttClientServiceConfig] Error clientId contains '.' ";
        return nullptr;
    }
    if (!branding->checkFeature(cBranding::MQTTClientService_Config)) {
        qInfo().noquote() << "[CMqttClientServiceConfig] Branding Feature MQTTClientService_Config Is Not Enabled";
        return nullptr;
    }
    const QString value = branding->getFeatureValue(cBranding::MQTTClientService_Config);
    qInfo().noquote() << "[CMqttClientServiceConfig] Read Configuration: " + maskedConfiguration(value);

    std::string host, port, caFile, caFolder, certificate, privateKey, userName, password;
    int pingInterval = 0;
    try {
        const nlohmann::json config = nlohmann::json::parse(value.toStdString());
        config.at("MQTT_BrokerHost").get_to(host);
        config.at("MQTT_BrokerPort").get_to(port);
        config.at("MQTT_CAFilePath").get_to(caFile);
        config.at("MQTT_CAFolderPath").get_to(caFolder);
        config.at("MQTT_CertificateFilePath").get_to(certificate);
        config.at("MQTT_PrivateKey").get_to(privateKey);
        config.at("MQTT_UserName").get_to(userName);
        config.at(kPasswordKey).get_to(password);
        config.at("MQTT_PingIntervalInSeconds").get_to(pingInterval);
    } catch (const nlohmann::json::exception& e) {
        qInfo().noquote() << "[CMqttClientServiceConfig] Nlohman Json Error: " + safeErrorText(e);
        return nullptr;
    }

    const char* missing = nullptr;
    if (host.empty())
        missing = "Error Branding Config mqtt_client_service_BrokerHost Is Empty";
    else if (port.empty())
        missing = "Error Branding Config mqtt_client_service_BrokerPort Is Empty";
    else if (caFile.empty() && caFolder.empty())
        missing = "Error Branding Config mqtt_client_service_CAFilePath and MQTT_CAFolderPath Is Empty";
    else if (certificate.empty())
        missing = "Error Branding Config mqtt_client_service_CertificateFilePath Is Empty";
    else if (privateKey.empty())
        missing = "Error Branding Config mqtt_client_service_PrivateKey Is Empty";
    if (missing) {
        qInfo().noquote() << QStringLiteral("[CMqttClientServiceConfig] ") + QLatin1String(missing);
        return nullptr;
    }

    const QString brokerUrl = QStringLiteral("mqtt://") + QString::fromStdString(host) + QLatin1Char(':')
        + QString::fromStdString(port);
    const BrokerType broker{QUrl(brokerUrl, QUrl::TolerantMode)};
    // An address no URL can hold would go out as an empty broker in all three requests.
    if (!broker.value.isValid()) {
        qInfo().noquote() << "[CMqttClientServiceConfig] Error Branding Config broker address is not a valid URL: "
                + brokerUrl;
        return nullptr;
    }

    TlsConfigurationRequest tls;
    tls.broker = broker;
    tls.certificateFilePath.value = certificate;
    tls.privateKey.value = privateKey;
    if (!caFile.empty())
        tls.caFilePath = CaFilePathType{caFile};
    else
        tls.caFolderPath = CaFolderPathType{caFolder};

    CredentialsRequest credentials;
    credentials.broker = broker;
    credentials.clientId.value = QString::fromUtf8(clientId.data(), int(clientId.size()));
    if (!userName.empty())
        credentials.username = UsernameType{QString::fromStdString(userName)};
    if (!password.empty())
        credentials.password = PasswordType{QString::fromStdString(password)};

    ConnectToBrokerRequest connect;
    connect.broker = broker;
    connect.pingIntervalInSeconds.value = pingInterval;

    const nlohmann::json credentialsJson = credentials;
    nlohmann::json credentialsShown = credentialsJson;
    if (credentialsShown.contains("password"))
        credentialsShown["password"] = kPasswordMask;

    MqttClientServiceConfigCtor texts;
    texts.brokerUrl = brokerUrl;
    texts.tlsConfigurationRequestJson = compactText(nlohmann::json(tls));
    texts.credentialsRequestJson = compactText(credentialsJson);
    texts.connectToBrokerRequestJson = compactText(nlohmann::json(connect));
    qInfo().noquote() << "[CMqttClientServiceConfig] brokerUrl -> " + texts.brokerUrl;
    qInfo().noquote() << "[CMqttClientServiceConfig] tlsConfigurationRequest JSON -> " + texts.tlsConfigurationRequestJson;
    qInfo().noquote() << "[CMqttClientServiceConfig] credentialsRequest JSON -> " + compactText(credentialsShown);
    qInfo().noquote() << "[CMqttClientServiceConfig] connectToBrokerRequest JSON -> " + texts.connectToBrokerRequestJson;
    return new CMqttClientServiceConfig(texts, parent);
}

IMqttClientServiceConfig* CMqttClientServiceConfig::PreFillFromBranding(cBranding* branding,
                                                                        iCanDbusInterface* iCan,
                                                                        QObject* parent)
{
    if (!iCan) {
        qInfo().noquote() << "[CMqttClientServiceConfig] ICanDbusInterface is Nullptr";
        return nullptr;
    }
    if (!iCan->isValid()) {
        qInfo().noquote() << "[CMqttClientServiceConfig] ICanDbusInterface is Not Valid Interface";
        return nullptr;
    }
    // A synchronous property read on the bus; a failed read is an invalid value, taken as "".
    QString clientId = quorra::proxyRead(*iCan, "propEepSysKoramIdentification").toString();
    clientId.replace(QLatin1Char('.'), QLatin1Char('_'));
    // Checked before formatting: a format alone would make every unidentified station
    // share one client id.
    if (clientId.isEmpty()) {
        qInfo().noquote() << "[CMqttClientServiceConfig] Error Reading Empty Dbus Property propEepSysKoramIdentification";
        return nullptr;
    }

    const QPointer<cBranding> processBranding = cBranding::instance();
    if (processBranding && processBranding->checkFeature(cBranding::V2G_EVSE_ID_Format)) {
        const QString format = processBranding->getFeatureValue(cBranding::V2G_EVSE_ID_Format);
        if (!format.isEmpty()) {
            const QString remainder = QString(format).remove(QStringLiteral("%1"));
            // Already formatted when it holds the format's fixed text as one piece.
            if (!clientId.contains(remainder))
                clientId = QString(format).replace(QStringLiteral("%1"), clientId);
        }
    }
    if (clientId.isEmpty()) {
        qInfo().noquote() << "[CMqttClientServiceConfig] Error Reading Empty Dbus Property propEepSysKoramIdentification";
        return nullptr;
    }
    return PreFillFromBranding(branding, clientId.toUtf8().toStdString(), parent);
}

} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra

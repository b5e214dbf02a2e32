#pragma once
// The three set-up requests of the MQTT client service (TLS files, credentials, connect),
// built from the brand's MQTTClientService_Config feature value and kept as JSON texts.

#include <QObject>
#include <QString>

#include <string>

class cBranding;
class iCanDbusInterface;

namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {

class IMqttClientServiceConfig
{
public:
    virtual QString BrokerUrl() = 0;
    virtual QString TlsConfigurationRequestJson() = 0;
    virtual QString CredentialsRequestJson() = 0;
    virtual QString ConnectToBrokerRequestJson() = 0;
    virtual ~IMqttClientServiceConfig() = default;
};

class CMqttClientServiceConfig : public QObject, public IMqttClientServiceConfig
{
public:
    struct MqttClientServiceConfigCtor
    {
        QString brokerUrl;
        QString tlsConfigurationRequestJson;
        QString credentialsRequestJson;
        QString connectToBrokerRequestJson;
    };

    CMqttClientServiceConfig(const MqttClientServiceConfigCtor& texts, QObject* parent);
    ~CMqttClientServiceConfig() override;

    // Null (after one info line) when the feature is off or its value is incomplete.
    static IMqttClientServiceConfig* PreFillFromBranding(cBranding* branding, const std::string& clientId,
                                                         QObject* parent);
    // The client id is the co-processor's identification read through the iCAN proxy,
    // formatted by the brand's V2G_EVSE_ID_Format.
    static IMqttClientServiceConfig* PreFillFromBranding(cBranding* branding, iCanDbusInterface* iCan,
                                                         QObject* parent);

    QString BrokerUrl() override;
    QString TlsConfigurationRequestJson() override;
    QString CredentialsRequestJson() override;
    QString ConnectToBrokerRequestJson() override;

private:
    const QString m_brokerUrl;
    const QString m_tlsConfigurationRequestJson;
    const QString m_credentialsRequestJson;
    const QString m_connectToBrokerRequestJson;
};

} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra

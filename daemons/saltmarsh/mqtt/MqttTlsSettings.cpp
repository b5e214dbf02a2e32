#include "MqttTypes.h"

#include "keysmith/CByteArray.h"

#include <QRegularExpression>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace CEM {

namespace {

bool regularFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error); // follows symbolic links
}

} // namespace

MqttTlsSettings::MqttTlsSettings(const std::string& certificatePath, const std::string& privateKeyPath,
                                 const std::string& caFileText, const std::string& caPathText)
    : certificateFile(certificatePath), privateKey(privateKeyPath), keyMode(kPlaintextCertificates),
      caFile(caFileText), caPath(caPathText)
{
    if (!regularFile(certificatePath))
        throw std::runtime_error("Cannot find certificate file " + certificatePath);
    if (!regularFile(privateKeyPath))
        throw std::runtime_error("Cannot find private key file " + privateKeyPath);

    CByteArray content(false);
    if (content.AppendFileContent(privateKeyPath.c_str(), true)) {
        keysmith::CPkcs11Key reference;
        if (keysmith::CPkcs11Key::LoadFromJSON(content, reference))
            pkcs11Key = reference;
    }
    if (pkcs11Key && pkcs11Key->objectclass == 3) {
        QByteArray uri;
        pkcs11Key->ToURI_RFC7512(uri);
        privateKey = uri.toStdString();
        keyMode = kPkcs11Engine;
    }
}

QString maskSecrets(const QString& text)
{
    if (!text.contains(QLatin1String("pin-value=")))
        return text;
    static const QRegularExpression pin(QStringLiteral("pin-value=[^;&\\s\"']*"));
    QString masked = text;
    return masked.replace(pin, QStringLiteral("pin-value=***"));
}

} // namespace CEM

#include "store/cSystemCertificates.h"

#include "types/ican/CertificateTypes.h"

#include <QDebug>
#include <QSslCertificate>

namespace {

QJsonObject decoded(const QSslCertificate& certificate)
{
    return {{QStringLiteral("decoded"), certificate.toText()}};
}

QJsonObject groupJson(const QJsonObject& leaf, const QJsonArray& subCAs, const QJsonObject& rootCA)
{
    return {{QStringLiteral("leaf"), leaf}, {QStringLiteral("subCAs"), subCAs}, {QStringLiteral("rootCA"), rootCA}};
}

} // namespace

cSystemCertificates::cSystemCertificates() { rebuildJson(); }

cSystemCertificates::sGroup* cSystemCertificates::group(const QString& source)
{
    using namespace iCan::CertificateTypes;
    if (source == CERTTYPE_OCPP)
        return &m_ocpp;
    if (source == CERTTYPE_V2GPE)
        return &m_privateEnvironment;
    if (source == CERTTYPE_V2GPUB)
        return &m_publicEnvironment;
    if (source == CERTTYPE_BACKEND)
        return &m_device;
    return nullptr;
}

void cSystemCertificates::setRootCertificate(const QString& source, const QString& pem)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem.toUtf8(), QSsl::Pem);
    if (certificates.isEmpty()) {
        qInfo() << "[cSystemCertificates] empty root certificate for the source:" << source;
        return;
    }
    sGroup* target = group(source);
    if (!target) {
        qWarning() << "[cSystemCertificates] unsupported root certificate for the source:" << source;
        return;
    }
    target->rootCA = decoded(certificates.first());
    rebuildJson();
}

void cSystemCertificates::setLeafCertificate(const QString& source, const QString& pem)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem.toUtf8(), QSsl::Pem);
    if (certificates.isEmpty()) {
        qInfo() << "[cSystemCertificates] empty leaf certificate for the source:" << source;
        return;
    }
    sGroup* target = group(source);
    if (!target) {
        qWarning() << "[cSystemCertificates] unsupported root certificate for the source:" << source;
        return;
    }
    target->leaf = decoded(certificates.first());
    QJsonArray subCAs;
    for (int i = 1; i < certificates.size(); ++i)
        subCAs.append(decoded(certificates.at(i)));
    target->subCAs = subCAs;
    rebuildJson();
}

void cSystemCertificates::rebuildJson()
{
    m_json = {{QStringLiteral("device"), groupJson(m_device.leaf, m_device.subCAs, m_device.rootCA)},
              {QStringLiteral("ocpp"), groupJson(m_ocpp.leaf, m_ocpp.subCAs, m_ocpp.rootCA)},
              {QStringLiteral("plugNChargePrivateEnvironment"),
               groupJson(m_privateEnvironment.leaf, m_privateEnvironment.subCAs, m_privateEnvironment.rootCA)},
              {QStringLiteral("plugNChargePublicEnvironment"),
               groupJson(m_publicEnvironment.leaf, m_publicEnvironment.subCAs, m_publicEnvironment.rootCA)}};
}

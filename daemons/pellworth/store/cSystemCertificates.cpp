/*
 * Sorts incoming PEM texts into four groups by their source and serves all groups as one JSON
 * object. Setters only store the text and mark the JSON as stale; the next json() call parses the
 * certificates, builds the object and keeps it for later reads. The order matters: a setter that
 * stored a text without marking it stale would leave json() serving the old certificates.
 */
#include "store/cSystemCertificates.h"

#include "types/ican/CertificateTypes.h"

#include <QDebug>
#include <QSslCertificate>

namespace {

QJsonObject decoded(const QSslCertificate& certificate)
{
    return {{QStringLiteral("decoded"), certificate.toText()}};
}

// The PEM blocks of a text, without decoding them.
bool holdsPem(const QString& pem) { return pem.contains(QLatin1String("-----BEGIN CERTIFICATE-----")); }

} // namespace

cSystemCertificates::cSystemCertificates() = default;

// The result points into this object, so a setter writes straight into the member. The backend
// source fills the group served as "device".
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
    // Checked before the source is looked up, so a text without a certificate is logged as empty
    // even for an unknown source, and the stored one stays in place.
    if (!holdsPem(pem)) {
        qInfo() << "[cSystemCertificates] empty root certificate for the source:" << source;
        return;
    }
    sGroup* target = group(source);
    if (!target) {
        qWarning() << "[cSystemCertificates] unsupported root certificate for the source:" << source;
        return;
    }
    target->rootCA = pem;
    // Set even when the same PEM comes again; that costs one more decoding on the next read.
    m_stale = true;
}

void cSystemCertificates::setLeafCertificate(const QString& source, const QString& pem)
{
    if (!holdsPem(pem)) {
        qInfo() << "[cSystemCertificates] empty leaf certificate for the source:" << source;
        return;
    }
    sGroup* target = group(source);
    if (!target) {
        qWarning() << "[cSystemCertificates] unsupported root certificate for the source:" << source;
        return;
    }
    target->leafChain = pem;
    m_stale = true;
}

QJsonObject cSystemCertificates::groupJson(const sGroup& group)
{
    // Text that cannot be decoded yields no certificates, and the JSON then shows an empty object.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(group.leafChain.toUtf8(), QSsl::Pem);
    const QList<QSslCertificate> root = QSslCertificate::fromData(group.rootCA.toUtf8(), QSsl::Pem);
    QJsonArray subCAs;
    // The first certificate is taken as the leaf and the others as sub-CAs in their given order: a
    // chain of three gives one leaf and two sub-CAs. The chain is not verified or sorted.
    for (int i = 1; i < chain.size(); ++i)
        subCAs.append(decoded(chain.at(i)));
    return {{QStringLiteral("leaf"), chain.isEmpty() ? QJsonObject() : decoded(chain.first())},
            {QStringLiteral("subCAs"), subCAs},
            {QStringLiteral("rootCA"), root.isEmpty() ? QJsonObject() : decoded(root.first())}};
}

QJsonObject cSystemCertificates::json() const
{
    // A const read that writes the mutable cache, so two readers at once need the caller's lock
    // just as a writer does. The flag starts true, so the first read builds the object even if
    // nothing was set.
    if (m_stale) {
        m_json = {{QStringLiteral("device"), groupJson(m_device)},
                  {QStringLiteral("ocpp"), groupJson(m_ocpp)},
                  {QStringLiteral("plugNChargePrivateEnvironment"), groupJson(m_privateEnvironment)},
                  {QStringLiteral("plugNChargePublicEnvironment"), groupJson(m_publicEnvironment)}};
        m_stale = false;
    }
    return m_json;
}

#include "ZezSecurityHandler.h"

#include "cZezConversionFunctions.h"

#include "station/runtime.h"

#include <QDebug>

#include <cstdio>

#include <sys/stat.h>

namespace {

QString fromStack(const std::string& text) { return QString::fromStdString(text); }

std::string toStack(const QString& text) { return text.toStdString(); }

QString entryIdOf(const std::string& shipId, const std::string& ski)
{
    return cZezConversionFunctions().createTruststoreEntryId(fromStack(shipId), fromStack(ski).toLower());
}

QList<QSslCertificate> fromDer(const zez_ship::X509Certificate& certificate)
{
    const auto& data = certificate.getData();
    return QSslCertificate::fromData(
        QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size())), QSsl::Der);
}

QByteArray filePath(const char* fixed) { return station::qpath(QString::fromLatin1(fixed)).toLocal8Bit(); }

constexpr long kLargeFile = 1048576;
constexpr size_t kBlock = 256;

} // namespace

ZezSecurityHandler::ZezSecurityHandler(iTrustStore& store, QObject* parent) : QObject(parent), m_store(store)
{
    m_store.read();
}

QSslCertificate ZezSecurityHandler::getCertificateFromName(const QString& entryId)
{
    return m_store.getCertificate(entryId);
}

TrustLevel ZezSecurityHandler::getTrustLevelFromName(const QString& entryId) { return m_store.getTrustLevel(entryId); }

QString ZezSecurityHandler::getIdFromCertificate(const QSslCertificate& certificate)
{
    return m_store.getIdFromCertificate(certificate);
}

bool ZezSecurityHandler::addTrust(const QString& entryId, const QSslCertificate& certificate, TrustLevel level)
{
    qWarning() << "[ZezSecurityHandler] add Trust" << entryId;
    cZezConversionFunctions conversion;
    m_store.removePendingEntry(conversion.getSkiFromEntryId(entryId), conversion.getShipIdFromEntryId(entryId));
    const bool added = m_store.addToTrustStore(entryId, certificate, level);
    m_store.write();
    return added;
}

bool ZezSecurityHandler::revokeTrust(const QString& entryId)
{
    const bool removed = m_store.removeFromTrustStore(entryId);
    m_store.write();
    return removed;
}

void ZezSecurityHandler::getOwnCertificate(std::vector<uint8_t>& bytes, bool der)
{
    readFileContentIntoVector(filePath(der ? kCertificateDer : kCertificatePem), bytes);
}

void ZezSecurityHandler::getOwnPrivateKey(std::vector<uint8_t>& bytes, bool der)
{
    readFileContentIntoVector(filePath(der ? kKeyDer : kKeyPem), bytes);
}

void ZezSecurityHandler::readFileContentIntoVector(const QByteArray& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    FILE* file = std::fopen(path.constData(), "rbe");
    if (!file) {
        qCritical("[ZezSecurityHandler] Failed to open file %s", path.constData());
        return;
    }
    // The size of the file itself: seeking to the end of a directory or a device reports no
    // size that could be reserved.
    struct stat status{};
    if (::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const long size = static_cast<long>(status.st_size);
        if (size > kLargeFile)
            qWarning("[ZezSecurityHandler] The file size (%ld bytes) of %s is greater than 1Mb, which is uncommon "
                     "for any key or certificate file!!!",
                     size, path.constData());
        bytes.reserve(static_cast<size_t>(size) + 1);
    }
    unsigned char block[kBlock];
    size_t count;
    while ((count = std::fread(block, 1, kBlock, file)) > 0)
        bytes.insert(bytes.end(), block, block + count);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        qCritical("[ZezSecurityHandler] Failed to read content of file %s", path.constData());
}

shipSecurityHandler::shipSecurityHandler(iShipSecurityHandler& handler) : m_handler(handler) {}

zez_ship::X509Certificate shipSecurityHandler::getCertificate(const std::string& shipId, const std::string& ski)
{
    const QSslCertificate certificate = m_handler.getCertificateFromName(entryIdOf(shipId, ski));
    if (certificate.isNull() || !certificate.handle())
        return zez_ship::X509Certificate();
    const QByteArray der = certificate.toDer();
    return zez_ship::X509Certificate(zez_ship::Bytes(der.begin(), der.end()));
}

zez_ship::TrustLevel shipSecurityHandler::getTrustLevel(const std::string& shipId, const std::string& ski)
{
    const TrustLevel level = m_handler.getTrustLevelFromName(entryIdOf(shipId, ski));
    zez_ship::TrustLevel out;
    out.user = static_cast<uint16_t>(level.trustLevel);
    out.pki = static_cast<uint16_t>(level.pkiTrustLevel);
    out.secondFactor = static_cast<uint16_t>(level.secondFactor);
    return out;
}

std::string shipSecurityHandler::getId(const zez_ship::X509Certificate& certificate)
{
    const QList<QSslCertificate> certificates = fromDer(certificate);
    if (certificates.size() != 1) {
        qWarning() << "[ShipSecurityHandler] Cannot getId of provided certificate. " << certificates.size()
                   << " certificates provided as input.";
        return std::string();
    }
    const QString shipId =
        cZezConversionFunctions().getShipIdFromEntryId(m_handler.getIdFromCertificate(certificates.first()));
    qInfo() << "[ShipSecurityHandler] Get Id of certificate returns " << shipId;
    return toStack(shipId);
}

bool shipSecurityHandler::setTrustlevel(const std::string& shipId, const std::string& ski,
                                        const zez_ship::X509Certificate& certificate, const zez_ship::TrustLevel& level)
{
    const QList<QSslCertificate> certificates = fromDer(certificate);
    if (certificates.size() != 1) {
        qWarning() << "[ShipSecurityHandler] setTrustlevel - Found 0 or more than one entry in the certificate list. "
                      "Skipping it";
        return false;
    }
    qInfo() << "[ShipSecurityHandler] setTrustlevel of " << fromStack(shipId) << ", ski=" << fromStack(ski) << " to "
            << level.secondFactor << level.pki << level.user;
    return m_handler.addTrust(entryIdOf(shipId, ski), certificates.first(),
                              TrustLevel{level.user, level.pki, level.secondFactor});
}

bool shipSecurityHandler::revokeTrust(const std::string& shipId, const std::string& ski)
{
    qInfo() << "[ShipSecurityHandler] revokeTrust of " << fromStack(shipId) << ", ski=" << fromStack(ski);
    return m_handler.revokeTrust(entryIdOf(shipId, ski));
}

zez_ship::Bytes shipSecurityHandler::getOwnCertificate()
{
    zez_ship::Bytes bytes;
    m_handler.getOwnCertificate(bytes, true);
    return bytes;
}

zez_ship::Bytes shipSecurityHandler::getOwnPrivateKey()
{
    zez_ship::Bytes bytes;
    m_handler.getOwnPrivateKey(bytes, true);
    return bytes;
}

std::string shipSecurityHandler::getOwnSKI() { return zez_ship::X509Certificate(getOwnCertificate()).getSki(); }

zez_ship::X509Certificate shipSecurityHandler::getCertificate(const std::string& ski)
{
    // Trusted entries are named by SHIP identifier and SKI; the SKI alone names none.
    qWarning() << "[ShipSecurityHandler] getCertificate without SHIP identifier for ski=" << fromStack(ski);
    return zez_ship::X509Certificate();
}

void shipSecurityHandler::setTrustlevel(const std::string& shipId, const std::string& ski,
                                        const zez_ship::TrustLevel& level)
{
    setTrustlevel(shipId, ski, zez_ship::X509Certificate(), level);
}

void shipSecurityHandler::revokeTrust(const std::string& ski)
{
    qWarning() << "[ShipSecurityHandler] revokeTrust without SHIP identifier for ski=" << fromStack(ski);
}

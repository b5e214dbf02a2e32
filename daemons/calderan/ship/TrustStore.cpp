#include "TrustStore.h"

#include "cZezConversionFunctions.h"

#include "types/JsonChecks.h"
#include "vaultclient/iVaultClient.h"

#include <zez/zez_ship.h>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <limits>

const QString TrustStoreEntry::NameKey = QStringLiteral("Name");
const QString TrustStoreEntry::CertificateKey = QStringLiteral("Certificate");
const QString TrustStoreEntry::TrustLevelKey = QStringLiteral("TrustLevel");
const QString TrustStoreEntry::SecondFactorKey = QStringLiteral("SecondFactor");
const QString TrustStoreEntry::PKITrustKey = QStringLiteral("PkiTrustLevel");
const QString TrustStore::TrustStoreKey = QStringLiteral("trustStore");
const QString TrustStore::PendingTrustStoreKey = QStringLiteral("pendingTrustStore");

namespace {

const QString kSkiKey = QStringLiteral("SKI");

bool hasAllKeys(const QJsonObject& object)
{
    for (const QString* key : {&TrustStoreEntry::NameKey, &TrustStoreEntry::CertificateKey,
                               &TrustStoreEntry::TrustLevelKey, &TrustStoreEntry::SecondFactorKey,
                               &TrustStoreEntry::PKITrustKey})
        if (!object.contains(*key))
            return false;
    return true;
}

bool typesMatch(const QJsonObject& object)
{
    return object.value(TrustStoreEntry::NameKey).isString() && object.value(TrustStoreEntry::CertificateKey).isString()
           && object.value(TrustStoreEntry::TrustLevelKey).isDouble()
           && object.value(TrustStoreEntry::SecondFactorKey).isDouble()
           && object.value(TrustStoreEntry::PKITrustKey).isDouble();
}

QList<QSslCertificate> certificatesOf(const QJsonObject& object)
{
    return QSslCertificate::fromData(object.value(TrustStoreEntry::CertificateKey).toString().toLocal8Bit(), QSsl::Pem);
}

uint32_t level(const QJsonObject& object, const QString& key)
{
    const qint64 value = quorra::json::truncateClamped<qint64>(object.value(key).toDouble());
    return static_cast<uint32_t>(std::clamp<qint64>(value, 0, std::numeric_limits<uint32_t>::max()));
}

// The array stored under the key: false unless the read succeeded (readOk) and the text is an
// array.
bool storedArray(PersClient::iVaultClient& vault, const QString& key, bool& readOk, QJsonArray& array)
{
    QString text;
    readOk = vault.read(key, text, QString());
    if (!readOk) {
        qWarning() << "[TrustStore] Unknown error from Persistency";
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray()) {
        qWarning() << "[TrustStore] parseStringToList - Returned element is not an array, skipping...";
        return false;
    }
    array = document.array();
    return true;
}

QString indented(const QJsonArray& array) { return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)); }

} // namespace

TrustStoreEntry::TrustStoreEntry(const QString& name, const QSslCertificate& certificate, uint32_t trustLevel,
                                 uint32_t secondFactor, uint32_t pkiTrustLevel)
{
    setName(name);
    setCertificate(certificate);
    setTrustLevel(trustLevel);
    setSecondFactor(secondFactor);
    setPkiTrustLevel(pkiTrustLevel);
}

TrustStoreEntry::TrustStoreEntry(const QJsonObject& object)
{
    if (!hasAllKeys(object)) {
        qCritical() << "[TrustStore] ERROR - Cannot construct TrustStoreEntry from intermittent json object";
        return;
    }
    if (!typesMatch(object)) {
        qCritical() << "[TrustStore] ERROR - Cannot construct TrustStoreEntry. Json object parameter type mismatch.";
        return;
    }
    const QList<QSslCertificate> certificates = certificatesOf(object);
    setName(object.value(NameKey).toString());
    if (certificates.size() == 1)
        m_certificate = certificates.first();
    else
        qCritical() << "[TrustStore] Failed to read in certificate" << certificates.size();
    m_certificateSet = true;
    setTrustLevel(level(object, TrustLevelKey));
    setSecondFactor(level(object, SecondFactorKey));
    setPkiTrustLevel(level(object, PKITrustKey));
}

void TrustStoreEntry::setCertificate(const QSslCertificate& certificate)
{
    m_certificate = certificate;
    m_certificateSet = true;
}

void TrustStoreEntry::setName(const QString& name)
{
    m_name = name;
    m_nameSet = true;
}

void TrustStoreEntry::setTrustLevel(uint32_t value)
{
    m_trustLevel = value;
    m_trustLevelSet = true;
}

void TrustStoreEntry::setSecondFactor(uint32_t value)
{
    m_secondFactor = value;
    m_secondFactorSet = true;
}

void TrustStoreEntry::setPkiTrustLevel(uint32_t value)
{
    m_pkiTrustLevel = value;
    m_pkiTrustLevelSet = true;
}

QJsonObject TrustStoreEntry::serialize() const
{
    return QJsonObject{{NameKey, m_name},
                       {CertificateKey, QString::fromLatin1(m_certificate.toPem())},
                       {TrustLevelKey, double(m_trustLevel)},
                       {SecondFactorKey, double(m_secondFactor)},
                       {PKITrustKey, double(m_pkiTrustLevel)}};
}

bool TrustStoreEntry::updateEntry(const QJsonObject& object)
{
    if (!hasAllKeys(object)) {
        qCritical() << "[TrustStore] ERROR - Cannot update TrustStoreEntry from intermittent json object";
        return false;
    }
    if (!typesMatch(object)) {
        qCritical() << "[TrustStore] ERROR - Cannot update TrustStoreEntry. Json object parameter type mismatch.";
        return false;
    }
    const QString name = object.value(NameKey).toString();
    if (name != m_name) {
        qCritical() << "[TrustStore] ERROR - Cannot update TrustStoreEntry with mismatching object name" << name;
        return false;
    }
    const QList<QSslCertificate> certificates = certificatesOf(object);
    if (certificates.size() == 1)
        m_certificate = certificates.first();
    else
        qCritical() << "[TrustStore] Failed to update in certificate" << certificates.size();
    m_certificateSet = true;
    m_nameSet = true;
    setTrustLevel(level(object, TrustLevelKey));
    setSecondFactor(level(object, SecondFactorKey));
    setPkiTrustLevel(level(object, PKITrustKey));
    return true;
}

TrustStore::TrustStore(PersClient::iVaultClient& vault, QObject* parent) : QObject(parent), m_vault(vault) {}

TrustStore::~TrustStore() = default;

bool TrustStore::read()
{
    // Parsed without the lock; the lock only clears the list before it is refilled.
    iTrustStore& store = *this;
    bool readOk = false;
    QJsonArray array;
    if (storedArray(m_vault, TrustStoreKey, readOk, array)) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_entries.clear();
        }
        for (const QJsonValue& element : qAsConst(array)) {
            if (element.isObject() && !store.addToTrustStore(element.toObject()))
                qWarning() << "[TrustStore] Failed to add to trust Store";
        }
    }
    if (storedArray(m_vault, PendingTrustStoreKey, readOk, array)) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_pending.clear();
        }
        for (const QJsonValue& element : qAsConst(array)) {
            const QJsonObject object = element.toObject();
            if (!element.isObject() || !object.contains(kSkiKey) || !object.contains(TrustStoreEntry::NameKey))
                continue;
            if (!store.addPendingEntry(object.value(kSkiKey).toString(),
                                       object.value(TrustStoreEntry::NameKey).toString()))
                qWarning() << "[TrustStore] Failed to add pending entry to trust Store";
        }
    }
    // What was read is what is stored. An empty store announces nothing: its device list stays
    // the empty text, which readers take for "no paired device".
    QString deviceList;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_entries.isEmpty() || !m_pending.isEmpty())
            deviceList = deviceListLocked();
    }
    if (!deviceList.isEmpty())
        emit trustStoreStored(deviceList);
    return readOk;
}

bool TrustStore::write()
{
    // One write at a time, each storing the state it took and announcing it once stored: an
    // older state never overwrites a newer one, and no announced change is lost to a crash.
    QJsonArray trusted;
    QJsonArray pending;
    QString deviceList;
    bool cleared = false;
    bool result = true;
    {
        std::unique_lock<std::mutex> writing(m_writeMutex);
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (const TrustStoreEntry& entry : qAsConst(m_entries))
                trusted.append(entry.serialize());
            for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
                pending.append(QJsonObject{{TrustStoreEntry::NameKey, it.value()}, {kSkiKey, it.key()}});
            deviceList = deviceListLocked();
        }
        bool stored = true;
        if (trusted.isEmpty()) {
            qWarning() << "[TrustStore] No trust to write!";
            // The list in memory was empty when taken: an entry added since stays for its own write.
            stored = m_vault.storeValue(TrustStoreKey, QString(), true, true, PersClient::SurviveFlagUnchanged);
            cleared = true;
        } else {
            const QString text = indented(trusted);
            result = m_vault.storeValue(TrustStoreKey, text, true, true, PersClient::SurviveFlagUnchanged);
            stored = result;
            if (result)
                qWarning() << "[TrustStore] wrote" << text;
            else
                qWarning() << "[TrustStore] Could not write to Persistency!";
        }

        if (pending.isEmpty()) {
            stored = m_vault.storeValue(PendingTrustStoreKey, QString(), true, true, PersClient::SurviveFlagUnchanged)
                     && stored;
        } else {
            const QString text = indented(pending);
            if (m_vault.storeValue(PendingTrustStoreKey, text, true, true, PersClient::SurviveFlagUnchanged)) {
                qWarning() << "[TrustStore] wrote 2" << text;
            } else {
                qWarning() << "[TrustStore] Could not write to Persistency!";
                result = false;
                stored = false;
            }
        }
        if (stored)
            emit trustStoreStored(deviceList);
    }
    if (cleared)
        emit trustStoreChanged();
    return result;
}

TrustLevel TrustStore::getTrustLevel(const QString& name)
{
    const QString ski = cZezConversionFunctions().getSkiFromEntryId(name);
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto entry = m_entries.constFind(name);
    if (entry != m_entries.cend())
        return TrustLevel{entry->trustLevel(), entry->pkiTrustLevel(), entry->secondFactor()};
    if (m_pending.contains(ski)) {
        qInfo() << "[TrustStore] Found a pending entry which is trusted for" << ski;
        return TrustLevel{zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED,
                          zez_ship::TrustLevel::TRUST_VALUE_PKI_SELF_SIGNED,
                          zez_ship::TrustLevel::TRUST_VALUE_2NDFACTOR_NONE};
    }
    return TrustLevel{};
}

QString TrustStore::getIdFromCertificate(const QSslCertificate& certificate)
{
    if (certificate.isNull())
        return QString();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (!it->certificate().isNull() && it->certificate() == certificate) {
            qInfo() << "[TrustStore] Found certificate - returning key" << it.key();
            return it.key();
        }
    }
    return QString();
}

QSslCertificate TrustStore::getCertificate(const QString& name)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto entry = m_entries.constFind(name);
    return entry != m_entries.cend() ? entry->certificate() : QSslCertificate();
}

bool TrustStore::addToTrustStore(const QString& name, const QSslCertificate& certificate, TrustLevel level)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto entry = m_entries.find(name);
        if (entry == m_entries.end()) {
            qInfo() << "[TrustStore] Add new entry to list for" << name;
            m_entries.insert(name, TrustStoreEntry(name, certificate, level.trustLevel, level.secondFactor,
                                                   level.pkiTrustLevel));
        } else {
            qInfo() << "[TrustStore] Element for" << name << "exists in list - update entry!";
            entry->setCertificate(certificate);
            entry->setTrustLevel(level.trustLevel);
            entry->setSecondFactor(level.secondFactor);
            entry->setPkiTrustLevel(level.pkiTrustLevel);
        }
    }
    emit trustStoreChanged();
    return true;
}

bool TrustStore::addToTrustStore(const QJsonObject& object)
{
    if (object.isEmpty() || !hasAllKeys(object))
        return false;
    const QString key = object.value(TrustStoreEntry::NameKey).toString();
    bool result = true;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto entry = m_entries.find(key);
        if (entry == m_entries.end()) {
            m_entries.insert(key, TrustStoreEntry(object));
            qInfo() << "[TrustStore] Add new entry" << key;
        } else {
            qInfo() << "[TrustStore] Update existing entry" << key;
            result = entry->updateEntry(object);
        }
    }
    emit trustStoreChanged();
    return result;
}

bool TrustStore::removeFromTrustStore(const QString& name)
{
    bool removed = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        QString key = name;
        const bool hasUpper = std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isUpper(); });
        if (!hasUpper) {
            bool matched = false;
            for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
                if (it.key().toLower() == name) {
                    key = it.key();
                    matched = true;
                    qInfo() << "[TrustStore] Successfully found entry casted to lower case and replaced lower case key "
                               "with key from truststore for successfull deletion:"
                            << key;
                }
            }
            if (!matched)
                qInfo() << "[TrustStore] Could not found key in written in lower case. Try to delete with unchanged "
                           "key given to this function...";
        }
        if (m_entries.remove(key) > 0) {
            qInfo() << "[TrustStore] Successfully removed entry with key:" << key;
            removed = true;
        } else {
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot <= 0 || dot == name.size() - 1) {
                qWarning() << "[TrustStore] Could not deconstruct device Name into SKI";
            } else {
                const QString ski = name.mid(dot + 1);
                for (const QString& candidate : {ski.toLower(), ski.toUpper(), ski}) {
                    if (m_pending.remove(candidate) > 0) {
                        qInfo() << "[TrustStore] Successfully removed pending entry with key:" << candidate;
                        removed = true;
                        break;
                    }
                }
                if (!removed)
                    qWarning() << "[TrustStore] Attempted to remove unknown element:" << ski;
            }
        }
    }
    emit trustStoreChanged();
    return removed;
}

int TrustStore::getNumberOfEntries()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_entries.size();
}

bool TrustStore::addPendingEntry(const QString& ski, const QString& shipId)
{
    qWarning() << "[TrustStore] Add pending entry" << ski << shipId;
    const QString entryId = cZezConversionFunctions().createTruststoreEntryId(shipId, ski);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_entries.contains(entryId)) {
            lock.unlock();
            qWarning() << "[TrustStore] Do not add pending entry, already contained in entries";
            return false;
        }
        m_pending.insert(ski, shipId);
    }
    emit trustStoreChanged();
    return true;
}

bool TrustStore::removePendingEntry(const QString& ski, const QString& shipId)
{
    qWarning() << "[TrustStore] Try to remove" << ski << shipId;
    bool removed;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        removed = m_pending.remove(ski) > 0;
    }
    if (!removed)
        qWarning() << "[TrustStore] Did not find a suitable pending entry to remove";
    emit trustStoreChanged();
    return removed;
}

bool TrustStore::hasPendingEntry(const QString& ski)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_pending.contains(ski);
}

bool TrustStore::hasEntry(const QString& ski, const QString& shipId)
{
    const QString entryId = cZezConversionFunctions().createTruststoreEntryId(shipId, ski);
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_entries.contains(entryId);
}

void TrustStore::clearTrustStore()
{
    {
        std::unique_lock<std::mutex> writing(m_writeMutex);
        QString deviceList;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_entries.clear();
            deviceList = deviceListLocked();
        }
        if (m_vault.storeValue(TrustStoreKey, QString(), true, true, PersClient::SurviveFlagUnchanged))
            emit trustStoreStored(deviceList);
    }
    emit trustStoreChanged();
}

QString TrustStore::json_deviceList()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return deviceListLocked();
}

QString TrustStore::deviceListLocked() const
{
    cZezConversionFunctions conversion;
    QJsonArray list;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        list.append(QJsonObject{{QStringLiteral("ski"), conversion.getSkiFromEntryId(it->name())},
                                {QStringLiteral("id"), conversion.getShipIdFromEntryId(it->name())}});
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        list.append(QJsonObject{{QStringLiteral("ski"), it.key()}, {QStringLiteral("id"), it.value()}});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

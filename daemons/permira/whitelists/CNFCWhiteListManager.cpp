#include "CNFCWhiteListManager.h"

#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

namespace {
const QString kKey = QStringLiteral("NFCCardWhiteList");

QString compact(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
} // namespace

CNFCWhiteListManager::CNFCWhiteListManager(PersClient::iVaultClient& vault, QObject* parent)
    : QObject(parent)
    , m_vault(vault)
{
}

bool CNFCWhiteListManager::initialize()
{
    {
        QMutexLocker locker(&m_mutex);
        m_list.clear();
    }
    m_initialized = true;
    QString text;
    const bool read = m_vault.read(kKey, text, QString());
    if (!read || text.isEmpty()) {
        qWarning() << "[CNFCWhiteListManager] Could not update whiteList from Persistency - read from persistency failed "
                      "or the list is empty!";
        return read;
    }
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull()) {
        qWarning() << "[CNFCWhiteListManager] Could not update whiteList from Persistency - empty or invalid whiteList "
                      "found in persistency!";
        return false;
    }
    if (!document.isArray()) {
        qWarning() << "[CNFCWhiteListManager] Could not update whiteList from Persistency - no valid JSON array with "
                      "whitelList obtained from persistency!";
        return false;
    }
    QMutexLocker locker(&m_mutex);
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array) {
        CNFCWhiteListEntry entry;
        if (entry.fromJson(element.toObject()))
            m_list.append(entry);
        else
            qWarning() << "[CNFCWhiteListManager] Could not update whiteList from Persistency - invalid card item read "
                          "from persistency!";
    }
    return !m_list.isEmpty();
}

bool CNFCWhiteListManager::containsEntry(const CNFCWhiteListEntry& item)
{
    if (!item.isValid()) {
        qWarning() << "[CNFCWhiteListManager] Invalid item";
        return false;
    }
    QMutexLocker locker(&m_mutex);
    return m_list.contains(item);
}

bool CNFCWhiteListManager::addEntry(CNFCWhiteListEntry& item)
{
    if (!item.isValid()) {
        qWarning() << "[CNFCWhiteListManager] Could not add item in the whiteList - invalid item!";
        return false;
    }
    {
        QMutexLocker locker(&m_mutex);
        if (m_list.size() >= kMaxEntries) {
            qWarning() << "[CNFCWhiteListManager] Could not add item in the whiteList - reached maximum of the whiteList "
                          "entries!";
            return false;
        }
        if (m_list.contains(item)) {
            qWarning() << "[CNFCWhiteListManager] Could not add item in the whiteList - item has already been added";
            return false;
        }
        // IDs follow the tail of the list; an ID that is no decimal number counts as 0.
        const qulonglong last = m_list.isEmpty() ? 0 : m_list.last().id().toULongLong();
        item.setId(QString::number(last + 1));
        m_list.append(item);
    }
    storeWhiteList();
    return true;
}

bool CNFCWhiteListManager::removeEntry(CNFCWhiteListEntry& item)
{
    if (!entryById(item))
        return false;
    {
        QMutexLocker locker(&m_mutex);
        // By ID: an update may once have given two cards one UUID.
        const auto at = std::find_if(m_list.begin(), m_list.end(),
                                     [&](const CNFCWhiteListEntry& entry) { return entry.id() == item.id(); });
        if (at == m_list.end())
            return false;
        m_list.erase(at);
    }
    storeWhiteList();
    return true;
}

bool CNFCWhiteListManager::clearWhiteList()
{
    {
        QMutexLocker locker(&m_mutex);
        m_list.clear();
    }
    const bool stored = m_vault.storeValue(kKey, QString(), true, true, PersClient::SurviveFlagUnchanged);
    if (!stored)
        qWarning() << "[CNFCWhiteListManager] Persistency couldn't store the whiteList!";
    Q_EMIT sig_NFCWhiteListChanged();
    return stored;
}

QString CNFCWhiteListManager::exportWhiteList()
{
    QMutexLocker locker(&m_mutex);
    QJsonArray array;
    for (const CNFCWhiteListEntry& entry : qAsConst(m_list))
        array.append(entry.toJson());
    return compact(array);
}

void CNFCWhiteListManager::whiteList(QList<CNFCWhiteListEntry>& list)
{
    QMutexLocker locker(&m_mutex);
    list = m_list;
}

bool CNFCWhiteListManager::findEntry(const CNFCWhiteListEntry& item, CNFCWhiteListEntry& found)
{
    if (!item.isValid()) {
        qWarning() << "[CNFCWhiteListManager] Could not retrieve item from whiteList - invalid item!";
        return false;
    }
    QMutexLocker locker(&m_mutex);
    const int at = m_list.indexOf(item);
    if (at < 0)
        return false;
    found = m_list.at(at);
    return true;
}

bool CNFCWhiteListManager::entryById(CNFCWhiteListEntry& item)
{
    QMutexLocker locker(&m_mutex);
    if (m_list.isEmpty()) {
        qWarning() << "[CNFCWhiteListManager] Could not retrieve item from whiteList - the whiteList is empty!";
        return false;
    }
    if (!item.isValid()) {
        qWarning() << "[CNFCWhiteListManager] Could not retrieve item from whiteList - invalid item!";
        return false;
    }
    for (const CNFCWhiteListEntry& entry : qAsConst(m_list)) {
        if (entry.id() == item.id()) {
            item = entry;
            return true;
        }
    }
    qWarning() << "[CNFCWhiteListManager] Could not retrieve item from whiteList - the item is not found";
    return false;
}

bool CNFCWhiteListManager::updateEntry(const CNFCWhiteListEntry& item)
{
    {
        QMutexLocker locker(&m_mutex);
        if (m_list.isEmpty()) {
            qWarning() << "[CNFCWhiteListManager] Could not update entry - the whiteList is empty!";
            return false;
        }
        if (!item.isValid()) {
            qWarning() << "[CNFCWhiteListManager] Could not update entry - invalid item!";
            return false;
        }
        auto at = std::find_if(m_list.begin(), m_list.end(),
                               [&](const CNFCWhiteListEntry& entry) { return entry.id() == item.id(); });
        if (at == m_list.end()) {
            qWarning() << "[CNFCWhiteListManager] Could not update entry - entry with the given ID not found in the "
                          "whiteList!";
            return false;
        }
        if (at->uuid() == item.uuid() && at->name() == item.name()) {
            qWarning() << "[CNFCWhiteListManager] Item same as in the whiteList - no update needed";
            return false;
        }
        // A UUID is one card: another entry holding it would make the card ambiguous.
        const bool taken = std::any_of(m_list.begin(), m_list.end(), [&](const CNFCWhiteListEntry& entry) {
            return entry.id() != item.id() && entry.uuid() == item.uuid();
        });
        if (taken) {
            qWarning() << "[CNFCWhiteListManager] Could not update entry - the UUID belongs to another card!";
            return false;
        }
        *at = item;
    }
    storeWhiteList();
    return true;
}

bool CNFCWhiteListManager::storeWhiteList()
{
    const QString text = exportWhiteList();
    const bool stored = m_vault.storeValue(kKey, text, true, true, PersClient::SurviveFlagUnchanged);
    if (!stored)
        qWarning() << "[CNFCWhiteListManager] Persistency couldn't store the whiteList";
    Q_EMIT sig_NFCWhiteListChanged();
    return stored;
}

#include "CPnCWhiteListManager.h"

#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

namespace {
const QString kIndividualKey = QStringLiteral("IndividualWhiteList");
const QString kGroupKey = QStringLiteral("GroupWhiteList");

QByteArray compactText(const CPnCWhiteListEntry& entry)
{
    return QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact);
}

template <typename Record>
QString exportList(const QList<Record>& list)
{
    QJsonArray array;
    for (const Record& record : list)
        array.append(record.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Reads the stored array into list (valid records only); false for a failed read, a text that
// is no JSON array, or an array with no valid record.
template <typename Record>
bool loadList(PersClient::iVaultClient& vault, QMutex& lock, const QString& key, QList<Record>& list,
              const char* invalidText)
{
    QString text;
    if (!vault.read(key, text, QString()))
        return false;
    if (text.isEmpty())
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull()) {
        qWarning().noquote() << invalidText << text;
        return false;
    }
    if (!document.isArray()) {
        qWarning() << "[CPnCWhiteListManager] Document is not an array";
        return false;
    }
    QMutexLocker locker(&lock);
    const QJsonArray array = document.array();
    bool any = false;
    for (const QJsonValue& element : array) {
        Record record;
        if (record.fromJson(element.toObject())) {
            list.append(record);
            any = true;
        }
    }
    return any;
}
} // namespace

CPnCWhiteListManager::CPnCWhiteListManager(PersClient::iVaultClient& vault, QObject* parent)
    : QObject(parent)
    , m_vault(&vault)
{
}

bool CPnCWhiteListManager::initialize()
{
    clearIndividual();
    m_group.clear();
    loadIndividualWhiteList();
    const bool result = loadGroupWhiteList();
    m_initialized = true;
    return result;
}

bool CPnCWhiteListManager::loadIndividualWhiteList()
{
    const bool loaded = loadList(*m_vault, m_lock, kIndividualKey, m_individual,
                                 "[CPnCWhiteListManager] Empty or invalid Individual Whitelist found in persistency...");
    QMutexLocker locker(&m_lock);
    m_individualText.clear();
    for (const CPnCWhiteListEntry& entry : qAsConst(m_individual))
        m_individualText.append(compactText(entry));
    return loaded;
}

void CPnCWhiteListManager::appendIndividual(const CPnCWhiteListEntry& entry)
{
    m_individual.append(entry);
    m_individualText.append(compactText(entry));
}

void CPnCWhiteListManager::removeIndividualAt(int at)
{
    m_individual.removeAt(at);
    m_individualText.removeAt(at);
}

void CPnCWhiteListManager::clearIndividual()
{
    m_individual.clear();
    m_individualText.clear();
}

bool CPnCWhiteListManager::loadGroupWhiteList()
{
    return loadList(*m_vault, m_lock, kGroupKey, m_group,
                    "[CPnCWhiteListManager] Empty or invalid Group Whitelist found in persistency...");
}

bool CPnCWhiteListManager::matchVehicle(const CPnCWhiteListEntry& entry)
{
    qInfo().noquote() << QStringLiteral("[CPnCWhiteListManager] Trying to match for the following item: Name = %1, "
                                        "Brand = %2, Model = %3, PCID = %4, EVCCID = %5")
                             .arg(entry.UserDefinedName, entry.Brand, entry.Model, entry.PCID, entry.EVCCID);
    const char* const noMatch = "[CPnCWhiteListManager] EV did not match any Individual WhiteList Entry or group policy";
    if (!entry.valid) {
        qWarning() << "[CPnCWhiteListManager] invalid item";
        qInfo() << noMatch;
        return false;
    }
    QMutexLocker locker(&m_lock);
    if (m_individual.contains(entry)) {
        locker.unlock();
        qInfo() << "[CPnCWhiteListManager] EV found in the Individual WhiteList";
        return true;
    }
    for (const CPnCGroupPolicy& policy : qAsConst(m_group)) {
        if (policy.matches(entry)) {
            locker.unlock();
            qInfo() << "[CPnCWhiteListManager] EV matched to the group policy";
            return true;
        }
    }
    locker.unlock();
    qInfo() << noMatch;
    return false;
}

int CPnCWhiteListManager::addIndividualEntry(CPnCWhiteListEntry entry)
{
    if (!entry.valid) {
        qWarning() << "[CPnCWhiteListManager] Item not valid";
        return Invalid;
    }
    int id = 0;
    {
        QMutexLocker locker(&m_lock);
        if (m_individual.size() >= kMaxEntries) {
            locker.unlock();
            qWarning() << "[CPnCWhiteListManager] Reached maximum of Individual WhiteList Entries";
            return ListFull;
        }
        if (m_individual.contains(entry)) {
            locker.unlock();
            qWarning() << "[CPnCWhiteListManager] Item already in the list";
            return AlreadyListed;
        }
        id = m_individual.isEmpty() ? 1 : m_individual.last().ID + 1;
        entry.ID = id;
        appendIndividual(entry);
    }
    storeIndividualWhiteList();
    return id;
}

bool CPnCWhiteListManager::addGroupPolicy(const CPnCGroupPolicy& policy)
{
    if (!policy.valid)
        return false;
    {
        QMutexLocker locker(&m_lock);
        if (m_group.size() >= kMaxPolicies) {
            locker.unlock();
            qWarning() << "[CPnCWhiteListManager] Reached maximum of Group WhiteList Entries";
            return false;
        }
        if (m_group.contains(policy)) {
            locker.unlock();
            qWarning() << "[CPnCWhiteListManager] Item already in the list";
            return false;
        }
        m_group.append(policy);
    }
    storeGroupWhiteList();
    return true;
}

bool CPnCWhiteListManager::removeIndividualEntry(const CPnCWhiteListEntry& entry)
{
    if (!entry.valid)
        return false;
    {
        QMutexLocker locker(&m_lock);
        const int at = m_individual.indexOf(entry);
        if (at < 0) {
            locker.unlock();
            qWarning() << "[CPnCWhiteListManager] Couldn't remove individual WhiteList entry";
            return false;
        }
        removeIndividualAt(at);
    }
    storeIndividualWhiteList();
    qInfo() << "[CPnCWhiteListManager] Individual WhiteList entry removed";
    return true;
}

bool CPnCWhiteListManager::removeIndividualEntryById(int id)
{
    {
        QMutexLocker locker(&m_lock);
        const auto at = std::find_if(m_individual.begin(), m_individual.end(),
                                     [id](const CPnCWhiteListEntry& entry) { return entry.ID == id; });
        if (at == m_individual.end()) {
            locker.unlock();
            qWarning() << "[CPnCWhiteListManager] Couldn't remove individual WhiteList entry";
            return false;
        }
        removeIndividualAt(int(at - m_individual.begin()));
    }
    storeIndividualWhiteList();
    qInfo() << "[CPnCWhiteListManager] Individual WhiteList entry removed";
    return true;
}

bool CPnCWhiteListManager::removeGroupPolicy(const CPnCGroupPolicy& policy)
{
    if (!policy.valid)
        return false;
    {
        QMutexLocker locker(&m_lock);
        const int at = m_group.indexOf(policy);
        if (at < 0)
            return false;
        m_group.removeAt(at);
    }
    storeGroupWhiteList();
    return true;
}

bool CPnCWhiteListManager::clearIndividualWhiteList()
{
    qWarning() << "[CPnCWhiteListManager] Clearing Individual WhiteList";
    QMutexLocker locker(&m_lock);
    clearIndividual();
    const bool stored = m_vault->storeValue(kIndividualKey, QString(), true, true, PersClient::SurviveFlagUnchanged);
    if (!stored)
        qWarning() << "[CPnCWhiteListManager] persistency couldn't store individual whitelist";
    Q_EMIT sig_individualWhiteListChanged();
    return stored;
}

bool CPnCWhiteListManager::clearGroupWhiteList()
{
    qWarning() << "[CPnCWhiteListManager] Clearing Group WhiteList";
    QMutexLocker locker(&m_lock);
    m_group.clear();
    const bool stored = m_vault->storeValue(kGroupKey, QString(), true, true, PersClient::SurviveFlagUnchanged);
    if (!stored)
        qWarning() << "[CPnCWhiteListManager] persistency couldn't store group whitelist";
    Q_EMIT sig_groupWhiteListChanged();
    return stored;
}

bool CPnCWhiteListManager::clearWhiteLists()
{
    return clearIndividualWhiteList() && clearGroupWhiteList();
}

QString CPnCWhiteListManager::exportIndividualWhiteList()
{
    // The same text as the whole array written by the JSON library: its compact form puts
    // nothing between the elements but commas.
    QMutexLocker locker(&m_lock);
    qsizetype size = 2 + m_individualText.size();
    for (const QByteArray& text : qAsConst(m_individualText))
        size += text.size();
    QByteArray list;
    list.reserve(int(size));
    list += '[';
    for (int i = 0; i < m_individualText.size(); ++i) {
        if (i > 0)
            list += ',';
        list += m_individualText.at(i);
    }
    list += ']';
    return QString::fromUtf8(list);
}

void CPnCWhiteListManager::individualWhiteList(QList<CPnCWhiteListEntry>& list)
{
    QMutexLocker locker(&m_lock);
    list = m_individual;
}

QString CPnCWhiteListManager::exportGroupWhiteList()
{
    QMutexLocker locker(&m_lock);
    return exportList(m_group);
}

void CPnCWhiteListManager::groupWhiteList(QList<CPnCGroupPolicy>& list)
{
    QMutexLocker locker(&m_lock);
    list = m_group;
}

bool CPnCWhiteListManager::findIndividualEntry(const CPnCWhiteListEntry& entry, CPnCWhiteListEntry& found)
{
    if (!entry.valid)
        return false;
    QMutexLocker locker(&m_lock);
    const int at = m_individual.indexOf(entry);
    if (at < 0)
        return false;
    found = m_individual.at(at);
    return true;
}

bool CPnCWhiteListManager::individualEntryById(int id, CPnCWhiteListEntry& found)
{
    QMutexLocker locker(&m_lock);
    for (const CPnCWhiteListEntry& entry : qAsConst(m_individual)) {
        if (entry.ID == id) {
            found = entry;
            return true;
        }
    }
    return false;
}

bool CPnCWhiteListManager::update(const CPnCWhiteListEntry& entry, QString CPnCWhiteListEntry::*field,
                                  const QString& value, const char* done, const char* notFound)
{
    if (!entry.valid)
        return false;
    {
        QMutexLocker locker(&m_lock);
        const int at = m_individual.indexOf(entry);
        if (at < 0) {
            locker.unlock();
            qWarning() << notFound;
            return false;
        }
        m_individual[at].*field = value;
        m_individualText[at] = compactText(m_individual.at(at));
    }
    qInfo() << done;
    storeIndividualWhiteList();
    return true;
}

bool CPnCWhiteListManager::updateUserDefinedName(const CPnCWhiteListEntry& entry, const QString& value)
{
    return update(entry, &CPnCWhiteListEntry::UserDefinedName, value,
                  "[CPnCWhiteListManager] User defined name updated", "[CPnCWhiteListManager] couldn't update user defined name");
}

bool CPnCWhiteListManager::updateBrand(const CPnCWhiteListEntry& entry, const QString& value)
{
    return update(entry, &CPnCWhiteListEntry::Brand, value, "[CPnCWhiteListManager] Brand updated",
                  "[CPnCWhiteListManager] couldn't update brand");
}

bool CPnCWhiteListManager::updateModel(const CPnCWhiteListEntry& entry, const QString& value)
{
    return update(entry, &CPnCWhiteListEntry::Model, value, "[CPnCWhiteListManager] Model updated",
                  "[CPnCWhiteListManager] couldn't update model");
}

bool CPnCWhiteListManager::updatePCID(const CPnCWhiteListEntry& entry, const QString& value)
{
    return update(entry, &CPnCWhiteListEntry::PCID, value, "[CPnCWhiteListManager] PCID updated",
                  "[CPnCWhiteListManager] could not update PCID");
}

bool CPnCWhiteListManager::updateEVCCID(const CPnCWhiteListEntry& entry, const QString& value)
{
    return update(entry, &CPnCWhiteListEntry::EVCCID, value, "[CPnCWhiteListManager] EVCCID updated",
                  "[CPnCWhiteListManager] could not update EVCCID");
}

bool CPnCWhiteListManager::updateImage(const CPnCWhiteListEntry& entry, const QString& value)
{
    return update(entry, &CPnCWhiteListEntry::Image, value, "[CPnCWhiteListManager] Image updated",
                  "[CPnCWhiteListManager] couldn't update image");
}

bool CPnCWhiteListManager::storeIndividualWhiteList()
{
    const bool stored =
        m_vault->storeValue(kIndividualKey, exportIndividualWhiteList(), true, true, PersClient::SurviveFlagUnchanged);
    if (!stored)
        qWarning() << "[CPnCWhiteListManager] persistency couldn't store individual whitelist";
    Q_EMIT sig_individualWhiteListChanged();
    return stored;
}

bool CPnCWhiteListManager::storeGroupWhiteList()
{
    const bool stored = m_vault->storeValue(kGroupKey, exportGroupWhiteList(), true, true, PersClient::SurviveFlagUnchanged);
    if (!stored)
        qWarning() << "[CPnCWhiteListManager] persistency couldn't store group whitelist";
    Q_EMIT sig_groupWhiteListChanged();
    return stored;
}

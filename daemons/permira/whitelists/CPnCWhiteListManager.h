#pragma once
// The two PnC white lists: vehicles (at most 100 added) and group policies (at most 10
// added), each kept in memory under one mutex and stored whole as a compact JSON array
// ("IndividualWhiteList", "GroupWhiteList") after every change. Each vehicle's compact JSON
// text is kept beside it, so that a change builds only the changed entry's text.

#include "PnCRecords.h"

#include <QList>
#include <QMutex>
#include <QObject>

namespace PersClient {
class iVaultClient;
}

class IPnCWhiteListManager
{
public:
    virtual ~IPnCWhiteListManager() = default;
    virtual bool initialize() = 0;
    virtual bool isInitialized() const = 0;
    virtual bool matchVehicle(const CPnCWhiteListEntry& entry) = 0;
    virtual int addIndividualEntry(CPnCWhiteListEntry entry) = 0;
    virtual bool addGroupPolicy(const CPnCGroupPolicy& policy) = 0;
    virtual bool removeIndividualEntry(const CPnCWhiteListEntry& entry) = 0;
    virtual bool removeGroupPolicy(const CPnCGroupPolicy& policy) = 0;
    virtual bool clearIndividualWhiteList() = 0;
    virtual bool clearGroupWhiteList() = 0;
    virtual bool clearWhiteLists() = 0;
    virtual QString exportIndividualWhiteList() = 0;
    virtual void individualWhiteList(QList<CPnCWhiteListEntry>& list) = 0;
    virtual QString exportGroupWhiteList() = 0;
    virtual void groupWhiteList(QList<CPnCGroupPolicy>& list) = 0;
    virtual bool findIndividualEntry(const CPnCWhiteListEntry& entry, CPnCWhiteListEntry& found) = 0;
    virtual bool individualEntryById(int id, CPnCWhiteListEntry& found) = 0;
    virtual bool updateUserDefinedName(const CPnCWhiteListEntry& entry, const QString& value) = 0;
    virtual bool updateBrand(const CPnCWhiteListEntry& entry, const QString& value) = 0;
    virtual bool updateModel(const CPnCWhiteListEntry& entry, const QString& value) = 0;
    virtual bool updatePCID(const CPnCWhiteListEntry& entry, const QString& value) = 0;
    virtual bool updateEVCCID(const CPnCWhiteListEntry& entry, const QString& value) = 0;
    virtual bool updateImage(const CPnCWhiteListEntry& entry, const QString& value) = 0;
};

class CPnCWhiteListManager : public QObject, public IPnCWhiteListManager
{
    Q_OBJECT
public:
    explicit CPnCWhiteListManager(PersClient::iVaultClient& vault, QObject* parent = nullptr);

    static constexpr int kMaxEntries = 100;
    static constexpr int kMaxPolicies = 10;
    enum AddResult { Invalid = -2, ListFull = -3, AlreadyListed = -4 };

    bool initialize() override;
    bool isInitialized() const override { return m_initialized; }
    bool matchVehicle(const CPnCWhiteListEntry& entry) override;
    // The new ID (at least 1) or an AddResult.
    int addIndividualEntry(CPnCWhiteListEntry entry) override;
    bool addGroupPolicy(const CPnCGroupPolicy& policy) override;
    bool removeIndividualEntry(const CPnCWhiteListEntry& entry) override;
    // Removes the entry with this ID (updates can make two entries the same vehicle).
    bool removeIndividualEntryById(int id);
    bool removeGroupPolicy(const CPnCGroupPolicy& policy) override;
    bool clearIndividualWhiteList() override;
    bool clearGroupWhiteList() override;
    bool clearWhiteLists() override;
    QString exportIndividualWhiteList() override;
    void individualWhiteList(QList<CPnCWhiteListEntry>& list) override;
    QString exportGroupWhiteList() override;
    void groupWhiteList(QList<CPnCGroupPolicy>& list) override;
    bool findIndividualEntry(const CPnCWhiteListEntry& entry, CPnCWhiteListEntry& found) override;
    bool individualEntryById(int id, CPnCWhiteListEntry& found) override;
    bool updateUserDefinedName(const CPnCWhiteListEntry& entry, const QString& value) override;
    bool updateBrand(const CPnCWhiteListEntry& entry, const QString& value) override;
    bool updateModel(const CPnCWhiteListEntry& entry, const QString& value) override;
    bool updatePCID(const CPnCWhiteListEntry& entry, const QString& value) override;
    bool updateEVCCID(const CPnCWhiteListEntry& entry, const QString& value) override;
    bool updateImage(const CPnCWhiteListEntry& entry, const QString& value) override;

Q_SIGNALS:
    void sig_groupWhiteListChanged();
    void sig_individualWhiteListChanged();

private:
    bool update(const CPnCWhiteListEntry& entry, QString CPnCWhiteListEntry::*field, const QString& value,
                const char* done, const char* notFound);
    bool storeIndividualWhiteList();
    bool storeGroupWhiteList();
    bool loadIndividualWhiteList();
    bool loadGroupWhiteList();
    // The individual list's changes, each with its entry's text; called under m_lock.
    void appendIndividual(const CPnCWhiteListEntry& entry);
    void removeIndividualAt(int at);
    void clearIndividual();

    QMutex m_lock;
    PersClient::iVaultClient* m_vault;
    QList<CPnCWhiteListEntry> m_individual;
    QList<QByteArray> m_individualText; // m_individual's entries as compact JSON, in order
    QList<CPnCGroupPolicy> m_group;
    bool m_initialized = false;
};

#pragma once
// The NFC white list: at most 100 cards added, kept in memory under a mutex and stored whole
// as one compact JSON array under "NFCCardWhiteList" after every change.

#include "INFCWhiteListManager.h"

#include <QMutex>
#include <QObject>

namespace PersClient {
class iVaultClient;
}

class CNFCWhiteListManager : public QObject, public INFCWhiteListManager
{
    Q_OBJECT
public:
    explicit CNFCWhiteListManager(PersClient::iVaultClient& vault, QObject* parent = nullptr);

    static constexpr int kMaxEntries = 100;

    bool initialize() override;
    bool isInitialized() const override { return m_initialized; }
    bool containsEntry(const CNFCWhiteListEntry& item) override;
    // Gives the card the next ID (written back into item) and stores the list.
    bool addEntry(CNFCWhiteListEntry& item) override;
    // Removes the card with item's ID; item then holds the removed card.
    bool removeEntry(CNFCWhiteListEntry& item) override;
    bool clearWhiteList() override;
    QString exportWhiteList() override;
    void whiteList(QList<CNFCWhiteListEntry>& list) override;
    bool findEntry(const CNFCWhiteListEntry& item, CNFCWhiteListEntry& found) override;
    // Fills item with the card that has item's ID.
    bool entryById(CNFCWhiteListEntry& item);
    // Replaces the card with item's ID; refused when another card holds item's UUID.
    bool updateEntry(const CNFCWhiteListEntry& item);
    bool storeWhiteList();

Q_SIGNALS:
    void sig_NFCWhiteListChanged();

private:
    PersClient::iVaultClient& m_vault;
    QMutex m_mutex;
    QList<CNFCWhiteListEntry> m_list;
    bool m_initialized = false;
};

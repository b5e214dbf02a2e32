#pragma once
// Application names and their database hashes, loaded from and stored in the registration
// database (hash 12345): "key<n>" -> name and name -> hash, both on its survive list.
// Main thread only.

#include "lmdb_db/DBErrorCode.h"

#include <QList>
#include <QMap>
#include <QString>

class IObjFactory;

class registerManager
{
public:
    explicit registerManager(IObjFactory* factory);

    // Loads the table; after a normal scan the result is NotFound (the first missing index),
    // and the registration database's transaction stays open.
    DBErrorCode fillNameIDMap();
    // A known name gives its hash; a new one a fresh hash, stored and committed. A name of
    // the table's own index form ("key<n>") is refused with NotAllowed, nothing written.
    DBErrorCode registerApplication(const QString& name, quint32& hash);
    // Whether the name has the form of the table's index keys and so cannot be an application.
    static bool isIndexKeyName(const QString& name);
    bool isHashRegistered(quint32 hash) const;
    // The reserved hashes count as found once the table holds any entry.
    bool findNameByHash(quint32 hash, QString& name) const;
    bool findHashByName(const QString& name, quint32& hash) const;
    // In name order.
    void getAllHashes(QList<quint32>& hashes) const;
    bool isVirgin() const { return m_virgin; }

    // Draws tried before registration gives up with NoFreeHash.
    static constexpr int kMaxHashDraws = 101;

private:
    QMap<QString, quint32> m_names;
    bool m_virgin = false;
    IObjFactory* m_factory;
};

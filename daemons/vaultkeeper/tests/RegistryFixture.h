#pragma once
// Tests above the store share the process-wide registry of database objects: each test
// gets a fresh scratch root, and its databases are closed and removed at the end so that
// the next test opens them again in its own root.

#include "facade/Api_DB.h"
#include "facade/Api_DBAddOns.h"
#include "facade/PersistMgrObjFactory.h"

#include "stationtest/ScratchRoot.h"

#include <QList>

#include <gtest/gtest.h>

namespace storetest {

// Hands out scripted hashes (then fallback) and records the in-use lists it was given.
class ScriptedFactory : public PersistMgrObjFactory
{
public:
    IApi_DBAddOns* createAddOns() override;

    QList<quint32> script;
    quint32 fallback = 0;
    QList<QList<quint32>> calls;
};

class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    QString dbDir(quint32 hash) const;
    QString backupFile(quint32 hash) const;

    stationtest::ScratchRoot root;
    PersistMgrObjFactory factory;
};

} // namespace storetest

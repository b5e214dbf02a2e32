/*
 * Puts a replaceable object factory under the process-wide database registry for the length of one
 * test. SetUp installs the factory; TearDown deletes the registered databases and takes the
 * factory out again. ScriptedFactory passes its script to the add-ons it creates by reference, so
 * it has to outlive them.
 */
#include "RegistryFixture.h"

namespace storetest {

namespace {
class ScriptedAddOns : public IApi_DBAddOns
{
public:
    explicit ScriptedAddOns(ScriptedFactory& owner)
        : m_owner(owner)
    {
    }
    quint32 generateHash(const QList<quint32>& inUse) override
    {
        m_owner.calls.append(inUse);
        // With script {5, 6} and fallback 9 the calls give 5, 6, 9, 9.
        return m_owner.script.isEmpty() ? m_owner.fallback : m_owner.script.takeFirst();
    }
    void deleteDatabase(Api_DB* database) override { delete database; }

private:
    ScriptedFactory& m_owner;
};
} // namespace

IApi_DBAddOns* ScriptedFactory::createAddOns()
{
    return new ScriptedAddOns(*this);
}

void RegistryTest::SetUp()
{
    setProcessObjFactory(&factory);
}

void RegistryTest::TearDown()
{
    // The files are deleted while the factory is still installed; it is removed last.
    for (const quint32 hash : Api_DB::instanceHashes()) {
        Api_DB* db = Api_DB::getInstance(hash);
        db->DB_openTran(false);
        db->DB_DeleteDBFiles();
    }
    setProcessObjFactory(nullptr);
}

QString RegistryTest::dbDir(quint32 hash) const
{
    return root.file(QStringLiteral("/media/persistence/perDB_%1").arg(hash));
}

QString RegistryTest::backupFile(quint32 hash) const
{
    return dbDir(hash) + QStringLiteral("_backup.ini");
}

} // namespace storetest

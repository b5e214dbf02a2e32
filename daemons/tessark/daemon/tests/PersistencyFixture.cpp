#include "PersistencyFixture.h"

#include <QDir>
#include <QProcess>

namespace persistencytest {

QString sqliteShell(const QString& file, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    if (!process.waitForFinished(30000))
        ADD_FAILURE() << "sqlite3 did not finish";
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        ADD_FAILURE() << "sqlite3: " << errors.constData();
    return QString::fromUtf8(process.readAllStandardOutput());
}

ocpp::type::DateTime at(const char* text)
{
    return ocpp::type::DateTime::FromString(QString::fromLatin1(text));
}

QString storeDirectory()
{
    return COcpp2Persistency::DefaultDirectory();
}

void StoreTest::SetUp()
{
    ASSERT_TRUE(store->Init(storeDirectory().toUtf8().constData())) << qPrintable(log.dump());
}

bool StoreTest::reopen()
{
    store = std::make_unique<COcpp2Persistency>();
    return store->Init(storeDirectory().toUtf8().constData());
}

} // namespace persistencytest

/*
 * Gives the store tests a view from outside the store object: its files read by a separate sqlite3
 * process, a check run in a forked child with fewer rights, and a second store opened on the same
 * directory.
 */
#include "PersistencyFixture.h"

#include <QDir>
#include <QProcess>

#include <sys/wait.h>
#include <unistd.h>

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

bool runUnprivileged(const std::function<bool()>& check)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        // _exit ends the child without the exit handlers and buffers inherited from the test
        // process.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
    // The assignment destroys the old store before Init opens the directory again.
    store = std::make_unique<COcpp2Persistency>();
    return store->Init(storeDirectory().toUtf8().constData());
}

} // namespace persistencytest

// The basic-authentication password at rest: the settings file holds only the marked cipher
// text, the value comes back at start, an older plain copy is still read and protected at
// the next write, and the value reaches no log line and no answer.

#include "SqliteModelStore.h"
#include "StationModel.h"

#include <stationtest/LogCapture.h>

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace dmtest;

namespace protected_test {

// Sends a basic-authentication password through the device model into a settings database below a
// scratch root, then reads the database with plain sqlite3, so that what the model shows and what
// lies on disk are judged separately. The fixture provisions a key and opens the store; the tests
// then build their own models on the shared source, observer and store. A stored value reaches a
// model here through an explicit Restore, which is how the tests imitate a restart.
const QString kPassword = QStringLiteral("correct-horse-battery");
const QString kKey = QStringLiteral("SecurityCtrlr-BasicAuthPassword");

// The stored text of one row, read as the sqlite3 tool would.
QString storedRow(const QString& file, const QString& key)
{
    // Stays null if no handle comes back, and sqlite3_close accepts null, so the close at the end
    // serves both outcomes. A database that cannot be opened yields a null string, which differs
    // from "(no row)".
    sqlite3* db = nullptr;
    QString value;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "select varvalue from tbl_modelvar where key=?1", -1, &st, nullptr);
        const QByteArray k = key.toUtf8();
        sqlite3_bind_text(st, 1, k.constData(), k.size(), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        else
            value = QStringLiteral("(no row)");
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

class ProtectedPassword : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without a key
        // or an open store.
        ASSERT_TRUE(ProvisionHardwareKey(root));
        directory = root.file(QStringLiteral("/media/persistence/ocpp"));
        ASSERT_TRUE(root.makeDir(QStringLiteral("/media/persistence/ocpp")));
        ASSERT_TRUE(store.Open(directory));
        settings = directory + QStringLiteral("/settings_v1.db");
    }

    // Declared first and therefore destroyed last, after the store that works in a directory below
    // it.
    stationtest::ScratchRoot root;
    QString directory;
    QString settings;
    SqliteModelStore store;
    TestDataSource source;
    RecordingObserver observer;
};

} // namespace protected_test

using namespace protected_test;

TEST_F(ProtectedPassword, SettingsFileHoldsNoPlainPassword)
{
    stationtest::LogCapture log;
    {
        // The inner block ends this model before the file is examined; the second model below can
        // then only know the password from the store.
        devicemodel::DeviceModel model(&source, &observer, &store);
        ASSERT_TRUE(model.SecurityCtrlr.BasicAuthPassword.SetValueFromString(kPassword, false));
        std::vector<type::GetVariableResult> results;
        type::GetVariableData request;
        request.component = ComponentRecord("SecurityCtrlr");
        request.variable = VariableRecord("BasicAuthPassword");
        model.GetVariable(request, results);
        ASSERT_EQ(results.size(), 1u);
        // Setting succeeded, yet reading over the protocol is refused and the answer carries no
        // value.
        EXPECT_EQ(results[0].attributeStatus.toString(), QStringLiteral("Rejected"));
        EXPECT_TRUE(results[0].attributeValue.isEmpty());
    }
    ASSERT_TRUE(QFile::exists(settings));
    const QString row = storedRow(settings, kKey);
    EXPECT_TRUE(devicemodel::CProtectedText::IsProtected(row)) << qPrintable(row);
    EXPECT_FALSE(row.contains(kPassword));
    // The row alone proves too little: a database page can hold bytes that no query returns, so
    // the whole file is searched as well.
    QFile raw(settings);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains(kPassword.toUtf8()));

    // A fresh start reads it back.
    devicemodel::DeviceModel again(&source, &observer, &store);
    ASSERT_TRUE(store.Restore(again.SecurityCtrlr.BasicAuthPassword));
    EXPECT_EQ(again.SecurityCtrlr.BasicAuthPassword.GetValue(), kPassword);
    EXPECT_FALSE(log.dump().contains(kPassword));
}

TEST_F(ProtectedPassword, OlderPlainCopyIsReadAndProtectedAtTheNextWrite)
{
    // Writes the plain text under the key without going through the variable, which produces the
    // older form of the row.
    ASSERT_TRUE(store.Replace(kKey.toUtf8(), kPassword.toUtf8()));
    devicemodel::DeviceModel model(&source, &observer, &store);
    auto& password = model.SecurityCtrlr.BasicAuthPassword;
    ASSERT_TRUE(store.Restore(password));
    EXPECT_EQ(password.GetValue(), kPassword);
    // Restore only reads: the row is still plain until the next write.
    EXPECT_EQ(storedRow(settings, kKey), kPassword);

    const QString next = QStringLiteral("another-password-of-twenty");
    password.SetValue(next, true);
    EXPECT_EQ(password.GetValue(), next);
    const QString row = storedRow(settings, kKey);
    EXPECT_TRUE(devicemodel::CProtectedText::IsProtected(row));
    EXPECT_FALSE(row.contains(next));
    EXPECT_EQ(observer.changes.count(kKey), 2); // the restore and the write
}

TEST_F(ProtectedPassword, DamagedCipherTextIsRefusedAndValueKept)
{
    devicemodel::DeviceModel model(&source, &observer, &store);
    auto& password = model.SecurityCtrlr.BasicAuthPassword;
    password.WriteValue(kPassword);
    // With the marker in front, a text that cannot be deciphered must not pass as an older plain
    // password, not even with force.
    for (const char* stored : {"hwkey1:not base64 at all!", "hwkey1:", "hwkey1:AAAAAAAAAAAAAAAAAAAAAA=="}) {
        SCOPED_TRACE(stored);
        EXPECT_FALSE(password.SetValueFromString(QString::fromLatin1(stored), true));
        EXPECT_EQ(password.GetValue(), kPassword);
    }
}

TEST_F(ProtectedPassword, WithoutKeyNothingIsStoredInTheClear)
{
    // SetUp has already provisioned the key, so it is taken away here, before the first write
    // needs it.
    QFile::remove(root.file(QStringLiteral("/media/persistence/secrets/caam_key_blob.bin")));
    QDir(root.file(QStringLiteral("/run/kernelcrypto"))).removeRecursively();
    stationtest::LogCapture log;
    devicemodel::DeviceModel model(&source, &observer, &store);
    // The set still succeeds and the value is usable in memory; only the storing is dropped, with
    // a log line that does not quote the password.
    ASSERT_TRUE(model.SecurityCtrlr.BasicAuthPassword.SetValueFromString(kPassword, false));
    EXPECT_EQ(model.SecurityCtrlr.BasicAuthPassword.GetValue(), kPassword);
    EXPECT_EQ(storedRow(settings, kKey), QStringLiteral("(no row)"));
    EXPECT_TRUE(log.contains(QStringLiteral("[DeviceModel] Stored password could not be enciphered")));
    EXPECT_FALSE(log.dump().contains(kPassword));
}

#pragma once
// A store initialised in a fresh scratch root, the log of the test, and the sqlite3 program
// as an outside judge of the files.

#include "core/COcpp2Persistency.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace persistencytest {

// Runs the sqlite3 program on the file with the SQL (or dot command); its standard output.
QString sqliteShell(const QString& file, const QString& sql);

// Runs the check in a child process without root's rights (root writes through any mode
// bits); true when it returned true there.
bool runUnprivileged(const std::function<bool()>& check);

// A date-time from its ISO 8601 text.
ocpp::type::DateTime at(const char* text);

// The directory of the files inside the scratch root.
QString storeDirectory();

class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override;
    // A new store object on the same directory (a restart of the daemon).
    bool reopen();
    QString file(ocpp2::DatabaseFile which) const { return store->FilePath(which); }
    QString query(ocpp2::DatabaseFile which, const QString& sql) const { return sqliteShell(file(which), sql); }

    stationtest::ScratchRoot root;
    stationtest::LogCapture log;
    std::unique_ptr<COcpp2Persistency> store = std::make_unique<COcpp2Persistency>();
};

} // namespace persistencytest

#pragma once
// The daemon's SQLite files in a scratch root, reopened for restarts.

#include "core/COcpp2Persistency.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <gtest/gtest.h>

#include <memory>

namespace authtest {

class StoreTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(reopen()); }
    bool reopen()
    {
        store = std::make_unique<COcpp2Persistency>();
        return store->Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData());
    }
    // Runs one statement on the authorization cache file with SQLite alone.
    bool exec(const char* sql) const;
    // The token texts of tbl_authcache in row order.
    QStringList cachedRows() const;

    stationtest::ScratchRoot root;
    stationtest::LogCapture log;
    std::unique_ptr<COcpp2Persistency> store;
};

} // namespace authtest

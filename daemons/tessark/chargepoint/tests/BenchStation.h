#pragma once
// What the charge point's benchmarks share: the SQLite files in a scratch root with a bare
// connection to the settings file beside them, and a hub with one CSMS profile.

#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "NoErrors.h"

#include "stationtest/ScratchRoot.h"

#include <QFile>

#include <sqlite3.h>

namespace cpbench {

using NoErrors = cptest::NoErrors;

struct Files
{
    // False when the store or the bare connection cannot be opened.
    bool open()
    {
        return store.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData())
               && sqlite3_open_v2(QFile::encodeName(store.FilePath(ocpp2::DatabaseFile::Settings)).constData(),
                                  &settings, SQLITE_OPEN_READWRITE, nullptr)
                      == SQLITE_OK;
    }
    ~Files() { sqlite3_close(settings); }

    stationtest::ScratchRoot root;
    COcpp2Persistency store;
    sqlite3* settings = nullptr;
};

// The hub's one connection profile, an OCPP 2.0.1 one to the URL.
inline void useCsms(CDatabase& hub, const QString& url)
{
    ocpp2::type::NetworkConnectionProfile profile;
    profile.ocppCsmsUrl = url;
    profile.ocppVersion.setNumber(3);
    profile.ocppTransport.setNumber(0);
    profile.ocppInterface.setNumber(0);
    hub.SetNetworkConnectionProfiles({{1, profile}});
}

} // namespace cpbench

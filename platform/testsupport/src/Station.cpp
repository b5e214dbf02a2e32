/*
 * Keeps a single station for the process, built with its log daemon on first use; the bus starts
 * when a caller first needs it. After a shutdown the next call builds a new one.
 */
#include "stationtest/Station.h"

#include <gtest/gtest.h>

#include <memory>

namespace stationtest {

namespace {
std::unique_ptr<Station> g_station;

Station& ensure(bool withBus)
{
    if (!g_station) {
        g_station = std::make_unique<Station>();
        QString error;
        // The test is marked failed, but the caller still gets its station.
        if (!g_station->dlt.start(g_station->root.file(QStringLiteral("/tmp/dlt")), {}, true, &error))
            ADD_FAILURE() << error.toStdString();
    }
    if (withBus && !g_station->bus.isRunning()) {
        QString error;
        if (!g_station->bus.start(g_station->root.file(QStringLiteral("/tmp")), true, &error))
            ADD_FAILURE() << error.toStdString();
    }
    return *g_station;
}
} // namespace

Station& station()
{
    return ensure(true);
}

Station& stationWithoutBus()
{
    return ensure(false);
}

void shutdownStation()
{
    g_station.reset();
}

} // namespace stationtest

#include "stationtest/BareReads.h"

#include <QDBusMessage>

namespace stationtest {

bool bareReadsOnce(const QDBusConnection& bus, const std::vector<BareRead>& reads)
{
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString get = QStringLiteral("Get");
    for (const BareRead& read : reads) {
        QDBusMessage call = QDBusMessage::createMethodCall(read.service, read.path, properties, get);
        call << read.interface << read.property;
        if (bus.call(call).type() != QDBusMessage::ReplyMessage)
            return false;
    }
    return true;
}

void bareRoundTrips(benchmark::State& state, const QDBusConnection& bus, const std::vector<BareRead>& reads)
{
    for (auto _ : state) {
        if (!bareReadsOnce(bus, reads)) {
            state.SkipWithError("read failed");
            return;
        }
    }
}

} // namespace stationtest

#include "stationtest/BareReads.h"

#include <QDBusMessage>

namespace stationtest {

void bareRoundTrips(benchmark::State& state, const QDBusConnection& bus, const std::vector<BareRead>& reads)
{
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString get = QStringLiteral("Get");
    for (auto _ : state) {
        for (const BareRead& read : reads) {
            QDBusMessage call = QDBusMessage::createMethodCall(read.service, read.path, properties, get);
            call << read.interface << read.property;
            if (bus.call(call).type() != QDBusMessage::ReplyMessage) {
                state.SkipWithError("read failed");
                return;
            }
        }
    }
}

} // namespace stationtest

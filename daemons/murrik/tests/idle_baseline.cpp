// The memory baseline of the co-processor daemon's benchmark: a bare core application with
// a private-bus connection and eight idle threads, nothing else.

#include "station/runtime.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QThread>

#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    std::unique_ptr<QThread> threads[8];
    for (auto& thread : threads) {
        thread = std::make_unique<QThread>();
        thread->start();
    }
    bus.registerService(QStringLiteral("station.bench.IdleBaseline"));
    const int result = app.exec();
    for (auto& thread : threads) {
        thread->quit();
        thread->wait();
    }
    return result;
}

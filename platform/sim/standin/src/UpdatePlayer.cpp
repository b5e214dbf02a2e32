#include "UpdatePlayer.h"

#include "ServedInterface.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace standin {

namespace {

constexpr int kDownloading = 10;
constexpr int kDownloadingFailed = 11;
constexpr int kExtracting = 1;
constexpr int kVerified = 3;
constexpr int kFlashing = 4;
constexpr int kSuccessful = 13;
// The daemons report the state they read when its notice reaches their main thread: states
// closer than a loaded machine's stall would reach them as one. A real service takes seconds.
constexpr int kStepMs = 500;
constexpr int kConnectTimeoutMs = 3000;

void set(ServedInterface& update, int state, bool ongoing)
{
    update.setValue(QStringLiteral("isUpdateOngoing"), ongoing, true, nullptr);
    update.setValue(QStringLiteral("updateState"), state, true, nullptr);
}

// Each state a step after the one before, as the service takes its time for each.
void finish(ServedInterface* update, QObject* context, bool reached)
{
    if (!reached) {
        QTimer::singleShot(kStepMs, context, [update] { set(*update, kDownloadingFailed, false); });
        return;
    }
    int delay = 0;
    for (const int state : {kExtracting, kVerified, kFlashing, kSuccessful}) {
        delay += kStepMs;
        QTimer::singleShot(delay, context, [update, state] { set(*update, state, state != kSuccessful); });
    }
}

int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("https") || scheme == QLatin1String("ftps"))
        return scheme == QLatin1String("https") ? 443 : 990;
    return scheme == QLatin1String("ftp") ? 21 : 80;
}

} // namespace

void playUpdate(ServedInterface& update, const QString& location, QObject* context)
{
    set(update, kDownloading, true);
    ServedInterface* served = &update;
    const QUrl url(location);
    if (url.isLocalFile()) {
        finish(served, context, QFile::exists(url.toLocalFile()));
        return;
    }
    if (!url.isValid() || url.host().isEmpty()) {
        finish(served, context, false);
        return;
    }
    // Reachable is what a download needs first: a connection to the location's host and port.
    auto* socket = new QTcpSocket(context);
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    const auto done = [socket, served, context](bool reached) {
        if (socket->property("done").toBool())
            return;
        socket->setProperty("done", true);
        socket->abort();
        socket->deleteLater();
        finish(served, context, reached);
    };
    QObject::connect(socket, &QTcpSocket::connected, socket, [done] { done(true); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [done] { done(false); });
    QObject::connect(timer, &QTimer::timeout, socket, [done] { done(false); });
    timer->start(kConnectTimeoutMs);
    socket->connectToHost(url.host(), quint16(url.port(defaultPort(url.scheme()))));
}

} // namespace standin

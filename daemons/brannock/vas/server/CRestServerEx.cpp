/*
 * Accepts TLS connections in one pool task and serves each in a task of its own, while requests
 * and responses cross to the worker and back by signals. Received bytes go from ServeConnection
 * through sigNewData to the worker, whose answer returns through onRequestFinished. The end of a
 * connection takes the same way round: sigConnectionClosed, then onConnectionReleased, which
 * deletes it. The mutex guards the connection map and each record's io guards its reads, writes
 * and time stamps; code that needs both takes the mutex first, and a new path must keep that
 * order.
 */
#include "vas/server/CRestServerEx.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThreadPool>

#include <unistd.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace restex {

namespace {

// Also the limit for holding bytes back: once the buffer has this many, ServeConnection passes
// them on even without a header end.
constexpr unsigned kReadSize = 16384;
// A read that waits for the rest of a record, or a write to a peer that reads nothing, must
// not hold the connection's lock for long.
constexpr int kReadBlockMs = 200;
constexpr int kWriteBlockMs = 5000;

// A timeval takes seconds and microseconds apart: 200 ms becomes {0, 200000} and 5000 ms becomes
// {5, 0}.
void setSocketTimeout(int descriptor, int option, int milliseconds)
{
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(descriptor, SOL_SOCKET, option, &limit, sizeof limit);
}

// The steady clock keeps the timeouts right when the system time is changed.
qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A task that was never started counts as finished, which lets the first openPort() through. The
// wait of zero seconds only looks and does not block.
bool isFinished(const std::shared_future<void>& task)
{
    return !task.valid() || task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

CRestServerEx::CRestServerEx(QObject* parent, int maxConnections, bool keepAlive)
    : QObject(parent), maxConnections(maxConnections)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    // The accept loop and each open connection occupy a pool thread for as long as they run, so
    // the pool grows to keep room for other tasks. With 4 threads and maxConnections 1 it becomes
    // 15.
    pool->setMaxThreadCount(pool->maxThreadCount() + maxConnections + 10);
    // The read tasks emit from pool threads, so these automatic connections queue the calls into
    // the receiver's own thread. One task's signals arrive in the order it emitted them.
    connect(this, &CRestServerEx::sigNewData, &worker, &libcommon::http::CRequestWorker::onSocketData);
    connect(this, &CRestServerEx::sigConnectionClosed, &worker, &libcommon::http::CRequestWorker::onConnectionClosed);
    connect(&worker, &libcommon::http::CRequestWorker::signalFinished, this, &CRestServerEx::onRequestFinished);
    connect(&worker, &libcommon::http::CRequestWorker::signalConnectionReleased, this,
            &CRestServerEx::onConnectionReleased);
    worker.setKeepAlive(keepAlive);
}

CRestServerEx::~CRestServerEx()
{
    // The accept loop must end first; otherwise it could add a connection after the flags below
    // are set.
    stopServer();
    std::vector<std::shared_future<void>> tasks;
    {
        QMutexLocker lock(&mutex);
        for (auto& entry : connections) {
            entry.second->closed = true;
            tasks.push_back(entry.second->readTask);
        }
    }
    // Waits without the mutex, because a read task takes it on its way out and would otherwise
    // never finish.
    for (const auto& task : tasks) {
        if (task.valid())
            task.wait();
    }
    // No read task runs any more, so the connections that the worker has not released yet can be
    // deleted here.
    QMutexLocker lock(&mutex);
    for (auto& entry : connections)
        delete entry.second->connection;
    connections.clear();
}

int CRestServerEx::openConnections()
{
    QMutexLocker lock(&mutex);
    int open = 0;
    for (const auto& entry : connections)
        open += entry.second->ended ? 0 : 1;
    return open;
}

void CRestServerEx::setAllowedLocalAddress(const QHostAddress& address)
{
    allowedLocalAddress = address;
}

// The promise is shared because std::function needs a copyable callable and a promise can only be
// moved. Unlike one from std::async, the returned future does not block when it is dropped, so a
// record can go while its own task still runs.
std::shared_future<void> CRestServerEx::startTask(std::function<void()> task)
{
    auto promise = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = promise->get_future().share();
    QThreadPool::globalInstance()->start([promise, task = std::move(task)] {
        task();
        promise->set_value();
    });
    return future;
}

bool CRestServerEx::openPort(int port)
{
    // Refuses a second accept loop while the first still runs, and a start without a provider for
    // the TLS context.
    if (!configProvider || !isFinished(serverTask))
        return false;
    if (!socket.CreateServer(*configProvider, port, true, true, maxConnections))
        return false;
    // Reset before the task starts: after an earlier stopServer() the new loop would otherwise end
    // at once.
    stopRequested = false;
    serverTask = startTask([this] { ExecuteServerTask(); });
    qInfo("[CRestServerEx] Running HTTPS server on port %d", port);
    return true;
}

void CRestServerEx::stopServer()
{
    // Blocks until the accept loop next looks at the flag, normally within one poll interval.
    // Without a started loop it returns at once.
    stopRequested = true;
    if (serverTask.valid())
        serverTask.wait();
}

bool CRestServerEx::acceptsLocalAddress(int descriptor) const
{
    if (allowedLocalAddress.isNull())
        return true;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    QHostAddress local(reinterpret_cast<const sockaddr*>(&address));
    return local.isEqual(allowedLocalAddress, QHostAddress::ConvertV4MappedToIPv4);
}

void CRestServerEx::ExecuteServerTask()
{
    qInfo("[CRestServerEx] Execture Server Task %s", stopRequested ? "true" : "false");
    while (!stopRequested) {
        const int polled = socket.PollIn(pollMs);
        // A poll error ends the accept loop for good, and a new openPort() is needed to accept
        // again. A timeout only leads back to the stop flag.
        if (polled == -1) {
            qCritical("[CRestServerEx] An Error occurred while waiting for new connections: %s", std::strerror(errno));
            break;
        }
        if (polled != 1)
            continue;
        const int descriptor = socket.AcceptSocket();
        if (descriptor < 0)
            continue;
        if (!acceptsLocalAddress(descriptor)) {
            qWarning("[CRestServerEx] Connection at another local address refused, fd=%d", descriptor);
            ::close(descriptor);
            continue;
        }
        // Held until the end of this pass, so that the count, the new entry and its readTask
        // change as one. A handshake that fails at once cannot erase the entry before readTask is
        // stored, and the destructor finds no record without its task.
        QMutexLocker lock(&mutex);
        int open = 0;
        for (const auto& entry : connections)
            open += entry.second->ended ? 0 : 1;
        // With the limit at 4 and four connections not ended, the fifth is closed. Ended ones that
        // still wait for the worker do not count.
        if (open >= connectionLimit) {
            // Logged once each time the limit is reached: a flood is not a flood of lines.
            if (!atLimit)
                qWarning("[CRestServerEx] Connection limit of %d reached, refusing new connections", open);
            atLimit = true;
            lock.unlock();
            ::close(descriptor);
            continue;
        }
        auto record = std::make_shared<ConnectionRecord>();
        record->lastActivityMs = nowMs();
        // Keyed by the record's address, so that ServeConnection can erase its own entry without a
        // search.
        connections.emplace(record.get(), record);
        // The handshake runs on the connection's own task: a silent client holds only itself.
        record->readTask = startTask([this, record, descriptor] { ServeConnection(record, descriptor); });
    }
    qInfo("[CRestServerEx] Server exited");
}

// Called with record.io held. headerBegunMs is -1 before a request's first byte, then the time of
// that byte, and -2 once the header has ended; onRequestFinished sets it back to -1.
void CRestServerEx::noteReceived(ConnectionRecord& record, const char* data, unsigned size, qint64 now)
{
    record.lastActivityMs = now;
    if (record.headerBegunMs == -2)
        return; // past the header: the rest of the request is timed as activity only
    if (record.headerBegunMs == -1)
        record.headerBegunMs = now;
    const QByteArray window = record.tail + QByteArray::fromRawData(data, int(size));
    if (window.contains("\r\n\r\n")) {
        record.headerBegunMs = -2;
        record.tail.clear();
        return;
    }
    // Three bytes are enough, since a cut header end has at most three of its four bytes in the
    // earlier read. After a read ending in "\r\n\r", a next read of "\n" completes it in the
    // window.
    record.tail = window.right(3);
}

bool CRestServerEx::timedOut(ConnectionRecord& record, qint64 now) const
{
    // Takes io itself, so a caller must not hold it: the mutex is not recursive.
    std::lock_guard<std::mutex> io(record.io);
    // Tested apart from idleness, because each byte renews lastActivityMs. A client sending one
    // header byte per second is never idle, yet goes after 10 s with the default limits.
    if (record.headerBegunMs >= 0 && now - record.headerBegunMs >= headerTimeoutMs)
        return true;
    return now - record.lastActivityMs >= idleTimeoutMs;
}

void CRestServerEx::ServeConnection(std::shared_ptr<ConnectionRecord> record, int descriptor)
{
    // Handshake messages and the answer go out at once, not after the peer's delayed ack.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Runs without a lock, so a slow handshake does not hold up the accept loop or other
    // connections.
    CTLSConnection* connection = socket.Handshake(descriptor);
    {
        QMutexLocker lock(&mutex);
        // The worker has not heard of this descriptor yet, so the record is dropped here without
        // sigConnectionClosed.
        if (!connection) {
            connections.erase(record.get());
            atLimit = false;
            return;
        }
        std::lock_guard<std::mutex> io(record->io);
        record->connection = connection;
        record->lastActivityMs = nowMs();
    }
    qInfo("[CRestServerEx] ServerTASK Got new connection: fd=%d", descriptor);
    setSocketTimeout(descriptor, SO_RCVTIMEO, kReadBlockMs);
    setSocketTimeout(descriptor, SO_SNDTIMEO, kWriteBlockMs);
    QByteArray buffer;
    bool headerSeen = false;
    std::vector<char> chunk(kReadSize);
    bool running = true;
    while (running && !record->closed) {
        const int polled = connection->PollIn(pollMs);
        if (polled == 0) {
            if (timedOut(*record, nowMs())) {
                qWarning("[CRestServerEx] Connection %d timed out (header not ended, or idle), closing", descriptor);
                record->closed = true;
            }
            continue;
        }
        if (polled != 1) {
            qWarning("[CRestServerEx] An Error occurred while waiting to receive data: %s", std::strerror(errno));
            break;
        }
        // Reads on after a full chunk, because data already decrypted inside the TLS layer may not
        // make the socket readable for the next poll. A short read counts as drained.
        for (;;) {
            unsigned received = 0;
            int result;
            {
                // Held for one read at a time, so that onRequestFinished can write a response in
                // between.
                std::lock_guard<std::mutex> io(record->io);
                result = connection->Read(chunk.data(), kReadSize, received);
                if (result == TLSIoSuccess)
                    noteReceived(*record, chunk.data(), received, nowMs());
            }
            if (result == TLSIoSuccess) {
                buffer.append(chunk.data(), int(received));
                // Only the first header is collected: a read ending in the middle of it stays in
                // the buffer and goes out joined with the next. After that headerSeen stays true,
                // and later blocks pass on as they come.
                if (headerSeen || buffer.size() >= int(kReadSize) || buffer.contains("\r\n\r\n")) {
                    Q_EMIT sigNewData(uint(descriptor), buffer);
                    buffer.clear();
                    headerSeen = true;
                }
                if (received == kReadSize)
                    continue;
                break;
            }
            // TryAgain and LookupPending leave running true and return to the poll; the other
            // failures end the connection.
            if (result == TLSIoNotConnected || result == TLSIoPeerClosed) {
                record->closed = true;
                qInfo("[CRestServerEx] Connection %d closed", descriptor);
            } else if (result == TLSIoTryAgain || result == TLSIoLookupPending) {
                break;
            } else if (result >= TLSIoInvalidArgument && result <= TLSIoOther) {
                qWarning("[CRestServerEx] An Error occurred while receiving data data, result=%d, %s", result,
                         std::strerror(errno));
                record->closed = true;
            } else {
                qWarning("[CRestServerEx] An Error occurred while receiving data data, result=%d", result);
                record->closed = true;
            }
            running = false;
            break;
        }
        // Checked after reads too, since a client that keeps the socket readable never lets the
        // poll time out.
        if (running && !record->closed && timedOut(*record, nowMs())) {
            qWarning("[CRestServerEx] Connection %d timed out (header not ended, or idle), closing", descriptor);
            record->closed = true;
        }
    }
    // Bytes still in the buffer are dropped. The connection is deleted once the worker
    // releases its descriptor (onConnectionReleased).
    QMutexLocker lock(&mutex);
    // Set before the signal below, because onConnectionReleased passes over records that have not
    // ended. From here on this task must not touch the connection, which may be deleted.
    record->ended = true;
    atLimit = false;
    lock.unlock();
    Q_EMIT sigConnectionClosed(uint(descriptor));
}

void CRestServerEx::onConnectionReleased(uint hash)
{
    QMutexLocker lock(&mutex);
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        const std::shared_ptr<ConnectionRecord>& record = it->second;
        // ended is tested first: it is set only after a successful handshake, so the connection is
        // not null here. The descriptor stays open until the delete, so no newer connection can
        // have the same number.
        if (record->ended && record->connection->GetSocket() == int(hash)) {
            {
                std::lock_guard<std::mutex> io(record->io);
                delete record->connection;
                record->connection = nullptr;
            }
            // The entry may hold the record's last reference: its lock is released before.
            connections.erase(it);
            return;
        }
    }
}

void CRestServerEx::onRequestFinished(uint hash, const QByteArray& data, bool keepalive)
{
    // An empty response writes nothing and leaves the connection and its timers as they are.
    if (data.isEmpty())
        return;
    QMutexLocker lock(&mutex);
    std::shared_ptr<ConnectionRecord> record;
    for (const auto& entry : connections) {
        // The connection is null while its handshake still runs.
        if (entry.second->connection && entry.second->connection->GetSocket() == int(hash)) {
            record = entry.second;
            break;
        }
    }
    bool sent = false;
    if (record) {
        std::lock_guard<std::mutex> io(record->io);
        sent = record->connection->WriteAll(data.constData(), unsigned(data.size())) == TLSIoSuccess;
        // Answered: the next request's header is timed from its own first byte.
        record->lastActivityMs = nowMs();
        record->headerBegunMs = -1;
        record->tail.clear();
    }
    if (sent) {
        // The flag is only a request: the read task sees it after its current poll, then ends the
        // connection itself.
        if (!keepalive)
            record->closed = true;
        lock.unlock();
        qInfo("[CRestServerEx] Response sent successfully, fd=%u", hash);
        return;
    }
    // A failed write leaves the TLS stream unusable: the connection ends whatever the
    // keep-alive decision was.
    if (record)
        record->closed = true;
    lock.unlock();
    qWarning("[CRestServerEx] Failed to send response - connection error, fd=%u", hash);
}

} // namespace restex

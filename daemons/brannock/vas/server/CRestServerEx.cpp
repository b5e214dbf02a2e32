#include "vas/server/CRestServerEx.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThreadPool>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace restex {

namespace {

constexpr unsigned kReadSize = 16384;
// A read that waits for the rest of a record, or a write to a peer that reads nothing, must
// not hold the connection's lock for long.
constexpr int kReadBlockMs = 200;
constexpr int kWriteBlockMs = 5000;

void setSocketTimeout(int descriptor, int option, int milliseconds)
{
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(descriptor, SOL_SOCKET, option, &limit, sizeof limit);
}

bool isFinished(const std::shared_future<void>& task)
{
    return !task.valid() || task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

} // namespace

CRestServerEx::CRestServerEx(QObject* parent, int maxConnections, bool keepAlive)
    : QObject(parent), maxConnections(maxConnections)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(pool->maxThreadCount() + maxConnections + 10);
    connect(this, &CRestServerEx::sigNewData, &worker, &libcommon::http::CRequestWorker::onSocketData);
    connect(this, &CRestServerEx::sigConnectionClosed, &worker, &libcommon::http::CRequestWorker::onConnectionClosed);
    connect(&worker, &libcommon::http::CRequestWorker::signalFinished, this, &CRestServerEx::onRequestFinished);
    connect(&worker, &libcommon::http::CRequestWorker::signalConnectionReleased, this,
            &CRestServerEx::onConnectionReleased);
    worker.setKeepAlive(keepAlive);
}

CRestServerEx::~CRestServerEx()
{
    stopServer();
    std::vector<std::shared_future<void>> tasks;
    {
        QMutexLocker lock(&mutex);
        for (auto& entry : connections) {
            entry.second->closed = true;
            tasks.push_back(entry.second->readTask);
        }
    }
    for (const auto& task : tasks) {
        if (task.valid())
            task.wait();
    }
    QMutexLocker lock(&mutex);
    for (auto& entry : connections)
        delete entry.second->connection;
    connections.clear();
}

void CRestServerEx::setAllowedLocalAddress(const QHostAddress& address)
{
    allowedLocalAddress = address;
}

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
    if (!configProvider || !isFinished(serverTask))
        return false;
    if (!socket.CreateServer(*configProvider, port, true, true, maxConnections))
        return false;
    stopRequested = false;
    serverTask = startTask([this] { ExecuteServerTask(); });
    qInfo("[CRestServerEx] Running HTTPS server on port %d", port);
    return true;
}

void CRestServerEx::stopServer()
{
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
        if (polled == -1) {
            qCritical("[CRestServerEx] An Error occurred while waiting for new connections: %s", std::strerror(errno));
            break;
        }
        if (polled != 1)
            continue;
        CTLSConnection* connection = socket.Accept();
        if (!connection)
            continue;
        const int descriptor = connection->GetSocket();
        if (!acceptsLocalAddress(descriptor)) {
            qWarning("[CRestServerEx] Connection at another local address refused, fd=%d", descriptor);
            delete connection;
            continue;
        }
        qInfo("[CRestServerEx] ServerTASK Got new connection: fd=%d", descriptor);
        setSocketTimeout(descriptor, SO_RCVTIMEO, kReadBlockMs);
        setSocketTimeout(descriptor, SO_SNDTIMEO, kWriteBlockMs);
        auto record = std::make_shared<ConnectionRecord>();
        record->connection = connection;
        QMutexLocker lock(&mutex);
        connections.emplace(connection, record);
        record->readTask = startTask([this, record] { ServeConnection(record); });
    }
    qInfo("[CRestServerEx] Server exited");
}

void CRestServerEx::ServeConnection(std::shared_ptr<ConnectionRecord> record)
{
    CTLSConnection* connection = record->connection;
    const int descriptor = connection->GetSocket();
    QByteArray buffer;
    bool headerSeen = false;
    std::vector<char> chunk(kReadSize);
    bool running = true;
    while (running && !record->closed) {
        const int polled = connection->PollIn(pollMs);
        if (polled == 0)
            continue;
        if (polled != 1) {
            qWarning("[CRestServerEx] An Error occurred while waiting to receive data: %s", std::strerror(errno));
            break;
        }
        for (;;) {
            unsigned received = 0;
            int result;
            {
                std::lock_guard<std::mutex> io(record->io);
                result = connection->Read(chunk.data(), kReadSize, received);
            }
            if (result == TLSIoSuccess) {
                buffer.append(chunk.data(), int(received));
                if (headerSeen || buffer.size() >= int(kReadSize) || buffer.contains("\r\n\r\n")) {
                    Q_EMIT sigNewData(uint(descriptor), buffer);
                    buffer.clear();
                    headerSeen = true;
                }
                if (received == kReadSize)
                    continue;
                break;
            }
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
    }
    // Bytes still in the buffer are dropped. The connection is deleted once the worker
    // releases its descriptor (onConnectionReleased).
    QMutexLocker lock(&mutex);
    record->ended = true;
    lock.unlock();
    Q_EMIT sigConnectionClosed(uint(descriptor));
}

void CRestServerEx::onConnectionReleased(uint hash)
{
    QMutexLocker lock(&mutex);
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        const std::shared_ptr<ConnectionRecord>& record = it->second;
        if (record->ended && record->connection->GetSocket() == int(hash)) {
            std::lock_guard<std::mutex> io(record->io);
            delete record->connection;
            record->connection = nullptr;
            connections.erase(it);
            return;
        }
    }
}

void CRestServerEx::onRequestFinished(uint hash, const QByteArray& data, bool keepalive)
{
    if (data.isEmpty())
        return;
    QMutexLocker lock(&mutex);
    std::shared_ptr<ConnectionRecord> record;
    for (const auto& entry : connections) {
        if (entry.second->connection && entry.second->connection->GetSocket() == int(hash)) {
            record = entry.second;
            break;
        }
    }
    bool sent = false;
    if (record) {
        std::lock_guard<std::mutex> io(record->io);
        sent = record->connection->WriteAll(data.constData(), unsigned(data.size())) == TLSIoSuccess;
    }
    if (sent) {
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

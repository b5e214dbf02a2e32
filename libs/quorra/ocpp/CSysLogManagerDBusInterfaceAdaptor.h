#pragma once
// The OCPP daemons' link to the system-log manager. The proxy is made on the first
// Initialize (the charge point calls it once the system controller is on the bus) and kept
// for the life of the process.

#include "ocpp/ISysLogManagerDBusInterface.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>

class CSysLogManagerDBusInterface;

namespace Adaptors {

class CSysLogManagerDBusInterfaceAdaptor : public QObject, public ISysLogManagerDBusInterface
{
    Q_OBJECT
public:
    explicit CSysLogManagerDBusInterfaceAdaptor(QDBusConnection& connection, QObject* parent = nullptr);
    ~CSysLogManagerDBusInterfaceAdaptor() override;

    QString GetLogFileName() override;
    QDBusPendingReply<> RemoveLogFiles() override;
    QDBusPendingReply<> CompressSystemLogFiles() override;
    bool HasProxy() const override;
    bool IsValid() const override;
    void Initialize() override;
    bool IsLogFileAvailable() override;

Q_SIGNALS:
    void sigCompressionFinished(QString path);

private Q_SLOTS:
    void onCompressionFinished(QString path);

private:
    QDBusConnection& m_connection;
    std::unique_ptr<CSysLogManagerDBusInterface> m_proxy;
};

} // namespace Adaptors

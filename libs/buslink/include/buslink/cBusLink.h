#pragma once
// Wraps one generated proxy: calls by name, property access, and a watch on the peer's bus
// name (serviceStarted / serviceStopped). All calls of one link are serialised.

#include "buslink/iBusLink.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <memory>

class QDBusAbstractInterface;
class QDBusServiceWatcher;

class cBusLink : public QObject, public iBusLink
{
    Q_OBJECT
public:
    // The proxy is not owned and must outlive the link.
    cBusLink(QDBusAbstractInterface& proxy, QObject* parent = nullptr);
    ~cBusLink() override;

    bool isServiceAvailable() const override;
    QString interfaceName() const override;

    QDBusMessage callMethod(const QString& name, const QVariant& a1 = QVariant(), const QVariant& a2 = QVariant(),
                            const QVariant& a3 = QVariant(), const QVariant& a4 = QVariant(),
                            const QVariant& a5 = QVariant(), const QVariant& a6 = QVariant(),
                            const QVariant& a7 = QVariant(), const QVariant& a8 = QVariant()) override;
    QDBusPendingCall callMethodAsync(const QString& name, const QVariant& a1 = QVariant(),
                                     const QVariant& a2 = QVariant(), const QVariant& a3 = QVariant(),
                                     const QVariant& a4 = QVariant(), const QVariant& a5 = QVariant(),
                                     const QVariant& a6 = QVariant(), const QVariant& a7 = QVariant(),
                                     const QVariant& a8 = QVariant()) override;
    QDBusMessage callMethod(const QString& name, const QJsonObject& arguments) override;

    QDBusError getProperty(const char* name, QVariant& value) override;
    QDBusError getProperty(const char* name, QJsonObject& value) override;
    QDBusError setProperty(const char* name, QVariant& value) override;
    QDBusError setProperty(const char* name, QJsonObject& value) override;

    // The proxy's own link, made at the first ask and deleted with the proxy: for callers that
    // would otherwise make a link per call, whose watch of the service costs more trips to
    // the bus than the call itself.
    static cBusLink& of(QDBusAbstractInterface& proxy);

    // How long a synchronous call waits for its reply before it gives up.
    static constexpr int kGiveUpMs = 3200;

Q_SIGNALS:
    void serviceStarted();
    void serviceStopped();

public Q_SLOTS:
    void serviceRegistered(const QString& name);
    void serviceUnregistered(const QString& name);

protected:
    // The shared-ownership flavour: keeps its share of the proxy, tags its time-out warning
    // and does not log registrations.
    explicit cBusLink(std::shared_ptr<QDBusAbstractInterface> proxy);

private:
    void watch();
    QString noServiceText() const;
    QString timeoutText() const;

    std::shared_ptr<QDBusAbstractInterface> m_shared;
    QDBusAbstractInterface* m_proxy;
    QMutex m_callMutex;
    QDBusServiceWatcher* m_watcher = nullptr;
    std::atomic<bool> m_available{false};
    const bool m_quiet;
};

// The same link over a proxy held by shared pointer.
class cBusLinkDI : public cBusLink
{
public:
    explicit cBusLinkDI(std::shared_ptr<QDBusAbstractInterface> proxy);
};

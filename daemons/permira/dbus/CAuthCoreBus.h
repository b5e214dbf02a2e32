#pragma once
// The core's bus: follows the SECC daemon's charge state for the core, exports the core's
// interface with the daemon's name, and sends the RFID LED events.

#include "IAuthCoreBus.h"

#include <QDBusConnection>
#include <QObject>

class QDBusAbstractAdaptor;
class QDBusServiceWatcher;
class SccDbusInterface;

namespace chargeAuth {
namespace core {

class CChargeAuthCore;

class CAuthCoreBus : public QObject, public IAuthCoreBus
{
    Q_OBJECT
public:
    explicit CAuthCoreBus(const QDBusConnection& connection, QObject* parent = nullptr);
    ~CAuthCoreBus() override;

    void attach(CChargeAuthCore* core) { m_core = core; }

    void watchScc() override;
    void publish(QObject* core) override;
    void withdraw() override;
    void sendLedEvent(uint event) override;

Q_SIGNALS:
    void sigSCCStarted();

private Q_SLOTS:
    void onSCCStarted();
    void onSCCStopped();

private:
    QDBusConnection m_connection;
    CChargeAuthCore* m_core = nullptr;
    QDBusAbstractAdaptor* m_adaptor = nullptr;
    SccDbusInterface* m_scc = nullptr;
    QDBusServiceWatcher* m_sccWatcher = nullptr;
};

} // namespace core
} // namespace chargeAuth

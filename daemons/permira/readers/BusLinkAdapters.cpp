#include "BusLinkAdapters.h"

#include "clients/fieldbridge/CFieldBridgeDbusInterface.h"
#include "clients/syscontrol/CConfigControllerDBusInterface.h"
#include "clients/syscontrol/CFieldBridgeControllerDBusInterface.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>

namespace {
// A proxy made while its service was away, or one that missed the service's return, stays
// invalid; one made anew once the service is back is not.
template <typename Proxy, typename Relay>
bool validProxy(Proxy*& proxy, QObject* owner, Relay relay)
{
    if (proxy->isValid())
        return true;
    const QDBusConnection connection = proxy->connection();
    if (!quorra::nameHasOwner(connection, proxy->service()).value_or(false))
        return false;
    Proxy* fresh = new Proxy(proxy->service(), proxy->path(), connection, owner);
    delete proxy;
    proxy = fresh;
    relay(proxy);
    return proxy->isValid();
}
} // namespace

namespace {
const QString kSystemController = QStringLiteral("de.Velmora.systemController");
}

CConfigControllerBusLinkAdapter::CConfigControllerBusLinkAdapter(const QDBusConnection& connection, QObject* parent)
    : IConfigControllerBusLink(parent)
    , m_proxy(new CConfigControllerDBusInterface(kSystemController, QStringLiteral("/ConfigController"), connection, this))
{
    relay(m_proxy);
}

void CConfigControllerBusLinkAdapter::relay(CConfigControllerDBusInterface* proxy)
{
    connect(proxy, &CConfigControllerDBusInterface::onOcppEnabledChanged, this,
            &IConfigControllerBusLink::sigOcppEnabledChanged);
}

CConfigControllerBusLinkAdapter::~CConfigControllerBusLinkAdapter()
{
    delete m_proxy;
}

bool CConfigControllerBusLinkAdapter::isValid()
{
    return m_proxy && validProxy(m_proxy, this, [this](CConfigControllerDBusInterface* p) { relay(p); });
}

bool CConfigControllerBusLinkAdapter::isOcppEnabled()
{
    return m_proxy->ocppEnabled();
}

CFieldBridgeControllerBusLinkAdapter::CFieldBridgeControllerBusLinkAdapter(const QDBusConnection& connection,
                                                                           QObject* parent)
    : IFieldBridgeControllerBusLink(parent)
    , m_proxy(new CFieldBridgeControllerDBusInterface(kSystemController, QStringLiteral("/FieldBridgeController"),
                                                      connection, this))
{
    relay(m_proxy);
}

void CFieldBridgeControllerBusLinkAdapter::relay(CFieldBridgeControllerDBusInterface* proxy)
{
    connect(proxy, &CFieldBridgeControllerDBusInterface::sigFieldBridgeEnabledChanged, this,
            &IFieldBridgeControllerBusLink::sigFieldBridgeEnabledChanged);
}

CFieldBridgeControllerBusLinkAdapter::~CFieldBridgeControllerBusLinkAdapter()
{
    delete m_proxy;
}

bool CFieldBridgeControllerBusLinkAdapter::isValid()
{
    return m_proxy && validProxy(m_proxy, this, [this](CFieldBridgeControllerDBusInterface* p) { relay(p); });
}

bool CFieldBridgeControllerBusLinkAdapter::fieldBridgeStatus()
{
    return m_proxy->FieldBridgeStatus();
}

CFieldBridgeBuslinkAdapter::CFieldBridgeBuslinkAdapter(const QDBusConnection& connection, QObject* parent)
    : IFieldBridgeBusLink(parent)
    , m_proxy(new CFieldBridgeDbusInterface(QStringLiteral("de.Velmora.fieldBridge"), QStringLiteral("/"), connection, this))
{
    relay(m_proxy);
}

void CFieldBridgeBuslinkAdapter::relay(CFieldBridgeDbusInterface* proxy)
{
    connect(proxy, &CFieldBridgeDbusInterface::sigModbusMaxCurrentLimitChanged, this,
            &IFieldBridgeBusLink::sigModbusMaxCurrentLimitChanged);
}

CFieldBridgeBuslinkAdapter::~CFieldBridgeBuslinkAdapter()
{
    delete m_proxy;
}

bool CFieldBridgeBuslinkAdapter::isValid()
{
    return m_proxy && validProxy(m_proxy, this, [this](CFieldBridgeDbusInterface* p) { relay(p); });
}

double CFieldBridgeBuslinkAdapter::maxCurrentLimit()
{
    return m_proxy->modbusMaxCurrentLimit();
}

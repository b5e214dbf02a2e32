#include "cDBChargeAuthSync.h"

#include "ReaderTexts.h"
#include "iDatabase.h"

#include "clients/auth/CPermiraBusLink.h"
#include "clients/frame/InterfaceCheck.h"

#include <QJsonObject>

cDBChargeAuthSync::cDBChargeAuthSync(iDatabase* store, QObject* parent)
    : cDBSync(store, QStringLiteral("de.Velmora.permira"))
{
    setParent(parent);
}

void cDBChargeAuthSync::Init()
{
    if (m_proxy)
        return;
    watchService("[cDBChargeAuthSync]", &cDBChargeAuthSync::onChargeAuthServiceStarted,
                 &cDBChargeAuthSync::onChargeAuthServiceStopped);
}

void cDBChargeAuthSync::onChargeAuthServiceStarted()
{
    qWarning().noquote() << "[cDBChargeAuthSync] chargeAuth service started";
    release(m_proxy);
    m_proxy = new CPermiraBusLink(m_service, QStringLiteral("/"), m_bus, this);
    connect(m_proxy, &CPermiraBusLink::authInfoChanged, this, &cDBChargeAuthSync::onChargeAuthSig_authInfoChanged);
    readAuthInfo();
}

void cDBChargeAuthSync::onChargeAuthServiceStopped()
{
    qWarning().noquote() << "[cDBChargeAuthSync] chargeAuth service stopped";
    release(m_proxy);
}

void cDBChargeAuthSync::stopReading()
{
    release(m_proxy);
    cDBSync::stopReading();
}

void cDBChargeAuthSync::readAuthInfo()
{
    if (utils::isDBusInterfaceInitialized(m_proxy))
        applyAuthInfo(m_proxy->authInfo());
    else
        qCritical().noquote() << "[cDBChargeAuthSync] chargeAuth interface not yet valid!";
}

void cDBChargeAuthSync::onChargeAuthSig_authInfoChanged(const QString& authInfo)
{
    qInfo().noquote() << "[cDBChargeAuthSync] received authInfoChangedSignal:" << authInfo;
    applyAuthInfo(authInfo);
}

void cDBChargeAuthSync::applyAuthInfo(const QString& authInfo)
{
    if (const std::optional<QJsonObject> record = readertexts::authRecord(authInfo))
        m_store->setAuthInfo(*record);
}

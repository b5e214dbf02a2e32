#include "readers/cErrorStatusReader.h"

#include "store/ErrorRecords.h"
#include "store/IDatabase.h"

#include "clients/frame/ReaderBus.h"
#include "clients/persistency/FaultwardenDbusInterface.h"

#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>

namespace {

const QString kFaultwardenService = QStringLiteral("de.tolvik.Faultwarden");
// The LTE modem's code (active only) and the metering device's connection code.
constexpr int kLteModemDtc = 0x300200;
constexpr int kMeterConnectionDtc = 0x300401;
constexpr int kDefaultCategory = 3;

} // namespace

cErrorStatusReader::cErrorStatusReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cErrorStatusReader::~cErrorStatusReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cErrorStatusReader::Init()
{
    qInfo() << "[cErrorStatusReader] Starting error/dtc status processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, kFaultwardenService,
                              &cErrorStatusReader::onDBUSSig_serviceStarted,
                              &cErrorStatusReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cErrorStatusReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cErrorStatusReader] dbus is not registered!!!";
    return false;
}

void cErrorStatusReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cErrorStatusReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connection: each list is processed once.
    readers::DropProxy(m_proxy);
    m_proxy = new FaultwardenDbusInterface(kFaultwardenService, QStringLiteral("/"), m_connection);
    if (!m_proxy->isValid())
        qCritical() << "[cErrorStatusReader] Got service started from error status interface but interface is not valid";
    connect(m_proxy, &FaultwardenDbusInterface::SigUpdatedDTCs, this, &cErrorStatusReader::onSigUpdateDTCs);
    m_serviceUp = true;
    QDBusPendingReply<QString> reply = m_proxy->GetDTCs();
    reply.waitForFinished();
    onSigUpdateDTCs(reply.isValid() ? reply.value() : QString());
}

void cErrorStatusReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cErrorStatusReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

void cErrorStatusReader::onSigUpdateDTCs(const QString& dtcList)
{
    const std::optional<QJsonObject> list = readers::JsonObjectOf(dtcList);
    if (!list)
        return;
    tErrorList errors;
    for (const auto status : {pellworth::Errors::data::cError::active, pellworth::Errors::data::cError::passive}) {
        const bool active = status == pellworth::Errors::data::cError::active;
        const QJsonValue codes = list->value(QLatin1String(active ? "active_dtcs" : "passive_dtcs"));
        if (!codes.isArray())
            continue;
        for (const QJsonValue& code : codes.toArray()) {
            const int dtc = code.toInt();
            int category = kDefaultCategory;
            QDateTime timestamp;
            if (m_proxy) {
                QDBusPendingReply<QString> reply = m_proxy->GetDTC(dtc);
                reply.waitForFinished();
                if (const auto details = readers::JsonObjectOf(reply.isValid() ? reply.value() : QString())) {
                    category = details->value(QLatin1String("classification")).toInt();
                    timestamp = QDateTime::fromString(details->value(QLatin1String("timestamp")).toString(),
                                                      QStringLiteral("dd.MM.yyyy-hh:mm:ss"));
                }
            }
            qInfo() << (active ? "[cErrorStatusReader] acitve error classification : "
                               : "[cErrorStatusReader] passive error classification : ")
                    << category;
            errors.append(pellworth::Errors::data::cError(dtc, status, category, timestamp));
            if (active && dtc == kLteModemDtc)
                m_database->SetConnectionLteStatusJson(QStringLiteral("error"));
            if (dtc == kMeterConnectionDtc)
                m_database->SetSystemEmmConnectionErrorState(active);
        }
    }
    m_database->SetErrorList(errors);
}

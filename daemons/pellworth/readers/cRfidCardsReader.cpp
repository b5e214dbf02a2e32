#include "readers/cRfidCardsReader.h"

#include "store/IDatabase.h"

#include "clients/auth/CNFCAuthorizationBusLink.h"
#include "clients/frame/ReaderBus.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

const QString kCardService = QStringLiteral("de.Velmora.permira");

// The result codes of a card reading: a card of the white list, a new card.
constexpr int kKnownCard = 1;
constexpr int kNewCard = 2;

} // namespace

cRfidCardsReader::cRfidCardsReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cRfidCardsReader::~cRfidCardsReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cRfidCardsReader::Init()
{
    if (readers::WatchAndLook(this, m_watcher, m_connection, kCardService, &cRfidCardsReader::onDBUSSig_serviceStarted,
                              &cRfidCardsReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cRfidCardsReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cRfidCardsReader] dbus is not registered!!!";
    return false;
}

void cRfidCardsReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cRfidCardsReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new CNFCAuthorizationBusLink(kCardService, QStringLiteral("/nfcAuthorizationInterface"), m_connection);
    if (!m_proxy->isValid()) {
        qInfo() << "RfidCardsReader::CNFCAuthorizationBusLink invaild";
        qCritical() << "[cRfidCardsReader] Got service started but nfcAuthorization interface is not valid";
    }
    connect(m_proxy, &CNFCAuthorizationBusLink::sigNFCTagDetected, this, &cRfidCardsReader::onRfidDetected);
    connect(m_proxy, &CNFCAuthorizationBusLink::sigNFCReadTimeout, this, &cRfidCardsReader::onRfidTimeout);
    connect(m_proxy, &CNFCAuthorizationBusLink::sigNFCWhiteListChanged, this, &cRfidCardsReader::readRfidCardsList);
    m_serviceUp = true;
    readRfidCardsList();
}

void cRfidCardsReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cRfidCardsReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

void cRfidCardsReader::readRfidCardsList()
{
    if (!m_proxy || !m_proxy->isValid()) {
        qWarning() << "[cRfidCardsReader] Could not read RFID White List";
        return;
    }
    // A failed call gives the empty list text, as a reply without a value does.
    QDBusPendingReply<QString> reply = m_proxy->methGetNFCWhitelist();
    reply.waitForFinished();
    m_database->SetRfidCardsList(reply.isValid() ? reply.value() : QString());
}

void cRfidCardsReader::onRfidDetected(const QString& ID, const QString& Name, const QString& UUID)
{
    const bool known = !ID.isEmpty() && !Name.isEmpty();
    m_database->SetRfidCardsReadingStatusString(known ? QStringLiteral("detectedKnown") : QStringLiteral("success"));
    m_database->SetRfidCardParamString(ID, Name, UUID, known ? kKnownCard : kNewCard);
}

void cRfidCardsReader::onRfidTimeout()
{
    qInfo() << "RfidCardsReader::onRfidTimeout";
    m_database->SetRfidCardsReadingStatusString(QStringLiteral("timeout"));
}

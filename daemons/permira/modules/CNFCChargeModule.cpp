/*
 * Decides what a presented card does: complete a pending enrolment read, authorize charging, or
 * end the session it started. The white list manager answers whether a card is known, and the bus
 * methods edit that list and signal each change. Three single-shot timers limit the enrolment
 * read, the wait for a car after an early authorization, and the time the refused LED shows. The
 * plug state from onIsCarUnplugged() has to be known before a card can authorize.
 */
#include "CNFCChargeModule.h"

#include "CNFCAuthorizationDBusService.h"

#include "libCommon/CommonTimer.h"

#include <QDBusConnection>
#include <QDebug>

namespace chargeAuth {
namespace authModule {

namespace {
const QString kNfcPath = QStringLiteral("/nfcAuthorizationInterface");
constexpr uint kLedWaiting = 7;
constexpr uint kLedAccepted = 9;
constexpr uint kLedRefused = 10;

// Adopts the given timer or creates one; as a child of the owner it is destroyed with it, so
// callers must not delete a timer they pass in.
libCommon::ITimer* singleShot(libCommon::ITimer* timer, int ms, QObject* owner)
{
    if (!timer)
        timer = new libCommon::CommonTimer();
    timer->setParent(owner);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    return timer;
}

bool uuidFits(const QString& uuid)
{
    // Counts UTF-8 bytes, not characters: 32 ASCII characters fit, while 17 characters of two
    // bytes each make 34 and are refused.
    const int bytes = uuid.toUtf8().size();
    return bytes >= 1 && bytes <= CNFCChargeModule::kMaxUuidBytes;
}
} // namespace

CNFCChargeModule::CNFCChargeModule(PersClient::iVaultClient& vault, QObject* parent, libCommon::ITimer* cardReadTimer,
                                   libCommon::ITimer* carUnpluggedTimer, libCommon::ITimer* refusedCardTimer)
    : CChargeAuthModule(NFCChargeModule, parent)
    , m_cardReadTimer(singleShot(cardReadTimer, kCardReadMs, this))
    , m_carUnpluggedTimer(singleShot(carUnpluggedTimer, kCarUnpluggedMs, this))
    , m_refusedCardTimer(singleShot(refusedCardTimer, kRefusedCardLedMs, this))
    , m_whiteList(vault)
{
    // Queued, so the handlers run from the event loop and not inside the timer's own emission.
    const auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(m_cardReadTimer, &libCommon::ITimer::timeout, this, &CNFCChargeModule::onNFCTagReadTimeout, queuedUnique);
    connect(m_carUnpluggedTimer, &libCommon::ITimer::timeout, this, &CNFCChargeModule::onCarUnpluggedTimeout, queuedUnique);
    connect(m_refusedCardTimer, &libCommon::ITimer::timeout, this, &CNFCChargeModule::onRefusedCardPause, queuedUnique);
}

CNFCChargeModule::~CNFCChargeModule()
{
    if (m_adaptor) {
        m_adaptor->deleteLater();
        qInfo() << "[CNFCChargeModule] NFCChargeModule DBus service destroyed";
    }
}

void CNFCChargeModule::initialize(QDBusConnection* connection)
{
    qInfo() << "[CNFCChargeModule] Initializing NFC charge module...";
    m_connection = connection;
    // Set up before the object is registered below, so that no bus call reaches a list that has
    // not been initialized.
    m_whiteList.initialize();
    if (m_adaptor) {
        qWarning() << "[CNFCChargeModule] NFC module DBus service already initialized!";
    } else if (m_connection) {
        m_adaptor = new CNFCAuthorizationDBusService(this);
        if (!m_connection->registerObject(kNfcPath, this, QDBusConnection::ExportAdaptors)) {
            qCritical() << "[CNFCChargeModule] Could not register NFC charge module DBus service on DBus!";
            m_adaptor->deleteLater();
            // Null lets a later initialize() try the registration again.
            m_adaptor = nullptr;
        }
    }
    m_initialized = true;
}

void CNFCChargeModule::onIsCarUnplugged(bool isCarUnplugged)
{
    m_carUnplugged = isCarUnplugged;
    // The car came in time, so an authorization given before the plug-in stays.
    if (!isCarUnplugged && m_carUnpluggedTimer->isActive())
        m_carUnpluggedTimer->stop();
    // Comes after the plug state is stored, because takeHeldCard() would otherwise put the card
    // back.
    takeHeld();
}

void CNFCChargeModule::takeHeldCard(const QString& tag, qint64 leftMs)
{
    Q_UNUSED(leftMs);
    // onNewNFCTagInfo() would turn the card away without a plug state, so the tag is held again
    // until onIsCarUnplugged() brings one.
    if (!m_carUnplugged) {
        m_heldTag = tag;
        return;
    }
    onNewNFCTagInfo(tag);
}

void CNFCChargeModule::onNewNFCTagInfo(const QString& tag)
{
    qInfo() << "[CNFCChargeModule] A new NFC card detected!";
    CNFCWhiteListEntry listed;
    // Looks the card up by its UUID alone; name and ID stay empty in the search entry.
    const bool isListed = m_whiteList.findEntry(CNFCWhiteListEntry(QString(), tag, QString()), listed);

    // A pending enrolment read takes the card before all other checks. It therefore works with the
    // module inactive or the plug state unknown, and the card neither grants nor ends an
    // authorization.
    if (m_cardReadPending) {
        m_cardReadPending = false;
        // The timeout is delivered queued, so the timer can have run out while the read is still
        // marked pending; the accepted LED is sent only if it was still running.
        if (m_cardReadTimer->isActive()) {
            m_cardReadTimer->stop();
            Q_EMIT sigTriggerRFIDLed(kLedAccepted);
        }
        if (isListed) {
            qInfo() << "[CNFCChargeModule] The card is present in the whiteList";
            Q_EMIT sigNFCTagDetected(listed.id(), listed.name(), listed.uuid());
        } else {
            qInfo() << "[CNFCChargeModule] The card is not present in the whiteList";
            // Empty ID and name mark a card that is not listed yet; its tag is what
            // methAddNFCCard() needs as UUID.
            Q_EMIT sigNFCTagDetected(QString(), QString(), tag);
        }
        return;
    }
    if (!m_active) {
        qWarning() << "[CNFCChargeModule] NFC module is not active. No need to process the detected tag further!";
        return;
    }
    if (!m_carUnplugged) {
        qWarning() << "[CNFCChargeModule] IsCarUnplugged invalid yet - waiting for info from core. Try again later.";
        return;
    }
    // An unlisted card changes no authorization, even during a session. If a car waits without
    // authorization, onRefusedCardPause() brings the waiting LED back after 6000 ms.
    if (!isListed) {
        qWarning() << "[CNFCChargeModule] The card is not present in the whitelist - authorization/deauthorization via "
                      "NFC not possible";
        Q_EMIT sigTriggerRFIDLed(kLedRefused);
        // The waiting LED returns after a pause, without holding up the daemon meanwhile.
        if (m_authState != Authorized && carPluggedIn())
            m_refusedCardTimer->start();
        return;
    }
    if (m_authState == Authorized) {
        // While the car is still awaited, a second swipe does not cancel. Card at 0 s, same card
        // at 20 s: ignored. Car plugged in at 40 s: the timer stops, and from then on that card
        // ends the session.
        if (m_carUnpluggedTimer->isActive()) {
            qWarning() << "[CNFCChargeModule] Deauthorization via NFC not possible - we do not have complete "
                          "authorization yet due to unplugged car";
        } else if (tag == m_token) {
            qInfo() << "[CNFCChargeModule] The card which was used for charge authorization is detected again - "
                       "deauthorizing current charging session with the card...";
            // Token and state change before the signal, so a directly connected receiver already
            // reads the new values.
            m_token.clear();
            m_authState = NotAuthorized;
            Q_EMIT sigAuthStateChanged(NFCChargeModule, NotAuthorized);
            if (carPluggedIn())
                Q_EMIT sigTriggerRFIDLed(kLedWaiting);
        } else {
            qWarning() << "[CNFCChargeModule] The card is not same as the one which was used to provide charge "
                          "authorization - deauthorization via NFC not possible";
        }
        return;
    }
    if (m_chargingStarted) {
        qWarning().noquote() << "[CNFCChargeModule] Charge authorization has already been provided by"
                             << m_authorizingModule << "- authorization via NFC not possible";
        return;
    }
    qInfo() << "[CNFCChargeModule] The card is present in the whitelist - charging authorized";
    // Cause, state and token are complete before the signal goes out, since a direct receiver may
    // query all three at once.
    m_cause = CauseRfidCard;
    m_authState = Authorized;
    m_token = tag;
    Q_EMIT sigAuthStateChanged(NFCChargeModule, Authorized);
    Q_EMIT sigTriggerRFIDLed(kLedAccepted);
    // An unknown plug state was turned away above, so this means the car is known to be unplugged.
    if (!carPluggedIn()) {
        qInfo() << "[CNFCChargeModule] No car plugged in - plug in the car within" << kCarUnpluggedMs / 1000
                << "seconds to allow charging. Otherwise authorization will be cancelled";
        m_carUnpluggedTimer->start();
    }
}

void CNFCChargeModule::onRefusedCardPause()
{
    // Checked again because a listed card may have been accepted, or the car may have left, during
    // the pause.
    if (m_authState != Authorized && carPluggedIn())
        Q_EMIT sigTriggerRFIDLed(kLedWaiting);
}

// Takes back an authorization that was given with no car plugged in; a plug-in within 60 s stops
// the timer first.
void CNFCChargeModule::onCarUnpluggedTimeout()
{
    qWarning() << "[CNFCChargeModule] Car unplugged timeout! Charging was authorized by NFC charge module but no car was "
                  "plugged in within"
               << kCarUnpluggedMs / 1000 << "seconds - cancelling authorization...";
    m_authState = NotAuthorized;
    Q_EMIT sigAuthStateChanged(NFCChargeModule, NotAuthorized);
}

bool CNFCChargeModule::methInitiateNFCCardRead()
{
    qInfo() << "[CNFCChargeModule] Initiating reading of the NFC card to add a new entry to the whiteList...";
    // A second request is refused and does not extend the 120 s of the read that is running.
    if (m_cardReadPending) {
        qWarning() << "[CNFCChargeModule] NFC card reading already initiated!";
        return false;
    }
    m_cardReadPending = true;
    Q_EMIT sigTriggerRFIDLed(kLedWaiting);
    qInfo() << "[CNFCChargeModule] Ready to read NFC card - swipe a card within" << kCardReadMs / 1000
            << "seconds. Otherwise adding to local whiteList will not be possible";
    m_cardReadTimer->start();
    return true;
}

void CNFCChargeModule::onNFCTagReadTimeout()
{
    qInfo() << "[CNFCChargeModule] NFC card read timed out";
    // Cleared first, so the next card is handled as an ordinary swipe and a new read can be
    // started.
    m_cardReadPending = false;
    Q_EMIT sigTriggerRFIDLed(kLedRefused);
    Q_EMIT sigNFCReadTimeout();
}

// Returns the ID of the card's entry, or an empty string on failure. Adding a UUID that is listed
// already returns the existing ID, leaves the stored name as it is and sends no change signal.
QString CNFCChargeModule::methAddNFCCard(const QString& name, const QString& UUID)
{
    qInfo() << "[CNFCChargeModule] Adding the new NFC card to the whiteList...";
    if (!uuidFits(UUID)) {
        qWarning() << "[CNFCChargeModule] Cannot add card to whiteList - invalid UUID!";
        return QString();
    }
    CNFCWhiteListEntry listed;
    if (m_whiteList.findEntry(CNFCWhiteListEntry(QString(), UUID, QString()), listed))
        return listed.id();
    CNFCWhiteListEntry entry(name, UUID, QString());
    if (!m_whiteList.addEntry(entry))
        return QString();
    Q_EMIT sigNFCWhiteListChanged();
    return entry.id();
}

bool CNFCChargeModule::methRemoveNFCCard(const QString& ID)
{
    qInfo() << "[CNFCChargeModule] Removing the NFC card from the whiteList...";
    // The ID alone selects the entry, so name and UUID stay empty.
    CNFCWhiteListEntry entry(QString(), QString(), ID);
    const bool removed = m_whiteList.removeEntry(entry);
    if (removed)
        Q_EMIT sigNFCWhiteListChanged();
    return removed;
}

bool CNFCChargeModule::methUpdateNFCCard(const QString& name, const QString& UUID, const QString& ID)
{
    qInfo() << "[CNFCChargeModule] Updating the NFC card in the whiteList...";
    // Same length limit as for adding, so an update cannot bring in a UUID that methAddNFCCard()
    // would refuse.
    if (!uuidFits(UUID)) {
        qWarning() << "Cannot update card in whiteList - invalid UUID!";
        return false;
    }
    const bool updated = m_whiteList.updateEntry(CNFCWhiteListEntry(name, UUID, ID));
    if (updated)
        Q_EMIT sigNFCWhiteListChanged();
    return updated;
}

QString CNFCChargeModule::methGetNFCCardInfo(const QString& ID)
{
    qInfo() << "[CNFCChargeModule] Getting the NFC card information from the whiteList...";
    CNFCWhiteListEntry entry(QString(), QString(), ID);
    // entryById() completes the entry in place; an empty string is returned when it finds none.
    return m_whiteList.entryById(entry) ? entry.toString() : QString();
}

QString CNFCChargeModule::methGetNFCWhitelist()
{
    qInfo() << "[CNFCChargeModule] Getting the whiteList with all the NFC cards...";
    return m_whiteList.exportWhiteList();
}

} // namespace authModule
} // namespace chargeAuth

/*
 * Turns the operation handler's signals into D-Bus writes and reports, for each request, whether
 * they were taken. A slot gets a proxy from reach(), sends one call and passes it to carry(), or
 * to set() for a property; it does not wait for the reply. The results gather in the current
 * sBatch, which takeOutcome() closes and replaces, so it has to be called after the writes of its
 * request. When the last reply is in, the batch hands on its first failure in sending order, or a
 * taken outcome if there is none. The batch has no lock, so slots, replies and takeOutcome() must
 * share one thread.
 */
#include "core/cRestToDBusCallHandler.h"

#include "core/DirectCall.h"
#include "core/cOpenAPIHandler.h"
#include "store/PhaseRecords.h"

#include "clients/auth/CDirectAuthorizationBusLink.h"
#include "clients/auth/CNFCAuthorizationBusLink.h"
#include "clients/auth/CPermiraBusLink.h"
#include "clients/connhandler/ConnectionHandlerDbusInterface.h"
#include "clients/connman/EthernetNetworkStatusDbusInterface.h"
#include "clients/connman/ModemNetworkStatusDbusInterface.h"
#include "clients/connman/NetConfigSettingsDbusInterface.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/connman/WifiNetworkStatusDbusInterface.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/hems/HemsShipDbusInterface.h"
#include "clients/ocpp/COCPP2BusLinkInterface.h"
#include "clients/ocpp/COCPPDBusInterface.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "clients/secc/SccDbusInterface.h"
#include "clients/syscontrol/CCemControllerDBusInterface.h"
#include "clients/syscontrol/CConfigControllerDBusInterface.h"
#include "clients/syscontrol/CFieldBridgeControllerDBusInterface.h"
#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "clients/syscontrol/CLanguageControllerDBusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"
#include "clients/syscontrol/CUpdateControllerDBusInterface.h"
#include "clients/frame/BusCall.h"

#include <logwell/DLT_Logs.h>
#include <station/runtime.h>

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>

#include <QDBusConnectionInterface>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace {

// Bus names are case-sensitive and the capitals differ between these, so a name must be kept
// exactly as it is spelled. The same text also goes into the "service" field of the error JSON.
const QString kSystemController = QStringLiteral("de.Velmora.systemController");
const QString kScc = QStringLiteral("de.tolvik.SCC");
const QString kPermira = QStringLiteral("de.Velmora.permira");
const QString kRpMessage = QStringLiteral("de.Velmora.RPMessage");
const QString kOcpp16 = QStringLiteral("de.velmora.OCPP");
const QString kOcpp201 = QStringLiteral("de.velmora.OCPP2");
const QString kHems = QStringLiteral("de.tolvik.HEMS_Mgr");
const QString kFaultwarden = QStringLiteral("de.tolvik.Faultwarden");
const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");

// Asked before reach, which counts a missing service as a failed write: a missing 1.6 daemon is
// none while the 2.0.1 one serves.
bool registered(const QDBusConnection& bus, const QString& service)
{
    // A lookup that gives no result counts as not registered, so the caller goes on to its other
    // service.
    return quorra::nameHasOwner(bus, service).value_or(false);
}

void warn(const char* text) { qCWarning(svc).noquote() << text; }

} // namespace

// Sorts a reply's error into an outcome. No error gives the default outcome, which counts as taken
// and names no service. A NoReply error becomes UNANSWERED and so status 504, while AccessDenied
// becomes REFUSED and 502.
cRestToDBusCallHandler::sOutcome cRestToDBusCallHandler::sOutcome::of(const QString& service, const QDBusError& error)
{
    if (!error.isValid())
        return {};
    // These three error types mean that no answer came in time. The service may still have carried
    // out the write, which is why they are kept apart from a refusal.
    const bool silent = error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
                        || error.type() == QDBusError::TimedOut;
    return {silent ? UNANSWERED : REFUSED, service};
}

int cRestToDBusCallHandler::sOutcome::status() const
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added. A value outside the four falls through to 500.
    switch (kind) {
    case TAKEN: return 200;
    case UNREACHABLE: return 503;
    case REFUSED: return 502;
    case UNANSWERED: return 504;
    }
    return 500;
}

QJsonObject cRestToDBusCallHandler::sOutcome::json() const
{
    // Indexed by kind: the texts must stand in the order of the enumerators, and a new kind needs
    // its text here, or the index runs past the end of the table.
    static const char* const kErrors[] = {"", "serviceUnavailable", "writeRefused", "noAnswer"};
    return {{QStringLiteral("error"), QLatin1String(kErrors[kind])}, {QStringLiteral("service"), service}};
}

// The writes of one request: an outcome per write in the order they were sent, and how many
// replies are still to come. Closed by takeOutcome; the last reply then hands its outcome on.
struct cRestToDBusCallHandler::sBatch
{
    // A write's place is fixed when it is sent and its reply fills that place later, so the order
    // does not depend on which service answers first.
    std::vector<sOutcome> outcomes;
    // Raised by carry for each call sent and lowered by its reply. An outcome added by note() is
    // final at once and does not count here.
    int pending = 0;
    // Replies can arrive between two writes of the same request and bring pending to 0 early.
    // Until takeOutcome sets this flag, such a zero does not mean that the request is finished.
    bool closed = false;
    std::function<void(const sOutcome&)> done;

    // Reports once the batch is closed, no reply is outstanding and a callback is there. It is
    // called after closing and after each reply, so whichever of these comes last triggers the
    // report. A batch without any write reports a taken outcome.
    void settle()
    {
        if (!closed || pending > 0 || !done)
            return;
        // The first failure in sending order wins. With the outcomes taken, UNANSWERED, REFUSED
        // the caller gets UNANSWERED and thus 504, even if the refusal arrived earlier.
        const auto first = std::find_if(outcomes.begin(), outcomes.end(), [](const sOutcome& o) { return !o.taken(); });
        // The callback is moved out before it is called, so a further settle() on this batch finds
        // done empty and cannot report twice.
        std::exchange(done, nullptr)(first == outcomes.end() ? sOutcome() : *first);
    }
};

// Ends the current request's batch and registers who gets its result. With no reply outstanding,
// done runs before this method returns; otherwise it runs from the handler of the last reply.
// Callers must cope with both.
void cRestToDBusCallHandler::takeOutcome(std::function<void(const sOutcome&)> done)
{
    // The fresh batch goes in before anything is reported, so writes sent from now on, even from
    // inside done, belong to the next request. m_batch is thus never null, which note() and
    // carry() rely on.
    const std::shared_ptr<sBatch> batch = std::exchange(m_batch, std::make_shared<sBatch>());
    batch->closed = true;
    batch->done = std::move(done);
    batch->settle();
}

// Records a result that needs no reply, such as a service that could not be reached. It takes the
// next place in the order of writes, like a call sent by carry().
void cRestToDBusCallHandler::note(const sOutcome& outcome)
{
    m_batch->outcomes.push_back(outcome);
}

// Builds a proxy for one write, or returns null after noting UNREACHABLE. A slot that gets null
// therefore only has to log: the failure is already in the batch and leads to 503. The proxy
// belongs to the slot and goes away when the slot's if statement ends, usually before the reply is
// in.
template <typename Proxy>
std::unique_ptr<Proxy> cRestToDBusCallHandler::reach(const QString& service, const char* path)
{
    auto proxy = std::make_unique<Proxy>(service, QString::fromLatin1(path), m_bus);
    if (!proxy->isValid() || !proxy->connection().isConnected()) {
        note({sOutcome::UNREACHABLE, service});
        return nullptr;
    }
    // Bounds the wait for calls made through this proxy. When the time runs out the call ends with
    // an error, which sOutcome::of sorts as UNANSWERED, so a silent service cannot keep a batch
    // open for good.
    proxy->setTimeout(kWriteTimeoutMs);
    return proxy;
}

// Enters a call already sent into the current batch and fills in its outcome when the reply comes.
// With looked set, a reply without an error must also hold a yes to count as taken: a returned
// false becomes REFUSED and 502. Without it the returned value is ignored. onNo, if given, runs on
// any failure, be it an error, a time-out or a no.
void cRestToDBusCallHandler::carry(const QDBusAbstractInterface& proxy, const QDBusPendingCall& call, bool looked,
                                   std::function<void()> onNo)
{
    // The reply handler keeps its own reference. By the time the reply comes, takeOutcome may have
    // put another batch into m_batch, and this one must still exist to take the result.
    const std::shared_ptr<sBatch> batch = m_batch;
    // An index and not a pointer or reference to the element: later writes of the same request
    // append to the vector, which may move its elements.
    const std::size_t slot = batch->outcomes.size();
    batch->outcomes.emplace_back();
    ++batch->pending;
    // The service name is copied into the handler because the proxy, owned by the calling slot,
    // may be gone when the reply arrives.
    pellworth::direct::onReply(this, call, [batch, slot, looked, onNo = std::move(onNo),
                                            service = proxy.service()](const QDBusMessage& reply) {
        // A QDBusError built from an ordinary reply is not valid, so sOutcome::of returns a taken
        // outcome for it; only an error message gives a failure.
        sOutcome outcome = sOutcome::of(service, QDBusError(reply));
        if (!outcome.taken())
            qCWarning(svc).noquote() << "[cRestToDBusCallHandler]" << service
                                     << (outcome.kind == sOutcome::UNANSWERED ? "did not answer:" : "refused:")
                                     << reply.errorName() << reply.errorMessage();
        else if (looked && !pellworth::direct::yes(reply))
            outcome = {sOutcome::REFUSED, service};
        // Runs before the batch settles, so the slot's own warning is logged before the request's
        // result is handed on.
        if (!outcome.taken() && onNo)
            onNo();
        // The outcome must be stored before the count goes down and settle() runs. In another
        // order the last reply could be reported with its placeholder, which counts as taken.
        batch->outcomes[slot] = outcome;
        --batch->pending;
        batch->settle();
    });
}

// Writes one property without waiting. A property write's reply carries no value, so only an error
// reply can make it fail; carry() is therefore called without looked.
void cRestToDBusCallHandler::set(const QDBusAbstractInterface& proxy, const char* property, const QVariant& value)
{
    carry(proxy, pellworth::direct::writeLater(proxy, property, value));
}

// The connection is this object's own, not the shared session or system one. A first batch is made
// here so that writes arriving before any takeOutcome() have a place for their outcomes.
cRestToDBusCallHandler::cRestToDBusCallHandler(QObject* parent)
    : QObject(parent)
    , m_bus(station::connectPrivateBus(QStringLiteral("/")))
    , m_batch(std::make_shared<sBatch>())
{
    // The signals cross threads, so Qt copies their arguments into an event and needs the types
    // registered by name. Without this the queued call is dropped with a run-time warning. A new
    // signal with a type of its own needs a line here.
    qRegisterMetaType<OpenAPI::OAIRfidCardWrite>("OpenAPI::OAIRfidCardWrite");
    qRegisterMetaType<OpenAPI::OAIOcppConnectionWrite>("OpenAPI::OAIOcppConnectionWrite");
    qRegisterMetaType<QJsonObject>("QJsonObject");
    qRegisterMetaType<QDateTime>("QDateTime");
    // The factory-reset signal carries a pointer the slot never takes; the queued delivery
    // only needs to know the type to drop it.
    qRegisterMetaType<int8_t*>("int8_t*");
}

cRestToDBusCallHandler::~cRestToDBusCallHandler() = default;

// Ties each handler signal to the slot that carries it out. The connections use the automatic
// type, which looks at the threads at each emission: once the writer has moved to its own thread
// they are queued, and the handler does not wait for the bus. Queued slots run in the order in
// which one thread emitted the signals, which keeps a request's writes in sequence. Calling this
// twice for the same pair would send each write twice.
void cRestToDBusCallHandler::connectWrites(const cOpenAPIHandler* h, cRestToDBusCallHandler* w)
{
    using H = cOpenAPIHandler;
    using W = cRestToDBusCallHandler;
    QObject::connect(h, &H::temperatureUnitChanged, w, &W::onSetTemperatureUnit);
    QObject::connect(h, &H::chargingLimitsCurrentChanged, w, &W::onSetChargingLimitCurrent);
    QObject::connect(h, &H::chargingLimitsPowerChanged, w, &W::onSetChargingLimitPower);
    QObject::connect(h, &H::chargingUserLimitCurrentChanged, w, &W::onSetChargingUserLimitCurrent);
    QObject::connect(h, &H::chargingUserLimitPowerChanged, w, &W::onSetChargingUserLimitPower);
    QObject::connect(h, &H::languageCodeChanged, w, &W::onSetCurrentLanguage);
    QObject::connect(h, &H::countrySelectedChanged, w, &W::onSetCountrySelected);
    QObject::connect(h, &H::systemAutoUpdateChanged, w, &W::onSetAutoUpdate);
    QObject::connect(h, &H::connectionEthDHCPChanged, w, &W::onSetConnectionEthernetDHCP);
    QObject::connect(h, &H::connectionEthHostNameChanged, w, &W::onSetConnectionEthernetHostName);
    QObject::connect(h, &H::connectionEthGatewayChanged, w, &W::onSetConnectionEthernetGateway);
    QObject::connect(h, &H::connectionEthIpV4AddressChanged, w, &W::onSetConnectionEthernetIpV4Address);
    QObject::connect(h, &H::connectionEthIpV6AddressChanged, w, &W::onSetConnectionEthernetIpV6Address);
    QObject::connect(h, &H::connectionEthIpV6GatewayChanged, w, &W::onSetConnectionEthernetIpV6Gateway);
    QObject::connect(h, &H::connectionEthIpV6PrefixLengthChanged, w, &W::onSetConnectionEthernetIpV6PrefixLength);
    QObject::connect(h, &H::connectionEthNameServersChanged, w, &W::onSetConnectionEthernetNameServers);
    QObject::connect(h, &H::connectionEthNetmaskChanged, w, &W::onSetConnectionEthernetNetmask);
    QObject::connect(h, &H::connectionWlanConfigChanged, w, &W::onWlanConfigChanged);
    QObject::connect(h, &H::turnWifiClientOnOff, w, &W::onSetWifiClientEnableDisable);
    QObject::connect(h, &H::turnHotspotOnOff, w, &W::onSetHotspotEnableDisable);
    QObject::connect(h, &H::turnWlanApDisconnect, w, &W::onSetWlanDisconnect);
    QObject::connect(h, &H::uploadFinished, w, &W::onSetFileUploaded);
    QObject::connect(h, &H::connectionPlcChanged, w, &W::onSetConnectionPlcEnabled);
    QObject::connect(h, &H::powerSavingChanged, w, &W::onSetPowerSavingStatus);
    QObject::connect(h, &H::isOnboardingChanged, w, &W::onSetIsOnboarding);
    QObject::connect(h, &H::SystemFactoryResetSig, w, &W::onSystemFactoryReset);
    QObject::connect(h, &H::InitiateRegisterRFID, w, &W::onSetReadEnableRFID);
    QObject::connect(h, &H::triggerActivity, w, &W::onTriggerActivity);
    QObject::connect(h, &H::systemUpdateAutoDownloadChanged, w, &W::onSetSystemUpdateAutoDownload);
    QObject::connect(h, &H::freeChargingEnabledChanged, w, &W::onSetFreeChargingEnabled);
    QObject::connect(h, &H::connectionHotspotInfoChanged, w, &W::onConnectionHotspotInfoChanged);
    QObject::connect(h, &H::ocppRemoteStartChargingChanged, w, &W::onSetOcppStartRemoteChargingEnabled);
    QObject::connect(h, &H::deleteRfidCardsCardSig, w, &W::onDeleteRfidCardsCard);
    QObject::connect(h, &H::UpdateRfidCardSig, w, &W::onSetUpdateRfidCard);
    QObject::connect(h, &H::InitConnectionSig, w, &W::onSetInitOcppConnection);
    QObject::connect(h, &H::vehicleConnectionTimeoutChanged, w, &W::onSetVehicleConnectionTimeout);
    QObject::connect(h, &H::turnLteOnOff, w, &W::onSetLteEnableDisable);
    QObject::connect(h, &H::turnGroundMonitoringOnOff, w, &W::onGroundMonitoringEnableDisable);
    QObject::connect(h, &H::sigConnectionOcppEnabledChanged, w, &W::onSetOcppEnableChanged);
    QObject::connect(h, &H::sigSystemEnergyManagamentEnabledChanged, w, &W::onSetCemEnabled);
    QObject::connect(h, &H::sigFieldBridgeStatusChanged, w, &W::onSetFieldBridgeEnabled);
    QObject::connect(h, &H::deleteSystemErrorsSig, w, &W::onDeleteSystemErrors);
    QObject::connect(h, &H::DisconnectFromOCPPSig, w, &W::ondeleteConnectionOcpp);
    QObject::connect(h, &H::deleteConnectionEebusDeviceSig, w, &W::onDeleteConnectionEebusDevice);
    QObject::connect(h, &H::sigSystemLedAutomaticLuminosityEnabledChanged, w, &W::onSetLedAutomaticLuminosityEnabledChanged);
    QObject::connect(h, &H::sigSystemLedLuminosityChanged, w, &W::onSetLedLuminosityBrightnessValue);
    QObject::connect(h, &H::isDisclaimerConfirmedChanged, w, &W::onSetIsDisclaimerConfirmed);
    QObject::connect(h, &H::SocketOutletConfigurationChange, w, &W::onSocketOutletConfigurationChange);
    QObject::connect(h, &H::distanceUnitChanged, w, &W::onSetDistanceUnit);
    QObject::connect(h, &H::socTimeUnitChanged, w, &W::onSetSocTimeUnit);
    QObject::connect(h, &H::dateFormatChanged, w, &W::onSetDateFormat);
    QObject::connect(h, &H::sigRestApiDeactivation, w, &W::onRestApiDeactivation);
    QObject::connect(h, &H::sigDirectAuthorizationChanged, w, &W::onDirectAuthorizationStateChanged);
    QObject::connect(h, &H::sigLTEManualConnection, w, &W::onLTEManualConnection);
    QObject::connect(h, &H::updateSystemDateTimeSig, w, &W::onUpdateSystemDateTime);
    QObject::connect(h, &H::LteAutoConnectionEnabledChanged, w, &W::onLteAutoConnectionChanged);
    QObject::connect(h, &H::sigLteConnectionLteNetworkTypeChanged, w, &W::onLteConnectionLteNetworkTypeChanged);
    QObject::connect(h, &H::sigRelaisSwitchEnabledChanged, w, &W::onRelaisSwitchEnabled);
    QObject::connect(h, &H::selectLteNetwork, w, &W::onSelectLteNetwork);
    QObject::connect(h, &H::sigChargeingPhaseTypeSelectedChanged, w, &W::onChargingPhaseTypeSelectedChanged);
    QObject::connect(h, &H::sigChargingMaxCurrentSelect, w, &W::onChargingMaxCurrentSelect);
    QObject::connect(h, &H::sigRequestWlanScan, w, &W::onRequestWlanScan);
    QObject::connect(h, &H::pvOptimizationModeChanged, w, &W::onPvOptimizationModeChanged);
    QObject::connect(h, &H::sigV2GGridConfigurationChanged, w, &W::onV2GGridConfigurationChanged);
    QObject::connect(h, &H::sigMaxAsymmetryLimitChanged, w, &W::onSetMaxAsymmetryLimit);
    QObject::connect(h, &H::sigV2gEnabledChanged, w, &W::onSetV2gEnabled);
    QObject::connect(h, &H::sigRelayPhaseSwitchModeChanged, w, &W::onRelayPhaseSwitchModeChanged);
    QObject::connect(h, &H::sigV2gGridRegulationsSettingsChanged, w, &W::onV2gGridRegulationsSettingsChanged);
}

// Accepts one address in a form QHostAddress can parse, IPv4 or IPv6. Empty text, a host name or a
// comma-separated list gives false, and nothing is looked up in DNS.
bool cRestToDBusCallHandler::isHostAddress(const QString& text)
{
    QHostAddress address;
    return address.setAddress(text);
}

// True if the one bits of the mask are contiguous from the top. The family is tested first, since
// an IPv6 text parses as well.
bool cRestToDBusCallHandler::isNetmask(const QString& text)
{
    // Only a dotted IPv4 mask reaches the connection manager; 0.0.0.0 and all-ones included.
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 inverted = ~address.toIPv4Address();
    return (inverted & (inverted + 1)) == 0;
}

QString cRestToDBusCallHandler::hotspotText(QJsonObject hotspot)
{
    // insert() replaces a value already under this key, so the text says wpa2 whatever the request
    // held. The object is the method's own copy, and the caller's stays as it was.
    hotspot.insert(QStringLiteral("encryption"), QStringLiteral("wpa2"));
    return QString::fromUtf8(QJsonDocument(hotspot).toJson(QJsonDocument::Compact));
}

// Makes the copy of a WLAN configuration that may go into the log. It serves the log line alone:
// onWlanConfigChanged sends the full text, password included, to the connection manager.
QString cRestToDBusCallHandler::wlanConfigForLog(const QString& config)
{
    // A text that is no JSON object could hold the password anywhere: none of it is logged.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(config.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("(not a JSON object)");
    QJsonObject object = document.object();
    // Only this top-level key is taken out. If the configuration gains another secret field, it
    // has to be removed here too.
    object.remove(QStringLiteral("wifi_password"));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// ---- System controller ----------------------------------------------------------------

void cRestToDBusCallHandler::onSetTemperatureUnit(QString unit)
{
    // The pattern of most slots below: reach the service, log, send one write. The reply arrives
    // after the slot has returned and goes to the batch through carry(). The else branch only
    // logs, since reach() has already noted the failure.
    if (auto p = reach<CLanguageControllerDBusInterface>(kSystemController, "/LanguageController")) {
        qCInfo(svc) << "[cRestToDBusCallHandler] Set Temperature Unit" << unit;
        set(*p, "selectedTemperatureUnit", unit);
    } else {
        warn("[cRestToDBusCallHandler] Could not set Temperature Unit");
    }
}

void cRestToDBusCallHandler::onSetCurrentLanguage(QString languageCode)
{
    if (auto p = reach<CLanguageControllerDBusInterface>(kSystemController, "/LanguageController")) {
        qCInfo(svc) << "[cRestToDBusCallHandler] Set Current Language Code " << languageCode;
        set(*p, "currentLanguage", languageCode);
    } else {
        warn("[cRestToDBusCallHandler] Could not set Current Language Code");
    }
}

void cRestToDBusCallHandler::onSetCountrySelected(QString country)
{
    if (auto p = reach<CLanguageControllerDBusInterface>(kSystemController, "/LanguageController")) {
        qInfo() << "[cRestToDBusCallHandler] Set Country selected " << country;
        set(*p, "currentCountry", country);
    } else {
        warn("[cRestToDBusCallHandler] Could not set selected country");
    }
}

void cRestToDBusCallHandler::onSetDistanceUnit(QString unit)
{
    if (auto p = reach<CLanguageControllerDBusInterface>(kSystemController, "/LanguageController")) {
        qCInfo(svc) << "[cRestToDBusCallHandler] Set Distance Unit" << unit;
        set(*p, "selectedDistanceUnit", unit);
    } else {
        warn("[cRestToDBusCallHandler] Could not set Distance Unit");
    }
}

void cRestToDBusCallHandler::onSetSocTimeUnit(QString unit)
{
    if (auto p = reach<CLanguageControllerDBusInterface>(kSystemController, "/LanguageController")) {
        qCInfo(svc) << "[cRestToDBusCallHandler] Set SocTime Unit" << unit;
        set(*p, "selectedSocTimeUnit", unit);
    } else {
        warn("[cRestToDBusCallHandler] Could not set SocTime Unit");
    }
}

// The date format belongs to the time service's object and not to the language controller, which
// takes the other display units. Its property begins with a capital, and D-Bus member names are
// case-sensitive.
void cRestToDBusCallHandler::onSetDateFormat(QString format)
{
    if (auto p = reach<CTimeSyncDBusInterface>(kSystemController, "/TimeSync")) {
        qInfo() << "[cRestToDBusCallHandler] Set Date Format" << format;
        set(*p, "DateFormat", format);
    } else {
        warn("[cRestToDBusCallHandler] Could not set Date Format");
    }
}

// Sends date and offset as two texts in one call, so they succeed or fail together. The offset is
// passed on as it came, without a check here.
void cRestToDBusCallHandler::onUpdateSystemDateTime(QDateTime dateTime, QString timeOffset)
{
    // ISODate writes the zone designator only for a value that carries a zone.
    if (auto p = reach<CTimeSyncDBusInterface>(kSystemController, "/TimeSync"))
        carry(*p, p->setManualTime(dateTime.toString(Qt::ISODate), timeOffset, 0u));
    else
        warn("[cRestToDBusCallHandler] Error in UpdateSystemDateTime");
}

// Only the path and the name cross the bus, not the file's content, and both go on unchanged. The
// log line tells that an upload was announced but leaves the two texts out.
void cRestToDBusCallHandler::onSetFileUploaded(QString FileTempPath, QString FileName)
{
    if (auto p = reach<CUpdateControllerDBusInterface>(kSystemController, "/UpdateController")) {
        qInfo() << "void cRestToDBusCallHandler::onSetFileUploaded(const QString&, const QString&)"
                << "The uploaded file is set";
        carry(*p, p->swUploadFinished(FileTempPath, FileName));
    } else {
        warn("[cRestToDBusCallHandler] Could not set  File Uploaded ");
    }
}

void cRestToDBusCallHandler::onSetAutoUpdate(bool autoUpdate)
{
    if (auto p = reach<CUpdateControllerDBusInterface>(kSystemController, "/UpdateController")) {
        qCInfo(svc) << "[cRestToDBusCallHandler] Set Auto Update " << autoUpdate;
        set(*p, "autoUpdate", autoUpdate);
    } else {
        warn("[cRestToDBusCallHandler] Could not set Auto Update");
    }
}

void cRestToDBusCallHandler::onSetSystemUpdateAutoDownload(bool autoDownload)
{
    if (auto p = reach<CUpdateControllerDBusInterface>(kSystemController, "/UpdateController"))
        set(*p, "autoDownload", autoDownload);
    else
        warn("[cRestToDBusCallHandler] Error in System Update Auto Download Enable/Disable");
}

void cRestToDBusCallHandler::onSetStartUpdate() {}

void cRestToDBusCallHandler::onTriggerActivity()
{
    if (auto p = reach<CPowerControllerDBusInterface>(kSystemController, "/PowerController"))
        carry(*p, p->triggerActivity());
    else
        warn("[cRestToDBusCallHandler] Error in triggerActivity");
}

// The signal's value is not read: false is written whichever value was sent, so this slot can end
// the onboarding but not start it again.
void cRestToDBusCallHandler::onSetIsOnboarding(bool)
{
    if (auto p = reach<CPowerControllerDBusInterface>(kSystemController, "/PowerController"))
        set(*p, "isOnboarding", false);
    else
        warn("[cRestToDBusCallHandler] Error in onSetIsOnboarding");
}

void cRestToDBusCallHandler::onSetPowerSavingStatus(bool powerSaving)
{
    if (auto p = reach<CPowerControllerDBusInterface>(kSystemController, "/PowerController"))
        set(*p, "powerSaving", powerSaving);
    else
        warn("[cRestToDBusCallHandler] Error in SetPowerSavingStatus");
}

// A taken outcome means that the controller answered the call without an error. It does not tell
// that the reset has been completed.
void cRestToDBusCallHandler::onSystemFactoryReset()
{
    if (auto p = reach<CPowerControllerDBusInterface>(kSystemController, "/PowerController")) {
        qInfo() << "[cRestToDBusCallHandler] Factory reset is executed";
        carry(*p, p->onFactoryResetFromUser(1u));
    } else {
        warn("[cRestToDBusCallHandler] Could not execute factory reset");
    }
}

// A method call and not a property write, so the reply could hold a value. carry() is used without
// looked, and only an error reply counts as a failure.
void cRestToDBusCallHandler::onChargingPhaseTypeSelectedChanged(QString phaseType)
{
    if (auto p = reach<CPowerControllerDBusInterface>(kSystemController, "/PowerController")) {
        qInfo() << "void cRestToDBusCallHandler::onChargingPhaseTypeSelectedChanged(QString)";
        carry(*p, p->methSetSelectedPhaseType(phaseType));
    } else {
        warn("[cRestToDBusCallHandler] Could not set phases state");
    }
}

void cRestToDBusCallHandler::onChargingMaxCurrentSelect(uint maxCurrent)
{
    if (auto p = reach<CPowerControllerDBusInterface>(kSystemController, "/PowerController")) {
        qInfo() << "void cRestToDBusCallHandler::onChargingMaxCurrentSelect(quint32)";
        carry(*p, p->methSetSelectedMaxCurrent(maxCurrent));
    } else {
        warn("[cRestToDBusCallHandler] Could not set the max current");
    }
}

// As with the onboarding flag, the argument is ignored. Here the value written is true, so a
// confirmation cannot be taken back through this slot.
void cRestToDBusCallHandler::onSetIsDisclaimerConfirmed(bool)
{
    if (auto p = reach<CPowerControllerDBusInterface>(kSystemController, "/PowerController"))
        set(*p, "isDisclaimerConfirmed", true);
    else
        warn("[cRestToDBusCallHandler] Error in onSetIsDisclaimerConfirmed");
}

void cRestToDBusCallHandler::onRelaisSwitchEnabled(bool enabled)
{
    if (auto p = reach<CPowerControllerDBusInterface>(kSystemController, "/PowerController"))
        set(*p, "isRelaysEnabled", enabled);
    else
        warn("[cRestToDBusCallHandler] Could not set Relay Switch State");
}

// The mode goes on as the number it came as. This slot neither maps it nor checks its range, so a
// wrong value shows only if the controller answers with an error.
void cRestToDBusCallHandler::onRelayPhaseSwitchModeChanged(int mode)
{
    if (auto p = reach<CPowerControllerDBusInterface>(kSystemController, "/PowerController"))
        set(*p, "relayPhaseSwitchingMode", mode);
    else
        qCWarning(svc) << "onRelayPhaseSwitchModeChanged" << "CPowerControllerDBusInterface not available";
}

void cRestToDBusCallHandler::onRestApiDeactivation()
{
    if (auto p = reach<CConfigControllerDBusInterface>(kSystemController, "/ConfigController"))
        carry(*p, p->RestApiDeactivation());
    else
        warn("[cRestToDBusCallHandler] Error in RestApiDeactivation");
}

// The order of the arguments matters, since most are texts and a swap would still compile. The
// port is a number in the request but goes out as text, 443 as "443". The connection includes the
// backend password, so its content must stay out of the log.
void cRestToDBusCallHandler::onSetInitOcppConnection(OpenAPI::OAIOcppConnectionWrite connection)
{
    // The proxy names its fifth parameter evseId; the controller takes the charge point id there.
    if (auto p = reach<CConfigControllerDBusInterface>(kSystemController, "/ConfigController"))
        carry(*p, p->connectToOcpp(connection.getBackendUrl(), QString::number(connection.getBackendPort()),
                                   connection.getBackendOcppVersion(), connection.isBackendTlsEnabled(),
                                   connection.getChargePointId(), connection.getEvseId(),
                                   connection.getBackendUsername(), connection.getBackendPassword()));
    else
        warn("[cRestToDBusCallHandler] Could not execute onSetInitOcppConnection");
}

void cRestToDBusCallHandler::ondeleteConnectionOcpp()
{
    if (auto p = reach<CConfigControllerDBusInterface>(kSystemController, "/ConfigController")) {
        qInfo() << "[cRestToDBusCallHandler] OCPP is being disconnected";
        carry(*p, p->disconnectFromOcpp());
    } else {
        warn("[cRestToDBusCallHandler] Could not disconnect OCPP");
    }
}

// Writes the switch alone. The data of the backend connection go through onSetInitOcppConnection,
// and ending a connection goes through ondeleteConnectionOcpp.
void cRestToDBusCallHandler::onSetOcppEnableChanged(bool enabled)
{
    if (auto p = reach<CConfigControllerDBusInterface>(kSystemController, "/ConfigController")) {
        qCInfo(svc) << "OCCP status: " << enabled;
        set(*p, "ocppEnabled", enabled);
    } else {
        warn("[cRestToDBusCallHandler] Error in Ocpp EnableDisable");
    }
}

void cRestToDBusCallHandler::onSetCemEnabled(bool enabled)
{
    if (auto p = reach<CCemControllerDBusInterface>(kSystemController, "/CemController")) {
        qCInfo(svc) << "[cRestToDBusCallHandler] new cemEnabled status: " << enabled;
        set(*p, "cemEnabled", enabled);
    } else {
        warn("[cRestToDBusCallHandler] CCemControllerDBusInterface is not valid or not connected. Could not execute "
             "setCemEnabled");
    }
}

void cRestToDBusCallHandler::onSetMaxAsymmetryLimit(int limit)
{
    if (auto p = reach<CCemControllerDBusInterface>(kSystemController, "/CemController")) {
        qCInfo(svc) << "onSetMaxAsymmetryLimit" << ": The Value: " << limit;
        set(*p, "maxAsymmetryLimit", limit);
    } else {
        qCWarning(svc) << "onSetMaxAsymmetryLimit" << ":CCemControllerDBusInterface is not valid or not connected.";
    }
}

void cRestToDBusCallHandler::onSetFieldBridgeEnabled(bool enabled)
{
    if (auto p = reach<CFieldBridgeControllerDBusInterface>(kSystemController, "/FieldBridgeController")) {
        qCInfo(svc) << "[cRestToDBusCallHandler] new FieldBridgeEnabled status: " << enabled;
        set(*p, "FieldBridgeStatus", enabled);
    } else {
        warn("[cRestToDBusCallHandler] CFieldBridgeControllerDBusInterface is not valid or not connected. Could not "
             "execute setFieldBridgeEnabled");
    }
}

void cRestToDBusCallHandler::onSetLedAutomaticLuminosityEnabledChanged(bool enabled)
{
    if (auto p = reach<CLEDControllerDBusInterface>(kSystemController, "/LEDController")) {
        qInfo() << "[cRestToDBusCallHandler] New value for LedAutomaticLuminosityEnabled: " << enabled;
        set(*p, "isAutomaticBrightnessActive", enabled);
    } else {
        warn("[cRestToDBusCallHandler] Error in onSetLedAutomaticLuminosityEnabledChanged()");
    }
}

// Writes the manual level without reading or changing the automatic setting, which has its own
// property and slot. The level is not checked against a range here.
void cRestToDBusCallHandler::onSetLedLuminosityBrightnessValue(uint value)
{
    if (auto p = reach<CLEDControllerDBusInterface>(kSystemController, "/LEDController")) {
        qInfo() << "[cRestToDBusCallHandler] New value for LedLuminosityBrightnessValue: " << value;
        set(*p, "manualBrightnessLevel", value);
    } else {
        warn("[cRestToDBusCallHandler] Error in onSetLedLuminosityBrightnessValue()");
    }
}

// ---- Charging services ----------------------------------------------------------------

void cRestToDBusCallHandler::onSetChargingLimitCurrent(int current)
{
    // This is the same property that onSetChargingUserLimitCurrent writes. The two limits are not
    // kept apart on this path: if both signals come, the service gets both values and the later
    // one comes last.
    if (auto p = reach<SccDbusInterface>(kScc, "/")) {
        qInfo() << "[cRestToDBusCallHandler] Set Charging limit current " << current;
        set(*p, "propHMICurrentLimit", current);
    } else {
        warn("[cRestToDBusCallHandler] Could not set Charging Limit Current");
    }
}

void cRestToDBusCallHandler::onSetChargingUserLimitCurrent(int current)
{
    if (auto p = reach<SccDbusInterface>(kScc, "/")) {
        qCInfo(svc) << "[cRestToDBusCallHandler] Set Charging user limit current " << current;
        set(*p, "propHMICurrentLimit", current);
    } else {
        warn("[cRestToDBusCallHandler] Could not set Charging user Limit Current");
    }
}

void cRestToDBusCallHandler::onSetChargingLimitPower(double power)
{
    qInfo() << "[cRestToDBusCallHandler] set charging limit power " << power;
}

void cRestToDBusCallHandler::onSetChargingUserLimitPower(double power)
{
    qInfo() << "[cRestToDBusCallHandler] set charging user limit power " << power;
}

// Goes through a method of the charging service and not through a property as the current limits
// do. The value returned is not looked at, only whether an error came back.
void cRestToDBusCallHandler::onSetConnectionPlcEnabled(bool enabled)
{
    if (auto p = reach<SccDbusInterface>(kScc, "/")) {
        qCInfo(svc) << "[cRestToDBusCallHandler] Set Connection Plc Enabled " << enabled;
        carry(*p, p->methSetIsV2GPLCEnabled(enabled));
    } else {
        warn("[cRestToDBusCallHandler] Could not set V2G PLC Connection");
    }
}

void cRestToDBusCallHandler::onV2GGridConfigurationChanged(QString config)
{
    // Static, so the lambda below can name it without a capture and it still exists when the reply
    // comes, after this slot has returned. A plain local pointer would have to be captured.
    static const char* const kFunction = "void cRestToDBusCallHandler::onV2GGridConfigurationChanged(QString)";
    if (auto p = reach<SccDbusInterface>(kScc, "/")) {
        qInfo() << kFunction << "V2G grid configuration: " << config;
        confirm(*p, p->methCustomGridSettings(config), [] { qCWarning(svc) << kFunction << "Not a valid req"; });
    } else {
        qCWarning(svc) << kFunction << "Couldn't set V2G grid configuration";
    }
}

// Sets only the switch for the grid settings. The settings themselves are sent by
// onV2GGridConfigurationChanged and onV2gGridRegulationsSettingsChanged, each as its own write
// with its own outcome.
void cRestToDBusCallHandler::onSetV2gEnabled(bool enabled)
{
    if (auto p = reach<SccDbusInterface>(kScc, "/")) {
        qCInfo(svc) << "onSetV2gEnabled" << ": The Status: " << enabled;
        set(*p, "propGridSettingsEnabled", enabled);
    } else {
        warn("[cRestToDBusCallHandler] Could not set the grid settings switch: SECC not reachable");
    }
}

// The settings text is passed on unparsed, so its form is for the charging service to judge. An
// error reply is the only way a rejection gets into the batch here, as the returned value is not
// examined.
void cRestToDBusCallHandler::onV2gGridRegulationsSettingsChanged(QString settings)
{
    static const char* const kFunction = "void cRestToDBusCallHandler::onV2gGridRegulationsSettingsChanged(QString)";
    if (auto p = reach<SccDbusInterface>(kScc, "/")) {
        qInfo() << kFunction << "V2G grid regulations settings: " << settings;
        carry(*p, p->updateGridRegulation(settings));
    } else {
        qCWarning(svc) << kFunction << "Couldn't set V2G grid regulations settings";
    }
}

void cRestToDBusCallHandler::onPvOptimizationModeChanged(QString mode)
{
    // The store's mode table is the one place that knows the numbers.
    const cPvOptimizationMode modes;
    if (auto p = reach<SccDbusInterface>(kScc, "/")) {
        qInfo() << "[cRestToDBusCallHandler] Set Pv optimization mode" << mode;
        // An empty mode writes nothing and adds no outcome, so by itself it counts as success. The
        // service has been reached by then, so an unreachable one is reported even for an empty
        // mode.
        if (!mode.isEmpty())
            set(*p, "propPVExcessMode", modes.modeCode(mode));
    } else {
        warn("[cRestToDBusCallHandler] Could not set Pv optimization mode");
    }
}

// Starts the reading of a card and returns. A taken outcome says that the request was accepted,
// not that a card was read.
void cRestToDBusCallHandler::onSetReadEnableRFID()
{
    if (auto p = reach<CNFCAuthorizationBusLink>(kPermira, "/nfcAuthorizationInterface")) {
        qInfo() << "[cRestToDBusCallHandler] Enable RFID Reading valid ";
        carry(*p, p->methInitiateNFCCardRead());
    } else {
        warn("[cRestToDBusCallHandler] Enable RFID Reading invalid");
    }
}

void cRestToDBusCallHandler::onDeleteRfidCardsCard(QString rfidCardId)
{
    if (auto p = reach<CNFCAuthorizationBusLink>(kPermira, "/nfcAuthorizationInterface")) {
        qInfo() << "[cRestToDBusCallHandler] RFID is being deleted";
        carry(*p, p->methRemoveNFCCard(rfidCardId));
    } else {
        warn("[cRestToDBusCallHandler] Could not delete the RFID card");
    }
}

// The card's id is this slot's first parameter but the last argument of the call, after short name
// and UUID. Keep that order when changing either side.
void cRestToDBusCallHandler::onSetUpdateRfidCard(QString rfid_card_id, OpenAPI::OAIRfidCardWrite card)
{
    if (auto p = reach<CNFCAuthorizationBusLink>(kPermira, "/nfcAuthorizationInterface"))
        carry(*p, p->methUpdateNFCCard(card.getShortName(), card.getUuid(), rfid_card_id));
    else
        warn("[cRestToDBusCallHandler] Error in Update RFID Card");
}

// Only the exact text "allow" turns into true. Every other text, an empty one or "Allow" included,
// sends false, so an unknown state withholds the permission.
void cRestToDBusCallHandler::onDirectAuthorizationStateChanged(QString state)
{
    if (auto p = reach<CDirectAuthorizationBusLink>(kPermira, "/directAuthorizationInterface")) {
        qInfo() << "[cRestToDBusCallHandler] DirectAuthorization connection valid ";
        carry(*p, p->methAllowChargingFromDirectAuth(state == QLatin1String("allow")));
    } else {
        warn("[cRestToDBusCallHandler] DirectAuthorization connection invalid");
    }
}

void cRestToDBusCallHandler::onSetFreeChargingEnabled(bool enabled)
{
    if (auto p = reach<CPermiraBusLink>(kPermira, "/")) {
        qInfo() << "[cRestToDBuscaller] Set freeChargingEnabled" << enabled;
        set(*p, "isFreeChargingEnabled", enabled);
    } else {
        warn("[cRestToDBusCallHandler] Could not set free charging: charge authorization not reachable");
    }
}

void cRestToDBusCallHandler::onGroundMonitoringEnableDisable(bool enabled)
{
    if (auto p = reach<iCanDbusInterface>(kRpMessage, "/iCanController")) {
        qInfo() << "onGroundMonitoringEnableDisable";
        carry(*p, p->methICanActivateGroundMonitor(enabled));
    } else {
        warn("[cRestToDBusCallHandler] Error in GroundMonitor EnableDisable");
    }
}

void cRestToDBusCallHandler::onSocketOutletConfigurationChange(QString configuration)
{
    if (auto p = reach<iCanDbusInterface>(kRpMessage, "/iCanController"))
        carry(*p, p->methICanChangSocketoutletConfigState(configuration));
    else
        warn("[cRestToDBusCallHandler] Error in Socket Outlet Configuration Update");
}

// With 1.6 on the bus the write goes there and 2.0.1 is not asked. With neither, reach() fails for
// 2.0.1 and the 503 names that service. If 1.6 is registered but cannot be reached, its failure is
// noted first and stays the request's result, even if 2.0.1 then takes the write.
void cRestToDBusCallHandler::onSetOcppStartRemoteChargingEnabled(bool enabled)
{
    // Whichever OCPP daemon has its service on the bus; 1.6 when both have.
    if (auto p = registered(m_bus, kOcpp16) ? reach<COCPPDBusInterface>(kOcpp16, "/") : nullptr) {
        qInfo() << "[cRestToDBusCallHandler] New value for PropStartRemoteChargingEnabled in OCPP 1.6: " << enabled;
        carry(*p, p->methSetStartRemoteChargingEnabled(enabled));
    } else if (auto p2 = reach<COCPP2BusLinkInterface>(kOcpp201, "/")) {
        qInfo() << "[cRestToDBusCallHandler] New value for PropStartRemoteChargingEnabled in OCPP 2.0.1: " << enabled;
        carry(*p2, p2->methSetStartRemoteChargingEnabled(enabled));
    } else {
        warn("[cRestToDBusCallHandler] Error in onSetOcppStartRemoteChargingEnabled()");
    }
}

void cRestToDBusCallHandler::onSetVehicleConnectionTimeout(int timeout)
{
    // The timeout has to be zero or more: the conversion is modulo 2^32, so -1 would go out as
    // 4294967295.
    const uint value = static_cast<uint>(timeout);
    if (auto p = registered(m_bus, kOcpp16) ? reach<COCPPDBusInterface>(kOcpp16, "/") : nullptr) {
        qInfo() << "[cRestToDBusCallHandler] new OCCP vehicle connection timeout: " << timeout;
        carry(*p, p->methSetVehicleConnectionTimeout(value));
    } else if (auto p2 = reach<COCPP2BusLinkInterface>(kOcpp201, "/")) {
        qInfo() << "[cRestToDBusCallHandler] new OCCP vehicle connection timeout: " << timeout;
        carry(*p2, p2->methSetVehicleConnectionTimeout(value));
    } else {
        warn("[cRestToDBusCallHandler] Error in set new OCPP vehicle connection timeout");
    }
}

// The device text is handed on as the key of the entry to remove, without a check here. An unknown
// device shows as a failure only if the service answers with an error.
void cRestToDBusCallHandler::onDeleteConnectionEebusDevice(QString device)
{
    if (auto p = reach<HemsShipDbusInterface>(kHems, "/ShipController")) {
        qCInfo(svc) << "[cRestToDBusCallHandler] Connection EEbus is being deleted";
        carry(*p, p->removeDeviceFromTrustStore(device));
    } else {
        warn("[cRestToDBusCallHandler] Connection EEbus D-bus Error");
    }
}

// One call covers active and passive errors alike; there is no choice of single entries on this
// path.
void cRestToDBusCallHandler::onDeleteSystemErrors()
{
    if (auto p = reach<FaultwardenDbusInterface>(kFaultwarden, "/")) {
        qCInfo(svc) << "[cRestToDBusCallHandler] going to delete all dtc's (active and passive)";
        carry(*p, p->PurgeDTCs());
    } else {
        warn("[cRestToDBusCallHandler] Error in delete all dtc's (active and passive)");
    }
}

// ---- Connection manager ---------------------------------------------------------------

void cRestToDBusCallHandler::onSetWifiClientEnableDisable(bool enabled)
{
    // One lambda serves both failures, the unreachable service and the call that fails later, so
    // the two give the same warning. It captures nothing and can be copied into the reply
    // handling, which runs after the slot has returned.
    const auto no = [] { warn("[cRestToDBusCallHandler] Could not set Client State"); };
    if (auto p = reach<NetConfigSettingsDbusInterface>(kConnectionManager, "/Config"))
        confirm(*p, p->set_wifi_client_enabled(enabled), no);
    else
        no();
}

void cRestToDBusCallHandler::onWlanConfigChanged(QString config)
{
    if (auto p = reach<WifiNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus")) {
        // The log gets the text without the password, while the next call sends the configuration
        // as it came. Logging config itself would put the password into the log.
        qInfo().noquote() << "[cRestToDBusCallHandler] Set wlan config " << wlanConfigForLog(config);
        carry(*p, p->setWlan_config(config));
    } else {
        warn("[cRestToDBusCallHandler] Could not set wlan config");
    }
}

void cRestToDBusCallHandler::onSetWlanDisconnect()
{
    if (auto p = reach<ConnectionHandlerDbusInterface>(kConnectionManager, "/ConnectionHandler"))
        carry(*p, p->disconnect_from_ap());
    else
        warn("[cRestToDBusCallHandler] Error in Wlan Disconnect");
}

void cRestToDBusCallHandler::onSetWifiConnectToAp(QString ssid, QString pw)
{
    if (auto p = reach<ConnectionHandlerDbusInterface>(kConnectionManager, "/ConnectionHandler"))
        carry(*p, p->connect_to_ap(ssid, pw));
    else
        warn("[cRestToDBusCallHandler] Could not connect to ap");
}

void cRestToDBusCallHandler::onRequestWlanScan()
{
    // Shared by both failure paths, as in onSetWifiClientEnableDisable. The call only triggers a
    // scan; its networks do not come back through this class.
    const auto no = [] { warn("[cRestToDBusCallHandler] Could not trigger scan request"); };
    if (auto p = reach<NetworkControllerDbusInterface>(kConnectionManager, "/NetworkController"))
        confirm(*p, p->scan_once(), no);
    else
        no();
}

// Unlike the switch for the WLAN client, this goes through plain carry(): a reply without an error
// counts as taken, whatever value it holds.
void cRestToDBusCallHandler::onSetHotspotEnableDisable(bool enabled)
{
    if (auto p = reach<NetConfigSettingsDbusInterface>(kConnectionManager, "/Config"))
        carry(*p, p->set_wifi_ap_enabled(enabled));
    else
        warn("[cRestToDBusCallHandler] Error in Hotspot EnableDisable");
}

// The slot has its own copy of the object, so it can be moved into hotspotText, which sets the
// encryption and gives compact JSON. The content is not logged.
void cRestToDBusCallHandler::onConnectionHotspotInfoChanged(QJsonObject hotspot)
{
    if (auto p = reach<NetConfigSettingsDbusInterface>(kConnectionManager, "/Config"))
        carry(*p, p->updateHotspotInfo(hotspotText(std::move(hotspot))));
    else
        warn("[cRestToDBusCallHandler] Error in HotspotInfo");
}

void cRestToDBusCallHandler::onReadHotspotInfo()
{
    if (auto p = reach<NetConfigSettingsDbusInterface>(kConnectionManager, "/Config"))
        carry(*p, pellworth::direct::readLater(*p, "readHotspotInfo"));
    else
        warn("[cRestToDBusCallHandler] Error in onReadHotspotInfo");
}

void cRestToDBusCallHandler::onSetLteEnableDisable(bool enabled)
{
    if (auto p = reach<NetConfigSettingsDbusInterface>(kConnectionManager, "/Config"))
        carry(*p, p->set_modem_enabled(enabled));
    else
        warn("[cRestToDBusCallHandler] Could not set LTE State");
}

void cRestToDBusCallHandler::onLteConnectionLteNetworkTypeChanged(QString networkType)
{
    if (auto p = reach<NetConfigSettingsDbusInterface>(kConnectionManager, "/Config"))
        carry(*p, p->setModemNetworkType(networkType));
    else
        warn("[cRestToDBusCallHandler] Could not set LTE Network Type configuration");
}

// The log line names only the slot's signature. The arguments hold the user name and password of
// the access, so they should not be added to it.
void cRestToDBusCallHandler::onLTEManualConnection(QString apn, QString username, QString password)
{
    if (auto p = reach<ConnectionHandlerDbusInterface>(kConnectionManager, "/ConnectionHandler")) {
        qInfo() << "void cRestToDBusCallHandler::onLTEManualConnection(QString, QString, QString)";
        carry(*p, p->connect_modem(apn, username, password));
    } else {
        warn("[cRestToDBusCallHandler] Could not set LTE Info");
    }
}

// The modem, WLAN and Ethernet interfaces share the object path "/NetworkStatus". Which one is
// addressed depends on the proxy type given to reach(), not on the path.
void cRestToDBusCallHandler::onLteAutoConnectionChanged(bool enabled)
{
    if (auto p = reach<ModemNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus"))
        carry(*p, p->SetConnectionLteAutoNetworkConnectionsEnabled(enabled));
    else
        warn("[cRestToDBusCallHandler] Could not set LTE AutoConnection configuration");
}

// Operator and network type travel in one call, so there is one outcome for the pair. Only the
// access technology on its own goes through onLteConnectionLteNetworkTypeChanged.
void cRestToDBusCallHandler::onSelectLteNetwork(QString operatorName, QString networkType)
{
    if (auto p = reach<ModemNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus"))
        carry(*p, p->SetSelectedLteNetwork(operatorName, networkType));
    else
        warn("[cRestToDBusCallHandler] Could not select Modem operator and network type");
}


// Each Ethernet setting is a write of its own with its own place in the batch. If one of several
// fails, the others are not undone, and the request reports the first failure.
void cRestToDBusCallHandler::onSetConnectionEthernetDHCP(bool active)
{
    if (auto p = reach<EthernetNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus")) {
        qInfo() << "[cRestToDBusCallHandler] Set DHCP" << active;
        set(*p, "eth_dhcp_active", active);
    } else {
        warn("[cRestToDBusCallHandler] Could not set ethernet DHCP settings");
    }
}

void cRestToDBusCallHandler::onSetConnectionEthernetHostName(QString hostname)
{
    if (auto p = reach<EthernetNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus")) {
        qInfo() << "[cRestToDBusCallHandler] Set Host Name" << hostname;
        set(*p, "hostname", hostname);
    } else {
        warn("[cRestToDBusCallHandler] Could not set ethernet Hostname");
    }
}

// An invalid gateway does not stop the write: it is logged and an empty text is sent in its place.
// The outcome then tells how that write went, not that the input was invalid.
void cRestToDBusCallHandler::onSetConnectionEthernetGateway(QString gateway)
{
    const bool valid = isHostAddress(gateway);
    if (!valid)
        qCWarning(svc) << "[cRestToDBusCallHandler]" << gateway << " is an invalid IP";
    if (auto p = reach<EthernetNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus")) {
        if (valid)
            qInfo() << "void cRestToDBusCallHandler::onSetConnectionEthernetGateway(QString)" << "gateway is set ";
        set(*p, "eth_gateway", valid ? gateway : QString());
    } else {
        warn("[cRestToDBusCallHandler] Could not set ethernet gateway");
    }
}

void cRestToDBusCallHandler::onSetConnectionEthernetIpV4Address(QString address)
{
    // Here, unlike the gateway and the netmask, an invalid text ends the slot before the service
    // is reached. The address property is left alone and no outcome is added, so this write does
    // not count in the request's result.
    if (!isHostAddress(address)) {
        qCWarning(svc) << "[cRestToDBusCallHandler]" << address << " is an invalid IP";
        return;
    }
    if (auto p = reach<EthernetNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus")) {
        qInfo() << "void cRestToDBusCallHandler::onSetConnectionEthernetIpV4Address(QString)" << " ip v4 address is set";
        set(*p, "eth_ip_address", address);
    } else {
        qCWarning(svc) << "[cRestToDBusCallHandler] Could not set ethernet ip4 address" << address;
    }
}

// Handles an invalid text like the IPv4 gateway does: a warning, then an empty text for the
// property. If the service cannot be reached as well, both warnings are logged.
void cRestToDBusCallHandler::onSetConnectionEthernetIpV6Address(QString address)
{
    const bool valid = isHostAddress(address);
    if (!valid)
        qCWarning(svc) << "[cRestToDBusCallHandler]" << address << " ip6 is an invalid IP";
    if (auto p = reach<EthernetNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus")) {
        if (valid)
            qInfo() << "[cRestToDBusCallHandler] Set ip v6 address" << address;
        set(*p, "eth_ipv6_address", valid ? address : QString());
    } else {
        warn("[cRestToDBusCallHandler] Could not set ethernet ip6 address");
    }
}

void cRestToDBusCallHandler::onSetConnectionEthernetIpV6Gateway(QString gateway)
{
    // Decides three things below: the text written, whether success is logged, and whether an
    // unreachable service gets a second warning. The missing service is noted in the batch in
    // either case, since reach() does that itself.
    const bool valid = isHostAddress(gateway);
    if (!valid)
        qCWarning(svc) << "[cRestToDBusCallHandler]" << gateway << " ip6 is an invalid IP";
    if (auto p = reach<EthernetNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus")) {
        if (valid)
            qInfo() << "void cRestToDBusCallHandler::onSetConnectionEthernetIpV6Gateway(QString)" << " ip v6 gateway is set";
        set(*p, "eth_ipv6_gateway", valid ? gateway : QString());
    } else if (valid) {
        // An invalid gateway has had its warning; the empty text only goes to a reachable peer.
        warn("[cRestToDBusCallHandler] Could not set ethernet ip6 gateway");
    }
}

// The property takes an integer where its neighbours take texts: "64" goes out as 64. The range is
// not checked here, so "200" is sent as 200.
void cRestToDBusCallHandler::onSetConnectionEthernetIpV6PrefixLength(QString prefixLength)
{
    if (auto p = reach<EthernetNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus")) {
        qInfo() << "[cRestToDBusCallHandler] Set ip v6 prefix length" << prefixLength;
        set(*p, "eth_ipv6_prefixlength", prefixLength.toInt()); // 0 for no number
    } else {
        warn("[cRestToDBusCallHandler] Could not set ethernet ip6 prefix length");
    }
}

void cRestToDBusCallHandler::onSetConnectionEthernetNameServers(QString nameServers)
{
    // The whole text must be a single address. Despite the plural name, a list of two separated by
    // a comma fails the check and leads to an empty text.
    const bool valid = isHostAddress(nameServers);
    if (!valid)
        warn("[cRestToDBusCallHandler] Not a valid IP for nameServer");
    if (auto p = reach<EthernetNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus")) {
        if (valid)
            qInfo() << "void cRestToDBusCallHandler::onSetConnectionEthernetNameServers(QString)"
                    << " the name Servers is set";
        set(*p, "eth_nameservers", valid ? nameServers : QString());
    } else {
        warn("[cRestToDBusCallHandler] Could not set ethernet nameServers");
    }
}

void cRestToDBusCallHandler::onSetConnectionEthernetNetmask(QString netmask)
{
    const bool valid = isNetmask(netmask);
    if (!valid)
        qCWarning(svc) << "[cRestToDBusCallHandler] Subnetmask " << netmask << " is invalid";
    if (auto p = reach<EthernetNetworkStatusDbusInterface>(kConnectionManager, "/NetworkStatus")) {
        if (valid)
            qInfo() << "[cRestToDBusCallHandler] Set netmask" << netmask;
        set(*p, "eth_netmask", valid ? netmask : QString());
    } else {
        warn("[cRestToDBusCallHandler] Could not set ethernet netmask");
    }
}

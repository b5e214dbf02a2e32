// Handshake, session, services, payment and authorization.

#include "v2g/handlers/MessageHandlers.h"

#include "core/store/iDatabase.h"

#include "halvard/VV2GTPEntity.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>

#include <cstring>

namespace V2G {

namespace {

// All three values must match an offer exactly in supportedAppProtocol(), and the same three are
// then handed to the stack as the chosen schema, so an edit here changes both the test and the
// answer.
const char kNamespace[] = "urn:iso:15118:2:2013:MsgDef";
constexpr std::uint32_t kMajor = 2;
constexpr std::uint32_t kMinor = 0;

// Ties a service id to the feature that switches it on and to the name put in the service list.
// Discovery, service detail and payment selection all read the one table below, so a new row
// reaches all three.
struct VasService
{
    std::uint16_t id;
    cBranding::eFeatures feature;
    const char* name;
};
const VasService kGroupServices[] = {
    {60918, cBranding::V2G_VAS_Tavo_ILF, "TavoGroupChargingExtensions"},
    {60928, cBranding::V2G_VAS_Tavo_BAP, "TavoGroupCtrlAndDisplayExtension"},
    {60911, cBranding::V2G_VAS_Tavo_DIAG, "TavoGroupDiagnostics"},
};
// Kept out of the table because its offer depends on its own feature alone, without TLS or the
// store's VAS switch.
constexpr std::uint16_t kBptService = 61616;

// "iso" or "din" after the namespace's first character.
bool containsAfterFirst(const std::string& text, const char* what)
{
    // The search starts at index 1: "urn:iso:15118" contains "iso" at index 4 and matches, while a
    // text that has "iso" only at its very start does not.
    return text.size() > 1 && text.find(what, 1) != std::string::npos;
}

} // namespace

// Clears the flags that belong to a whole session. Those of a single attempt are left to
// startAttempt(), so a fully fresh state needs both calls.
void MessageState::resetSession()
{
    // If this stayed set, contractAuthentication() would finish the next session without waiting
    // for the store to allow charging.
    resumedAfterPause = false;
    authorizationWaitStarted = false;
    renegotiationRunning = false;
    bufferMode = false;
    renegotiationRequested = false;
    stopChargingRequested = false;
    restartSessionTimer = false;
}

// Two of these flags feed contractAuthentication(): contractAccepted is reported there as the
// chain validation result, and paymentDetailsReceived shapes the reply while the EV waits. Both
// must start false, or an attempt would report the result of the one before.
void MessageState::startAttempt()
{
    powerDeliveryActive = false;
    powerDeliveryReceived = false;
    paymentDetailsReceived = false;
    contractAccepted = false;
}

// The id is a decimal number in text form. It becomes twelve upper-case hex digits, which are cut
// into pairs: "11189196" is AABBCC in hex and gives "00:00:00:AA:BB:CC".
QString MessageHandlers::evccIdToMac(const char* evccId)
{
    bool ok = false;
    const quint64 value = QByteArray(evccId ? evccId : "").toULongLong(&ok, 10);
    // Null, empty or non-decimal text and numbers beyond 64 bits end here with a null string,
    // which sessionSetup() passes on as the MAC.
    if (!ok)
        return QString();
    // The width of 12 only pads short values. right(12) drops the upper digits of a value above 48
    // bits, so the loop can count on exactly twelve.
    const QString hex = QStringLiteral("%1").arg(value, 12, 16, QLatin1Char('0')).toUpper().right(12);
    QString mac;
    for (int i = 0; i < 12; i += 2) {
        if (i)
            mac += QLatin1Char(':');
        mac += hex.mid(i, 2);
    }
    return mac;
}

// Goes through the whole list even after a match, so that every offer is logged. Schema ID and
// priority are logged too but have no say in the choice.
void MessageHandlers::supportedAppProtocol(VV2GTPEntity& e, int count)
{
    bool match = false;
    for (int i = 0; i < count; ++i) {
        char ns[255];
        // The buffer is zeroed and its last byte withheld from the call, which keeps the text
        // terminated for strcmp and the log.
        std::memset(ns, 0, sizeof ns);
        e.SCC_GetSupportedAppProtocolReqNamespace(i, ns, sizeof ns - 1);
        const auto major = e.SCC_GetSupportedAppProtocolReqVersionNrMajor(i);
        const auto minor = e.SCC_GetSupportedAppProtocolReqVersionNrMinor(i);
        if (std::strcmp(ns, kNamespace) == 0 && major == kMajor && minor == kMinor) {
            qInfo() << "Favorite schema found:";
            match = true;
        }
        qInfo("Namespace: %s (expected: %s)", ns, kNamespace);
        qInfo() << "Major version: " << major << "(expected: " << kMajor << ")";
        qInfo() << "Minor version: " << minor << "(expected: " << kMinor << ")";
        qInfo("Schema ID: %i", e.SCC_GetSupportedAppProtocolReqSchemaID(i));
        qInfo("Priority: %i", e.SCC_GetSupportedAppProtocolReqPriority(i));
    }
    if (match) {
        e.SCC_SetSchemaToChoose(kNamespace, kMajor, kMinor);
        return;
    }
    qCCritical(svc) << "[SCC] ERROR: None of the application layer protocols included the list received from the "
                       "EVCC is supported by the SECC. The protocol negotiation was not successful";
    // Session id 0 is passed because this handler is given no session.
    h.raiseSessionError(0, 29);
}

// Settles which session id applies and tells the stack. The stored next id is set first as the
// default, and only a valid resume replaces it.
void MessageHandlers::sessionSetup(VV2GTPEntity& e, std::uint64_t requestId, const char* evccId)
{
    const QString mac = evccIdToMac(evccId);
    h.setEvMac(mac);
    qInfo() << "[SCC] MAC Address of the EVCC PLC node (EVCCID):" << mac;

    const std::uint64_t loaded = h.nextSessionId();
    h.setSessionId(loaded);
    // The next id follows the one handed out last, so a resumed session carries the one before.
    if (requestId != 0 && h.sessionPaused() && requestId + 1 == loaded) {
        // With loaded at 42 and a paused session, request 41 rejoins it; 40, 42 or 0 falls to the
        // other branch and gets 42 as a new session.
        h.setSessionId(requestId);
        qInfo("[SCC] Resuming SessionId: %lld", static_cast<long long>(requestId));
        e.SCC_SetSessionId(requestId);
        e.SCC_SetResponseCode(requestId, "OK_OldSessionJoined", true);
        h.store().setIsSessionPaused(true);
    } else {
        // A resumed session skips this step because it uses up no new id.
        h.storeNextSessionId(loaded);
        qInfo("[SCC] New SessionId: %lld", static_cast<long long>(loaded));
        e.SCC_SetSessionId(loaded);
        e.SCC_SetResponseCode(loaded, "OK_NewSessionEstablished", true);
    }
    // This has to come after the resume test, which reads the same pause flag; cleared earlier, no
    // request could ever resume.
    if (h.sessionPaused()) {
        h.setSessionPaused(false);
        h.storeSessionPaused(false);
        s.resumedAfterPause = true;
    }
}

// serviceDiscovery() builds its list from this answer and paymentSelection() checks the EV's
// choice against it, so both follow the same conditions. An unknown id yields false.
bool MessageHandlers::valueAddedServiceOffered(std::uint16_t serviceId) const
{
    if (serviceId == kBptService)
        return h.feature(cBranding::V2G_VAS_ZQ_BPT);
    // Group services need the announce feature, the store's switch and TLS together, and then
    // their own feature as well. Without TLS, 60911 is refused even when its feature is on.
    if (!h.feature(cBranding::V2G_VAS_ANNOUNCE) || !h.store().getVASEnabled() || !h.tlsUsed())
        return false;
    for (const auto& service : kGroupServices)
        if (service.id == serviceId)
            return h.feature(service.feature);
    return false;
}

void MessageHandlers::serviceDiscovery(VV2GTPEntity& e, std::uint64_t sessionId)
{
    // As the buffers start out zeroed, testing the first character as well lets an empty text be
    // logged as not available.
    char scope[65] = {};
    char category[65] = {};
    if (e.SCC_GetServiceDiscoveryReqServiceScope(scope, sizeof scope - 1) && scope[0])
        qCInfo(svc) << "[SCC] EV ServiceScope: " << scope;
    else
        qCInfo(svc) << "[SCC] EV ServiceScope: not available";
    if (e.SCC_GetServiceDiscoveryReqServiceType(category, sizeof category - 1) && category[0])
        qCInfo(svc) << "[SCC] EV ServiceCategory: " << category;
    else
        qCInfo(svc) << "[SCC] EV ServiceCategory: not available";

    e.SCC_SetServiceDiscoveryFreeService(sessionId, true, true);
    const std::string ns = e.GetSchemaNamespace();
    const bool iso = containsAfterFirst(ns, "iso");
    if (iso) {
        // The TLS state passed here goes with paymentSelection(), which takes "Contract" only over
        // TLS.
        e.SCC_SetSupportedPaymentOptions(sessionId, true, h.tlsUsed());
        // One of L2 and L3 is enough to announce three-phase charging; single phase is announced
        // only when neither is detected.
        const bool threePhase = h.store().getIcanPhaseDetectedL2() || h.store().getIcanPhaseDetectedL3();
        e.SCC_SetChargingMode(sessionId, threePhase ? "AC_three_phase_core" : "AC_single_phase_core", true);
    }
    e.SCC_EnablePredefinedVAS(true, true, 2);
    if (iso || containsAfterFirst(ns, "din")) {
        e.SCC_EnablePredefinedVAS(false, true, 3);
        e.SCC_EnablePredefinedVAS(false, true, 4);
    }
    for (const auto& service : kGroupServices)
        if (valueAddedServiceOffered(service.id))
            e.SCC_SetServiceListService(service.id, true, true, service.name, "");
    if (h.feature(cBranding::V2G_VAS_ZQ_BPT))
        e.SCC_SetServiceListService(kBptService, true, true, "DarroCustomBPTAC", "");
    h.checkSessionId(sessionId, true);
}

// Service 2 is accepted unconditionally and the BPT service on its feature. A group service has to
// pass the further conditions and also gets its parameter set filled in.
void MessageHandlers::serviceDetail(VV2GTPEntity& e, std::uint64_t sessionId, std::uint16_t serviceId)
{
    qInfo() << "[SCC] IndServiceDetail, Session ID:" << sessionId;
    qInfo() << "[SCC] Service Details requested for service: " << serviceId;
    bool accepted = serviceId == 2 || (serviceId == kBptService && h.feature(cBranding::V2G_VAS_ZQ_BPT));
    // Announcing a group service and answering for its details hang on different features,
    // V2G_VAS_ANNOUNCE and V2G_VAS, so changing one leaves the other as it is.
    if (!accepted && h.feature(cBranding::V2G_VAS) && h.store().getVASEnabled() && h.tlsUsed()) {
        for (const auto& service : kGroupServices) {
            if (service.id != serviceId || !h.feature(service.feature))
                continue;
            // Each group service answers with the same parameter set 1, a protocol name and port
            // 60918, whichever of the table's ids was asked for.
            e.SCC_SetServiceListParameterSet(serviceId, 1, true);
            e.SCC_SetServiceListParameterSetParameter(serviceId, 1, "Protocol", true, "stringValue", 0,
                                                      "tavo-v2gext");
            e.SCC_SetServiceListParameterSetParameter(serviceId, 1, "Port", true, "intValue", 60918, "");
            accepted = true;
        }
    }
    if (accepted) {
        h.resetError(16);
    } else {
        qCWarning(svc) << "[SCC] ServiceID" << serviceId << " was not previously offered by the EVSE";
        h.raiseSessionError(sessionId, 16);
    }
    h.checkSessionId(sessionId, true);
}

// Settles the payment option first, then reads the whole service list, and only then applies
// buffer mode and starts the VAS server. A selection refused on the way leaves those two
// untouched.
void MessageHandlers::paymentSelection(VV2GTPEntity& e, std::uint64_t sessionId, const char* option, int count)
{
    qInfo("[SCC] IndServicePaymentSelection, Session ID: %lld", static_cast<long long>(sessionId));
    qInfo("[SCC] Payment Option: %s\n", option ? option : "");
    const QString chosen = QString::fromUtf8(option ? option : "");
    if (chosen.compare(QLatin1String("ExternalPayment"), Qt::CaseInsensitive) == 0) {
        // The stored type is 2 for external payment and 3 for a contract; contractAuthentication()
        // reads it back to log the kind of authorization.
        h.store().setSeccAuthorizationType(2);
    } else if (chosen.compare(QLatin1String("Contract"), Qt::CaseInsensitive) == 0 && h.tlsUsed()) {
        h.store().setSeccAuthorizationType(3);
    } else {
        qCCritical(svc) << "[SCC] ERROR: The PEV's selected payment option is not part of the EVSE's offered "
                           "payment option list";
        h.raiseSessionError(sessionId, 13);
        // Within this method only an unacceptable payment option finishes the protocol; the
        // service errors further down raise their error and return.
        h.setProtocolFinished();
        return;
    }
    h.resetError(13);
    qInfo("[SCC] Selected services, count %i", count);
    if (count < 1) {
        h.raiseSessionError(sessionId, 12);
        return;
    }

    bool charge = false, certificate = false, vas = false, invalid = false, buffer = false;
    for (int i = 0; i < count; ++i) {
        const int id = e.SCC_GetServicePaymentSelectionReqServiceID(i);
        // Ids 1 and 2 pass without a look at the offer. The range test must precede the cast,
        // since 126454 cut to 16 bits is 60918 and would pass for a group service.
        const bool valid = id == 1 || id == 2 || (id > 0 && id <= 0xFFFF && valueAddedServiceOffered(std::uint16_t(id)));
        if (!valid) {
            qCritical("[SCC] ERROR: ServiceID '%i' was not contained in the offered ServiceList sent by the EVSE", id);
            invalid = true;
            continue;
        }
        qInfo("[SCC] ServiceID: %i", id);
        qInfo("[SCC] ParameterSetID: %i", e.SCC_GetServicePaymentSelectionReqParameterSetID(i));
        if (id == 1)
            charge = true;
        else if (id == 2)
            certificate = true;
        else if (id == kBptService)
            buffer = h.store().getGridAllowance().bptAllowed;
        else
            vas = true;
    }
    // One error is picked for the whole list, and a missing charging service outranks an invalid
    // id: ids 1 and 5 give 17, while 5 alone gives 12.
    int error = 0;
    if (!charge) {
        qCCritical(svc) << "[SCC] ERROR: Charging Service (1) is not included in the selected Service List";
        error = 12;
    } else if (invalid) {
        qCCritical(svc) << "[SCC] ERROR: Invalid Service Selection";
        error = 17;
    }
    if (error) {
        h.raiseSessionError(sessionId, error);
        return;
    }
    if (buffer)
        qInfo() << "[SCC] Darro's VAS BPT Service in use.";
    // Written on each accepted selection, false included, so an earlier choice does not linger. It
    // is true only if the BPT service was chosen and the grid allowance permits it.
    s.bufferMode = buffer;
    h.store().setZQBPTSessionActive(buffer);
    if (certificate)
        qInfo() << "[SCC] ISO-15118 Contract Installation service in use.";
    if (vas) {
        qInfo() << "[SCC] VAS REST Server TLS mode is " << (h.tlsUsed() ? "On" : "Off");
        h.vasServerStart(h.tlsUsed());
    }
    h.resetError(12);
    h.resetError(17);
    // Gives the VAS server started above up to 15 times 100 ms, or 1.5 s, to report itself
    // available. Running out of time is not an error here, and a failed session id check skips the
    // wait.
    if (h.checkSessionId(sessionId, true) && vas) {
        for (int i = 0; i < 15 && !h.store().getVasAvailable(); ++i)
            h.sleepMs(100);
    }
}

// contractAccepted is cleared first and set again only in the last branch, so each failure leaves
// it false for contractAuthentication().
void MessageHandlers::paymentDetails(VV2GTPEntity& e, std::uint64_t sessionId, const char* eMAID)
{
    qInfo("[SCC] IndPaymentDetails, Session ID: %lld", static_cast<long long>(sessionId));
    qInfo("[SCC] Payment Details requested for contract \"%s\"\n", eMAID ? eMAID : "");
    s.contractAccepted = false;
    s.paymentDetailsReceived = true;
    const ContractChain chain = h.contractChain();
    // The order of the tests decides which error is raised: 11 if the chain was not examined, then
    // 2 for the leaf, then 0 for the chain. An invalid leaf therefore hides a failed chain.
    if (!chain.examined) {
        h.raiseSessionError(sessionId, 11);
        qCCritical(svc) << "[SCC] ERROR: EV's Leaf certificate validation failed";
    } else if (!chain.leafValid) {
        h.raiseSessionError(sessionId, 2);
        qCCritical(svc) << "[SCC] ERROR: EV's Leaf certificate is not valid!";
    } else if (chain.chainFailed) {
        h.raiseSessionError(sessionId, 0);
        qCCritical(svc) << "[SCC] ERROR: EV's certificate chain validation failed!";
    } else {
        qInfo() << "[SCC] EV's Leaf certificate is valid";
        s.contractAccepted = true;
        e.SCC_SetResponseCode(sessionId, "OK", true);
        for (int id : {0, 3, 11})
            h.resetError(id);
    }
    h.checkSessionId(sessionId, true);
}

// Handles one round of the wait for permission to charge. A round ends the wait, times it out or
// asks the EV to continue, and the start time in the state carries the wait from one call to the
// next.
void MessageHandlers::contractAuthentication(VV2GTPEntity& e, std::uint64_t sessionId)
{
    qInfo("[SCC] IndContractAuthentication, Session ID: %lld", static_cast<long long>(sessionId));
    iDatabase& store = h.store();
    // Skipped while a wait is running, so it happens once per wait and not on each round.
    if (!s.authorizationWaitStarted)
        h.writeConnectedCar();

    bool finish = false;
    // The store's permission is tested first, so a resumed session that has it is logged under its
    // authorization type. Otherwise a session resumed after a pause needs no new permission.
    if (store.getChargingAllowed()) {
        qCInfo(svc) << (store.getSeccAuthorizationType() == 3 ? "[SCC] Authorized PnC, start charging"
                                                              : "[SCC] Authorized EIM, start charging");
        finish = true;
    } else if (s.resumedAfterPause) {
        qCInfo(svc) << "[SCC] No authentication required, start charging";
        finish = true;
    }
    if (finish) {
        e.SCC_SetEVSEProcessing(sessionId, false, false, true);
        s.authorizationWaitStarted = false;
        e.SCC_CertificateChainValidationResult(s.contractAccepted);
        e.SCC_SetResponseCode(sessionId, "OK", true);
        store.setSeccAuthorizationTimeExceeded(false);
    } else {
        if (!s.authorizationWaitStarted) {
            s.authorizationWaitStart = h.nowMs();
            s.authorizationWaitStarted = true;
        }
        // The start time is taken just above on the first round, so that round has the full time
        // ahead. The failure comes with the first call made 55000 ms or more after it.
        if (h.nowMs() - s.authorizationWaitStart > 54999) {
            qCWarning(svc) << "[SCC] ERROR: Waiting for authorization module timed out. Charging process not allowed";
            e.SCC_SetEVSEProcessing(sessionId, false, false, true);
            e.SCC_SetResponseCode(sessionId, "FAILED", true);
            // Lets a later request begin a new wait of full length instead of timing out at once.
            s.authorizationWaitStarted = false;
            h.setProtocolFinished();
            h.appEvent(10); // evEvseError
            store.setSeccAuthorizationTimeExceeded(true);
            return;
        }
        e.SCC_SetEVSEProcessing(sessionId, true, !s.paymentDetailsReceived, true);
        qInfo() << "[SCC] Waiting for authorization module...";
        // Holds the rounds to about one a second at most; the time slept counts towards the limit
        // above.
        h.sleepMs(1000);
    }
    if (s.authorizationWaitStarted)
        qCInfo(svc) << "[SCC] Authorization ongoing...";
    h.checkSessionId(sessionId, true);
}

} // namespace V2G

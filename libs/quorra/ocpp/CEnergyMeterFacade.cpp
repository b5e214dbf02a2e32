/*
 * Mirrors what the energy-meter service publishes as JSON texts and turns it into typed lists,
 * readings and signals. WatchService leads to onDBusServiceRegistered, which makes the proxy,
 * connects its signals and reads the current properties through the same slots that later changes
 * use. Identifications and states meet in EvaluateMeter, which decides availability and the
 * session flag. RequestOCMFRecord needs an OCMF meter, a live proxy and a synchronized clock; it
 * returns a session id, and the signed result comes later through onResponseOCMFRecordResult.
 * m_proxy and m_link are set and cleared together, so a check of m_proxy covers both.
 */
#include "ocpp/CEnergyMeterFacade.h"

#include "buslink/cBusLink.h"
#include "clients/emm/CEnergyMeterBuslinkInterface.h"
#include "types/emm/OCMFRecord.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

namespace {

// Used for the watcher, the proxy and the name check in both registration slots, so these agree on
// one spelling.
const QString kEmmService = QStringLiteral("de.velmorakro.emm");
const QString kEmmPath = QStringLiteral("/");

// Warnings of one mirrored text: it is no JSON of the right kind, or it does not read.
struct TextWarnings
{
    // Passed to qWarning as the format itself, so each text must hold exactly one %s and no other
    // percent sign.
    const char* failedToDeserialize; // takes the parser's reason
    // Printed through "%s", so it takes no argument.
    const char* invalidSchema;
};

const TextWarnings kIdentifications{
    "[EnergyMeterFacade] Failed to deserialize energy meter identifications list. %s",
    "[EnergyMeterFacade] Invalid schema of energy meter identifications list"};
const TextWarnings kStates{"[EnergyMeterFacade] Failed to deserialize energy meter states list. %s",
                           "[EnergyMeterFacade] Invalid schema of energy meter states list"};
const TextWarnings kEnergyImported{"[EnergyMeterFacade] Failed to deserialize energy meter energy imported. %s",
                                   "[EnergyMeterFacade] Invalid schema of energy meter energy imported samples list"};
const TextWarnings kFiscal{"[EnergyMeterFacade] Failed to deserialize energy meter fiscal sample. %s",
                           "[EnergyMeterFacade] Invalid schema of energy meter fiscal sample"};
const TextWarnings kBegin{"[EnergyMeterFacade] Failed to deserialize energy meter sample for transaction begin. %s",
                          "[EnergyMeterFacade] Invalid schema of energy meter sample for transaction begin"};
const TextWarnings kEnd{"[EnergyMeterFacade] Failed to deserialize energy meter sample for transaction end. %s",
                        "[EnergyMeterFacade] Invalid schema of energy meter sample for transaction end"};
const TextWarnings kIntermediate{
    "[EnergyMeterFacade] Failed to deserialize energy meter sample of intermediate reading. %s",
    "[EnergyMeterFacade] Invalid schema of energy meter sample of intermediate reading"};

// The document of a text, or the reason why it is none of the wanted kind.
bool parse(const QString& text, bool wantArray, QJsonDocument& document, QString& reason)
{
    // fromJson reports only syntax errors. A well-formed text with the wrong root, such as {}
    // where a list is wanted, has no parser error to quote, so the second check supplies its own
    // reason.
    QJsonParseError error;
    document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        reason = error.errorString();
        return false;
    }
    if (wantArray ? !document.isArray() : !document.isObject()) {
        reason = wantArray ? QStringLiteral("not a JSON array") : QStringLiteral("not a JSON object");
        return false;
    }
    return true;
}

// Replaces the list only when the whole text reads.
template <class List>
bool readList(const QString& text, List& list, const TextWarnings& warnings)
{
    QJsonDocument document;
    QString reason;
    if (!parse(text, true, document, reason)) {
        qWarning(warnings.failedToDeserialize, qPrintable(reason));
        return false;
    }
    // A well-formed array can still fail here, when its elements do not fit the list's type; that
    // gets the schema warning instead of the parser's.
    if (!list.SetJson(QJsonValue(document.array()))) {
        qWarning("%s", warnings.invalidSchema);
        return false;
    }
    return true;
}

// Replaces the stored reading only when the text reads; an empty text is no reading.
bool readSigned(const QString& text, emm::CEnergyMeterSignedSample& stored, const TextWarnings& warnings)
{
    // Returns without a warning, and the earlier reading stays in place.
    if (text.isEmpty())
        return false;
    QJsonDocument document;
    QString reason;
    if (!parse(text, false, document, reason)) {
        qWarning(warnings.failedToDeserialize, qPrintable(reason));
        return false;
    }
    // Filled apart from the stored reading, so that a SetJSON failing halfway cannot leave a mix
    // of old and new fields in it.
    emm::CEnergyMeterSignedSample sample;
    if (!sample.SetJSON(document.object())) {
        qWarning("%s", warnings.invalidSchema);
        return false;
    }
    stored = sample;
    return true;
}

} // namespace

const char* MeterAvailabilityText(MeterAvailability availability)
{
    // There is no default label, so a compiler can warn when a new enumerator lacks its text. The
    // return after the switch serves values cast from outside the enumeration.
    switch (availability) {
    case MeterAvailability::NoMeter:
        return "No Meter";
    case MeterAvailability::SimpleMeter:
        return "Simple Meter (MDI)";
    case MeterAvailability::OcmfMeter:
        return "OCMF Meter (Eichrecht)";
    }
    return "<Unknown Meter Availability>";
}

CEnergyMeterFacade::CEnergyMeterFacade(IEnergyMeterHub& hub, QDBusConnection& connection)
    : m_hub(hub), m_connection(connection)
{
}

CEnergyMeterFacade::~CEnergyMeterFacade()
{
    // The proxy is created without a parent, so the facade has to delete it; the link goes with it
    // as its child.
    if (m_proxy)
        m_proxy->deleteLater();
}

void CEnergyMeterFacade::RegisterMetatypes()
{
    // Queued connections look up argument types by the name spelled in the signal's signature, so
    // each emm type is registered with and without its namespace.
    qRegisterMetaType<emm::CEnergyMeterSignedSample>("emm::CEnergyMeterSignedSample");
    qRegisterMetaType<emm::CEnergyMeterSignedSample>("CEnergyMeterSignedSample");
    qRegisterMetaType<emm::CEnergyMeterSample>("emm::CEnergyMeterSample");
    qRegisterMetaType<emm::CEnergyMeterSample>("CEnergyMeterSample");
    qRegisterMetaType<emm::CEnergyMeterState>("emm::CEnergyMeterState");
    qRegisterMetaType<emm::CEnergyMeterState>("CEnergyMeterState");
    qRegisterMetaType<MeterAvailability>("MeterAvailability");
}

void CEnergyMeterFacade::WatchService(QDBusServiceWatcher& watcher)
{
    // UniqueConnection keeps a second call with the same watcher from running the slots twice per
    // event.
    const auto queued = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(&watcher, &QDBusServiceWatcher::serviceRegistered, this, &CEnergyMeterFacade::onDBusServiceRegistered,
            queued);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &CEnergyMeterFacade::onDBusServiceUnregistered, queued);
    // The slots are connected and the name is watched before the bus is asked for the present
    // owner, so a service that starts in between is not missed. If both ways report it, the second
    // call finds m_proxy set and returns.
    watcher.addWatchedService(kEmmService);
    // A query that fails counts as "not there"; a later registration signal still brings the
    // service in.
    if (quorra::nameHasOwner(m_connection, kEmmService).value_or(false))
        onDBusServiceRegistered(kEmmService);
}

void CEnergyMeterFacade::onDBusServiceRegistered(const QString& serviceName)
{
    // The watcher belongs to the daemon and may follow other services too, so foreign names are
    // dropped here.
    if (serviceName != kEmmService)
        return;
    qInfo("[EnergyMeterFacade] EnergyMeter service available");
    if (m_proxy)
        return;
    // Made without a parent; deletion is up to onDBusServiceUnregistered or the destructor.
    m_proxy = new CEnergyMeterBuslinkInterface(kEmmService, kEmmPath, m_connection);
    m_proxy->setTimeout(cBusLink::kGiveUpMs);
    m_link = new cBusLink(*m_proxy, m_proxy);

    // Connected before the properties are read. A change published during the reads waits in the
    // event queue and is applied after this method returns, on top of the value read, so none is
    // lost.
    const auto queued = Qt::QueuedConnection;
    using Proxy = CEnergyMeterBuslinkInterface;
    connect(m_proxy, &Proxy::identificationsChanged, this, &CEnergyMeterFacade::onMeterIdentificationsChanged, queued);
    connect(m_proxy, &Proxy::meterStatesChanged, this, &CEnergyMeterFacade::onMeterStatesChanged, queued);
    connect(m_proxy, &Proxy::ocmfFiscalChanged, this, &CEnergyMeterFacade::onOcmfFiscalChanged, queued);
    connect(m_proxy, &Proxy::ocmfSessionBeginChanged, this, &CEnergyMeterFacade::onOcmfSessionBeginChanged, queued);
    connect(m_proxy, &Proxy::ocmfSessionEndChanged, this, &CEnergyMeterFacade::onOcmfSessionEndChanged, queued);
    connect(m_proxy, &Proxy::ocmfSessionIntermediateChanged, this,
            &CEnergyMeterFacade::onOcmfSessionIntermediateChanged, queued);
    connect(m_proxy, &Proxy::responseOCMFRecordResult, this, &CEnergyMeterFacade::onResponseOCMFRecordResult, queued);

    using Slot = void (CEnergyMeterFacade::*)(const QString&);
    // Identifications come before states because EvaluateMeter needs both lists. On a first start
    // the identifications alone still give NoMeter, without a warning; the states that follow
    // settle the result. In the opposite order the states would find no identification and log a
    // missing meter.
    const std::pair<const char*, Slot> reads[] = {
        {"identifications", &CEnergyMeterFacade::onMeterIdentificationsChanged},
        {"meterStates", &CEnergyMeterFacade::onMeterStatesChanged},
        {"ocmfFiscalReading", &CEnergyMeterFacade::onOcmfFiscalChanged},
        {"ocmfSessionBegin", &CEnergyMeterFacade::onOcmfSessionBeginChanged},
        {"ocmfSessionIntermediate", &CEnergyMeterFacade::onOcmfSessionIntermediateChanged},
        {"ocmfSessionEnd", &CEnergyMeterFacade::onOcmfSessionEndChanged},
    };
    for (const auto& read : reads) {
        QString text;
        if (ReadText(read.first, text))
            (this->*read.second)(text);
    }
    // Taken afresh from the hub, so a value that was dropped while no proxy existed reaches the
    // service now.
    SetDisplayStatusForEichrechtEnabled(m_hub.IsEichrechtEnabled());
    // No change signal is connected for the imported energy, so it is read here and then only when
    // RefreshEnergyImported is called.
    RefreshEnergyImported();
}

void CEnergyMeterFacade::onDBusServiceUnregistered(const QString& serviceName)
{
    if (serviceName != kEmmService || !m_proxy)
        return;
    qWarning("[EnergyMeterFacade] EnergyMeter service not available anymore");
    // Deletion waits for the event loop, but both pointers are cleared at once, so later calls
    // stop at the m_proxy checks. The mirrored lists, the readings, the availability and the
    // session flag keep their last values.
    m_proxy->deleteLater();
    m_proxy = nullptr;
    m_link = nullptr;
}

// Needs m_link, so callers make sure of m_proxy first. On failure the text is left untouched and
// the caller skips the handler.
bool CEnergyMeterFacade::ReadText(const char* property, QString& text)
{
    QVariant value;
    const QDBusError error = m_link->getProperty(property, value);
    if (error.isValid()) {
        // A read that failed is no new value: what was mirrored stays.
        qWarning("[EnergyMeterFacade] Could not read %s: %s", property, qPrintable(error.message()));
        return false;
    }
    text = value.toString();
    return true;
}

void CEnergyMeterFacade::RefreshEnergyImported()
{
    if (!m_proxy)
        return;
    QString text;
    if (ReadText("energyImported", text))
        onEnergyImportedChanged(text);
}

void CEnergyMeterFacade::SetDisplayStatusForEichrechtEnabled(bool enabled)
{
    // The value is not kept here: on registration the flag comes from the hub, not from this
    // argument.
    if (!m_proxy) {
        qInfo("[EnergyMeterFacade] could not set display status for Eichrecht enabled, interface is nullptr!");
        return;
    }
    m_proxy->setDisplayStatusForEichrechtEnabled(enabled);
}

void CEnergyMeterFacade::SetMeterClockSynchronized()
{
    m_meterClockSynchronized = true;
}

void CEnergyMeterFacade::onEnergyImportedChanged(const QString& enimp)
{
    // An empty text clears the samples, whereas an empty identifications or states text leaves its
    // list as it is.
    if (enimp.isEmpty()) {
        m_energyImported.clear();
        return;
    }
    readList(enimp, m_energyImported, kEnergyImported);
}

void CEnergyMeterFacade::onMeterIdentificationsChanged(const QString& sIdents)
{
    // A text that does not read ends the update here, with list, availability and session flag
    // unchanged. An empty one skips the parsing, keeps the list and still leads to an evaluation.
    if (!sIdents.isEmpty() && !readList(sIdents, m_identifications, kIdentifications))
        return;
    // Runs first, so the hub has the public key before it gets the identification.
    EvaluateMeter(false);
    if (!m_identifications.isEmpty())
        m_hub.SetEnergyMeterIdentification(m_identifications.first());
}

void CEnergyMeterFacade::onMeterStatesChanged(const QString& emmstates)
{
    // Same rule as for the identifications: an unreadable text changes nothing, an empty one only
    // evaluates again.
    if (!emmstates.isEmpty() && !readList(emmstates, m_meterStates, kStates))
        return;
    EvaluateMeter(true);
}

// Derives availability and session flag from the first entry of each list; further entries are not
// looked at. For example, a first meter with eichrecht set and a first state of Session give
// OcmfMeter and true, while either list being empty gives NoMeter and false. The parameter affects
// only the warning, since identifications may well arrive before any state.
void CEnergyMeterFacade::EvaluateMeter(bool fromStates)
{
    MeterAvailability availability = MeterAvailability::NoMeter;
    bool inSession = false;
    if (!m_identifications.isEmpty() && !m_meterStates.isEmpty()) {
        const emm::CEnergyMeterIdentification& meter = m_identifications.first();
        // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
        m_hub.SetMeterPublicKey(QString::fromLatin1(meter.publickey.toBase64()));
        availability = meter.eichrecht ? MeterAvailability::OcmfMeter : MeterAvailability::SimpleMeter;
        inSession = m_meterStates.first().state == emm::MeterState::Session;
    } else {
        m_hub.SetMeterPublicKey(QString());
        if (fromStates)
            qWarning("[EnergyMeterFacade] Did not detect EM");
    }
    // Availability goes first, so a directly connected listener of the session signal already
    // reads the matching availability.
    updateMeterAvailabiltiy(availability);
    updateMeterInSession(inSession);
}

void CEnergyMeterFacade::updateMeterAvailabiltiy(MeterAvailability newAvailability)
{
    // Evaluations often repeat the same result; only a real change is signalled. The member is set
    // before the signal, so a slot that calls the getter sees the new value.
    if (newAvailability == m_meterAvailability)
        return;
    m_meterAvailability = newAvailability;
    Q_EMIT sigEMAvailability(newAvailability);
}

void CEnergyMeterFacade::updateMeterInSession(bool bIsInChargingSession)
{
    // Logs and signals only on a change, again storing the flag before emitting.
    if (bIsInChargingSession == m_inChargingSession)
        return;
    qInfo("[EnergyMeterFacade] OCMF charging session %s", bIsInChargingSession ? "ONGOING" : "IDLE");
    m_inChargingSession = bIsInChargingSession;
    Q_EMIT sigEMIsMeasuringChargingSession(bIsInChargingSession);
}

void CEnergyMeterFacade::onOcmfFiscalChanged(const QString& signedSample)
{
    // The value is not compared with the earlier one, so the same text read again, as on a new
    // registration, signals again.
    if (readSigned(signedSample, m_fiscalReading, kFiscal))
        Q_EMIT sigFiscalReading(m_fiscalReading);
}

void CEnergyMeterFacade::onOcmfSessionBeginChanged(const QString& signedSample)
{
    // Only mirrored for the getter, without a signal; the same holds for the end and intermediate
    // readings.
    readSigned(signedSample, m_sessionBeginReading, kBegin);
}

void CEnergyMeterFacade::onOcmfSessionEndChanged(const QString& signedSample)
{
    readSigned(signedSample, m_sessionEndReading, kEnd);
}

void CEnergyMeterFacade::onOcmfSessionIntermediateChanged(const QString& signedSample)
{
    readSigned(signedSample, m_intermediateReading, kIntermediate);
}

// Each early refusal leaves sessionId untouched; once the service has been called, sessionId holds
// its answer, 0 for a refusal. True means only that the request was accepted.
bool CEnergyMeterFacade::RequestOCMFRecord(int readingReason, const IdentificationFlags& identificationFlags,
                                           const QString& identificationData, int identificationType,
                                           int identificationLevel, unsigned& sessionId)
{
    if (m_meterAvailability != MeterAvailability::OcmfMeter) {
        qInfo("[EnergyMeterFacade] Energy meter is no OCMF Meter");
        return false;
    }
    // The availability outlives the proxy, so an OCMF meter can still be noted after the service
    // has gone; without this check the call would use a null link.
    if (!m_proxy) {
        qInfo("[EnergyMeterFacade] Energy meter interface is nullptr");
        return false;
    }
    if (!m_meterClockSynchronized) {
        qInfo("[EnergyMeterFacade] Energy meter time not synchronized");
        return false;
    }

    using Record = emm::OCMFRecord;
    Record record;
    const std::array<QString, 11> station = m_hub.GetStationIdentification();
    // Joined with single spaces, and an empty part keeps its separator: "A", "" and "C" give two
    // spaces between A and C.
    record.GI = QStringList{m_hub.GetCpVendor(), station[9], station[6]}.join(QLatin1Char(' '));
    record.GS = station[7];
    record.GV = station[2];
    record.IS = true;
    // The casts check nothing, so the caller has to pass numbers that the Record enumerations
    // know.
    record.IL = static_cast<Record::IdentStatus>(identificationLevel);
    record.IF.RFID = static_cast<Record::RFIDAssociation>(identificationFlags[0]);
    record.IF.OCPP = static_cast<Record::OCPPAssociation>(identificationFlags[1]);
    record.IF.ISO15118 = static_cast<Record::ISO15118Association>(identificationFlags[2]);
    record.IF.PLMN = static_cast<Record::PLMNUserAssoc>(identificationFlags[3]);
    record.IT = static_cast<Record::IdentType>(identificationType);
    record.ID = identificationData;
    record.CT = QStringLiteral("EVSEID");
    record.CI = m_hub.GetEvseId();
    record.TT = m_hub.GetTariffText();
    QJsonObject payload;
    record.GetPayload(payload);
    const QString text = QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));

    const int begin = static_cast<int>(Record::ReadingReason::B);
    const int end = static_cast<int>(Record::ReadingReason::E);
    // A begin during a running session first sends an end request. Its result is ignored and the
    // begin follows in any case, so this path can wait for the service twice. m_inChargingSession
    // is not touched here; it follows the meter states the service publishes.
    if (readingReason == begin && m_inChargingSession) {
        qInfo("[EnergyMeterFacade] Finalizing previous OCMF reading before starting new transaction...");
        CallRequestOCMFRecord(text, end);
    }
    qInfo("[EnergyMeterFacade] Request OCMF reading with reason %s (%d)",
          Record::ToString(static_cast<Record::ReadingReason>(readingReason)), readingReason);
    sessionId = CallRequestOCMFRecord(text, readingReason);
    return sessionId != 0;
}

uint CEnergyMeterFacade::CallRequestOCMFRecord(const QString& record, int readingReason)
{
    const QDBusMessage reply = m_link->callMethod(QStringLiteral("requestOCMFRecord"), QVariant(record),
                                                  QVariant(readingReason));
    // An error reply and a call that was given up both end here and read as refused.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning("[EnergyMeterFacade] requestOCMFRecord failed: %s", qPrintable(reply.errorMessage()));
        return 0;
    }
    const QVariantList values = reply.arguments();
    // The answer must be exactly one unsigned int. toUInt alone would also convert other types, so
    // a reply of the text "5" would pass as session 5; with this check it gives 0.
    if (values.size() != 1 || values.front().userType() != QMetaType::UInt)
        return 0;
    return values.front().toUInt();
}

void CEnergyMeterFacade::onResponseOCMFRecordResult(bool success, uint sessionId, const QString& signedSample)
{
    // The hub's error follows the service's success flag alone; a sample that does not read does
    // not raise it.
    if (success)
        m_hub.SetEnergyMeterErrorPassive(1);
    else
        m_hub.SetEnergyMeterErrorActive(1);

    emm::CEnergyMeterSignedSample sample;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(signedSample.toUtf8(), &error);
    if (document.isObject()) {
        // SetJSON stands before the success test on purpose: a failed request may carry a sample
        // too, and it is still read. Only the complaint about a bad schema is limited to
        // successful answers.
        if (!sample.SetJSON(document.object()) && success)
            qCritical("[EnergyMeterFacade] Invalid schema of energy meter response %u", sessionId);
    } else if (success) {
        // A text such as [] parses without an error, so the parser has no reason to offer and one
        // is given here.
        const QString reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                                        : QStringLiteral("not a JSON object");
        qCritical("[EnergyMeterFacade] Failed to deserialize energy meter response %u. %s", sessionId,
                  qPrintable(reason));
    }
    // Emitted for each answer, so a waiting caller learns of failures too. The flag is passed on
    // as received, even when the sample did not read.
    Q_EMIT sigOCMFReadingResult(success, sessionId, sample);
}

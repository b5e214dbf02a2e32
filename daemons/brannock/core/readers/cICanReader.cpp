/*
 * Keeps the store in step with the co-processor's iCAN and EEPROM D-Bus interfaces and carries the
 * SECC's flags, limits and grid parameters back. A service start makes new proxies, connects the
 * signals and runs readInitialData, which walks a table of properties and, if complete, writes the
 * SECC's flags back; from then on signals update the store. Both directions meet in the held
 * vehicle connect: storeEvseState may park a state in m_heldEvseState until the board allows HLC,
 * the request is dropped, another state replaces it or the timer ends the wait. Store updates
 * drive the filter and the sending of grid parameters.
 */
#include "core/readers/cICanReader.h"

#include "core/readers/LogText.h"
#include "core/readers/PeerServices.h"
#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"

#include "buslink/cBusLink.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/coprocessor/m4EEPROMControllerDbusInterface.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {


// Built from the error's type; the peer's own message is logged apart, where it is wanted.
QString errorName(const QDBusError& error)
{
    return QDBusError::errorString(error.type());
}

// A read through a short-lived link; false unless the peer gave a value of the expected type.
bool readProperty(QDBusAbstractInterface& proxy, const char* name, QMetaType::Type type, QVariant& value,
                  QDBusError& error)
{
    error = cBusLink::of(proxy).getProperty(name, value);
    if (error.type() != QDBusError::NoError)
        return false;
    // Both tests are needed: canConvert looks at the types alone, while convert can still fail on
    // the content, as with the text "abc" read as Int. A successful convert changes value in
    // place, so an unsigned 1 read as Bool reaches the caller as true.
    if (!value.canConvert(type) || !value.convert(type)) {
        error = QDBusError(QDBusError::InvalidSignature, QStringLiteral("unexpected type"));
        return false;
    }
    return true;
}

// Fills the record only if the text is a JSON object. Empty text, broken JSON or an array gives
// false and leaves the record untouched, so callers must store it on true alone.
template <class Record> bool parseRecord(const QString& text, Record& record)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return false;
    record.Deserialize(doc.object());
    return true;
}

} // namespace

// One row of the initial read: where to read, the type, what to do with the value, the
// failure text and whether a failure makes the read incomplete.
struct cICanReader::InitialRow
{
    // Picks the proxy the property is read from: m_eeprom when true, m_ican when false.
    bool fromEeprom;
    const char* property;
    QMetaType::Type type;
    // A plain function pointer, so the row lambdas capture nothing and get the reader as an
    // argument. It returns nothing: a value that arrives but cannot be parsed is logged there and
    // does not make the read incomplete.
    void (*apply)(cICanReader&, const QVariant&);
    // May be empty, and then the error name is logged alone, but not null, because its first
    // character is looked at.
    const char* failure;
    // False for the OTP parameters and propEepHlcPncTls: if one of these cannot be read, the read
    // still counts as complete and the SECC's flags are still written back.
    bool counts;
    bool withMessage = false; // the peer's error message follows the error type
};

// Worked through from top to bottom, and the order matters. propIcanHlcAllowed stands before
// propIcanStateEVSE because storeEvseState asks the store whether HLC is allowed. The phase flags
// end with L3, whose store update makes the filter look again, so L1 and L2 are already in place
// by then. A new row that depends on another value belongs below it.
const cICanReader::InitialRow cICanReader::s_initialRows[] = {
    {false, "propjIcanPwrIdentHW", QMetaType::QString,
     [](cICanReader& r, const QVariant& v) {
         qWarning().noquote() << "[cICanReader] Initially Read Pwr IDentHW: " + v.toString();
         r.m_store.setPwrIdentHW(v.toString());
     },
     "[cICanReader] Could not get Pwr Ident HW", true},
    {true, "propjIcanKomIdentHW", QMetaType::QString,
     [](cICanReader& r, const QVariant& v) {
         qWarning().noquote() << "[cICanReader] Initially Read Kom IDentHW: " + v.toString();
         r.m_store.setKomIdentHW(v.toString());
     },
     "[cICanReader] Could not get Kom Ident HW", true},
    {false, "propIcanHlcAllowed", QMetaType::Bool,
     [](cICanReader& r, const QVariant& v) { r.m_store.setHLCAllowed(v.toBool()); },
     "[cICanReader] Could not get HLC allowed flag", true},
    {true, "propEepHlcGlobalEnabled", QMetaType::Bool,
     [](cICanReader& r, const QVariant& v) {
         qInfo().noquote() << "[cICanReader] propEepHlcGlobalEnabled:" << boolText(v.toBool());
         r.m_store.setEepHlcGlobalEnabled(v.toBool());
     },
     "[cICanReader] Could not get eepHlcGlobalEnabled flag", true},
    {true, "propEepSystemBrandID", QMetaType::Int,
     [](cICanReader& r, const QVariant& v) {
         qWarning().noquote() << "[cICanReader] Sys Brand " + QString::number(v.toInt());
         r.m_store.setEepSystemBrandId(v.toInt());
     },
     "[cICanReader] Could not get EepSystemBrandID", true},
    {false, "propIcanStateReprogramming", QMetaType::Bool,
     [](cICanReader& r, const QVariant& v) { r.m_store.setPwrStateReprogramming(v.toBool()); },
     "[cICanReader] Could not get PWR Board Reprogramming state", true},
    {false, "propKomStateReprogramming", QMetaType::Bool,
     [](cICanReader& r, const QVariant& v) { r.m_store.setKomStateReprogramming(v.toBool()); },
     "[cICanReader] Could not get KOM Board Reprogramming state", true},
    {false, "propKomStartProgramming", QMetaType::Bool,
     [](cICanReader& r, const QVariant& v) { r.m_store.setKomStartProgramming(v.toBool()); }, "", true},
    {false, "propIcanDetectStateCarCable", QMetaType::Bool,
     [](cICanReader& r, const QVariant& v) { r.m_store.setICanCarCable(v.toBool()); },
     "[cICanReader] Could not get CarCable", true},
    {false, "propIcanStateEVSE", QMetaType::Int,
     [](cICanReader& r, const QVariant& v) {
         qWarning().noquote() << "[cICanReader] Initially Read EVSE State" << v.toInt() << "," << cpStateName(v.toInt());
         // Goes through the same hold as the signal: a vehicle already connected at the first
         // read, with the request set and HLC not yet allowed, is parked instead of stored.
         r.storeEvseState(v.toInt());
     },
     "[cICanReader] Could not get evseState", true},
    {false, "propIcanStateSystem", QMetaType::Int,
     [](cICanReader& r, const QVariant& v) { r.m_store.setICanSystemState(v.toInt()); },
     "[cICanReader] Could not get system State", true},
    {false, "propIcanPhaseDetectedL1", QMetaType::Bool,
     [](cICanReader& r, const QVariant& v) { r.m_store.setIcanPhaseDetectedL1(v.toBool()); },
     "[cICanReader] Could not get phase L1 detected flag", true},
    {false, "propIcanPhaseDetectedL2", QMetaType::Bool,
     [](cICanReader& r, const QVariant& v) { r.m_store.setIcanPhaseDetectedL2(v.toBool()); },
     "[cICanReader] Could not get phase L2 detected flag", true},
    {false, "propIcanPhaseDetectedL3", QMetaType::Bool,
     [](cICanReader& r, const QVariant& v) { r.m_store.setIcanPhaseDetectedL3(v.toBool()); },
     "[cICanReader] Could not get phase L3 detected flag", true},
    {false, "propIcanActualPhaseTerminals", QMetaType::Int,
     [](cICanReader& r, const QVariant& v) { r.m_store.setActualPhaseTerminals(v.toInt()); },
     "[cICanReader] Could not get actual phase terminals", true},
    {false, "propjIcanOtpParameters", QMetaType::QString,
     [](cICanReader& r, const QVariant& v) {
         iCan::data::CICanPwrOtpParam otp;
         if (parseRecord(v.toString(), otp))
             r.m_store.setICanOtpParameters(otp);
         else
             qCritical() << "[cICanReader] Otp Parameters property contains no document";
     },
     "[cICanReader] Could not get Otp Parameters property", false},
    {true, "propEepHlcPncTls", QMetaType::UInt,
     [](cICanReader& r, const QVariant& v) {
         const uint value = v.toUInt();
         qInfo().noquote() << "[cICanReader] iCan dbus property propEepHlcPncTls " + QString::number(value);
         // Stored as true for 1 and 255 alone; 0, 2 or any other number gives false.
         r.m_store.setEepHlcPncTls(value == 1 || value == 255);
     },
     "[cICanReader] Could not get iCan dbus property propEepHlcPncTls ", false, true},
    {false, "propjIcanEnergy", QMetaType::QString,
     [](cICanReader& r, const QVariant& v) {
         // A text that cannot be parsed keeps the currents the store already has.
         if (auto energy = IcanEnergy::create(v.toString()))
             r.m_store.setICanActualCurrents(*energy);
         else
             qWarning().noquote() << "[cICanReader] IcanEnergy initial parse error:" << v.toString() << ";";
     },
     "[cICanReader] Could not get inital currents", true},
    {false, "propjIcanCurrentLimit", QMetaType::QString,
     [](cICanReader& r, const QVariant& v) {
         iCan::data::CICanCurrentLimit limit;
         if (parseRecord(v.toString(), limit))
             r.m_store.setICanCurrentLimit(limit);
         else
             qCritical() << "[cICanReader] Limit changed property contains no document";
     },
     "[cICanReader] Could not get current limits property", true},
    {false, "propIcanGridHz", QMetaType::Double,
     [](cICanReader& r, const QVariant& v) {
         qWarning().noquote() << "[cICanReader] Initially Read Grid Frequency:" << v.toDouble() << "Hz";
         r.m_store.setGridHz(v.toDouble());
     },
     "[cICanReader] Could not get propIcanGridHz", true},
    {false, "propIcanChargeLock", QMetaType::Bool,
     [](cICanReader& r, const QVariant& v) {
         qWarning().noquote() << "[cICanReader] Initially External Charging Lock State " + QString(boolText(v.toBool()));
         r.m_store.setICanChargeLock(v.toBool());
     },
     "[cICanReader] Could not get propIcanChargeLock", true},
    {false, "propjIcanStateCharging", QMetaType::QString,
     [](cICanReader& r, const QVariant& v) { r.storeCableCurrent(v.toString()); },
     "[cICanReader] Could not get Vehicle Cable Current Value", true},
    {false, "v2gPrivateHashes", QMetaType::QString,
     [](cICanReader& r, const QVariant& v) { r.storeHash(v.toString(), false); },
     "[cICanReader] Could not get v2gPrivateHashes", true},
    {false, "v2gPublicHashes", QMetaType::QString,
     [](cICanReader& r, const QVariant& v) { r.storeHash(v.toString(), true); },
     "[cICanReader] Could not get v2gPublicHashes", true},
};

cICanReader::cICanReader(iDatabase& store, QObject* parent)
    : cBusReader(brannock::peers::coprocessorService, parent)
    , m_store(store)
    , m_filter(store, this)
    , m_hlcAnswerTimer(V2G::TimerFactory::instance()->createTimer(QStringLiteral("HlcAnswerTimer"), this))
{
    m_hlcAnswerTimer->setSingleShot(true);
    m_hlcAnswerTimer->setInterval(kHlcAnswerMs);
    connect(m_hlcAnswerTimer, &libCommon::ITimer::timeout, this, [this] {
        // The log tells which of the two waits ran out: the one for the SECC's request to become
        // known, or the one for the board's answer. With nothing held, the timeout passes without
        // a message.
        if (m_heldEvseState >= 0 && m_hlcRequestAwaited)
            qInfo().noquote() << "[cICanReader] The SECC's HLC request was not known within" << kHlcAnswerMs << "ms";
        else if (m_heldEvseState >= 0)
            qInfo().noquote() << "[cICanReader] The power board did not allow HLC within" << kHlcAnswerMs << "ms";
        // Cleared before onHlcAnswered, which clears the other wait. With both gone
        // hlcAnswerPending is false and the held connect is released; left set, it would keep the
        // vehicle held with no timer running.
        m_hlcRequestAwaited = false;
        onHlcAnswered();
    });
    // Queued, so the work is done from this object's event loop and not inside the emitting call;
    // the unique flag prevents a doubled connection.
    connect(this, &cICanReader::sig_initialiCANStart, this, &cICanReader::onICanServiceStarted,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(&m_store, &iDatabase::sigUpdatedDatabaseData, this, &cICanReader::onDatabaseUpdate);
}

cICanReader::~cICanReader()
{
    // Null after a service stop or when no service ever appeared; delete accepts that.
    delete m_ican.data();
    delete m_eeprom.data();
}

bool cICanReader::startProcessing(QDBusConnection* connection)
{
    qInfo() << "[cICanReader] Starting ICAN Processing - this may block";
    return cBusReader::startProcessing(connection);
}

void cICanReader::foundAtStart()
{
    qInfo() << "[cICanReader] Dbus is available - start reading immediately";
}

void cICanReader::attach()
{
    onICanServiceStarted();
}

void cICanReader::detach()
{
    onICanServiceStopped();
}

// Translates the code in the charging-state JSON into the cable's current. Code 5 gives 32 and
// code 10 gives 20; a code without a case, 0 included, gives 0.
int cICanReader::cableCurrentFromCode(int code)
{
    switch (code) {
    case 5: return 32;
    case 6: return 63;
    case 7: return 13;
    case 10: return 20;
    case 22: return 70;
    default: return 0;
    }
}

// The pointer is tested first because it is null before the service starts and after it stops.
bool cICanReader::icanUsable() const
{
    return m_ican && m_ican->isValid();
}

bool cICanReader::eepromUsable() const
{
    return m_eeprom && m_eeprom->isValid();
}

// Rebuilds both proxies on each start of the service and connects the new iCAN proxy's signals.
// Without a connection nothing is changed and the old proxies stay.
void cICanReader::onICanServiceStarted()
{
    qInfo() << "[cICanReader] ICAN Service was started";
    if (!connectionGiven("[cICanReader] DBus not initialized"))
        return;
    // Deleted from the event loop and not at once, so a proxy that is still delivering a signal is
    // not destroyed underneath it.
    if (m_ican)
        m_ican->deleteLater();
    if (m_eeprom)
        m_eeprom->deleteLater();
    m_ican = new iCanDbusInterface(brannock::peers::coprocessorService, brannock::peers::icanPath, connection());
    m_eeprom = new m4EEPROMControllerDbusInterface(brannock::peers::coprocessorService, brannock::peers::eepromPath,
                                                   connection());
    // An invalid proxy is logged but kept and connected; readInitialData is what refuses to work
    // with it.
    if (!m_ican->isValid())
        qCritical() << "[cICanReader] Got service started from iCAN but interface is not valid";
    if (!m_eeprom->isValid())
        qCritical() << "[cICanReader] Got service started from M4 EEPROM but interface is not valid";
    cBusLink::of(*m_ican);
    cBusLink::of(*m_eeprom);

    iCanDbusInterface* ican = m_ican;
    // The connections come before the first read, so a change that happens during the read still
    // arrives as a signal.
    connect(ican, &iCanDbusInterface::sigiCANInitialized, this, &cICanReader::onICanSig_iCANInitialized);
    connect(ican, &iCanDbusInterface::sigIcanDetectStateCarCable, this, &cICanReader::onICanSig_iCANCarCable);
    connect(ican, &iCanDbusInterface::sigIcanStateEVSE, this, &cICanReader::onICanSig_iCANEVSEState);
    connect(ican, &iCanDbusInterface::sigIcanChargeLock, this, &cICanReader::onICanSig_iCANChargeLock);
    connect(ican, &iCanDbusInterface::sigIcanStateSystem, this, &cICanReader::onICanSig_iCANSystemState);
    connect(ican, &iCanDbusInterface::sigjIcanCurrentLimitChanged, this,
            &cICanReader::onICanSig_iCanCurrentLimitChanged);
    connect(ican, &iCanDbusInterface::sigjIcanCurrentChanged, this, &cICanReader::onICanSig_iCanActualCurrents);
    connect(ican, &iCanDbusInterface::sigjIcanMeterValue, this, &cICanReader::onICanSig_iCanMeterChanged);
    connect(ican, &iCanDbusInterface::sigIcanButton, this, &cICanReader::onICanSig_PwrButton);
    connect(ican, &iCanDbusInterface::sigjIcanStateCharging, this, &cICanReader::onICanSig_iCanStateCharging);
    connect(ican, &iCanDbusInterface::sigIcanActualPhaseTerminals, this,
            &cICanReader::onICanSig_iCanActualPhaseTerminals);
    connect(ican, &iCanDbusInterface::sigIcanOtpParameters, this, &cICanReader::onICanSig_iCanOtpParameters);
    connect(ican, &iCanDbusInterface::sigIcanErriCAN, this, &cICanReader::onICanSig_IcanErriCAN);
    connect(ican, &iCanDbusInterface::sigIcanPwrStateReprogramming, this,
            &cICanReader::onICanSig_PwrStateReprogramming);
    connect(ican, &iCanDbusInterface::sigIcanKomStateReprogramming, this,
            &cICanReader::onICanSig_KomStateReprogramming);
    connect(ican, &iCanDbusInterface::sigIcanKomStartProgramming, this, &cICanReader::onICanSig_KomStartProgramming);
    connect(ican, &iCanDbusInterface::sigIcanPwrHlcAllowed, this, &cICanReader::onICanSig_HLCAllowed);
    connect(ican, &iCanDbusInterface::sigUdsChangeHlcGlobalFlagRequest, this,
            &cICanReader::onICanSig_UdsChangeHlcGlobalFlag);
    connect(ican, &iCanDbusInterface::sigIcanGridHz, this, &cICanReader::onICanSig_GridHzChanged);
    connect(ican, &iCanDbusInterface::sigIcanSleepRequest, this, &cICanReader::onICanSig_SleepRequest);
    connect(ican, &iCanDbusInterface::v2gPublicHashesChanged, this, &cICanReader::onV2GPublicHashesChanged);
    connect(ican, &iCanDbusInterface::v2gPrivateHashesChanged, this, &cICanReader::onV2GPrivateHashesChanged);

    // The result can be ignored: if the co-processor is not initialised yet, sigiCANInitialized
    // runs the same read again later.
    readInitialData();
}

void cICanReader::onICanServiceStopped()
{
    qCritical() << "[cICanReader] RPMessage Service was stopped during runtime";
    if (m_ican)
        m_ican->deleteLater();
    // Cleared at once although the object lives on until the event loop deletes it. From here
    // icanUsable is false and writeFlag is given null, so nothing more is sent through the old
    // proxy.
    m_ican.clear();
}

// Repeats the whole initial read, including the write-back, whether or not an earlier one
// succeeded.
void cICanReader::onICanSig_iCANInitialized()
{
    qWarning() << "[cICanReader] sigiCANInitialized just come";
    if (!readInitialData())
        qWarning() << "[cICanReader] Could not get iCAN Data";
}

// Gives true only if every row that counts and the KORAM identification could be read. An unusable
// proxy or a co-processor that is not initialised returns false before anything is stored or sent.
// After that gate single failures no longer stop the read: the other values are still stored and
// the grid parameters are still tried.
bool cICanReader::readInitialData()
{
    if (!icanUsable()) {
        qCritical() << "[cICanReader] iCAN interface not yet valid!";
        return false;
    }
    if (!eepromUsable()) {
        qCritical() << "[cICanReader] M4 EEPROM interface not yet valid!";
        return false;
    }
    QVariant value;
    QDBusError error;
    // A failed read of the flag and a flag that reads false are treated alike: both leave the
    // store as it is.
    if (!readProperty(*m_ican, "propIcanIsInitialized", QMetaType::Bool, value, error) || !value.toBool()) {
        qInfo() << "[cICanReader] Tried to read ICan Data initially but its not initialized";
        return false;
    }
    // A co-processor daemon that has just initialised sends none of the SECC's flags until the
    // write-back below: till the board has answered that, its HLC flag says nothing about the
    // SECC's request, and a vehicle read here as connected waits for the answer.
    awaitHlcAnswer();

    // Failures are gathered, not returned at once. A property that fails keeps its stored value
    // and the rows after it are still read.
    bool complete = true;
    for (const InitialRow& row : s_initialRows) {
        QDBusAbstractInterface& proxy = row.fromEeprom ? static_cast<QDBusAbstractInterface&>(*m_eeprom)
                                                       : static_cast<QDBusAbstractInterface&>(*m_ican);
        if (readProperty(proxy, row.property, row.type, value, error)) {
            row.apply(*this, value);
            continue;
        }
        // Three forms of the same warning: with the peer's message, with the error name alone when
        // the row has no text, or with text and error name.
        if (row.withMessage)
            qWarning().noquote() << row.failure << errorName(error) << error.message();
        else if (!*row.failure)
            qWarning().noquote() << errorName(error);
        else
            qWarning().noquote() << row.failure << errorName(error);
        if (row.counts)
            complete = false;
    }

    if (readProperty(*m_eeprom, "propEepSysKoramIdentification", QMetaType::QString, value, error)) {
        qInfo().noquote() << "[cICanReader] Initially Read KORAM Identification: " + value.toString();
        m_store.setKoramId(value.toString());
    } else {
        qWarning().noquote() << "[cICanReader] Could not get KORAM Identification" << errorName(error);
        complete = false;
    }

    if (complete) {
        qInfo() << "[cICanReader] iCan Data Initialized!";
        // Runs after a complete read alone, since the store is the source of these flags and a
        // restarted co-processor does not know them. The results are ignored here; a failed write
        // is logged by writeFlag.
        SetICanPropIcanErrICAN(m_store.getIcanErrICAN());
        SetICanPropSeccHlcCpSetStateF(m_store.getSeccHlcCpSetStateF());
        // Also settles a connect held during the read. A false request releases it, while a true
        // one that is written starts the wait for the board's answer anew. After an incomplete
        // read this step is missing, and then the board's allowance or the timer ends the hold.
        SetICanPropSeccHlcRequest(m_store.getSeccHlcRequest());
        SetICanPropSeccPowerDeliveryOn(m_store.getSeccPowerDeliveryOn());
        SendPhaseLimitToiCan(0, 0.0);
    } else {
        qCritical() << "[cICanReader] Could not completely initialize from iCAN";
    }
    // Outside the branch above, so an incomplete read does not hold back the grid parameters;
    // sendGridParameters makes its own checks.
    sendGridParameters();
    return complete;
}

// Text that is not a JSON object keeps the stored current. An object without a numeric
// VehicleCableCurrent counts as code 0 and stores 0, whereas {"VehicleCableCurrent": 5} stores 32.
void cICanReader::storeCableCurrent(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isNull()) {
        qWarning() << "[iCanReader] Invalid JSON, unable to get the vehicle cable current value!";
        return;
    }
    if (!doc.isObject()) {
        qWarning() << "[iCanReader] Document is not an object";
        return;
    }
    m_store.setVehicleCableCurrent(cableCurrentFromCode(doc.object().value(QStringLiteral("VehicleCableCurrent")).toInt(0)));
}

void cICanReader::storeHash(const QString& json, bool isPublic)
{
    const auto hash = V2G::CertificateHash::fromHashesJson(json);
    // Stored even when the text gave no valid hash, so a stale one does not remain; the log then
    // shows the raw text in place of the hash.
    if (isPublic)
        m_store.setV2GPublicHashes(hash);
    else
        m_store.setV2GPrivateHashes(hash);
    qInfo().noquote() << (isPublic ? "[cICanReader] onV2GPublicHashesChanged:" : "[cICanReader] onV2GPrivateHashesChanged:")
                      << (hash.isValid() ? hash.toString() : json);
}

// Signals of the co-processor.

void cICanReader::onICanSig_iCANCarCable(bool connected)
{
    m_store.setICanCarCable(connected);
}

void cICanReader::onICanSig_iCANEVSEState(uint evse_state)
{
    qWarning().noquote() << "[cICanReader] New EVSE State" << evse_state << "," << cpStateName(int(evse_state));
    storeEvseState(int(evse_state));
}

// The SECC chooses between basic and high-level charging when a vehicle connects (A to B or
// C): while the board's answer to the SECC's HLC request is due, that choice would rest on the
// answer to an earlier request, so the connect is held until the answer comes.
void cICanReader::storeEvseState(int state)
{
    // A connect is a step from a stored state of 0 or 1 to one from 2 to 6. A step from 2 to 3 is
    // none and goes straight to the store, even while an answer is due.
    const bool connects = state >= 2 && state <= 6 && m_store.getICanEVSEState() <= 1;
    if (connects && hlcAnswerPending()) {
        if (m_heldEvseState < 0 && m_hlcRequestAwaited)
            qInfo() << "[cICanReader] Vehicle connect held until the SECC's HLC request is known";
        else if (m_heldEvseState < 0)
            qInfo() << "[cICanReader] Vehicle connect held until the power board answers the HLC request";
        // The store keeps its old state during the hold, so the next state is again judged as a
        // connect. With 1 stored, state 3 is held; if 4 follows, it replaces 3, logs nothing new
        // and later is the one released.
        m_heldEvseState = state;
        // However long the request takes, the hold is bounded.
        if (!m_hlcAnswerTimer->isActive())
            m_hlcAnswerTimer->start();
        return;
    }
    // Any state stored directly ends a hold. If the vehicle is unplugged while 3 is held, state 1
    // lands here and drops it; otherwise the timer would later report a vehicle that has gone.
    m_heldEvseState = -1;
    m_store.setICanEVSEState(state);
}

// An unknown request holds a connect on its own. Once the request is known, three things must come
// together: an answer is due, the SECC asks for HLC, and the board has not allowed it. If the
// store already says allowed, nothing waits.
bool cICanReader::hlcAnswerPending() const
{
    return m_hlcRequestAwaited || (m_hlcAnswerDue && m_store.getSeccHlcRequest() && !m_store.getHLCAllowed());
}

// Starts the time in which the board may answer. Used before the initial rows are read and after a
// request was written.
void cICanReader::awaitHlcAnswer()
{
    m_hlcAnswerDue = true;
    m_hlcAnswerTimer->start();
}

// Ends the wait for the board. If the SECC's request is still unknown the timer keeps running,
// because that second wait holds the connect as well and needs its own end.
void cICanReader::onHlcAnswered()
{
    m_hlcAnswerDue = false;
    if (!m_hlcRequestAwaited)
        m_hlcAnswerTimer->stop();
    releaseHeldConnect();
}

// Ends the other wait, the one for the SECC's request. A held connect goes out here only if no
// answer from the board is due either.
void cICanReader::onHlcRequestKnown()
{
    m_hlcRequestAwaited = false;
    // A request just written to the board keeps its answer's time.
    if (!m_hlcAnswerDue)
        m_hlcAnswerTimer->stop();
    releaseHeldConnect();
}

// Does nothing without a held state or while either wait lasts, so each event that could end the
// hold may simply call it.
void cICanReader::releaseHeldConnect()
{
    if (m_heldEvseState < 0 || hlcAnswerPending())
        return;
    const int state = m_heldEvseState;
    // Emptied before the store is written, so that a call coming back from that update finds
    // nothing held and cannot release the same connect twice.
    m_heldEvseState = -1;
    qInfo().noquote() << "[cICanReader] Vehicle connect released with EVSE State" << state << "," << cpStateName(state);
    m_store.setICanEVSEState(state);
}

void cICanReader::onICanSig_iCANChargeLock(bool chargeLock_enabled)
{
    qWarning().noquote() << "[cICanReader] New External Charging Lock State" << boolText(chargeLock_enabled);
    m_store.setICanChargeLock(chargeLock_enabled);
}

void cICanReader::onICanSig_iCANSystemState(uint system_state)
{
    // Never read through a released proxy: without one the identifications stay as they are.
    if (system_state != 0 && m_ican && m_eeprom) {
        // Both identifications are read again on each state other than 0, and stored before the
        // state itself, so whoever reacts to the new state finds them. A reply that is not a
        // string is stored as empty text.
        const QVariant pwr = quorra::proxyRead(*m_ican, "propjIcanPwrIdentHW");
        const QVariant kom = quorra::proxyRead(*m_eeprom, "propjIcanKomIdentHW");
        const QString pwrText = pwr.type() == QVariant::String ? pwr.toString() : QString();
        const QString komText = kom.type() == QVariant::String ? kom.toString() : QString();
        qInfo().noquote() << "[cICanReader] New Pwr IDentHW: " + pwrText;
        qInfo().noquote() << "[cICanReader] New Kom IDentHW: " + komText;
        m_store.setPwrIdentHW(pwrText);
        m_store.setKomIdentHW(komText);
    }
    m_store.setICanSystemState(int(system_state));
}

// A text without a JSON object leaves the stored limit unchanged.
void cICanReader::onICanSig_iCanCurrentLimitChanged(const QString& json_currentLimits)
{
    iCan::data::CICanCurrentLimit limit;
    if (parseRecord(json_currentLimits, limit))
        m_store.setICanCurrentLimit(limit);
    else
        qCritical() << "[cICanReader] Limit changed signal contains no document - skip";
}

void cICanReader::onICanSig_iCanActualCurrents(const QString& json_actualCurrents)
{
    if (auto energy = IcanEnergy::create(json_actualCurrents))
        m_store.setICanActualCurrents(*energy);
    else
        qWarning().noquote() << "[cICanReader] IcanEnergy parse error:" << json_actualCurrents << ";";
}

// Takes the two energy sums from the SUM object, each on its own: {"SUM": {"Energy active [Wh]":
// 1500}} stores 1500 for G2V, warns about V2G and keeps the last V2G sum.
void cICanReader::onICanSig_iCanMeterChanged(const QString& json_meter)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json_meter.toUtf8(), &parseError);
    // Looked up before the parse result is checked, which does no harm: a failed parse gives an
    // empty object and the value is then undefined.
    const QJsonValue sum = doc.object().value(QStringLiteral("SUM"));
    // An unusable text keeps the last sums: stored zeros would read as a meter restart.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject() || !sum.isObject()) {
        qWarning().noquote() << "[cICanReader] Failed to parse the energy json from iCAN" << json_meter;
        return;
    }
    const QJsonObject sums = sum.toObject();
    const QJsonValue g2v = sums.value(QStringLiteral("Energy active [Wh]"));
    const QJsonValue v2g = sums.value(QStringLiteral("Energy2Grid [Wh]"));
    if (!g2v.isDouble())
        qWarning() << "[cICanReader] Could not get G2V meter value from ican";
    else
        m_store.setICanMeterG2VSum(g2v.toDouble());
    if (!v2g.isDouble())
        qWarning() << "[cICanReader] Could not get V2G meter value from ican";
    else
        m_store.setICanMeterV2GSum(v2g.toDouble());
}

void cICanReader::onICanSig_PwrButton(uint buttonValue)
{
    qWarning().noquote() << "[cICanReader] Pwr Button Event " + QString::number(buttonValue);
    // Value 2 alone raises the event; other values are just logged.
    if (buttonValue == 2)
        m_store.notifyPwrButtonPressed();
}

// The signal's text is not used: it serves as a cue to read the phase flags and the charging state
// afresh from the properties.
void cICanReader::onICanSig_iCanStateCharging(const QString&)
{
    if (!icanUsable()) {
        qCritical() << "[cICanReader] iCAN interface not yet valid!";
        return;
    }
    QVariant value;
    QDBusError error;
    static const char* const phases[] = {"propIcanPhaseDetectedL1", "propIcanPhaseDetectedL2", "propIcanPhaseDetectedL3"};
    for (int i = 0; i < 3; ++i) {
        if (!readProperty(*m_ican, phases[i], QMetaType::Bool, value, error)) {
            qWarning().noquote() << QStringLiteral("[cICanReader] Could not get phase L%1 detected flag(state charging)").arg(i + 1)
                                 << errorName(error);
            // One phase that cannot be read keeps its stored flag and does not stop the others or
            // the cable current.
            continue;
        }
        if (i == 0)
            m_store.setIcanPhaseDetectedL1(value.toBool());
        else if (i == 1)
            m_store.setIcanPhaseDetectedL2(value.toBool());
        else
            m_store.setIcanPhaseDetectedL3(value.toBool());
    }
    if (!readProperty(*m_ican, "propjIcanStateCharging", QMetaType::QString, value, error)) {
        qWarning().noquote() << "[cICanReader] Could not get Vehicle Cable Current Value" << errorName(error);
        return;
    }
    storeCableCurrent(value.toString());
}

void cICanReader::onICanSig_iCanActualPhaseTerminals(uint actual_phase_terminals)
{
    m_store.setActualPhaseTerminals(int(actual_phase_terminals));
}

void cICanReader::onICanSig_iCanOtpParameters(const QString& json_otpParameters)
{
    iCan::data::CICanPwrOtpParam otp;
    if (parseRecord(json_otpParameters, otp))
        m_store.setICanOtpParameters(otp);
    else
        qCritical() << "[cICanReader] OTP parameters signal contains no document - skip";
}

void cICanReader::onICanSig_IcanErriCAN(bool pwr_err_iCAN_value)
{
    m_store.setIcanErrICAN(pwr_err_iCAN_value);
}

void cICanReader::onICanSig_PwrStateReprogramming(bool state)
{
    qWarning().noquote() << "[cICanReader] PWR Board Reprogramming state changed " + QString(boolText(state));
    m_store.setPwrStateReprogramming(state);
}

void cICanReader::onICanSig_KomStateReprogramming(bool state)
{
    qWarning().noquote() << "[cICanReader] KOM Board Reprogramming state changed " + QString(boolText(state));
    m_store.setKomStateReprogramming(state);
}

void cICanReader::onICanSig_KomStartProgramming(bool state)
{
    m_store.setKomStartProgramming(state);
}

void cICanReader::onICanSig_HLCAllowed(bool allowed)
{
    // Stored before the hold is looked at, because hlcAnswerPending reads the flag from the store
    // and a released connect should meet the new value.
    m_store.setHLCAllowed(allowed);
    // Only an allowance is the answer: a withdrawal may still answer the request of a
    // co-processor daemon that had not yet been told the SECC's.
    if (allowed)
        onHlcAnswered();
}

void cICanReader::onICanSig_UdsChangeHlcGlobalFlag(bool value)
{
    qWarning().noquote() << "[cICanReader] iCAN UDS request to change HLC global flag" << boolText(value);
    onICanSig_EepHLCGlobalEnabled(value);
}

// Changes the store's copy alone. The flag in the EEPROM is written by
// SetICanPropEepHlcGlobalEnabled.
void cICanReader::onICanSig_EepHLCGlobalEnabled(bool isEnabled)
{
    m_store.setEepHlcGlobalEnabled(isEnabled);
}

void cICanReader::onICanSig_GridHzChanged(double pwr_gridhz_value)
{
    m_store.setGridHz(pwr_gridhz_value);
}

void cICanReader::onICanSig_SleepRequest(bool pwr_sleeprequest_value)
{
    qInfo().noquote() << "[cICanReader] Ican Sleep Request " + QString(boolText(pwr_sleeprequest_value));
    m_store.setICanSleepRequest(pwr_sleeprequest_value);
}

void cICanReader::onV2GPublicHashesChanged(const QString& json)
{
    storeHash(json, true);
}

void cICanReader::onV2GPrivateHashesChanged(const QString& json)
{
    storeHash(json, false);
}

// Picks the store updates that matter here by their id and lets the others pass. Values this
// reader has stored itself can come back this way, as the currents and the L3 flag do.
void cICanReader::onDatabaseUpdate(int dbUpdateID)
{
    switch (dbUpdateID) {
    case iDatabase::UPID_ICanActualCurrents:
    case iDatabase::UPID_IcanPhaseDetectedL3:
    case iDatabase::UPID_ChargingActive:
        m_filter.reevaluate(m_store);
        break;
    case iDatabase::UPID_OnBoarding:
    case iDatabase::UPID_GridRegulationConfig:
        // Both ids lead to the same call. During onboarding it returns early, so the update at its
        // end is what lets a configuration that arrived meanwhile go out.
        sendGridParameters();
        break;
    default:
        break;
    }
}

// The way back to the co-processor.

bool cICanReader::writeFlag(QDBusAbstractInterface* proxy, const char* property, const QVariant& value,
                            const char* before, const char* failure, bool flag)
{
    qInfo().noquote() << before + QString(boolText(flag));
    // The proxy is null after a service stop, so that is tested before isValid. The value is not
    // kept for later here; a complete initial read sends the SECC's flags again from the store.
    if (!proxy || !proxy->isValid()) {
        qCritical() << "[cICanReader] iCAN interface not yet valid!";
        return false;
    }
    QVariant written = value;
    // Sends value, not flag: the two differ in type for the EEPROM, which gets an unsigned number
    // while the log shows a boolean.
    const QDBusError error = cBusLink::of(*proxy).setProperty(property, written);
    if (error.type() != QDBusError::NoError) {
        qWarning().noquote() << failure << errorName(error) << error.message();
        return false;
    }
    return true;
}

bool cICanReader::SetICanPropSeccPowerDeliveryOn(bool onOffFlag)
{
    return writeFlag(m_ican, "propSeccPowerDeliveryOn", onOffFlag,
                     "[cICanReader] set propSeccPowerDeliveryOn property with flag: ",
                     "Could not set iCan dbus property propSeccPowerDeliveryOn", onOffFlag);
}

bool cICanReader::SetICanPropSeccHlcCpSetStateF(bool onOffFlag)
{
    return writeFlag(m_ican, "propSeccHlcCpSetStateF", onOffFlag,
                     "[cICanReader] set propSeccHlcCpSetStateF property with flag: ",
                     "[cICanReader] Could not set iCan dbus property propSeccHlcCpSetStateF ", onOffFlag);
}

// Writes the request and sets the hold to match. True and written starts a new wait for the board;
// true but not written starts none, as no answer can be expected. False ends the wait for the
// board even if the write failed.
bool cICanReader::SetICanPropSeccHlcRequest(bool onOffFlag)
{
    const bool written = writeFlag(m_ican, "propSeccHlcRequest", onOffFlag,
                                   "[cICanReader] set propSeccHlcRequest property with flag: ",
                                   "[cICanReader] Could not set iCan dbus property propSeccHlcRequest ", onOffFlag);
    // Without a request the choice is basic charging, whatever the board answers.
    if (!onOffFlag)
        onHlcAnswered();
    else if (written)
        awaitHlcAnswer();
    return written;
}

bool cICanReader::SetICanPropEepHlcGlobalEnabled(bool eepHlcGlobalEnabled)
{
    // The EEPROM keeps the flag as an unsigned number; a boolean would be refused.
    return writeFlag(m_eeprom, "propEepHlcGlobalEnabled", QVariant::fromValue(uint(eepHlcGlobalEnabled ? 1 : 0)),
                     "[cICanReader] set propEepHlcGlobalEnabled property with flag: ",
                     "[cICanReader] Could not set iCan dbus property propEepHlcGlobalEnabled", eepHlcGlobalEnabled);
}

bool cICanReader::SetICanPropIcanErrICAN(bool errFlag)
{
    return writeFlag(m_ican, "propIcanErrICAN", errFlag, "[cICanReader] set iCANErrICAN property with flag: ",
                     "[cICanReader] Could not set iCan dbus property propIcanErrICAN ", errFlag);
}

// True means that the co-processor replied with at least one argument. What the argument says is
// not examined.
bool cICanReader::SendPhaseLimitToiCan(int phaseNumber, double phaseLimit)
{
    qInfo().noquote() << "[cICanReader] sendPhase: " + QString::number(phaseNumber) + " limit: "
                             + QString::number(phaseLimit);
    if (!icanUsable()) {
        qCritical() << "[cICanReader] iCAN interface not yet valid!";
        return false;
    }
    // The arguments are wrapped as qint32 and double because D-Bus matches a call by its exact
    // argument types.
    const QDBusMessage reply = cBusLink::of(*m_ican).callMethod(QStringLiteral("methSeccSetMaxCurrent"), QVariant::fromValue(qint32(phaseNumber)),
                                               QVariant::fromValue(phaseLimit));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << "[cICanReader] Error writing Limits to iCAN" << int(reply.type()) << reply.errorName();
        return false;
    }
    if (reply.arguments().isEmpty()) {
        qCritical() << "[cICanReader] Did not get a proper reply from iCAN";
        return false;
    }
    return true;
}

// Sends the undervoltage settings of the stored grid configuration. It may be called at any time:
// a missing proxy, running onboarding, an invalid configuration or an unchanged text each end it
// without a call to the board.
void cICanReader::sendGridParameters()
{
    if (!icanUsable()) {
        qCritical() << "[cICanReader] iCAN interface not yet valid!";
        return;
    }
    if (m_store.getOnBoarding()) {
        qCritical() << "[cICanReader] Onboarding still in progress, skip send to iCAN";
        return;
    }
    const CountryCfg config = m_store.getGridRegulationConfig();
    if (!config.isValid()) {
        qInfo() << "[cICanReader] No valid grid regulation data available, skip send to iCAN";
        return;
    }
    // A parameter the configuration does not contain counts as 0.0, and so becomes 0 in the
    // record.
    const auto value = [&config](const char* name) {
        const auto* parameter = config.supervision.parameter(QString::fromLatin1(name));
        return parameter ? parameter->value : 0.0;
    };
    iCan::data::CICanComGridParameter grid;
    // The threshold is a factor applied to 230, and the cast drops the fraction: 0.85 gives 195.5
    // and is sent as 195.
    grid.underVoltageLimit = int(value("UndervoltageDTCThreshold") * 230.0);
    // Divided by 1000 and cut to a whole number, so 2500 is sent as 2 and anything below 1000 as
    // 0. The healing time is treated the same way.
    grid.underVoltageErrorTime = int(value("UndervoltageDTCMeasurementTime") / 1000.0);
    grid.underVoltageHealingTime = int(value("UndervoltageHealingTime") / 1000.0);
    const QString text = grid.ToString();
    // The comparison uses the final text, so configurations that differ only in digits lost by the
    // rounding down count as unchanged.
    if (text == m_store.getLastGridParametersSent()) {
        qInfo() << "[cICanReader] No new data to be send to PWR board";
        return;
    }
    qInfo().noquote() << "[cICanReader] Grid regulation parameters to be sent to PWR board:" << text;
    // The previous text is kept so that it can be put back. The new one is recorded before the
    // call, so that if this method is entered again meanwhile, it finds the text unchanged and
    // does not send it twice.
    const QString previous = m_store.getLastGridParametersSent();
    m_store.setLastGridParametersSent(text);
    const QDBusMessage reply = cBusLink::of(*m_ican).callMethod(QStringLiteral("methSetGridParameter"), text);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << "[cICanReader] Error sending methSetGridParameter to iCAN" << int(reply.type())
                             << reply.errorName();
        // Not taken as sent: the next initial read or configuration update sends it again.
        m_store.setLastGridParametersSent(previous);
    }
}

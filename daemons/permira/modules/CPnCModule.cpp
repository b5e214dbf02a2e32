/*
 * Decides whether a connected car may charge, from its MAC address or its certificate details, and
 * maintains the lists behind that decision. Both authorizing slots turn the details into a
 * CPnCWhiteListEntry, let checkConnectedCarInWhiteList report and complete the stored entry, pass
 * a series of gates and then record the verdict. A change of the individual list comes back
 * through the event loop and has the car checked again. m_ConnectedCarDetails links these paths:
 * the authorizing slots fill it, the add-car methods read it and unplugging clears it. The meth*
 * functions are mostly thin entry points to the list manager.
 */
#include "CPnCModule.h"

#include "CPnCAuthorizationDBusService.h"

#include <QDBusConnection>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

namespace chargeAuth {
namespace authModule {

namespace {
const QString kPncPath = QStringLiteral("/PnCAuthorizationInterface");

// The elements of a list text; false for a text that does not parse or has no element (a
// document that is no array counts as an empty one).
bool elementsOf(const QString& text, QJsonArray& elements)
{
    // Empty text ends here too, as a parse error, so callers need no test of their own for it.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    elements = document.array();
    return !elements.isEmpty();
}
} // namespace

CPnCModule::CPnCModule(PersClient::iVaultClient& vault, QObject* parent)
    : CChargeAuthModule(PnCModule, parent)
    , m_whiteList(vault)
{
    // Queued delivery keeps a list change made inside checkConnectedCarInWhiteList from running
    // individualWhiteListChanged in the middle of it. onNewPnCDetails stores the new details only
    // after that check, so a direct call would check the list against the previous details.
    const auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(&m_whiteList, &CPnCWhiteListManager::sig_individualWhiteListChanged, this,
            &CPnCModule::individualWhiteListChanged, queuedUnique);
    connect(&m_whiteList, &CPnCWhiteListManager::sig_groupWhiteListChanged, this, &CPnCModule::groupWhiteListChanged,
            queuedUnique);
}

CPnCModule::~CPnCModule()
{
    if (m_adaptor)
        m_adaptor->deleteLater();
}

// A repeated call clears the car details and initializes the list manager anew, but keeps an
// existing adaptor. With a null connection the module has no D-Bus object and still counts as
// initialized.
void CPnCModule::initialize(QDBusConnection* connection)
{
    qInfo() << "[CPnCModule] Initializing PnC module...";
    m_ConnectedCarDetails.reset();
    m_connection = connection;
    m_whiteList.initialize();
    if (m_adaptor) {
        qWarning() << "[CPnCModule] PnC module DBus service already initialized!";
    } else if (m_connection) {
        // ExportAdaptors publishes the adaptors attached to this object rather than its own slots,
        // hence the adaptor is created before the registration.
        m_adaptor = new CPnCAuthorizationDBusService(this);
        if (!m_connection->registerObject(kPncPath, this, QDBusConnection::ExportAdaptors)) {
            qCritical() << "[CPnCModule] Could not register PnC module DBus service on DBus!";
            // Clearing the pointer lets a later initialize() try again; as long as it is set, the
            // registration is skipped.
            m_adaptor->deleteLater();
            m_adaptor = nullptr;
        }
    }
    m_initialized = true;
}

// Goes through the JSON form of the details, so both types have to agree on the field names. The
// result of fromJson is not looked at here; callers test `valid` on the returned entry.
CPnCWhiteListEntry CPnCModule::entryOf(const scc::data::CConnectedCarDetails& details) const
{
    CPnCWhiteListEntry entry;
    entry.fromJson(QJsonObject(details));
    return entry;
}

QString CPnCModule::json_IndividualWhitelistEV()
{
    return m_whiteList.exportIndividualWhiteList();
}

QString CPnCModule::json_GroupWhitelistEV()
{
    return m_whiteList.exportGroupWhiteList();
}

// Gives the entry as the list holds it, with a name or image set there, rather than the data the
// car sent. The string is empty when the details make no valid entry or no stored entry matches.
QString CPnCModule::json_ConnectedCarWhitelistItem()
{
    const CPnCWhiteListEntry car = entryOf(m_ConnectedCarDetails);
    CPnCWhiteListEntry stored;
    if (car.valid && m_whiteList.findIndividualEntry(car, stored))
        return stored.toString();
    return QString();
}

// True tells the caller to stop, whichever module authorized the running session. Callers test for
// Authorized first, so a car this module has already admitted does not end in this warning.
bool CPnCModule::refuseWhileCharging()
{
    if (!m_chargingStarted)
        return false;
    qWarning().noquote() << "[CPnCModule] Charge authorization has already been provided by" << m_authorizingModule
                         << "- authorization via PnC not possible";
    return true;
}

// The reset leaves only the address in the details, so certificate data from an earlier call
// cannot mix with it. The list check comes before the gates: even an inactive module reports the
// stored entry and fills in its missing identifiers. m_authorizationProcessed is not touched, so
// PnC details that follow a refused address are still judged.
void CPnCModule::onNewCarMacAddress(const QString& mac)
{
    qInfo() << "[CPnCModule] Authorizing via MAC...";
    m_ConnectedCarDetails.reset();
    m_ConnectedCarDetails.EVCCID = mac;
    const CPnCWhiteListEntry car = entryOf(m_ConnectedCarDetails);
    const char* const unreadable = "[CPnCModule] Could not deserialize requested object (m_ConnectedCarDetails)";
    if (car.valid)
        checkConnectedCarInWhiteList(car);
    else
        qWarning() << unreadable;
    if (!m_active) {
        qWarning() << "[CPnCModule] PnC module is not active. No need to proceed further!";
        return;
    }
    if (m_authState == Authorized) {
        qInfo() << "[CPnCModule] New Mac address but already authorized";
        return;
    }
    if (refuseWhileCharging())
        return;
    if (!car.valid) {
        qWarning() << unreadable;
        return;
    }
    QList<CPnCWhiteListEntry> list;
    m_whiteList.individualWhiteList(list);
    // Only the individual list is asked here, by entry equality; group policies play no part in
    // AutoCharge.
    if (list.contains(car)) {
        // State, cause and token are all set before the signal, so a receiver that calls
        // AuthCause() or AuthToken() from its slot reads the values of this authorization.
        m_authState = Authorized;
        qInfo() << "[CPnCModule] EV authorized for AutoCharge";
        m_cause = CauseAutoCharge;
        m_token = mac;
        Q_EMIT sigAuthStateChanged(PnCModule, Authorized);
    } else {
        // A refusal is only recorded, without a signal; it shows through AuthState().
        m_authState = NotAuthorized;
        qInfo() << "[CPnCModule] EV not authorized for AutoCharge";
    }
}

// The lock is held to the end, while the signal is emitted too. This QMutex is not recursive, so a
// directly connected receiver must not call this slot again.
void CPnCModule::onNewPnCDetails(const scc::data::CConnectedCarDetails& carDetails)
{
    qInfo() << "[CPnCModule] Authorizing via PnC...";
    QMutexLocker locker(&m_lock);
    // Postpones the exit so that the list check below still runs for an inactive module or a car
    // already judged. In both cases m_ConnectedCarDetails keeps its earlier content.
    bool decide = true;
    if (m_authorizationProcessed) {
        qInfo() << "[CPnCModule] Authorization already processed for current car, ignoring new signal";
        decide = false;
    } else if (!m_active) {
        qWarning() << "[CPnCModule] PnC module is not active. No need to proceed further!";
        decide = false;
    }
    const CPnCWhiteListEntry car = entryOf(carDetails);
    if (car.valid)
        checkConnectedCarInWhiteList(car);
    else
        qWarning() << "[CPnCModule] Could not deserialize requested object";
    if (!decide)
        return;
    m_ConnectedCarDetails = carDetails;
    if (m_authState == Authorized) {
        qInfo() << "[CPnCModule] New Car details but already authorized";
        return;
    }
    if (refuseWhileCharging())
        return;
    if (!car.valid) {
        qWarning() << "[CPnCModule] Could not deserialize requested object";
        return;
    }
    // Set only when the lists are really asked. The returns above, for a car already authorized, a
    // running session or unreadable details, leave it false, so the same details sent again are
    // looked at afresh. After a verdict, further details are ignored until the car is unplugged.
    m_authorizationProcessed = true;
    if (m_whiteList.matchVehicle(car)) {
        m_authState = Authorized;
        m_cause = CauseVehicleCertificate;
        m_token = carDetails.pcid;
        qInfo() << "[CPnCModule] EV authorized for PnC";
        Q_EMIT sigAuthStateChanged(PnCModule, Authorized);
    } else {
        qInfo() << "[CPnCModule] EV not authorized for PnC";
        m_authState = NotAuthorized;
    }
}

// Until the first call m_carUnplugged holds no value, which addCurrentCar tells apart from true
// and false. On unplugging, the empty text tells listeners that no listed car is present, and the
// cleared flag lets the next car be judged. m_authState is not changed here.
void CPnCModule::onIsCarUnplugged(bool isCarUnplugged)
{
    m_carUnplugged = isCarUnplugged;
    if (!isCarUnplugged)
        return;
    m_ConnectedCarDetails.reset();
    Q_EMIT sigConnectedCarDetailsChanged(QString());
    m_authorizationProcessed = false;
}

// Publishes the new list first and then checks the connected car against it, since the change may
// have added, edited or removed that car's entry.
void CPnCModule::individualWhiteListChanged()
{
    Q_EMIT sigPnCIndividualWhiteListChanged(m_whiteList.exportIndividualWhiteList());
    Q_EMIT propertyChanged(QStringLiteral("json_IndividualWhitelistEV"));
    const CPnCWhiteListEntry car = entryOf(m_ConnectedCarDetails);
    if (car.valid) {
        qInfo() << "[CPnCModule] individualWhiteList has been Changed";
        checkConnectedCarInWhiteList(car);
    } else {
        qWarning() << "[CPnCModule] Could not deserialize requested object [m_ConnectedCarDetails]";
    }
}

void CPnCModule::groupWhiteListChanged()
{
    Q_EMIT propertyChanged(QStringLiteral("json_GroupWhitelistEV"));
}

// Listeners get the stored entry only if one of four descriptive fields differs: a stored Brand
// "A" against an empty one from the car is enough, four equal fields send nothing. As an example
// of the completion, take a stored entry with a PCID but no EVCCID and a car that sends both: the
// first pass writes the EVCCID, the second finds both filled and writes nothing, which ends the
// cycle.
void CPnCModule::checkConnectedCarInWhiteList(const CPnCWhiteListEntry& car)
{
    CPnCWhiteListEntry stored;
    if (!m_whiteList.findIndividualEntry(car, stored)) {
        qInfo() << "[CPnCModule] The Connected Car is not in the WhiteList";
        Q_EMIT sigConnectedCarDetailsChanged(QString());
        return;
    }
    qInfo() << "[CPnCModule] The Connected Car is registered in the WhiteList, checking for changes in entry...";
    if (stored.Brand != car.Brand || stored.Model != car.Model || stored.UserDefinedName != car.UserDefinedName ||
        stored.Image != car.Image)
        Q_EMIT sigConnectedCarDetailsChanged(stored.toString());
    // One identifier per pass: the store's change signal runs this check again.
    if (stored.EVCCID.isEmpty() && !car.EVCCID.isEmpty())
        m_whiteList.updateEVCCID(stored, car.EVCCID);
    else if (stored.PCID.isEmpty() && !car.PCID.isEmpty())
        m_whiteList.updatePCID(stored, car.PCID);
}

// Returns the positive ID of the new entry, -1 when no car is known to be connected, or the
// manager's own code of zero or below. Name, brand and model come from the caller, the identifiers
// and the certificate signature from the connected car.
int CPnCModule::addCurrentCar(const QString& name, const QString& brand, const QString& model)
{
    if (!m_carUnplugged) {
        qWarning() << "[CPnCModule] IsCarUnplugged invalid yet - waiting for info from core. Try again later.";
        return -1;
    }
    if (*m_carUnplugged) {
        qWarning() << "[CPnCModule] Currently no car connected - can't add to whitelist";
        return -1;
    }
    const CPnCWhiteListEntry entry(brand, model, m_ConnectedCarDetails.pcid, m_ConnectedCarDetails.EVCCID, name,
                                   m_ConnectedCarDetails.CertificateSignature);
    const int id = m_whiteList.addIndividualEntry(entry);
    if (id <= 0)
        qWarning() << "[CPnCModule] Could not add car to whitelist, ID error code:" << id;
    else
        qInfo() << "[CPnCModule] EV added to Whitelist with ID:" << id;
    return id;
}

// Takes brand and model from what the car itself reported; the variant below lets the caller
// supply them.
int CPnCModule::methAddCurrentCarDetailsToWhiteList(const QString& name)
{
    return addCurrentCar(name, m_ConnectedCarDetails.brand, m_ConnectedCarDetails.model);
}

int CPnCModule::methAddCurrentCarToWhiteList(const QString& name, const QString& brand, const QString& model)
{
    return addCurrentCar(name, brand, model);
}

bool CPnCModule::methAddGroupPolicy(const QString& BrandGlobParam, const QString& ModelGlobParam,
                                    const QString& PCIDGlobParam)
{
    return m_whiteList.addGroupPolicy(CPnCGroupPolicy(BrandGlobParam, ModelGlobParam, PCIDGlobParam));
}

bool CPnCModule::methAddJSONGroupPolicy(const QString& json_GlobParameter)
{
    CPnCGroupPolicy policy;
    if (!policy.fromString(json_GlobParameter)) {
        qWarning() << "[CPnCModule] Could not deserialize string - no entry added";
        return false;
    }
    return m_whiteList.addGroupPolicy(policy);
}

// Not all-or-nothing: with three elements of which the second fails, two entries stay in the list,
// `failed` is 1 and the result is false. An element that is no JSON object is read as an empty
// one.
bool CPnCModule::methImportIndividualWhiteList(const QString& json_individualWhiteList)
{
    QJsonArray elements;
    if (!elementsOf(json_individualWhiteList, elements)) {
        qWarning().noquote() << "[CPnCModule] No valid individual white list item present!" << json_individualWhiteList;
        return false;
    }
    int imported = 0;
    int failed = 0;
    for (int index = 0; index < elements.size(); ++index) {
        CPnCWhiteListEntry entry;
        const int result =
            entry.fromJson(elements.at(index).toObject()) ? m_whiteList.addIndividualEntry(entry) : int(CPnCWhiteListManager::Invalid);
        if (result > 0) {
            ++imported;
        } else {
            ++failed;
            qWarning() << "[CPnCModule] Could not add item to white list, ID error code:" << result << ", index:" << index;
        }
    }
    if (failed == 0) {
        qInfo() << "[CPnCModule] Imported" << imported << "individual WhiteList items from JSON";
        return true;
    }
    // The pieces gather in one message, which is written when `line` is destroyed at the return.
    QDebug line = qInfo().noquote();
    line << "[CPnCModule]";
    if (imported > 0)
        line << "imported" << imported << "individual WhiteList items,";
    line << "failed to import" << failed << "individual WhiteList items from JSON";
    return false;
}

// Goes on after a bad element, so the policies around it are still added; true only if every one
// went in.
bool CPnCModule::methImportGroupWhiteList(const QString& json_groupWhiteList)
{
    QJsonArray elements;
    if (!elementsOf(json_groupWhiteList, elements)) {
        qWarning().noquote() << "[CPnCModule] No valid group white list item present!" << json_groupWhiteList;
        return false;
    }
    bool all = true;
    for (const QJsonValue& element : qAsConst(elements)) {
        CPnCGroupPolicy policy;
        if (!policy.fromJson(element.toObject()) || !m_whiteList.addGroupPolicy(policy)) {
            qWarning() << "[CPnCModule] Could not add group white list item!" << element;
            all = false;
        }
    }
    return all;
}

bool CPnCModule::methAddUserNameToIndividualWhiteListEntry(const QString& json_entryParameter,
                                                           const QString& userDefinedName)
{
    CPnCWhiteListEntry entry;
    if (!entry.fromString(json_entryParameter))
        return false;
    return m_whiteList.updateUserDefinedName(entry, userDefinedName);
}

// The ID is resolved first, and an unknown one returns false before any update is tried. The
// brand, model and image setters below work the same way.
bool CPnCModule::methAddUserDefinedNameToIndividualWhiteListEntry(int id, const QString& userDefinedName)
{
    CPnCWhiteListEntry entry;
    return m_whiteList.individualEntryById(id, entry) && m_whiteList.updateUserDefinedName(entry, userDefinedName);
}

bool CPnCModule::methAddBrandToIndividualWhiteListEntry(int id, const QString& brand)
{
    CPnCWhiteListEntry entry;
    return m_whiteList.individualEntryById(id, entry) && m_whiteList.updateBrand(entry, brand);
}

bool CPnCModule::methAddModelToIndividualWhiteListEntry(int id, const QString& model)
{
    CPnCWhiteListEntry entry;
    return m_whiteList.individualEntryById(id, entry) && m_whiteList.updateModel(entry, model);
}

bool CPnCModule::methAddImageToIndividualWhiteListEntry(int id, const QString& imageURI)
{
    CPnCWhiteListEntry entry;
    return m_whiteList.individualEntryById(id, entry) && m_whiteList.updateImage(entry, imageURI);
}

// The three results are stored separately because chaining the calls with || would skip the rest
// after the first success. One successful update is enough for true, so true does not mean that
// all three fields were written.
bool CPnCModule::methUpdateVehicleDetails(int id, const QString& name, const QString& brand, const QString& model)
{
    CPnCWhiteListEntry entry;
    if (!m_whiteList.individualEntryById(id, entry))
        return false;
    const bool named = m_whiteList.updateUserDefinedName(entry, name);
    const bool branded = m_whiteList.updateBrand(entry, brand);
    const bool modelled = m_whiteList.updateModel(entry, model);
    return named || branded || modelled;
}

bool CPnCModule::methIsEntryInIndividualWhiteList(const QString& json_entryParameter)
{
    CPnCWhiteListEntry entry;
    if (!entry.fromString(json_entryParameter))
        return false;
    QList<CPnCWhiteListEntry> list;
    m_whiteList.individualWhiteList(list);
    return list.contains(entry);
}

// An unknown ID gives an empty string.
QString CPnCModule::methSearchInIndividualWhiteList(int id)
{
    CPnCWhiteListEntry entry;
    return m_whiteList.individualEntryById(id, entry) ? entry.toString() : QString();
}

QString CPnCModule::methExportIndividualWhiteList()
{
    return m_whiteList.exportIndividualWhiteList();
}

QString CPnCModule::methExportGroupWhiteList()
{
    return m_whiteList.exportGroupWhiteList();
}

bool CPnCModule::methDeleteIndividualWhiteListEntry(int id)
{
    return m_whiteList.removeIndividualEntryById(id);
}

// Needs the entry as JSON text, unlike the removal by ID above; text that cannot be read removes
// nothing.
bool CPnCModule::methRemoveIndividualWhiteListEntry(const QString& json_entryParameter)
{
    CPnCWhiteListEntry entry;
    if (!entry.fromString(json_entryParameter)) {
        qWarning() << "[CPnCModule] Could not deserialize string - no entry removed";
        return false;
    }
    return m_whiteList.removeIndividualEntry(entry);
}

bool CPnCModule::methRemoveGroupWhiteListEntry(const QString& json_GlobParameter)
{
    CPnCGroupPolicy policy;
    if (!policy.fromString(json_GlobParameter)) {
        qWarning() << "[CPnCModule] Could not deserialize string - no entry removed";
        return false;
    }
    return m_whiteList.removeGroupPolicy(policy);
}

bool CPnCModule::methClearIndividiualWhiteList()
{
    return m_whiteList.clearIndividualWhiteList();
}

bool CPnCModule::methClearGroupWhiteList()
{
    return m_whiteList.clearGroupWhiteList();
}

} // namespace authModule
} // namespace chargeAuth

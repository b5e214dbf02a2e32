/*
 * Follows two OCPP services on the bus and writes what they report into the store. start sets up
 * the watch and takes a first look; registrations then lead to onDBUSSig_serviceStarted, which
 * makes a proxy, connects its signals and lets attachProxies read the initial values. From then on
 * the signal slots keep the store current, until onDBUSSig_serviceStopped releases the proxies and
 * resets the service state and type. The two proxy pointers are the shared state: null means not
 * attached, and the calls towards the 1.6 daemon refuse to run without its proxy.
 */
#include "core/readers/cOCPPReader.h"

#include "core/limits/CurrentLimit.h"
#include "core/readers/PeerServices.h"
#include "core/readers/PeerTexts.h"
#include "core/store/iDatabase.h"

#include "buslink/cBusLink.h"
#include "clients/ocpp/COCPP2BusLinkInterface.h"
#include "clients/ocpp/COCPPDBusInterface.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace peers = brannock::peers;

cOCPPReader::cOCPPReader(iDatabase& store, QObject* parent)
    : cServiceReader(store, parent)
{
    // Queued calls copy their arguments through Qt's meta-type system, which finds a type by the
    // name spelled in the signature. Both types appear in this class's slots, so they are
    // registered under exactly those spellings.
    qRegisterMetaType<uint64_t>("uint64_t");
    qRegisterMetaType<ocpp::data::CChargingCurrentLimit>("ocpp::data::CChargingCurrentLimit");
    const auto unique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(this, &cOCPPReader::sigOCPPStarted, this, &cOCPPReader::onDBUSSig_serviceStarted, unique);
    connect(this, &cOCPPReader::sigOCPPStopped, this, &cOCPPReader::onDBUSSig_serviceStopped, unique);
}

cOCPPReader::~cOCPPReader()
{
    delete m_ocpp16;
    delete m_ocpp201;
}

bool cOCPPReader::start(QDBusConnection& connection)
{
    qInfo().noquote() << "[cOCPPReader] Starting OCPP Processing";
    // Watching comes before the first look, so a daemon that registers in between is not missed.
    // isRegistered also needs the connection copy made here and would answer false without it.
    watch(connection, {peers::ocpp16Service, peers::ocpp201Service}, &cOCPPReader::onDBUSSig_serviceStarted,
          &cOCPPReader::onDBUSSig_serviceStopped, true);
    if (isRegistered(peers::ocpp16Service)) {
        qInfo().noquote() << "[cOCPPReader] OCPP 1.6 is available - start reading immediately";
        onDBUSSig_serviceStarted();
        // An object can only be pushed to another thread from the one it lives in, so this has to
        // happen here, in the thread that has just made the proxy. The pointer that is still null
        // is skipped.
        handOver(m_ocpp16, m_ocpp201);
        return true;
    }
    if (isRegistered(peers::ocpp201Service)) {
        qInfo().noquote() << "[cOCPPReader] OCPP 2.0.1 is available - start reading";
        // The signal is connected queued, so the proxy is made in the reader's own thread and
        // needs no handover. Nothing has been read yet when start returns false.
        emit sigOCPPStarted();
    }
    return false;
}

void cOCPPReader::onDBUSSig_serviceStarted()
{
    // The connection copy exists only after start has called watch, and make dereferences it
    // unchecked.
    if (!bus()) {
        qCritical().noquote() << "[cOCPPReader] cUpdateControllerReader DBus not initialized";
        return;
    }
    if (isRegistered(peers::ocpp16Service)) {
        // The first look and the watcher can both report the same registration; the second report
        // ends here and leaves the proxy and its connections as they are.
        if (m_ocpp16)
            return;
        make(m_ocpp16, peers::ocpp16Service, peers::ocppPath);
        if (!m_ocpp16->isValid()) {
            qCritical().noquote() << "[COCPPChargeModule] Got service started from OCPP 1.6 module but OCPP DBus "
                                     "client interface is not valid!";
            return;
        }
        qInfo().noquote() << "[COCPPChargeModule] OCPP started";
        connect(m_ocpp16, &COCPPDBusInterface::sigMaxChargingCurrentLimitChanged, this,
                &cOCPPReader::onOCPPSig_MaxChargingCurrentLimitChanged);
        connect(m_ocpp16, &COCPPDBusInterface::sigAccessModeChanged, this,
                [this](uint mode) { onOCPPSig_AccessModeChanged(int(mode)); });
        // Without it no certificate installation could ever complete.
        connect(m_ocpp16, &COCPPDBusInterface::sigGet15118EVCertificateResponse, this,
                &cOCPPReader::onOCPPSig_EVCertificateResponse);
        // The signals are connected before this first read, so a change that arrives during the
        // read still reaches its slot.
        attachProxies();
        return;
    }
    // Reached only while 1.6 is off the bus: with both services registered, 1.6 is the one
    // attached.
    if (!isRegistered(peers::ocpp201Service) || m_ocpp201)
        return;
    make(m_ocpp201, peers::ocpp201Service, peers::ocppPath);
    if (!m_ocpp201->isValid()) {
        qCritical().noquote() << "[COCPPChargeModule] Got service started from OCPP 2.0.1 module but OCPP DBus "
                                 "client interface is not valid!";
        return;
    }
    qInfo().noquote() << "[COCPPChargeModule] OCPP2 started";
    connect(m_ocpp201, &COCPP2BusLinkInterface::sigPrivateEnvEnabledChanged, this,
            &cOCPPReader::onOCPPSig_PrivateEnvEnabledChanged);
    attachProxies();
}

// Reads over both proxies; each proxy's signals were connected once, when it was made.
void cOCPPReader::attachProxies()
{
    // The blocks run in order and the later one wins: with both proxies held, the store ends at
    // service state 2 and ISOSupportOCPP.
    auto availability = V2G::OCPPFeatureAvailability::NoOCPP;
    if (m_ocpp16) {
        m_store.setOCPPServiceState(1);
        cBusLink link(*m_ocpp16);
        QVariant mode;
        const QDBusError error = link.getProperty("propAccessMode", mode);
        // canConvert looks only at the types, so a text such as "abc" passes it and fails in
        // convert. In that case the store keeps its previous access mode, while the availability
        // still becomes SimpleOCPP.
        if (error.type() == QDBusError::NoError && mode.canConvert<uint>() && mode.convert(QMetaType::UInt))
            onOCPPSig_AccessModeChanged(int(mode.toUInt()));
        else
            qWarning().noquote() << "[cICanReader] Could not get AccessMode" << QDBusError::errorString(error.type());
        availability = V2G::OCPPFeatureAvailability::SimpleOCPP;
    }
    if (m_ocpp201) {
        // The 2.0.1 daemon has no access mode.
        onOCPPSig_AccessModeChanged(1);
        m_store.setPrivateEnvEnabled(quorra::proxyRead(*m_ocpp201, "propPrivateEnvEnabled").toBool());
        m_store.setOCPPServiceState(2);
        availability = V2G::OCPPFeatureAvailability::ISOSupportOCPP;
    }
    const auto before = V2G::OCPPFeatureAvailability(m_store.getOCPPType());
    if (availability != before) {
        qInfo().noquote() << "[cOCPPReader] OCPP Availability changed from " + Utils::ToString(before) + " to "
                                 + Utils::ToString(availability);
        m_store.setOCPPType(int(availability));
    }
}

void cOCPPReader::onDBUSSig_serviceStopped()
{
    bool released = false;
    if (m_ocpp16) {
        qWarning().noquote() << "[cOCPPReader] OCPP 1.6 Service was stopped during runtime";
        released = release(m_ocpp16);
    }
    if (m_ocpp201) {
        qWarning().noquote() << "[COCPPChargeModule] OCPP 2.0.1 Service was stopped during runtime";
        // release stands left of the || so that it runs even when the 1.6 proxy has already set
        // the flag; the other way round, short-circuiting would skip it.
        released = release(m_ocpp201) || released;
    }
    // A stop reported while no proxy is held leaves the store untouched.
    if (!released)
        return;
    m_store.setOCPPServiceState(0);
    m_store.setOCPPType(int(V2G::OCPPFeatureAvailability::NoOCPP));
}

void cOCPPReader::onV2GCertificateWasRenewed()
{
    qInfo().noquote() << "[cOCPPReader] V2G Certificate was renewed maybe a reload is needed";
}

// A parse error is only logged; the caller gets the limit as the parser left it.
ocpp::data::CChargingCurrentLimit cOCPPReader::parseLimit(const QString& text) const
{
    ocpp::data::CChargingCurrentLimit limit;
    const int result = brannock::peertexts::readCurrentLimit(text, limit);
    if (result != 0)
        qWarning().noquote() << "[cOCPPReader] json error:" << result << "str:" << text << ";";
    return limit;
}

void cOCPPReader::onOCPPSig_MaxChargingCurrentLimitChanged(QString NewChargingCurrent)
{
    m_store.setOCPPMaxChargingCurrentLimit(parseLimit(NewChargingCurrent));
}

void cOCPPReader::onOCPPSig_AccessModeChanged(int val)
{
    m_store.setAccessMode(val);
}

void cOCPPReader::onOCPPSig_PrivateEnvEnabledChanged(bool val)
{
    m_store.setPrivateEnvEnabled(val);
}

// Asks the daemon on each call and refreshes the store on the way. On failure the caller gets a
// default-constructed limit and the stored one stays unchanged.
ocpp::data::CChargingCurrentLimit cOCPPReader::GetMaxChargingCurrentLimit()
{
    if (!m_ocpp16) {
        qCritical().noquote() << "[cOCPPReader] OCPP 1.6 client interface not yet valid!";
        return {};
    }
    cBusLink link(*m_ocpp16);
    QVariant value;
    const QDBusError error = link.getProperty("propMaxChargingCurrentLimit", value);
    if (error.type() != QDBusError::NoError || !value.canConvert<QString>()) {
        qCritical().noquote() << "[cOCPPReader] Could not get Charging Current Limit from OCPP"
                              << QDBusError::errorString(error.type());
        return {};
    }
    m_store.setOCPPMaxChargingCurrentLimit(parseLimit(value.toString()));
    return m_store.getOCPPMaxChargingCurrentLimit();
}

// Blocks the calling thread until the daemon replies or the call times out. True means only that
// the request was answered with at least one argument, whose value is not examined; the
// certificate itself arrives later through onOCPPSig_EVCertificateResponse.
bool cOCPPReader::EVContractCertificateRequest(bool bIsUpdate, QString strSchemaVersion, QString strEXIRequestBase64,
                                               uint64_t extSessionId)
{
    if (!m_ocpp16 || !m_ocpp16->isValid()) {
        qCritical().noquote() << "[cOCPPReader] OCPP 1.6 client interface not yet valid!";
        return false;
    }
    // The method's session id is a D-Bus "u": only the low 32 bits travel.
    m_ocpp16->setTimeout(cBusLink::kGiveUpMs);
    // A session id of 0x100000005, for example, goes out as 5. The timeout set above stays on the
    // proxy for its later calls too.
    QDBusPendingCall pending = m_ocpp16->triggerGetIso15118EVCertificateRequest(
        bIsUpdate, strSchemaVersion, strEXIRequestBase64, uint(extSessionId & 0xFFFFFFFFu));
    pending.waitForFinished();
    const QDBusMessage reply = pending.reply();
    // A timeout ends up here as well, since Qt turns it into an error message.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << "[cOCPPReader] Error requesting from OCPP client the EV's Contract Certificate"
                             << int(reply.type()) << reply.errorName();
        return false;
    }
    if (reply.arguments().isEmpty()) {
        qCritical().noquote() << "[cOCPPReader] Did not get a proper reply from OCPP client";
        return false;
    }
    return true;
}

void cOCPPReader::onOCPPSig_EVCertificateResponse(QString exiContractCertificateRes)
{
    qInfo().noquote() << "[cOCPPReader] OCPP's Response for EV Certificate install/update received at"
                      << QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss 'UTC'"));
    // The OCPP 1.6 daemon sends its answer record; its "exiResponse" is the EXI text, empty
    // when the CSMS failed the request. A bare text is the EXI response itself.
    const QString text = exiContractCertificateRes.trimmed();
    const QJsonObject record = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonValue exi = record.value(QStringLiteral("exiResponse"));
    // {"exiResponse":" AB "} stores AB. Text that is not a JSON object yields an empty record, so
    // the field is no string and the whole trimmed text is stored.
    m_store.setContractCertificateResFromOCPP(exi.isString() ? exi.toString().trimmed() : text);
}

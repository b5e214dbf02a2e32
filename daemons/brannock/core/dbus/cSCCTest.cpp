/*
 * Serves a test object on the bus whose slots write made-up values into the store. Most slots
 * write at once, but the HEMS tables are first kept here by setFakeTables and reach the store
 * later: through triggerRenegotiation, or through onDatabaseUpdate when a tariff is requested
 * while the fake HEMS runs and table sending is on. The OCPP type can be chosen only after
 * startFakeOCPP, whereas the limit slots do not look at the running flags. Charging profiles take
 * another path and go to the application object.
 */
#include "core/dbus/cSCCTest.h"

#include "core/dbus/SccDBusApp.h"
#include "core/dbus/SccTexts.h"
#include "core/limits/CurrentLimit.h"
#include "core/readers/PeerTexts.h"
#include "core/store/StoreJson.h"
#include "core/store/iDatabase.h"
#include "limits/core/WebTariffTable.h"

#include "CDBusTestInterface.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"
#include "libCommon/CTimeProvider.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>

#include <array>
#include <cmath>
#include <optional>

namespace {

const QString kTestObjectPath = QStringLiteral("/TestInterface");
// Source of charging profiles set by the charging-station management.
constexpr int kCsoProfileSource = 3;
// The backend reader converts its tables over the same window.
constexpr int kBackendTariffElements = 29;
constexpr int kBackendTariffWindow = 0;

// The sign of the argument carries the active flag and its magnitude the limit. So -16 gives a
// limit of 16 that is inactive, while 0 gives an active limit of 0.
QJsonObject loadLimit(double argument, const QString& category, const QString& phase, const QString& scope)
{
    namespace k = jsonkeys_HEMS_Mgr::json_loadLimits;
    return QJsonObject{{k::jsonkey_Limit, std::fabs(argument)},
                       {k::jsonkey_LimitCategory, category},
                       {k::jsonkey_LimitActive, argument >= 0},
                       {k::jsonkey_measuredPhase, phase},
                       {k::jsonkey_ScopeType, scope}};
}

} // namespace

// A clock passed in is used but not owned, so it must outlive this object. With a null clock the
// object creates its own, and m_ownClock is dereferenced in that case alone.
cSCCTest::cSCCTest(const QDBusConnection& connection, iDatabase& database, SccDBusApp& application,
                   const libCommon::ITimeProvider* clock, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_database(database)
    , m_application(application)
    , m_ownClock(clock ? nullptr : std::make_unique<libCommon::CTimeProvider>())
    , m_clock(clock ? *clock : *m_ownClock)
{
}

cSCCTest::~cSCCTest()
{
    // The adaptor pointer is set only while the object is registered, because a failed
    // registration resets it.
    if (m_adaptor)
        m_connection.unregisterObject(kTestObjectPath);
}

bool cSCCTest::registerDBusObject()
{
    if (m_adaptor)
        return true;
    // ExportAdaptors publishes the adaptors attached to the object, so the adaptor must exist
    // before registerObject. On failure it is deleted and the pointer cleared, which lets a later
    // call try again.
    m_adaptor = new CDBusTestInterface(this);
    if (!m_connection.registerObject(kTestObjectPath, this, QDBusConnection::ExportAdaptors)) {
        qWarning().noquote() << "[cSCCTest] Could not register Test Interface on DBus";
        delete m_adaptor;
        m_adaptor = nullptr;
        return false;
    }
    return true;
}

void cSCCTest::setPropFakeOwnCurrentAvail(bool available)
{
    qInfo().noquote() << Q_FUNC_INFO << available;
    m_ownCurrentAvail = available;
    m_database.setEvseOwnCurrentAvail(available);
}

void cSCCTest::startFakeHEMS()
{
    m_hemsRunning = true;
    qWarning().noquote() << "[cSCCTest] Start fake HEMS";
    m_database.setHEMSCoordinatedChargingAvailable(true);
    m_database.setHEMSLoadControlAvailable(true);
    // Starting switches table sending back on, even if it was turned off before. To run the fake
    // HEMS without automatic tables, clear propFakeHemsSendTables after this call.
    m_sendTables = true;
}

// The kept tables and the sending flag survive a stop, so a later start can answer tariff requests
// with the same tables.
void cSCCTest::stopFakeHEMS()
{
    m_hemsRunning = false;
    qWarning().noquote() << "[cSCCTest] Stop fake HEMS";
    m_database.setHEMSCoordinatedChargingAvailable(false);
    m_database.setHEMSLoadControlAvailable(false);
}

void cSCCTest::startFakeBackend()
{
    m_backendRunning = true;
    qWarning().noquote() << "[cSCCTest] Start fake Backend";
}

void cSCCTest::powerButtonPress()
{
    m_database.notifyPwrButtonPressed();
}

void cSCCTest::stopFakeBackend()
{
    m_backendRunning = false;
    qWarning().noquote() << "[cSCCTest] Stop fake Backend";
}

// Sends the kept tables at once, whether or not the fake HEMS runs or table sending is on; those
// two conditions apply to onDatabaseUpdate.
void cSCCTest::triggerRenegotiation()
{
    qWarning().noquote() << "[cSCCTest] Trigger Fake HEMS Renegotiation";
    sendFakeTables();
}

void cSCCTest::setFakeMBBTariff(const QString& TariffTable)
{
    const QDateTime now = m_clock.getCurrentTime();
    const std::optional<QJsonArray> table = scc_texts::readArray(TariffTable);
    if (!table)
        return;
    // The raw table is stored before the conversion is tried. A JSON array that converts to
    // nothing thus still replaces the raw table, while the converted table and the availability
    // flag stay as they were.
    m_database.setRawWebTariffTable(*table);
    const QJsonArray converted = webTableToJsonArray(now, *table, kBackendTariffElements, kBackendTariffWindow);
    if (converted.isEmpty()) {
        qWarning().noquote() << "cWebServerReader] Received an invalid Backend tariff";
        return;
    }
    m_database.setBackendTariffAvailable(true);
    m_database.setWebTariffTable(converted);
}

void cSCCTest::setFakeHEMSBill(const QString& Bill)
{
    m_database.setHEMSBillingAvailable(true);
    m_database.setHemsBill(Bill);
}

void cSCCTest::setFakeTables(const QString& PowerTable, const QString& TariffTable)
{
    // The two texts are judged separately: one that is no array leaves its earlier table in place
    // and does not stop the other. The text [] is a valid array and empties the table. Scaling
    // happens here and not on sending, so repeated sends do not raise the scale again.
    if (const std::optional<QJsonArray> power = scc_texts::readArray(PowerTable))
        m_powerTable = *power;
    else
        qWarning().noquote() << "[cSCCTest] Could not set Fake Power Table " + PowerTable;

    if (const std::optional<QJsonArray> tariff = scc_texts::readArray(TariffTable))
        m_tariffTable = scc_texts::scaleAbsoluteCosts(*tariff);
    else
        qWarning().noquote() << "[cSCCTest] Could not set Fake Tariff Table " + TariffTable;
}

// The first nine arguments are three groups of three phases, not nine phases: 1 to 3 overload
// protection, 4 to 6 discharge, 7 to 9 self-consumption. LimitL5 = -10 becomes the fifth record:
// discharge on phase L2, limit 10, inactive. The tenth record holds PowerLimit for the three
// phases together.
void cSCCTest::setHEMSLimits(double LimitL1, double LimitL2, double LimitL3, double LimitL4, double LimitL5,
                             double LimitL6, double LimitL7, double LimitL8, double LimitL9, double PowerLimit)
{
    namespace k = jsonkeys_HEMS_Mgr::json_loadLimits;
    const std::array<QString, 3> phases{QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")};
    const std::array<double, 3> overload{LimitL1, LimitL2, LimitL3};
    const std::array<double, 3> discharge{LimitL4, LimitL5, LimitL6};
    const std::array<double, 3> selfConsumption{LimitL7, LimitL8, LimitL9};
    QJsonArray limits;
    for (std::size_t i = 0; i < phases.size(); ++i)
        limits.append(loadLimit(overload[i], k::category_Obligation, phases[i], k::scopeType_OverloadProtection));
    for (std::size_t i = 0; i < phases.size(); ++i)
        limits.append(loadLimit(discharge[i], k::category_Recommendation, phases[i], k::scopeType_Discharge));
    for (std::size_t i = 0; i < phases.size(); ++i)
        limits.append(loadLimit(selfConsumption[i], k::category_Obligation, phases[i], k::scopeType_SelfConsumption));
    limits.append(loadLimit(PowerLimit, k::category_Recommendation, jsonkeys_HEMS_Mgr::phaseL123,
                            k::scopeType_SelfConsumptionInWatt));
    m_database.setHEMSLoadLimits(limits);
}

void cSCCTest::setFakeLimitCommands(int RCVal, int R1Val, int HWFPLimit)
{
    Q_UNUSED(RCVal)
    Q_UNUSED(R1Val)
    // The other limits of the power board stay as last reported.
    iCan::data::CICanCurrentLimit limit = m_database.getICanCurrentLimit();
    limit.HWLimit = HWFPLimit;
    // The record is read, changed in one field and written back whole, since the setter takes a
    // complete record.
    m_database.setICanCurrentLimit(limit);
}

// Only logs the parsed time; nothing is stored. A text that is no ISO date leaves the end of the
// message empty.
void cSCCTest::setFakeCarTime(const QString& Time)
{
    const QDateTime time = QDateTime::fromString(Time, Qt::ISODate);
    qWarning().noquote() << "Fake time not available anymore " + time.toString(Qt::ISODate);
}

void cSCCTest::methSendDummyPowerDeliveryRequest()
{
    // The plan opens with an entry holding just a start of 0, and the twelve slots follow it.
    QJsonArray plan{QJsonObject{{QStringLiteral("start"), 0}}};
    double value = 50;
    for (int slot = 0; slot < 12; ++slot) {
        plan.append(buildPowerPlanSlot(slot, 600.0 * slot, 600, value));
        // The values climb steeply from slot to slot: 50, 140, 410, 1220 and so on, up to 7971620
        // in the twelfth. The slot offsets meanwhile run evenly from 0 to 6600.
        value = 3 * value - 10;
    }
    m_database.setACPowerPlan(plan);
}

void cSCCTest::methSendDummySingleDemand()
{
    // A fresh record carries no values; the branch stays for a record that does.
    const cILFEVChargeParam chargeParam;
    // The numbers are fixed, so repeated calls differ only if the V2G_VAS feature, looked up on
    // each call, has changed.
    m_database.setEVChargingNeeds(buildACEnergySingleDemand(4444, 47, 3000, 2, 6, 400, 0, QString(), &chargeParam,
                                                            m_database.checkFeature(cBranding::V2G_VAS), false));
}

void cSCCTest::setPVMode(int value)
{
    // Modes 0, 1 and 2 are accepted; -1 or 3 is logged and the stored mode stays.
    if (value < 0 || value > 2) {
        qWarning().noquote() << "[cSCCTest] Invalid PV Excess mode value:" << value;
        return;
    }
    qWarning().noquote() << "[cSCCTest] setting PV Mode:" << value;
    m_database.setPVExcessMode(value);
}

void cSCCTest::setDSOLimit(double value, bool active)
{
    if (active) {
        qInfo().noquote() << "[cSCCTest] Set fake DSO powerLim:" << value;
        m_database.setLPCLimit(value);
    } else {
        qInfo().noquote() << "[cSCCTest] Disable fake DSO powerLim";
        // Switching off stores an empty optional and ignores value. This is not the same as an
        // active limit of 0, which is stored as a number.
        m_database.setLPCLimit(std::nullopt);
    }
}

void cSCCTest::startFakeOCPP()
{
    m_ocppRunning = true;
    qWarning().noquote() << "[cSCCTest] Start fake OCPP";
    // Each start sets the type back to SimpleOCPP, so a choice made with setOCPPType has to be
    // repeated after a restart.
    m_database.setOCPPType(static_cast<int>(V2G::OCPPFeatureAvailability::SimpleOCPP));
}

// Resets the type but leaves current limits and charging profiles set through the other slots
// untouched.
void cSCCTest::stopFakeOCPP()
{
    m_ocppRunning = false;
    qWarning().noquote() << "[cSCCTest] Stop fake OCPP";
    m_database.setOCPPType(static_cast<int>(V2G::OCPPFeatureAvailability::NoOCPP));
}

void cSCCTest::setOCPPType(int type)
{
    if (!m_ocppRunning) {
        qWarning().noquote() << "[cSCCTest] fake OCPP is not running";
        return;
    }
    // NoOCPP is refused here as well, so the way back to it is stopFakeOCPP, which also clears the
    // running flag.
    if (type != static_cast<int>(V2G::OCPPFeatureAvailability::SimpleOCPP)
        && type != static_cast<int>(V2G::OCPPFeatureAvailability::ISOSupportOCPP)) {
        qWarning().noquote() << "[cSCCTest] wrong type input";
        return;
    }
    m_database.setOCPPType(type);
}

void cSCCTest::setOCPP16MaxCurrent(const QString& chargingCurrent)
{
    ocpp::data::CChargingCurrentLimit limit;
    const int result = brannock::peertexts::readCurrentLimit(chargingCurrent, limit);
    // An unreadable text stores the empty record the read gives, as the OCPP reader does with
    // the OCPP daemon's text: the stand-in leaves the daemon as the real peer would.
    if (result != 0)
        qWarning().noquote() << "[cSCCTest] json error:" << result << "str:" << chargingCurrent;
    m_database.setOCPPMaxChargingCurrentLimit(limit);
}

void cSCCTest::setOCPP2LimitInA(double currentLimit)
{
    m_database.setSmartChargingLimit(currentLimit);
}

void cSCCTest::setOCPP2LimitInW(double powerLimit)
{
    m_database.setSmartChargingLimitWatt(powerLimit);
}

void cSCCTest::setOCPP2ScheduleStack(const QString& ChargingScheduleStack)
{
    // The stack text is handed to the application object, not to the store, and the source number
    // marks it as set by the charging-station management.
    m_application.addChargingProfile(ChargingScheduleStack, kCsoProfileSource);
}

void cSCCTest::onDatabaseUpdate(int dataUpdateId)
{
    // Three conditions must hold together: the update is a tariff request, the fake HEMS runs and
    // sending is on. Other updates, including those caused by this object's own writes, end here.
    if (dataUpdateId != iDatabase::UPID_TariffRequested || !m_hemsRunning || !m_sendTables)
        return;
    qWarning().noquote() << "[cSCCTest] Setting Fake HEMS Tables";
    sendFakeTables();
}

void cSCCTest::sendFakeTables()
{
    // Both tables are sent on each call, the power table first. One that was never set goes out as
    // an empty array.
    m_database.setHEMSPowerTable(m_powerTable);
    m_database.setHEMSTariffTable(m_tariffTable);
}

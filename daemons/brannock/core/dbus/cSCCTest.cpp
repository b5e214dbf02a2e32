#include "core/dbus/cSCCTest.h"

#include "CDBusTestInterface.h"
#include "core/dbus/FakeTariff.h"
#include "core/dbus/SccDBusApp.h"
#include "core/store/StoreJson.h"
#include "core/store/iDatabase.h"
#include "limits/core/WebTariffTable.h"

#include "jsonkeys/jsonkeys_Brannock.h"
#include "jsonkeys/jsonkeys_HEMS_Mgr.h"
#include "types/ocpp/ChargingCurrentLimit.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace {
constexpr int kProfileSourceCsms = 3;
constexpr int kNoOcpp = 0;
constexpr int kSimpleOcpp = 1;
constexpr int kFullOcpp = 2;
constexpr int kMaxPvMode = 2;
constexpr int kBackendTariffEntries = 29;

// The text as a JSON array, or nothing.
std::optional<QJsonArray> arrayOf(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}
} // namespace

cSCCTest::cSCCTest(const QDBusConnection& connection, iDatabase& database, SccDBusApp& app, QObject* parent)
    : QObject(parent), m_connection(connection), m_database(database), m_app(app)
{
}

cSCCTest::~cSCCTest() = default;

bool cSCCTest::registerDBusObject()
{
    if (m_adaptor)
        return true;
    m_adaptor = new CDBusTestInterface(this);
    if (!m_connection.registerObject(QStringLiteral("/TestInterface"), this, QDBusConnection::ExportAdaptors)) {
        qWarning() << "[cSCCTest] Could not register Test Interface on DBus";
        delete m_adaptor;
        m_adaptor = nullptr;
        return false;
    }
    return true;
}

void cSCCTest::setPropFakeOwnCurrentAvail(bool available)
{
    qInfo() << "void cSCCTest::setPropFakeOwnCurrentAvail(bool)" << available;
    m_ownCurrentAvail = available;
    m_database.setEvseOwnCurrentAvail(available);
}

void cSCCTest::startFakeHEMS()
{
    m_hemsRunning = true;
    qWarning() << "[cSCCTest] Start fake HEMS";
    m_database.setHEMSCoordinatedChargingAvailable(true);
    m_database.setHEMSLoadControlAvailable(true);
    m_sendTables = true;
}

void cSCCTest::stopFakeHEMS()
{
    m_hemsRunning = false;
    qWarning() << "[cSCCTest] Stop fake HEMS";
    m_database.setHEMSCoordinatedChargingAvailable(false);
    m_database.setHEMSLoadControlAvailable(false);
}

void cSCCTest::startFakeBackend()
{
    m_backendRunning = true;
    qWarning() << "[cSCCTest] Start fake Backend";
}

void cSCCTest::powerButtonPress()
{
    m_database.notifyPwrButtonPressed();
}

void cSCCTest::stopFakeBackend()
{
    m_backendRunning = false;
    qWarning() << "[cSCCTest] Stop fake Backend";
}

void cSCCTest::triggerRenegotiation()
{
    qWarning() << "[cSCCTest] Trigger Fake HEMS Renegotiation";
    sendFakeTables();
}

void cSCCTest::sendFakeTables()
{
    m_database.setHEMSPowerTable(m_fakePowerTable);
    m_database.setHEMSTariffTable(m_fakeTariffTable);
}

void cSCCTest::setFakeMBBTariff(const QString& TariffTable)
{
    const QDateTime now = QDateTime::currentDateTime();
    const std::optional<QJsonArray> table = arrayOf(TariffTable);
    if (!table)
        return;
    m_database.setRawWebTariffTable(*table);
    const QJsonArray converted = webTableToJsonArray(now, *table, kBackendTariffEntries, 0);
    if (converted.isEmpty()) {
        qWarning() << "cWebServerReader] Received an invalid Backend tariff";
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

QJsonArray cSCCTest::scaleAbsoluteCosts(QJsonArray tariffTable)
{
    return fake_tariff::scaleAbsoluteCosts(std::move(tariffTable));
}

void cSCCTest::setFakeTables(const QString& PowerTable, const QString& TariffTable)
{
    if (const std::optional<QJsonArray> power = arrayOf(PowerTable))
        m_fakePowerTable = *power;
    else
        qWarning().noquote() << "[cSCCTest] Could not set Fake Power Table " << PowerTable;
    const std::optional<QJsonArray> tariff = arrayOf(TariffTable);
    if (!tariff) {
        qWarning().noquote() << "[cSCCTest] Could not set Fake Tariff Table " << TariffTable;
        return;
    }
    m_fakeTariffTable = scaleAbsoluteCosts(*tariff);
}

QJsonArray cSCCTest::hemsLimitRecords(const double (&limits)[10])
{
    namespace k = jsonkeys_HEMS_Mgr::json_loadLimits;
    const QString phases[] = {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")};
    const struct
    {
        const QString& category;
        QString phase;
        const QString& scope;
    } shapes[10] = {
        {k::category_Obligation, phases[0], k::scopeType_OverloadProtection},
        {k::category_Obligation, phases[1], k::scopeType_OverloadProtection},
        {k::category_Obligation, phases[2], k::scopeType_OverloadProtection},
        {k::category_Recommendation, phases[0], k::scopeType_Discharge},
        {k::category_Recommendation, phases[1], k::scopeType_Discharge},
        {k::category_Recommendation, phases[2], k::scopeType_Discharge},
        {k::category_Obligation, phases[0], k::scopeType_SelfConsumption},
        {k::category_Obligation, phases[1], k::scopeType_SelfConsumption},
        {k::category_Obligation, phases[2], k::scopeType_SelfConsumption},
        {k::category_Recommendation, jsonkeys_HEMS_Mgr::phaseL123, k::scopeType_SelfConsumptionInWatt},
    };
    QJsonArray records;
    for (int i = 0; i < 10; ++i) {
        QJsonObject record;
        record[k::jsonkey_Limit] = std::abs(limits[i]);
        record[k::jsonkey_LimitCategory] = shapes[i].category;
        record[k::jsonkey_LimitActive] = limits[i] >= 0;
        record[k::jsonkey_measuredPhase] = shapes[i].phase;
        record[k::jsonkey_ScopeType] = shapes[i].scope;
        records.append(record);
    }
    return records;
}

void cSCCTest::setHEMSLimits(double LimitL1, double LimitL2, double LimitL3, double LimitL4, double LimitL5,
                             double LimitL6, double LimitL7, double LimitL8, double LimitL9, double PowerLimit)
{
    const double limits[10] = {LimitL1, LimitL2, LimitL3, LimitL4, LimitL5,
                               LimitL6, LimitL7, LimitL8, LimitL9, PowerLimit};
    m_database.setHEMSLoadLimits(hemsLimitRecords(limits));
}

void cSCCTest::setFakeLimitCommands(int, int, int HWFPLimit)
{
    iCan::data::CICanCurrentLimit limit = m_database.getICanCurrentLimit();
    limit.HWLimit = HWFPLimit;
    m_database.setICanCurrentLimit(limit);
}

void cSCCTest::setFakeCarTime(const QString& Time)
{
    const QDateTime time = QDateTime::fromString(Time, Qt::ISODate);
    qInfo().noquote() << "Fake time not available anymore " << time.toString(Qt::ISODate);
}

QJsonArray cSCCTest::dummyPowerPlan()
{
    QJsonArray plan{QJsonObject{{QStringLiteral("start"), 0}}};
    double value = 50;
    for (int i = 0; i < 12; ++i) {
        plan.append(buildPowerPlanSlot(i, 600.0 * i, 600, value));
        value = 3 * value - 10;
    }
    return plan;
}

void cSCCTest::methSendDummyPowerDeliveryRequest()
{
    m_database.setACPowerPlan(dummyPowerPlan());
}

void cSCCTest::methSendDummySingleDemand()
{
    const bool vas = m_database.checkFeature(cBranding::V2G_VAS);
    const cILFEVChargeParam fresh;
    m_database.setEVChargingNeeds(
        buildACEnergySingleDemand(4444, 47, 3000, 2, 6, 400, 0, QString(), vas ? &fresh : nullptr, vas, false));
}

void cSCCTest::setPVMode(int value)
{
    if (value < 0 || value > kMaxPvMode) {
        qWarning() << "[cSCCTest] Invalid PV Excess mode value:" << value;
        return;
    }
    qWarning() << "[cSCCTest] setting PV Mode:" << value;
    m_database.setPVExcessMode(value);
}

void cSCCTest::setDSOLimit(double value, bool active)
{
    if (active) {
        qInfo() << "[cSCCTest] Set fake DSO powerLim:" << value;
        m_database.setLPCLimit(value);
    } else {
        qInfo() << "[cSCCTest] Disable fake DSO powerLim";
        m_database.setLPCLimit(std::nullopt);
    }
}

void cSCCTest::startFakeOCPP()
{
    m_ocppRunning = true;
    qWarning() << "[cSCCTest] Start fake OCPP";
    m_database.setOCPPType(kSimpleOcpp);
}

void cSCCTest::stopFakeOCPP()
{
    m_ocppRunning = false;
    qWarning() << "[cSCCTest] Stop fake OCPP";
    m_database.setOCPPType(kNoOcpp);
}

void cSCCTest::setOCPPType(int type)
{
    if (!m_ocppRunning) {
        qWarning() << "[cSCCTest] fake OCPP is not running";
        return;
    }
    if (type != kSimpleOcpp && type != kFullOcpp) {
        qWarning() << "[cSCCTest] wrong type input";
        return;
    }
    m_database.setOCPPType(type);
}

void cSCCTest::setOCPP16MaxCurrent(const QString& chargingCurrent)
{
    ocpp::data::CChargingCurrentLimit limit;
    const int error = limit.DeserializeFromString(chargingCurrent);
    if (error != 0) {
        qWarning().noquote() << "[cSCCTest] json error:" << error << "str:" << chargingCurrent;
        limit = ocpp::data::CChargingCurrentLimit();
    }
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
    m_app.addChargingProfile(ChargingScheduleStack, kProfileSourceCsms);
}

void cSCCTest::onDatabaseUpdate(int dataUpdateId)
{
    if (dataUpdateId != iDatabase::UPID_TariffRequested || !m_hemsRunning || !m_sendTables)
        return;
    qWarning() << "[cSCCTest] Setting Fake HEMS Tables";
    sendFakeTables();
}

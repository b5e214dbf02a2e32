/*
 * Plays a connected car by writing made-up data into the database the rest of the program reads.
 * runSimulation first stores the id map, the car and zero measurements, then the limits derived
 * from that map; after that a timer replaces the measurements once per second with the reader's
 * next reading. Limit changes come back through the database's update signal and are sent out as
 * JSON. Init only sets up the D-Bus side and is independent of whether the simulation runs.
 */
#include "provider/cLoadControlSimulation.h"

#include "hemsloadcontrolsimulation_adaptor.h"
#include "jsonkeys/jsonkeys_HEMS_Mgr.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace keys = jsonkeys_HEMS_Mgr::json_loadLimits;

namespace {
constexpr int kSimTickMs = 1000;

// The ids used here link everything else: limits and measurements carry the same ids and find
// their phase through this map.
QList<cCurrentMeasurementId> fakeIdMap()
{
    using namespace jsonkeys_HEMS_Mgr;
    const QString A = QStringLiteral("A"), W = QStringLiteral("W"), acCurrent = QStringLiteral("acCurrent"),
                  acPower = QStringLiteral("acPower");
    return {cCurrentMeasurementId(eCurrentL1, phaseL1, currentMeas, A, acCurrent, 6, 30),
            cCurrentMeasurementId(eCurrentL2, phaseL2, currentMeas, A, acCurrent, 6, 30),
            cCurrentMeasurementId(eCurrentL3, phaseL3, currentMeas, A, acCurrent, 6, 30),
            cCurrentMeasurementId(ePowerL1, phaseL1, powerMeas, W, acPower, 0, 0),
            cCurrentMeasurementId(ePowerL2, phaseL2, powerMeas, W, acPower, 0, 0),
            cCurrentMeasurementId(ePowerL3, phaseL3, powerMeas, W, acPower, 0, 0),
            cCurrentMeasurementId(eChargedEnergy, phaseL1, energyMeas, QStringLiteral("Wh"), QStringLiteral("charge"), 0, 0),
            cCurrentMeasurementId(eAcPowerTotal, phaseL1, energyMeas, W, QStringLiteral("acPowerTotal"), 65534, 65534)};
}
} // namespace

cLoadControlSimulation::cLoadControlSimulation(CDatabase& provider, QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_provider(provider), m_connection(connection)
{
    m_timer.setInterval(kSimTickMs);
    // Queued, so a reading is processed from the event loop and not inside the timer's own signal.
    connect(&m_timer, &QTimer::timeout, this, &cLoadControlSimulation::onUpdateTimer, Qt::QueuedConnection);
    // Connected for the object's whole life, so limit changes are signalled even while the
    // simulation is stopped.
    connect(&m_provider, &CDatabase::sigUpdatedDatabaseData, this, &cLoadControlSimulation::onUpdateDatabaseData);
    m_reader.initialize();
}

cLoadControlSimulation::~cLoadControlSimulation() = default;

void cLoadControlSimulation::Init()
{
    // The adaptor doubles as the mark of a successful registration, which makes repeated calls
    // harmless.
    if (m_adaptor)
        return;
    m_adaptor = new cHemsManagerLoadControlSimulationDbusInterface(this);
    if (m_connection.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) {
        qInfo() << "[LoadControl Sim] Registered Load Control Sim on DBus ";
        return;
    }
    qWarning() << "[LoadControl Sim] Could not register LoadControl Sim on DBus ";
    // Dropping the adaptor after a failure lets a later Init try again; if it were kept, the check
    // at the top would return early.
    delete m_adaptor;
    m_adaptor = nullptr;
}

void cLoadControlSimulation::runSimulation()
{
    // A second start would otherwise reset the limits and measurements of a running simulation.
    if (m_running)
        return;
    m_running = true;
    qInfo() << "[LoadControl Sim] Start Simulation";
    // Must come before initializeCurrentLimits, which reads the id map back from the provider and
    // would create no limits from an empty one.
    setICanFakeData();
    initializeCurrentLimits();
    m_timer.start(kSimTickMs);
}

// Stops only the supply of new readings. The car, the map, the limits and the last measurements
// stay in the database.
void cLoadControlSimulation::stopSimulation()
{
    if (!m_running)
        return;
    m_running = false;
    m_timer.stop();
    qInfo() << "[LoadControl Sim] Stop Simulation ";
}

void cLoadControlSimulation::setICanFakeData()
{
    qInfo() << "[LoadControl Sim] Set ICAN Fake Data ";
    m_provider.SetElectricalConnectionIdMap(fakeIdMap());
    QList<cMeasurement> measurements;
    // Gives each id from eCurrentL1 to eChargedEnergy a zero, so values exist before the first
    // tick a second later. The loop depends on these enumerators being consecutive.
    for (unsigned id = eCurrentL1; id <= eChargedEnergy; ++id)
        measurements.append(cMeasurement(id, 0.0));
    m_provider.SetMeasurementList(measurements);
    scc::data::CConnectedCarDetails car;
    car.brand = QStringLiteral("Sardon");
    car.model = QStringLiteral("Model");
    car.OEMId = QStringLiteral("ZOL");
    car.pcid = QString::fromLatin1(kFakePcid);
    m_provider.SetConnectedCarInfo(car);
    m_provider.SetDeviceDiagnosisOperatingStateEV(IEEBusDataProvider::OpState(0));
}

// Creates two limits per current entry, one for overload protection and one for self-consumption.
// Limit ids run on across both: three current entries give 0 to 5, with 0 and 1 for the first.
// Entries of other measurement types are skipped.
void cLoadControlSimulation::initializeCurrentLimits()
{
    QList<cCurrentMeasurementId> map;
    m_provider.GetElectricalConnectionIdMap(map);
    QList<cZezCurrentlimit> limits;
    int limitId = 0;
    for (const cCurrentMeasurementId& entry : map) {
        if (entry.measurementType() != zez_datagram::MeasurementType::current)
            continue;
        limits.append(cZezCurrentlimit(entry.id(), limitId++, 0, 0, cZezCurrentlimit::ScopeOverloadProtection, 1.0,
                                       30.0, 0.1, false, 0.0));
        limits.append(cZezCurrentlimit(entry.id(), limitId++, 0, 1, cZezCurrentlimit::ScopeSelfConsumption, 1.0, 30.0,
                                       0.1, false, 0.0));
    }
    m_provider.SetLoadControlLimits(limits);
}

void cLoadControlSimulation::onUpdateTimer()
{
    const currentMeasurementReading reading = m_reader.getNextReading();
    QList<cCurrentMeasurementId> map;
    // Read again on each tick, so the measurements follow the map now in the database, even if
    // something else has replaced it.
    m_provider.GetElectricalConnectionIdMap(map);
    QList<cMeasurement> measurements;
    for (const cCurrentMeasurementId& entry : map) {
        double value;
        switch (entry.id()) {
        case eCurrentL1: value = reading.l1(); break;
        case eCurrentL2: value = reading.l2(); break;
        case eCurrentL3: value = reading.l3(); break;
        case ePowerL1: value = reading.p1(); break;
        case ePowerL2: value = reading.p2(); break;
        case ePowerL3:
        case eChargedEnergy: value = reading.p3(); break;
        // Continues the outer loop, so ids without simulated data, such as eAcPowerTotal, get no
        // measurement and value is never read unset.
        default: continue;
        }
        measurements.append(cMeasurement(unsigned(entry.id()), value));
    }
    m_provider.SetMeasurementList(measurements);
}

void cLoadControlSimulation::onUpdateDatabaseData(int databaseUpdateId)
{
    if (databaseUpdateId == LoadControlLimits)
        emit LoadLimitUpdate(json_loadLimits());
}

// Unlike the list of LoadLimitationsProvisioning, the entries carry no scope type and no extra
// entry in watts is appended.
QJsonArray cLoadControlSimulation::createJSONCurrentLimitValuesForDBus() const
{
    QList<cZezCurrentlimit> limits;
    m_provider.GetLoadControlLimits(limits);
    QList<cCurrentMeasurementId> map;
    m_provider.GetElectricalConnectionIdMap(map);
    QJsonArray array;
    for (const cZezCurrentlimit& limit : limits) {
        QJsonObject entry{{keys::jsonkey_Limit, limit.currentLimit()},
                          {keys::jsonkey_LimitCategory, limit.getCategoryString()},
                          {keys::jsonkey_LimitActive, limit.getIsLimitActive()}};
        for (const cCurrentMeasurementId& id : map) {
            if (unsigned(id.id()) == limit.measurementId())
                entry.insert(keys::jsonkey_measuredPhase, id.getMeasuredPhaseAsString());
        }
        array.append(entry);
    }
    return array;
}

QString cLoadControlSimulation::json_loadLimits() const
{
    return QString::fromLatin1(QJsonDocument(createJSONCurrentLimitValuesForDBus()).toJson(QJsonDocument::Compact));
}

// Builds one text line per limit, the phase followed by the current with up to six significant
// digits: 16.0 ends in ": 16A " and 12.34567 in ": 12.3457A ". A limit without a matching id has
// nothing before the colon, several matches are joined, and no limits give an empty string.
QString cLoadControlSimulation::createStringBaseJsonCurrentLimits() const
{
    QList<cZezCurrentlimit> limits;
    m_provider.GetLoadControlLimits(limits);
    QList<cCurrentMeasurementId> map;
    m_provider.GetElectricalConnectionIdMap(map);
    QString text;
    for (const cZezCurrentlimit& limit : limits) {
        for (const cCurrentMeasurementId& id : map) {
            if (unsigned(id.id()) == limit.measurementId())
                text += id.getMeasuredPhaseAsString();
        }
        text += QStringLiteral(": ") + QString::number(limit.currentLimit(), 'g', 6) + QStringLiteral("A \n");
    }
    qWarning() << "Return new limit string " << text;
    return text;
}

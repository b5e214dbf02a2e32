#include "limits/readers/cMeteringReader.h"

#include "core/readers/PeerServices.h"
#include "core/store/iDatabase.h"

#include "clients/emm/CEnergyMeterBuslinkInterface.h"
#include "types/emm/EnergyMeterRecords.h"
#include "types/emm/ListOf.h"

#include <QDBusServiceWatcher>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace V2G {

namespace {

QString meterService()
{
    return QString::fromLatin1(CEnergyMeterBuslinkInterface::staticInterfaceName());
}

// The document when the text is a non-empty JSON array; else the parser's complaint.
bool readArray(const QString& json, QJsonArray& out, QString& error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parse);
    error = parse.errorString();
    if (parse.error != QJsonParseError::NoError || doc.isNull() || doc.isEmpty() || !doc.isArray())
        return false;
    out = doc.array();
    return true;
}

} // namespace

cMeteringReader::cMeteringReader(iDatabase& database) : m_database(database) {}

cMeteringReader::~cMeteringReader() = default;

double cMeteringReader::energyFromJson(const QString& json)
{
    if (json.isEmpty()) {
        qWarning("[metering] json is empty");
        return -1.0;
    }
    QJsonArray array;
    QString error;
    if (!readArray(json, array, error)) {
        // An empty array is a valid text without a sample.
        if (QJsonDocument::fromJson(json.toUtf8()).isArray())
            return -1.0;
        qWarning().noquote() << "[metering] json parse error:" << error;
        return -1.0;
    }
    emm::ListOf<emm::CEnergyMeterSample> samples;
    if (!samples.SetJson(array)) {
        qWarning().noquote() << "[metering] Invalid schema:" << json;
        return -1.0;
    }
    for (const emm::CEnergyMeterSample& sample : samples)
        if (sample.phase == 0)
            return sample.sample;
    return -1.0;
}

void cMeteringReader::connectEnergyMeter(QDBusConnection connection)
{
    m_connection = connection;
    delete m_watcher;
    m_watcher = new QDBusServiceWatcher(meterService(), m_connection,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &cMeteringReader::onServiceRegistered,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    connectProxy();
}

void cMeteringReader::onServiceRegistered()
{
    qInfo("[metering] Metering service started");
    // A fresh read: the meter's true values, or -1 while it gives none (never a 0 that would
    // show the session as 0 minus its start reading).
    connectProxy();
}

void cMeteringReader::connectProxy()
{
    delete m_proxy;
    m_proxy = new CEnergyMeterBuslinkInterface(meterService(), brannock::peers::energyMeterPath, m_connection, this);
    if (m_proxy->isValid()) {
        m_database.setMeterEnergyImported(energyFromJson(m_proxy->energyImported()));
        m_database.setMeterEnergyExported(energyFromJson(m_proxy->energyExported()));
        onMeterStates(m_proxy->meterStates());
    } else {
        qWarning("[metering] emmBuslink is not valid");
        m_database.setMeterEnergyImported(-1.0);
        m_database.setMeterEnergyExported(-1.0);
    }
    connect(m_proxy, &CEnergyMeterBuslinkInterface::energyImportedChanged, this, &cMeteringReader::onEnergyImported);
    connect(m_proxy, &CEnergyMeterBuslinkInterface::meterStatesChanged, this, &cMeteringReader::onMeterStates);
    connect(m_proxy, &CEnergyMeterBuslinkInterface::energyExportedChanged, this, &cMeteringReader::onEnergyExported);
}

void cMeteringReader::onEnergyImported(const QString& json)
{
    m_database.setMeterEnergyImported(energyFromJson(json));
}

void cMeteringReader::onEnergyExported(const QString& json)
{
    m_database.setMeterEnergyExported(energyFromJson(json));
}

void cMeteringReader::onMeterStates(const QString& json)
{
    if (json.isEmpty()) {
        qWarning("[metering] meter state json is empty");
        return;
    }
    QJsonArray array;
    QString error;
    if (!readArray(json, array, error)) {
        qWarning().noquote() << "[metering] meter state json parse error:" << error;
        return;
    }
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            continue;
        const QString state = element.toObject().value(QStringLiteral("state")).toString();
        if (!state.isEmpty())
            m_database.setMeterState(static_cast<int>(emm::StringToMeterState(state)));
        return;
    }
}

} // namespace V2G

#include "limits/core/SessionEnergy.h"

#include "core/store/iDatabase.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace V2G {

namespace {

const char* const kProcessCounter = "void V2G::cSessionEnergy::processEnergyReading(double)";

// The calculator follows its store value; the context object keeps the handler in its thread.
template <typename Calculator>
void follow(iDatabase& database, Calculator* calculator, int updateId, std::function<double()> reading)
{
    QObject::connect(&database, &iDatabase::sigUpdatedDatabaseData, calculator,
                     [calculator, updateId, reading](int id) {
                         if (id == updateId)
                             calculator->processEnergyReading(reading());
                     });
}

} // namespace

QString meterVariantName(int variant)
{
    switch (variant) {
    case UNDEFINED:
        return QStringLiteral("UNDEFINED");
    case NoEnergyMeter:
        return QStringLiteral("NoEnergyMeter");
    case MID:
        return QStringLiteral("MID");
    case Eichrecht:
        return QStringLiteral("Eichrecht");
    default:
        return QString();
    }
}

cSessionEnergy::cSessionEnergy(iDatabase& database, int updateId, std::function<double()> reading, const char* name,
                               QObject* parent)
    : iSessionEnergy(parent), m_updateId(updateId), m_reading(std::move(reading))
{
    setObjectName(QString::fromLatin1(name));
    follow(database, this, m_updateId, m_reading);
}

std::unique_ptr<iSessionEnergy> cSessionEnergy::createForG2V(iDatabase& database, QObject* parent)
{
    return std::unique_ptr<iSessionEnergy>(new cSessionEnergy(
        database, iDatabase::UPID_ICanMeterG2VSum, [&database] { return database.getICanMeterG2VSum(); },
        "InternalSessionEnergyG2V", parent));
}

std::unique_ptr<iSessionEnergy> cSessionEnergy::createForV2G(iDatabase& database, QObject* parent)
{
    return std::unique_ptr<iSessionEnergy>(new cSessionEnergy(
        database, iDatabase::UPID_ICanMeterV2GSum, [&database] { return database.getICanMeterV2GSum(); },
        "InternalSessionEnergyV2G", parent));
}

void cSessionEnergy::initSessionEnergy()
{
    qInfo().noquote() << "[metering]" << "virtual void V2G::cSessionEnergy::initSessionEnergy()" << objectName();
    m_sessionEnergySum = 0.0;
    emit sessionEnergySumChanged();
    m_waitingForValidReading = true;
    m_firstReading = true;
    m_previousEnergy = 0.0;
    m_sessionEnergyOffset = 0.0;
}

void cSessionEnergy::processEnergyReading(double energy)
{
    if (m_waitingForValidReading) {
        if (m_firstReading) {
            m_firstReading = false;
            qInfo().noquote() << "[metering]" << kProcessCounter << objectName()
                              << "- waiting for first valid energy meter reading";
        } else {
            if (m_previousEnergy < energy)
                m_waitingForValidReading = false;
            qInfo().noquote() << "[metering]" << kProcessCounter << objectName() << "SessionEnergySum:"
                              << m_sessionEnergySum << "SessionEnergyOffset:" << m_sessionEnergyOffset
                              << "icanEnergy:" << energy << "previousEnergy was:" << m_previousEnergy
                              << "Ignored data from Powerboard because relays just closed and the Powerboard often "
                                 "sends flawed data";
        }
        m_previousEnergy = energy;
        if (m_waitingForValidReading)
            return;
    }
    const double before = m_previousEnergy;
    const char* what = nullptr;
    if (m_previousEnergy <= energy) {
        m_sessionEnergySum = m_sessionEnergyOffset + energy;
        emit sessionEnergySumChanged();
        m_previousEnergy = energy;
        what = "Received regular data from Powerboard";
    } else {
        // The power board restarted its counter: the next reading counts from 0.
        m_sessionEnergyOffset = m_sessionEnergySum;
        m_previousEnergy = 0.0;
        what = "Powerboard has reset it's energy sum!";
    }
    qInfo().noquote() << "[metering]" << kProcessCounter << objectName() << "m_sessionEnergySum:" << m_sessionEnergySum
                      << "SessionEnergyOffset:" << m_sessionEnergyOffset << "icanEnergy:" << energy
                      << "  previousEnergy was:" << before << what;
}

cEMSessionEnergy::cEMSessionEnergy(iDatabase& database, int updateId, std::function<double()> reading, const char* name,
                                   QObject* parent)
    : iSessionEnergy(parent), m_updateId(updateId), m_reading(std::move(reading))
{
    setObjectName(QString::fromLatin1(name));
    follow(database, this, m_updateId, m_reading);
}

std::unique_ptr<iSessionEnergy> cEMSessionEnergy::createForG2V(iDatabase& database, QObject* parent)
{
    return std::unique_ptr<iSessionEnergy>(new cEMSessionEnergy(
        database, iDatabase::UPID_MeterEnergyImported, [&database] { return database.getMeterEnergyImported(); },
        "EMSessionEnergyG2V", parent));
}

std::unique_ptr<iSessionEnergy> cEMSessionEnergy::createForV2G(iDatabase& database, QObject* parent)
{
    return std::unique_ptr<iSessionEnergy>(new cEMSessionEnergy(
        database, iDatabase::UPID_MeterEnergyExported, [&database] { return database.getMeterEnergyExported(); },
        "EMSessionEnergyV2G", parent));
}

void cEMSessionEnergy::initSessionEnergy()
{
    const char* const function = "virtual void V2G::cEMSessionEnergy::initSessionEnergy()";
    qInfo().noquote() << "[metering]" << function << objectName();
    const double x = m_reading();
    if (x < 0) {
        m_initialised = false;
        qWarning().noquote() << "[metering]" << function << "Emmenergy is NONE";
        return;
    }
    m_sessionEnergy = 0.0;
    m_initialEnergy = x;
    m_initialised = true;
    m_readingError = false;
    emit sessionEnergySumChanged();
}

void cEMSessionEnergy::processEnergyReading(V2G::Energy energy)
{
    if (!m_initialised) {
        initSessionEnergy();
        if (!m_initialised) {
            initSessionEnergy();
            return;
        }
    }
    if (energy < 0) {
        m_readingError = true;
        qWarning().noquote() << "[metering]" << "void V2G::cEMSessionEnergy::processEnergyReading(V2G::Energy)"
                             << "ERROR: EmmEnergy is NONE";
    } else {
        m_readingError = false;
        m_sessionEnergy = energy - m_initialEnergy;
        qInfo().noquote() << "[metering] sessionEnergySumChanged" << "actual:" << energy << "initial:" << m_initialEnergy
                          << "session:" << m_sessionEnergy;
    }
    emit sessionEnergySumChanged();
}

cSessionEnergyFacade::cSessionEnergyFacade(iDatabase& database, QObject* parent) : QObject(parent), m_database(database)
{
    m_database.setSessionEnergyG2VSum(-1.0);
    m_database.setSessionEnergyV2GSum(-1.0);
    updateVariant();
    connect(&m_database, &iDatabase::sigUpdatedDatabaseData, this, [this](int id) {
        if (id == iDatabase::UPID_KomIdentHW)
            updateVariant();
    });
}

cSessionEnergyFacade::~cSessionEnergyFacade() = default;

void cSessionEnergyFacade::install(std::unique_ptr<iSessionEnergy>& slot, std::unique_ptr<iSessionEnergy> calculator,
                                   bool g2v)
{
    slot = std::move(calculator);
    const char* const function =
        "V2G::cSessionEnergyFacade::initSessionEnergy()::<lambda(std::unique_ptr<V2G::iSessionEnergy>)>";
    if (g2v)
        qInfo().noquote() << "[metering]" << function << "G2V sessionEnergy:" << slot->objectName();
    else
        qInfo().noquote() << "[metering] " << function << "V2G sessionEnergy:" << slot->objectName();
    iSessionEnergy* energy = slot.get();
    connect(energy, &iSessionEnergy::sessionEnergySumChanged, this, [this, energy, g2v] {
        if (g2v)
            m_database.setSessionEnergyG2VSum(energy->getSessionEnergySum());
        else
            m_database.setSessionEnergyV2GSum(energy->getSessionEnergySum());
    });
}

void cSessionEnergyFacade::initSessionEnergy()
{
    qInfo().noquote() << "[metering]" << "void V2G::cSessionEnergyFacade::initSessionEnergy()" << "MeterDevice:"
                      << meterVariantName(m_variant);
    using Factory = std::unique_ptr<iSessionEnergy> (*)(iDatabase&, QObject*);
    Factory makeG2V = nullptr;
    Factory makeV2G = nullptr;
    if (m_variant == NoEnergyMeter) {
        makeG2V = &cSessionEnergy::createForG2V;
        makeV2G = &cSessionEnergy::createForV2G;
    } else if (m_variant == MID || m_variant == Eichrecht) {
        makeG2V = &cEMSessionEnergy::createForG2V;
        makeV2G = &cEMSessionEnergy::createForV2G;
    }
    if (makeG2V != nullptr && !m_g2v)
        install(m_g2v, makeG2V(m_database, this), true);
    if (makeV2G != nullptr && !m_v2g)
        install(m_v2g, makeV2G(m_database, this), false);
    if (m_g2v)
        m_g2v->initSessionEnergy();
    if (m_v2g)
        m_v2g->initSessionEnergy();
}

void cSessionEnergyFacade::updateVariant()
{
    const char* const function = "void V2G::cSessionEnergyFacade::updateVariant()";
    const QString text = m_database.getKomIdentHW();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "[metering]" << function << " json parsing error:" << error.errorString() << "json:"
                             << text;
        return;
    }
    const QJsonValue major = doc.object().value(QStringLiteral("HwFvkMajor"));
    const int variant = major.isDouble() ? major.toInt(-1) : -1;
    if (variant == -1) {
        qWarning().noquote() << "[metering]" << function << "wrong HwFvkMajor, json:" << text;
        return;
    }
    m_variant = variant;
    qInfo().noquote() << "[metering]" << function << " current variant was changed to:" << variant;
}

} // namespace V2G

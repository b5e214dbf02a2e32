#include "core/CDatabase.h"

#include "setup/CBaseConfiguration.h"

#include <QMutexLocker>
#include <QTimeZone>

namespace {

constexpr quint8 kMarkPowerStatus = 0x1;
constexpr quint8 kMarkCalibrationLaw = 0x2;
constexpr quint8 kMarkConnectionDetails = 0x4;
constexpr quint8 kAllMarks = kMarkPowerStatus | kMarkCalibrationLaw | kMarkConnectionDetails;

} // namespace

void RegisterDatabaseIdMetaType()
{
    qRegisterMetaType<DatabaseId>("DatabaseId");
}

CDatabase::CDatabase(CProductSetup& setup, QObject* parent)
    : QObject(parent)
    , m_setup(setup)
{
    RegisterDatabaseIdMetaType();
    m_currentTimeZone = QString::fromLatin1(QTimeZone::systemTimeZoneId());
}

CDatabase::~CDatabase() = default;

IDatabase& CDatabase::Database()
{
    return *this;
}

template <typename T>
bool CDatabase::Store(T& member, const T& value, Emission emission)
{
    QMutexLocker lock(&m_mutex);
    const bool changed = !(member == value);
    member = value;
    return emission == Emission::Always || (emission == Emission::Change && changed);
}

template <typename T>
T CDatabase::Load(const T& member) const
{
    QMutexLocker lock(&m_mutex);
    return member;
}

#define HUB_VALUE(Type, member, initial)
#define HUB_SET(Name, Type, member, id, emission)                                              \
    void CDatabase::Name(HubParam<Type> value)                                                 \
    {                                                                                          \
        if (Store<Type>(member, value, Emission::emission))                                    \
            emit sigUpdate(id);                                                                \
    }
#define HUB_GET(Name, Type, member)                                                            \
    Type CDatabase::Name() const                                                               \
    {                                                                                          \
        return Load(member);                                                                   \
    }
#define HUB_OP(Result, Name, Arguments, Qualifier)
#include "core/HubCatalogue.inc"
#undef HUB_VALUE
#undef HUB_SET
#undef HUB_GET
#undef HUB_OP

// The product setup answers these itself; it is not written after construction.
QString CDatabase::GetCpVendor() const
{
    return QString::fromStdString(m_setup.GetCpVendor());
}

QString CDatabase::GetCpSerialNumber() const
{
    return QString::fromStdString(m_setup.GetCpSerialNumber());
}

QString CDatabase::GetCpModel() const
{
    return QString::fromStdString(m_setup.GetCpModel());
}

QString CDatabase::GetFirmwareVersion() const
{
    return QString::fromStdString(m_setup.GetFirmwareVersion());
}

void CDatabase::SetGridNetSelection(int value)
{
    const int stored = (value == 5 || value == 7) ? value : 0;
    if (Store(m_gridNetSelection, stored, Emission::Change))
        emit sigUpdate(IdGridNetSelection);
}

void CDatabase::SetEnergyMeterIdentification(const emm::CEnergyMeterIdentification& value)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        const auto& old = m_energyMeterIdentification;
        // Only what the fiscal-metering variables show; hours and key change all the time.
        changed = old.eichrecht != value.eichrecht || old.swversion != value.swversion ||
                  old.hwversion != value.hwversion || old.serial != value.serial ||
                  old.vendor != value.vendor;
        m_energyMeterIdentification = value;
    }
    if (changed)
        emit sigUpdate(IdEnergyMeterIdentification);
}

bool CDatabase::SetReadinessMarkLocked(quint8 mark)
{
    m_readinessMarks |= mark;
    return m_readinessMarks == kAllMarks;
}

bool CDatabase::SetReadinessMark(quint8 mark)
{
    QMutexLocker lock(&m_mutex);
    return SetReadinessMarkLocked(mark);
}

void CDatabase::SetOcppConnectionDetails(const ocpp::data::OcppConnectionDetails& value)
{
    bool ready = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_ocppConnectionDetails == value)
            return;
        m_ocppConnectionDetails = value;
        ready = SetReadinessMarkLocked(kMarkConnectionDetails);
    }
    emit sigUpdate(IdOcppConnectionDetailsChanged);
    if (ready)
        emit sigUpdate(IdStartupInputsReady);
}

void CDatabase::MarkPowerStatusReady()
{
    if (SetReadinessMark(kMarkPowerStatus))
        emit sigUpdate(IdStartupInputsReady);
}

void CDatabase::MarkCalibrationLawReady()
{
    if (SetReadinessMark(kMarkCalibrationLaw))
        emit sigUpdate(IdStartupInputsReady);
}

void CDatabase::UpdateSecretIds()
{
    QMutexLocker lock(&m_mutex);
    const bool first = m_activeConfigurationSlot == 1;
    m_secretIdPrivateKey = first ? 89 : 100;
    m_secretIdClientCertificate = first ? 90 : 101;
    m_secretIdCaStore = first ? 91 : 102;
}

int CDatabase::GetSecretId(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    if (name == QLatin1String("Private_Key"))
        return m_secretIdPrivateKey;
    if (name == QLatin1String("X509_Certificate"))
        return m_secretIdClientCertificate;
    return m_secretIdCaStore; // "Root_CAFile" and every unknown name
}

bool CDatabase::IsHmiCurrentWithinLimits() const
{
    const int current = GetHmiCurrent();
    const int minLimit = GetHmiCurrentMinLimit();
    const int maxLimit = GetHmiCurrentMaxLimit();
    return minLimit <= current && current <= maxLimit;
}

bool CDatabase::ReadEichrechtEnabled() const
{
    return IsEichrechtEnabled();
}

double CDatabase::ReadMaxPower() const
{
    return GetMaxPower();
}

void CDatabase::OnChargePointInitDone()
{
    {
        QMutexLocker lock(&m_mutex);
        m_chargePointInitialized = true;
    }
    emit sigUpdate(IdChargePointInitDone);
}

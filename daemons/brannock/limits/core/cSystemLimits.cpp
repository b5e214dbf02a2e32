#include "limits/core/cSystemLimits.h"

#include "core/store/iDatabase.h"

#include "logwell/DLT_Logs.h"
#include "vaultclient/iVaultClient.h"

#include <QJsonDocument>

namespace {

const QString kHmiLimitKey = QStringLiteral("hmiLimitKey");
constexpr int kMinimumCurrent = 6;
constexpr int kNotValid = -2;
const auto kSurvive = static_cast<PersClient::MetadataSurviveFlagType>(2);

} // namespace

cSystemLimits::cSystemLimits(iDatabase* database, PersClient::iVaultClient* persistency, QObject* parent)
    : QObject(parent), m_database(database), m_persistency(persistency)
{
}

bool cSystemLimits::init()
{
    const int systemState = m_database->getICanSystemState();
    if (systemState == 0) {
        qWarning().noquote() << "[cSystemLimits] SystemLimits already initialized or wrong system State init:"
                             << "IsInitialized =" << (m_initialized ? "true" : "false") << " SystemState =" << systemState;
        return false;
    }
    if (m_initialized) {
        evaluate();
        return false;
    }
    readICanLimits();
    readPersistency();
    if (cHMICurrentSetting(m_rotarySwitchLimit, m_hardwareVariantLimit, 0, kMinimumCurrent).isValid()) {
        m_initialized = true;
        evaluate();
    }
    return true;
}

void cSystemLimits::setHMILimit(int limit)
{
    if (svc().isWarningEnabled())
        qCWarning(svc).noquote() << "[cSystemLimits] New HMI Limit:" << limit;
    // Without a range every value would clamp to 0 A, be persisted and stop charging.
    if (!m_hmiSetting.isValid()) {
        qWarning().noquote() << "[cSystemLimits] No valid HMI range yet - setting not stored:" << limit;
        return;
    }
    m_hmiSetting.setCurrent(limit);
    const QString text = QString::fromUtf8(QJsonDocument(m_hmiSetting.toJson()).toJson(QJsonDocument::Compact));
    if (!m_persistency->storeValue(kHmiLimitKey, text, true, true, kSurvive) && svc().isWarningEnabled())
        qCWarning(svc).noquote() << "[cSystemLimits] Could not store current limit";
    publish();
}

int cSystemLimits::getCurrentLimit()
{
    return m_hmiSetting.isValid() ? m_hmiSetting.getCurrent() : kNotValid;
}

QJsonObject cSystemLimits::getLimitsJson()
{
    return m_hmiSetting.toJson();
}

void cSystemLimits::factoryReset()
{
    m_persistency->deleteRecord(kHmiLimitKey);
    // The user's choice goes with the record: the next range starts at its maximum.
    m_hmiSetting = cHMICurrentSetting();
    evaluate();
    m_initialized = false;
}

void cSystemLimits::evaluate()
{
    if (!m_initialized) {
        qWarning().noquote() << "[cSystemLimits] Cannot evaluate SystemLimits - not initialized";
        return;
    }
    cHMICurrentSetting range(m_rotarySwitchLimit, m_hardwareVariantLimit, 0, kMinimumCurrent);
    if (!range.isValid())
        return;
    range.setCurrent(m_hmiSetting.isValid() ? m_hmiSetting.getCurrent() : range.getMax());
    m_hmiSetting = range;
    qInfo().noquote() << "[cSystemLimits] New System Limits:" << "Min Value =" << range.getMin()
                      << "Max Value =" << range.getMax() << "Current Value =" << range.getCurrent();
    publish();
}

void cSystemLimits::onDatabaseUpdate(int dataUpdateId)
{
    switch (dataUpdateId) {
    case iDatabase::UPID_ICanSystemState:
        qWarning().noquote() << "[cSystemLimits] SystemState changed";
        init();
        break;
    case iDatabase::UPID_HMICurrentLimit:
        setHMILimit(m_database->getHMICurrentLimit());
        break;
    case iDatabase::UPID_ICanCurrentLimit:
        if (readICanLimits()) {
            qWarning().noquote() << "[cSystemLimits] Hardware limit changed - reinitialize";
            init();
        }
        break;
    default:
        break;
    }
}

bool cSystemLimits::readICanLimits()
{
    const auto limits = m_database->getICanCurrentLimit();
    if (limits.HWLimit == m_hardwareVariantLimit && limits.UserSettingLimit == m_rotarySwitchLimit)
        return false;
    m_hardwareVariantLimit = limits.HWLimit;
    m_rotarySwitchLimit = limits.UserSettingLimit;
    qInfo().noquote() << "[cSystemLimits] ICAN Limits changed: Hardware variant limit =" << m_hardwareVariantLimit
                      << " Rotary switch limit =" << m_rotarySwitchLimit;
    return true;
}

void cSystemLimits::readPersistency()
{
    QString text;
    if (!m_persistency->read(kHmiLimitKey, text, QString())) {
        qWarning().noquote() << "[cSystemLimits] Could not read from Persistency";
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return;
    m_hmiSetting = cHMICurrentSetting(document.object());
    publish();
}

void cSystemLimits::publish()
{
    m_database->setHmiCurrentMaxLimit(m_hmiSetting.getMax());
    m_database->setHmiCurrentMinLimit(m_hmiSetting.getMin());
    m_database->setHMICurrentLimit(m_hmiSetting.getCurrent());
}

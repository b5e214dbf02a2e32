#include "store/ErrorRecords.h"

#include "store/RecordPattern.h"

#include <QMap>

namespace pellworth::Errors::data {

namespace {
void registerTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<eDTC_Classification>("eDTC_Classification");
        qRegisterMetaType<cError::eErrorStatus>("pellworth::Errors::data::cError::eErrorStatus");
        return true;
    }();
    Q_UNUSED(registered)
}
} // namespace

cError::cError()
    : eventName(QStringLiteral("errorsUpdate"))
{
    registerTypes();
}

cError::cError(int dtc, eErrorStatus status, int category, const QDateTime& timestamp)
    : eventName(QStringLiteral("errorsUpdate"))
    , m_dtc(dtc)
    , m_status(status)
    , m_category(category)
    , m_timestamp(timestamp)
{
    registerTypes();
}

cError::cError(const cError& other)
    : QObject()
    , m_dtc(other.m_dtc)
    , m_status(other.m_status)
    , m_category(other.m_category)
    , m_timestamp(other.m_timestamp)
{
}

cError& cError::operator=(const cError& other)
{
    m_dtc = other.m_dtc;
    m_status = other.m_status;
    m_category = other.m_category;
    m_timestamp = other.m_timestamp;
    return *this;
}

QString cError::categoryText(int category)
{
    static const QMap<int, QString> kTexts{{fatalNonSafety, QStringLiteral("fatalNonSafety")},
                                           {critical, QStringLiteral("critical")},
                                           {nonCritical, QStringLiteral("nonCritical")},
                                           {fatalSafety, QStringLiteral("fatalSafety")}};
    const auto found = kTexts.constFind(category);
    return found == kTexts.cend() ? QStringLiteral("Unknown") : found.value();
}

QJsonObject cError::json() const
{
    return {{QLatin1String("dtc"), QLatin1String("0x") + QString::number(static_cast<uint>(m_dtc), 16)},
            {QLatin1String("status"), storerecord::keyText<eErrorStatus>(m_status)},
            {QLatin1String("category"), categoryText(m_category)},
            {QLatin1String("timestamp"), storerecord::dateTimeText(m_timestamp)}};
}

} // namespace pellworth::Errors::data

#include "store/RfidRecords.h"

#include "store/RecordPattern.h"

#include <logwell/DLT_Logs.h>

using storerecord::changeTo;

cRfidCardsStatus::cRfidCardsStatus()
{
    static const int registered =
        qRegisterMetaType<eRfidCardsReadingStatus>("cRfidCardsStatus::eRfidCardsReadingStatus");
    Q_UNUSED(registered)
}

bool cRfidCardsStatus::setCards(const QString& text) { return changeTo(m_cards, text); }

bool cRfidCardsStatus::setRfidCardParamString(const QString& id, const QString& shortName, const QString& uuid)
{
    qCInfo(storerecord::defaultLog) << "cRfidCardsStatus::setRfidCardParamString";
    if (id == m_lastCardId && shortName == m_lastCardShortName && uuid == m_lastCardUuid)
        return false;
    m_lastCardId = id;
    m_lastCardShortName = shortName;
    m_lastCardUuid = uuid;
    return true;
}

QJsonObject cRfidCardsStatus::getRfidReadingUnknownJson() const
{
    qCInfo(storerecord::defaultLog) << "QJsonObject cRfidCardsStatus::getRfidReadingUnknownJson() const";
    return {{QLatin1String("uuid"), m_lastCardUuid}};
}

QJsonObject cRfidCardsStatus::getRfidReadingknownJson() const
{
    qCInfo(storerecord::defaultLog) << "QJsonObject cRfidCardsStatus::getRfidReadingknownJson() const";
    return {{QLatin1String("uuid"), m_lastCardUuid},
            {QLatin1String("id"), m_lastCardId},
            {QLatin1String("shortName"), m_lastCardShortName}};
}

QJsonObject cRfidCardsStatus::getRfidCardLastReadJson() const
{
    qCInfo(storerecord::defaultLog) << "QJsonObject cRfidCardsStatus::getRfidCardLastReadJson() const" << "get the RFID card last read";
    QJsonObject json{{QLatin1String("uuid"), m_lastCardUuid}};
    if (!m_lastCardId.isEmpty())
        json.insert(QLatin1String("id"), m_lastCardId);
    return json;
}

QString cRfidCardsStatus::readingStatusText(int code) { return storerecord::keyText<eRfidCardsReadingStatus>(code); }

bool cRfidCardsStatus::setRfidCardsReadingStatusString(const QString& text)
{
    qCInfo(svc()) << "cRfidCardsStatus::setRfidCardsReadingStatusString" << text;
    if (text == readingStatusText())
        return false;
    for (eRfidCardsReadingStatus accepted : {timeout, success, idle, detectedKnown}) {
        if (text == readingStatusText(accepted)) {
            m_readingStatus = accepted;
            return true;
        }
    }
    qCWarning(svc()) << "[cRfidCardsStatus] - set method has an invalid argument: " << text;
    return false;
}

QJsonObject cRfidCardsStatus::getRfidReadingUpdateStatusJson() const
{
    const QString state = readingStatusText();
    const bool read = m_readingStatus == success || m_readingStatus == detectedKnown;
    const QJsonObject json{{QLatin1String("state"), state}, {QLatin1String("progress"), read ? 100 : 0}};
    qCInfo(storerecord::defaultLog) << "cRfidCardsStatus::getRfidReadingUpdateStatusJson " << json;
    return json;
}

#pragma once
// The RFID card list, the card read last and the state of a card-reading run.

#include <QJsonObject>
#include <QObject>
#include <QString>

class cRfidCardsStatus : public QObject
{
    Q_OBJECT
public:
    enum eRfidCardsReadingStatus { idle = 0, reading = 1, success = 2, detectedKnown = 3, error = 4, timeout = 5 };
    Q_ENUM(eRfidCardsReadingStatus)

    const QString cardsEventName = QStringLiteral("rfidCardsUpdate");
    const QString readingEventName = QStringLiteral("rfidCardsReadingUpdate");
    const QString detectedUnknownEventName = QStringLiteral("rfidCardsDetectedUnknown");
    const QString detectedKnownEventName = QStringLiteral("rfidCardsDetectedKnown");

    cRfidCardsStatus();

    bool setCards(const QString& text);
    QString cards() const { return m_cards; }

    // The card read last; true when any of the three changed.
    bool setRfidCardParamString(const QString& id, const QString& shortName, const QString& uuid);
    QJsonObject getRfidReadingUnknownJson() const;
    QJsonObject getRfidReadingknownJson() const;
    // "id" only for a card of the list.
    QJsonObject getRfidCardLastReadJson() const;

    QString readingStatusText() const { return readingStatusText(m_readingStatus); }
    static QString readingStatusText(int code);
    // Accepts "timeout", "success", "idle" and "detectedKnown" only; the reader never reports
    // the others by text.
    bool setRfidCardsReadingStatusString(const QString& text);
    // {"state": .., "progress": 100 once a card was read, else 0}.
    QJsonObject getRfidReadingUpdateStatusJson() const;

private:
    QString m_cards;
    QString m_lastCardId;
    QString m_lastCardUuid;
    QString m_lastCardShortName;
    eRfidCardsReadingStatus m_readingStatus = idle;
};

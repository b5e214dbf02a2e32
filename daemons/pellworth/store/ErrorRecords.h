#pragma once
// One trouble code as the trouble-code service reports it. Entries never change once filled;
// the store holds them by value in an implicitly shared list, so a reader's copy stays valid
// however often the list is replaced.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

enum eDTC_Classification { fatalNonSafety = 1, critical = 2, nonCritical = 3, fatalSafety = 4 };

namespace pellworth::Errors::data {

class cError : public QObject
{
    Q_OBJECT
public:
    enum eErrorStatus { active = 0, passive = 1 };
    Q_ENUM(eErrorStatus)

    const QString eventName;

    cError();
    cError(int dtc, eErrorStatus status, int category, const QDateTime& timestamp);
    // Copies carry the values only; their event name is empty.
    cError(const cError& other);
    cError& operator=(const cError& other);

    // Entries are the same trouble code when their numbers are.
    bool operator==(const cError& other) const { return m_dtc == other.m_dtc; }
    bool operator!=(const cError& other) const { return !(*this == other); }

    int dtc() const { return m_dtc; }
    eErrorStatus status() const { return m_status; }
    int category() const { return m_category; }
    QDateTime timestamp() const { return m_timestamp; }

    // {"dtc": "0x2e", "status": "passive", "category": "fatalSafety", "timestamp": ISO text}.
    QJsonObject json() const;
    // "fatalNonSafety" .. "fatalSafety" for 1..4, "Unknown" otherwise.
    static QString categoryText(int category);

private:
    int m_dtc = 0;
    eErrorStatus m_status = active;
    int m_category = nonCritical;
    QDateTime m_timestamp;
};

} // namespace pellworth::Errors::data

// The store's trouble codes in the order reported.
using tErrorList = QList<pellworth::Errors::data::cError>;

Q_DECLARE_METATYPE(eDTC_Classification)

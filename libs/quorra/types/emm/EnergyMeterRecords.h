#pragma once
// Records of the energy-meter service (outside this system). Its string properties and
// signal arguments carry these texts; a replacement of the service must write texts that
// these readers accept.
//
// Rules of all four records:
// - writers add their keys to the caller's object and never clear it;
// - points in time are ISO 8601 text to the second (Qt::ISODate: "2026-12-17T07:20:05Z" for
//   UTC, "+01:00" for an offset, nothing for local time); a null time is written as "";
// - an int field reads as the number when it is a whole number within the int range, else as
//   the field's fallback; readers test the JSON types before changing anything (except the
//   sample, which resets first), never throw and never log; unknown keys are ignored.
// The records do not parse text: turn the carrier text into a QJsonDocument, check it is an
// array (lists, see ListOf.h) or an object (signed samples) and pass it on.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace emm {

enum class MeterState : int {
    Idle = 0,    // "idle"
    Session = 1, // "session"
    EmError = 2, // "emerror"; any other value is written so too
};

// Case-insensitive: "idle", "session", anything else is EmError.
MeterState StringToMeterState(const QString& text);
const char* MeterStateToString(MeterState state);

// Name plate and key of one meter; an element of the identifications array:
//   {"calibrationDate":"2024-01-31","eichrecht":true,"hwversion":"1.2","meterid":0,
//    "model":"M1","operatingHours":1200,"publickey":"<Base64>","serial":"S1",
//    "swversion":"3.4","vendor":"V"}
// "publickey" is optional when read; an empty text keeps the key already held.
class CEnergyMeterIdentification
{
public:
    int meterid = -1;
    QString vendor;
    QString model;
    QString serial;
    QString hwversion;
    QString swversion;
    QString calibrationDate; // the service's own text
    int operatingHours = -1;
    QByteArray publickey; // raw bytes; standard Base64 on the wire
    bool eichrecht = false;

    void ToJson(QJsonObject& json) const;
    bool SetJson(const QJsonValue& json);
    void Clear();
};

// One measured value; an element of the imported-energy, exported-energy and temperature
// arrays: {"measurand":"Energy.Active.Import.Register","meterid":0,
//   "monotonicTimestampBegin":123456,"phase":0,"sample":1234.5,
//   "timestamp":"2026-12-17T07:20:05Z","unit":"Wh"}
// "measurand" is written only when not empty. The reader resets the record first; the time
// must be valid (an empty text fails); "phase" must be 0 to 3, where a value that is not a
// whole number counts as 0 and is stored as 1.
class CEnergyMeterSample
{
public:
    int meterid = -1;
    int phase = 0;
    double sample = 0;
    QString unit;
    QDateTime timestamp;
    qint64 monotonicTimestampBegin = 0;
    QString measurand;

    void ToJson(QJsonObject& json) const;
    bool SetJson(const QJsonValue& json);
    void Clear();
};

// One signed reading in OCMF: {"SA":"ECDSA-secp256r1-SHA256","SE":"hex","SM":"...",
//   "monotonicTimestampBegin":1,"monotonicTimestampEnd":2,"ocmf":"<hex of the payload>",
//   "signature":"<hex>","timestamp":"2026-12-17T07:20:05Z"}
// Hex is written lower-case and read in either case; "SA", "SE", "SM" are written only when
// not empty. An empty "timestamp" reads as a null time. Monotonic stamps are truncated and
// clamped to 32 bits.
class CEnergyMeterSignedSample
{
public:
    QByteArray ocmf;      // payload as the meter signed it (JSON text as bytes)
    QByteArray signature; // raw bytes
    QDateTime timestamp;
    qint32 monotonicTimestampBegin = 0;
    qint32 monotonicTimestampEnd = 0;
    QString SA; // signature algorithm
    QString SE; // signature encoding
    QString SM; // signature MIME type

    void ToJSON(QJsonObject& json) const;
    // Changes nothing when a key or type is wrong or the time does not parse; once those
    // pass, a malformed hex text fails with payload and signature left empty.
    bool SetJSON(const QJsonObject& json);
    // Appends "OCMF|" + payload + "|" + {"SA":..,"SD":"<UPPER HEX>","SE":..,"SM":..};
    // false and nothing appended when payload or signature is empty.
    bool SerializeToOCMF(QByteArray& out) const;
};

// Operating state of one meter; an element of the meter-states array:
//   {"description":"Idle","meterid":0,"monotonicTimestamp":4711,"state":"idle",
//    "timestamp":"2026-12-17T07:20:05Z"}
// An empty "timestamp" reads as a null time.
class CEnergyMeterState
{
public:
    int meterid = -1;
    MeterState state = MeterState::Idle;
    QString description;
    QDateTime timestamp;
    qint64 monotonicTimestamp = 0; // seconds of the monotonic clock

    void ToJson(QJsonObject& json) const;
    bool SetJson(const QJsonValue& json);
    void Clear();
    // Sets the state now: UTC time and the whole seconds of the monotonic clock.
    void SetState(MeterState newState, const QString& newDescription);
    // As above with the state's own description ("Idle", "CharginSession running",
    // "Energy meter error").
    void SetState(MeterState newState);
};

} // namespace emm

/*
 * Converts the energy-meter records to JSON objects and back, and joins a signed reading with its
 * signature into one OCMF text. The identification and state readers check the key types, and the
 * state its time, before they assign, so a refused object leaves the record as it was. The sample
 * reader clears its record before the first check, and the signed reader stores its metadata
 * before it decodes the hex texts. The helpers at the top hold the common rules for times, hex
 * texts and key names.
 */
#include "types/emm/EnergyMeterRecords.h"

#include "libCommon/IsoDateTime.h"
#include "types/JsonChecks.h"

#include <QJsonDocument>

#include <chrono>
#include <cmath>
#include <limits>

namespace emm {

using quorra::json::hasTypes;

namespace {

// Qt::ISODate has no fraction of a second: 07:20:05.900 is written as 07:20:05, so a time that is
// written and read back can be up to a second earlier than the original.
QString timeText(const QDateTime& time)
{
    return time.toString(Qt::ISODate);
}

// An empty text stands for a null time; any other text must give a valid time.
bool parseTimeOrEmpty(const QString& text, QDateTime& out)
{
    if (text.isEmpty()) {
        out = QDateTime();
        return true;
    }
    // Parsed into a local first, so that a text that gives no valid time leaves the caller's value
    // untouched.
    const QDateTime parsed = libCommon::fromIsoDateTime(text);
    if (!parsed.isValid())
        return false;
    out = parsed;
    return true;
}

using quorra::json::truncateClamped;

// A hex text read in either case; false when it decodes to nothing or holds anything but
// pairs of hex digits.
bool decodeHex(const QString& text, QByteArray& out)
{
    const QString trimmed = text.trimmed();
    // An empty or blank text counts as success with no bytes, so a reader accepts a record without
    // payload or signature; SerializeToOCMF is the place that refuses it.
    if (trimmed.isEmpty()) {
        out.clear();
        return true;
    }
    // QByteArray::fromHex skips characters that are not hex digits instead of failing, so the
    // length is compared afterwards. "12zz" gives 1 byte, and 2 is not 4; "abc" gives 2 bytes, and
    // 4 is not 3; both are refused. Blanks between the digits fail in the same way, since only the
    // ends are trimmed.
    const QByteArray bytes = QByteArray::fromHex(trimmed.toUtf8());
    if (bytes.isEmpty() || bytes.size() * 2 != trimmed.size())
        return false;
    out = bytes;
    return true;
}

// Keys used by more than one record or by both directions. The hasTypes lists below spell the same
// keys out again, so a changed key has to be changed there too.
const QLatin1String kMeterId("meterid");
const QLatin1String kTimestamp("timestamp");
const QLatin1String kMonotonicBegin("monotonicTimestampBegin");
const QLatin1String kMonotonicEnd("monotonicTimestampEnd");

} // namespace

MeterState StringToMeterState(const QString& text)
{
    if (text.compare(QLatin1String("idle"), Qt::CaseInsensitive) == 0)
        return MeterState::Idle;
    if (text.compare(QLatin1String("session"), Qt::CaseInsensitive) == 0)
        return MeterState::Session;
    // An unknown state does not make the record fail, it reads as an error. The text is not
    // trimmed, so an empty text or "idle" with a leading blank ends here as well.
    return MeterState::EmError;
}

const char* MeterStateToString(MeterState state)
{
    switch (state) {
    case MeterState::Idle:
        return "idle";
    case MeterState::Session:
        return "session";
    // Takes EmError and also a number cast to MeterState that has no name, so the result is never
    // null. The texts are literals, and the caller must not free them.
    default:
        return "emerror";
    }
}

// --- identification ---

void CEnergyMeterIdentification::ToJson(QJsonObject& json) const
{
    json.insert(kMeterId, meterid);
    json.insert(QLatin1String("vendor"), vendor);
    json.insert(QLatin1String("model"), model);
    json.insert(QLatin1String("serial"), serial);
    json.insert(QLatin1String("hwversion"), hwversion);
    json.insert(QLatin1String("swversion"), swversion);
    json.insert(QLatin1String("calibrationDate"), calibrationDate);
    json.insert(QLatin1String("operatingHours"), operatingHours);
    // Raw key bytes are not valid text in general, so they travel as Base64, which is plain ASCII
    // and passes fromLatin1 without loss. An empty key is written as "".
    json.insert(QLatin1String("publickey"), QString::fromLatin1(publickey.toBase64()));
    json.insert(QLatin1String("eichrecht"), eichrecht);
}

bool CEnergyMeterIdentification::SetJson(const QJsonValue& json)
{
    if (!json.isObject())
        return false;
    const QJsonObject o = json.toObject();
    if (!hasTypes(o, {{"meterid", QJsonValue::Double},
                       {"vendor", QJsonValue::String},
                       {"model", QJsonValue::String},
                       {"serial", QJsonValue::String},
                       {"calibrationDate", QJsonValue::String},
                       {"operatingHours", QJsonValue::Double},
                       {"hwversion", QJsonValue::String},
                       {"swversion", QJsonValue::String},
                       {"eichrecht", QJsonValue::Bool}}))
        return false;
    // The key is looked up apart from the list above because it may be missing. If it is there it
    // must be a text: a JSON null refuses the whole object, still before any field has changed.
    const auto key = o.constFind(QLatin1String("publickey"));
    if (key != o.constEnd()) {
        if (!key.value().isString())
            return false;
        const QString text = key.value().toString();
        // An update without key material keeps the key of this object. ListOf::SetJson reads into
        // new elements, so there nothing is held and the key stays empty.
        if (!text.isEmpty())
            publickey = QByteArray::fromBase64(text.toUtf8());
    }
    meterid = o.value(kMeterId).toInt(-1);
    vendor = o.value(QLatin1String("vendor")).toString();
    model = o.value(QLatin1String("model")).toString();
    serial = o.value(QLatin1String("serial")).toString();
    hwversion = o.value(QLatin1String("hwversion")).toString();
    swversion = o.value(QLatin1String("swversion")).toString();
    calibrationDate = o.value(QLatin1String("calibrationDate")).toString();
    operatingHours = o.value(QLatin1String("operatingHours")).toInt(-1);
    eichrecht = o.value(QLatin1String("eichrecht")).toBool(false);
    return true;
}

void CEnergyMeterIdentification::Clear()
{
    *this = CEnergyMeterIdentification();
}

// --- sample ---

void CEnergyMeterSample::ToJson(QJsonObject& json) const
{
    json.insert(kMeterId, meterid);
    json.insert(QLatin1String("phase"), phase);
    json.insert(QLatin1String("sample"), sample);
    json.insert(QLatin1String("unit"), unit);
    json.insert(kTimestamp, timeText(timestamp));
    json.insert(kMonotonicBegin, monotonicTimestampBegin);
    if (!measurand.isEmpty())
        json.insert(QLatin1String("measurand"), measurand);
}

bool CEnergyMeterSample::SetJson(const QJsonValue& json)
{
    // Reset before the first check, so a refused value cannot leave an old measurement behind that
    // looks like a new one.
    Clear();
    if (!json.isObject())
        return false;
    const QJsonObject o = json.toObject();
    // A missing "phase" gives an undefined value, which toInt(0) alone would turn into a valid 0;
    // hence the separate isUndefined test.
    const QJsonValue phaseValue = o.value(QLatin1String("phase"));
    const int phaseNumber = phaseValue.toInt(0);
    if (!o.value(kMeterId).isDouble() || phaseValue.isUndefined() || phaseNumber < 0 || phaseNumber > 3
        || !o.value(QLatin1String("sample")).isDouble() || !o.value(QLatin1String("unit")).isString()
        || !o.value(kTimestamp).isString() || !o.value(kMonotonicBegin).isDouble())
        return false;

    // Stored at once: a failed time leaves it behind, the other fields at their defaults.
    timestamp = libCommon::fromIsoDateTime(o.value(kTimestamp).toString());
    if (!timestamp.isValid())
        return false;

    meterid = o.value(kMeterId).toInt(-1);
    // The range test above used the fallback 0, this line uses 1: a "phase" of 1.5 passes the test
    // as 0 and is stored as 1, while a real 0 stays 0.
    phase = phaseValue.toInt(1);
    sample = o.value(QLatin1String("sample")).toDouble();
    unit = o.value(QLatin1String("unit")).toString();
    monotonicTimestampBegin = truncateClamped<qint64>(o.value(kMonotonicBegin).toDouble());
    // Not among the checked keys: a missing or non-text "measurand" gives an empty text, which
    // ToJson then leaves out.
    measurand = o.value(QLatin1String("measurand")).toString();
    return true;
}

void CEnergyMeterSample::Clear()
{
    *this = CEnergyMeterSample();
}

// --- signed sample ---

void CEnergyMeterSignedSample::ToJSON(QJsonObject& json) const
{
    json.insert(QLatin1String("ocmf"), QString::fromLatin1(ocmf.toHex()));
    json.insert(QLatin1String("signature"), QString::fromLatin1(signature.toHex()));
    json.insert(kTimestamp, timeText(timestamp));
    json.insert(kMonotonicBegin, monotonicTimestampBegin);
    json.insert(kMonotonicEnd, monotonicTimestampEnd);
    if (!SA.isEmpty())
        json.insert(QLatin1String("SA"), SA);
    if (!SE.isEmpty())
        json.insert(QLatin1String("SE"), SE);
    if (!SM.isEmpty())
        json.insert(QLatin1String("SM"), SM);
}

bool CEnergyMeterSignedSample::SetJSON(const QJsonObject& json)
{
    if (!hasTypes(json, {{"ocmf", QJsonValue::String},
                          {"signature", QJsonValue::String},
                          {"timestamp", QJsonValue::String},
                          {"monotonicTimestampBegin", QJsonValue::Double},
                          {"monotonicTimestampEnd", QJsonValue::Double}}))
        return false;
    // The time is held in a local until it is known to be good, because the fields below are
    // overwritten one after the other without a way back.
    QDateTime time;
    if (!parseTimeOrEmpty(json.value(kTimestamp).toString(), time))
        return false;

    // From here on the record changes, also when the hex texts turn out malformed.
    ocmf.clear();
    signature.clear();
    timestamp = time;
    // A JSON number is a double and may not fit the field: 4711.9 is stored as 4711, and
    // 3000000000 as 2147483647.
    monotonicTimestampBegin = truncateClamped<qint32>(json.value(kMonotonicBegin).toDouble());
    monotonicTimestampEnd = truncateClamped<qint32>(json.value(kMonotonicEnd).toDouble());
    // These three are optional and not type-checked. A missing one becomes empty and replaces the
    // earlier text, so algorithm and encoding never remain from a previous reading.
    SA = json.value(QLatin1String("SA")).toString();
    SE = json.value(QLatin1String("SE")).toString();
    SM = json.value(QLatin1String("SM")).toString();

    // Both texts are decoded before either is stored. A good signature next to a malformed payload
    // is dropped too, so the two are set together or not at all.
    QByteArray decodedSignature;
    QByteArray decodedPayload;
    if (!decodeHex(json.value(QLatin1String("signature")).toString(), decodedSignature)
        || !decodeHex(json.value(QLatin1String("ocmf")).toString(), decodedPayload))
        return false;
    ocmf = decodedPayload;
    signature = decodedSignature;
    return true;
}

bool CEnergyMeterSignedSample::SerializeToOCMF(QByteArray& out) const
{
    if (ocmf.isEmpty() || signature.isEmpty())
        return false;
    // The order of the inserts does not matter, QJsonObject sorts its keys. With the signature
    // bytes 30 45 and only SE set to "hex" the section becomes {"SD":"3045","SE":"hex"}.
    QJsonObject section;
    section.insert(QLatin1String("SD"), QString::fromLatin1(signature.toHex().toUpper()));
    if (!SA.isEmpty())
        section.insert(QLatin1String("SA"), SA);
    if (!SE.isEmpty())
        section.insert(QLatin1String("SE"), SE);
    if (!SM.isEmpty())
        section.insert(QLatin1String("SM"), SM);
    out += "OCMF|";
    // The payload is appended byte for byte. The signature covers exactly these bytes, so parsing
    // the payload and writing it anew could make it unverifiable.
    out += ocmf;
    out += '|';
    out += QJsonDocument(section).toJson(QJsonDocument::Compact);
    return true;
}

// --- state ---

void CEnergyMeterState::ToJson(QJsonObject& json) const
{
    json.insert(kMeterId, meterid);
    json.insert(QLatin1String("state"), QLatin1String(MeterStateToString(state)));
    json.insert(QLatin1String("description"), description);
    json.insert(kTimestamp, timeText(timestamp));
    json.insert(QLatin1String("monotonicTimestamp"), static_cast<double>(monotonicTimestamp));
}

bool CEnergyMeterState::SetJson(const QJsonValue& json)
{
    if (!json.isObject())
        return false;
    const QJsonObject o = json.toObject();
    if (!hasTypes(o, {{"meterid", QJsonValue::Double},
                       {"state", QJsonValue::String},
                       {"description", QJsonValue::String},
                       {"timestamp", QJsonValue::String},
                       {"monotonicTimestamp", QJsonValue::Double}}))
        return false;
    QDateTime time;
    if (!parseTimeOrEmpty(o.value(kTimestamp).toString(), time))
        return false;
    meterid = o.value(kMeterId).toInt(-1);
    state = StringToMeterState(o.value(QLatin1String("state")).toString());
    description = o.value(QLatin1String("description")).toString();
    timestamp = time;
    monotonicTimestamp = truncateClamped<qint32>(o.value(QLatin1String("monotonicTimestamp")).toDouble());
    return true;
}

void CEnergyMeterState::Clear()
{
    *this = CEnergyMeterState();
}

void CEnergyMeterState::SetState(MeterState newState, const QString& newDescription)
{
    // The steady clock does not jump when the system time is set, but its zero point is not a
    // calendar date. Use the difference of two such values on one machine, and the timestamp for
    // the time of day.
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    // The cast cuts the fraction off: 4711.9 seconds give 4711.
    monotonicTimestamp = std::chrono::duration_cast<std::chrono::seconds>(sinceStart).count();
    timestamp = QDateTime::currentDateTimeUtc();
    state = newState;
    description = newDescription;
}

void CEnergyMeterState::SetState(MeterState newState)
{
    switch (newState) {
    case MeterState::Idle:
        SetState(newState, QStringLiteral("Idle"));
        break;
    case MeterState::Session:
        SetState(newState, QStringLiteral("CharginSession running"));
        break;
    // Only the description falls back here; newState is stored as passed in, and
    // MeterStateToString writes a value without a name as "emerror".
    default:
        SetState(newState, QStringLiteral("Energy meter error"));
        break;
    }
}

} // namespace emm

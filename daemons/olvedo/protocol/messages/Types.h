#pragma once
// The OCPP 1.6 records the daemon sends and reads, with their JSON forms. Enumerations are
// indexes into the text tables of EnumTables.cpp; -1 means no value where a field is optional.

#include "sendal/DateTime.h"
#include "sendal/OcppDatagram.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

namespace ocpp::type {

// The text tables, each by its name in the records.
enum class Enum {
    IdTokenType,
    AuthorizationStatus,
    Reason,
    ChargePointStatus,
    ChargePointErrorCode,
    DiagnosticsStatus,
    FirmwareStatus,
    UploadLogStatus,
    ReadingContext,
    ValueFormat,
    Measurand,
    Phase,
    Location,
    UnitOfMeasure,
    ChargingProfilePurpose,
    ChargingProfileKind,
    RecurrencyKind,
    ChargingRateUnit,
    HashAlgorithm,
    CertificateUse,
    InstallCertificateUse,
    CertificateSigningUse,
    // The enumerations of CSMS requests and of the confirmations of the station's requests.
    ResetType,
    TriggerMessageRequested,
    AvailabilityType,
    UpdateType,
    ExtendedTriggerRequested,
    LogType,
    RegistrationStatus,
    // The status answers of CSMS calls, one table per answer.
    ResetStatus,
    TriggerMessageStatus,
    ClearCacheStatus,
    AvailabilityStatus,
    ConfigurationStatus,
    UpdateStatus,
    CancelReservationStatus,
    ClearChargingProfileStatus,
    RemoteStartStopStatus,
    ReservationStatus,
    ChargingProfileStatus,
    UnlockStatus,
    DataTransferStatus,
    CertificateSignedStatus,
    CertificateStatus,
    LogStatus,
    GetCompositeScheduleStatus,
    // The ISO 15118 DataTransfer extensions.
    VxbInstallCertificateUse,
    VxbRequestedMessage,
    InstalledCertificateStatus,
    ExtensionStatus,
    CertificateAnswerStatus,
};

// The text at the index; "" outside the table.
QString EnumText(Enum table, int index);
// The index of a non-empty text, compared exactly; -1 when none.
int EnumIndex(Enum table, const QString& text, Qt::CaseSensitivity cs = Qt::CaseSensitive);

struct OptionalInt
{
    int value = 0;
    bool set = false;
    static OptionalInt of(int v) { return {v, true}; }
    QJsonValue orNull() const { return set ? QJsonValue(value) : QJsonValue(QJsonValue::Null); }
    bool operator==(const OptionalInt& o) const { return set == o.set && (!set || value == o.value); }
};

struct OptionalDouble
{
    double value = 0;
    bool set = false;
    static OptionalDouble of(double v) { return {v, true}; }
    QJsonValue orNull() const { return set ? QJsonValue(value) : QJsonValue(QJsonValue::Null); }
    bool operator==(const OptionalDouble& o) const { return set == o.set && (!set || value == o.value); }
};

// "" for an invalid value.
QString DateTimeText(const DateTime& time);

struct SampledValue
{
    QString value;
    int context = -1;
    int format = -1;
    int measurand = -1;
    int phase = -1;
    int location = -1;
    int unit = -1;
    QJsonObject toJson() const;
};

struct MeterValue
{
    DateTime timestamp = DateTime::Invalid();
    QList<SampledValue> sampledValue;
    QJsonObject toJson() const;
};

struct ChargingSchedulePeriod
{
    OptionalInt startPeriod;
    OptionalDouble limit;
    OptionalInt numberPhases;
    QJsonObject toJson() const;
    // Types only; false leaves the target as it was.
    static bool Deserialize(const QJsonValue& value, ChargingSchedulePeriod& target);
};

struct ChargingSchedule
{
    OptionalInt duration;
    DateTime startSchedule = DateTime::Invalid();
    int chargingRateUnit = -1;
    QList<ChargingSchedulePeriod> chargingSchedulePeriod;
    OptionalDouble minChargingRate;
    QJsonObject toJson() const;
    static bool Deserialize(const QJsonValue& value, ChargingSchedule& target);
};

struct ChargingProfile
{
    OptionalInt chargingProfileId;
    OptionalInt transactionId;
    OptionalInt stackLevel;
    int chargingProfilePurpose = -1;
    int chargingProfileKind = -1;
    int recurrencyKind = -1;
    DateTime validFrom = DateTime::Invalid();
    DateTime validTo = DateTime::Invalid();
    ChargingSchedule chargingSchedule;
    QJsonObject toJson() const;
    // The five required keys first, then the values, then the optionals; stored all at once.
    static bool Deserialize(const QJsonValue& value, ChargingProfile& target);
};

struct IdTagInfo
{
    DateTime expiryDate = DateTime::Invalid();
    QString parentIdTag;
    int status = -1;
    // All or nothing: false leaves the target as it was.
    static bool Deserialize(const QJsonValue& value, IdTagInfo& target);
};

struct CertificateHashData
{
    int hashAlgorithm = -1;
    QString issuerNameHash;
    QString issuerKeyHash;
    QString serialNumber;
    QJsonObject toJson() const;
    // Needs all four keys; then takes each that has its form.
    static bool Deserialize(const QJsonValue& value, CertificateHashData& target);
};

struct StatusInfo
{
    QString reasonCode;
    QString additionalInfo;
    static bool Deserialize(const QJsonValue& value, StatusInfo& target);
};

// The value rules of received payloads; each leaves the target untouched on false.
bool readString(const QJsonValue& value, QString& target);
// A JSON number holding a whole number within 32 bits.
bool readInteger(const QJsonValue& value, OptionalInt& target);
bool readNumber(const QJsonValue& value, OptionalDouble& target);
// A JSON string with a valid ISO 8601 date and time.
bool readDateTime(const QJsonValue& value, DateTime& target);
// A non-empty JSON string equal to a text of the table without regard to case.
bool readEnum(const QJsonValue& value, Enum table, int& target);
bool readChargingProfilePurpose(const QJsonValue& value, int& target);

// A token as sent to the CSMS: the identifier and its type (an Enum::IdTokenType index).
struct IdTokenType
{
    QString idToken;
    int type = -1;
    bool operator==(const IdTokenType& o) const { return idToken == o.idToken && type == o.type; }
};

// An identifier as the local list and the cache keep it: an idTag, or an idToken with its type.
struct AuthorizationData
{
    QString idTag;
    QString idToken;
    int idTokenType = -1;
    DateTime expiryDate = DateTime::Invalid();
    QString parentIdTag;
    int status = -1;
    QJsonObject toJson() const;
    static bool Deserialize(const QJsonValue& value, AuthorizationData& target);
    bool operator==(const AuthorizationData& o) const
    {
        return idTag == o.idTag && idToken == o.idToken && idTokenType == o.idTokenType && expiryDate == o.expiryDate
            && parentIdTag == o.parentIdTag && status == o.status;
    }
};

struct NetworkConnectionProfileType
{
    int configurationSlot = 0;
    QString ocppCsmsUrl;
    int ocppVersion = 0; // 2 OCPP16, 3 OCPP20
    QString user;
    QString password;
    bool useTls = false;
    // In key order, stopping at the first failure with its warning.
    static bool Deserialize(const QJsonObject& object, NetworkConnectionProfileType& target);
    // "https", "wss", "http", "ws" decide useTls; any other start fails.
    bool checkUrlPrefix();
};

// A connector's ChargePointErrorCode as it crosses queued connections: an index of the
// ChargePointErrorCode table (-1 while none).
struct ChargePointErrorCode
{
    qint32 value = -1;
    bool operator==(const ChargePointErrorCode& other) const { return value == other.value; }
};

} // namespace ocpp::type

Q_DECLARE_METATYPE(ocpp::type::ChargePointErrorCode)

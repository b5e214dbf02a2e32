/*
 * Turns the JSON bodies of two families of certificate messages into records and back, one
 * namespace per family. The helpers in the unnamed namespace do the shared work: readExact maps a
 * text to its index in an enum table, and two templates read records that have like members but
 * unrelated types. The families differ mainly in the table they hand to these helpers. Each
 * Deserialize stores into its target only what has passed its check, working through locals or a
 * copy where several values must pass together.
 */
#include "messages/Iso15118Ext.h"

#include <QJsonArray>

namespace ocpp::type {

namespace {

// A non-empty JSON string equal to a text of the table, compared exactly.
bool readExact(const QJsonValue& value, Enum table, int& target)
{
    if (!value.isString())
        return false;
    const int index = EnumIndex(table, value.toString());
    if (index < 0)
        return false;
    target = index;
    return true;
}

// Serves both InstallCertificate_Req structs, which share member names but no base; the table
// passed in decides which type texts are accepted. A missing key yields an undefined value that
// fails its reader, so it ends in TypeConstraintViolation just as a wrong value does.
template <typename Req>
ErrorCode readInstallCertificate(const QJsonObject& object, Enum table, Req& target)
{
    QString certificate;
    int type = -1;
    if (object.isEmpty() || !readString(object.value(QStringLiteral("certificate")), certificate)
        || !readExact(object.value(QStringLiteral("certificateType")), table, type))
        return ErrorCode::TypeConstraintViolation;
    target.certificate = certificate;
    target.certificateType = type;
    return ErrorCode::None;
}

// The text field has a different name in each answer, so the caller passes its JSON key and a
// pointer to the member together.
template <typename Conf>
ErrorCode readCertificateAnswer(const QJsonObject& object, const QString& responseKey, QString Conf::*response,
                                Conf& target)
{
    // An empty answer succeeds and stores nothing, so a fresh target still has status -1 after
    // ErrorCode::None.
    if (object.isEmpty())
        return ErrorCode::None;
    Conf read = target;
    const bool hasStatus = readExact(object.value(QStringLiteral("status")), Enum::CertificateAnswerStatus, read.status);
    const bool hasResponse = readString(object.value(responseKey), read.*response);
    // One readable part is enough. The && chain reaches StatusInfo only when both other parts
    // failed: {"status": "Accepted"} alone gives status 0 and statusInfo is not looked at.
    if (!hasStatus && !hasResponse && !StatusInfo::Deserialize(object.value(QStringLiteral("statusInfo")), read.statusInfo))
        return ErrorCode::TypeConstraintViolation;
    target = read;
    return ErrorCode::None;
}

} // namespace

namespace iso15118ext {

bool readCertificateSigningUse(const QJsonValue& value, int& target)
{
    return readExact(value, Enum::CertificateSigningUse, target);
}

// The index belongs to the CertificateUse table, not to the InstallCertificateUse table that
// InstallCertificate_Req reads with.
bool readInstallCertificateUse(const QJsonValue& value, int& target)
{
    return readExact(value, Enum::CertificateUse, target);
}

ErrorCode SignCertificate_Conf::Deserialize(const QJsonObject& object, SignCertificate_Conf& target)
{
    // Presence is tested first because readExact cannot tell a missing key from a wrong value, and
    // the two need different codes.
    if (!object.contains(QStringLiteral("status")))
        return ErrorCode::OccurenceConstraintViolation;
    return readExact(object.value(QStringLiteral("status")), Enum::ExtensionStatus, target.status)
               ? ErrorCode::None
               : ErrorCode::TypeConstraintViolation;
}

ErrorCode InstallCertificate_Req::Deserialize(const QJsonObject& object, InstallCertificate_Req& target)
{
    return readInstallCertificate(object, Enum::InstallCertificateUse, target);
}

ErrorCode Get15118EVCertificate_Conf::Deserialize(const QJsonObject& object, Get15118EVCertificate_Conf& target)
{
    return readCertificateAnswer(object, QStringLiteral("exiResponse"), &Get15118EVCertificate_Conf::exiResponse, target);
}

ErrorCode GetCertificateStatus_Conf::Deserialize(const QJsonObject& object, GetCertificateStatus_Conf& target)
{
    return readCertificateAnswer(object, QStringLiteral("ocspResult"), &GetCertificateStatus_Conf::ocspResult, target);
}

QJsonObject GetInstalledCertificateIds_Conf::toJson() const
{
    QJsonArray hashes;
    for (const CertificateHashData& hash : certificateHashData)
        hashes.append(hash.toJson());
    return {{QStringLiteral("status"), EnumText(Enum::InstalledCertificateStatus, status)},
            {QStringLiteral("certificateHashData"), hashes}};
}

QJsonObject StatusAnswer::toJson() const
{
    return {{QStringLiteral("status"), EnumText(Enum::ExtensionStatus, status)}};
}

} // namespace iso15118ext

namespace vxbiso15118ext {

ErrorCode TriggerMessage_Req::Deserialize(const QJsonObject& object, TriggerMessage_Req& target)
{
    if (!object.contains(QStringLiteral("requestedMessage")))
        return ErrorCode::OccurenceConstraintViolation;
    return readExact(object.value(QStringLiteral("requestedMessage")), Enum::VxbRequestedMessage, target.requestedMessage)
               ? ErrorCode::None
               : ErrorCode::TypeConstraintViolation;
}

ErrorCode CertificateSigned_Req::Deserialize(const QJsonObject& object, CertificateSigned_Req& target)
{
    if (object.isEmpty() || !object.contains(QStringLiteral("cert")))
        return ErrorCode::OccurenceConstraintViolation;
    QString cert;
    if (!readString(object.value(QStringLiteral("cert")), cert))
        return ErrorCode::TypeConstraintViolation;
    // Starts from the target's present value, -1 in a fresh record, so that leaving out the
    // optional key keeps it.
    int use = target.typeOfCertificate;
    if (object.contains(QStringLiteral("typeOfCertificate"))
        && !iso15118ext::readCertificateSigningUse(object.value(QStringLiteral("typeOfCertificate")), use))
        return ErrorCode::TypeConstraintViolation;
    target.cert = cert;
    target.typeOfCertificate = use;
    return ErrorCode::None;
}

ErrorCode InstallCertificate_Req::Deserialize(const QJsonObject& object, InstallCertificate_Req& target)
{
    return readInstallCertificate(object, Enum::VxbInstallCertificateUse, target);
}

} // namespace vxbiso15118ext

} // namespace ocpp::type

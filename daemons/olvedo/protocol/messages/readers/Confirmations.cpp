// Readers of the CSMS's confirmations of the station's requests.
#include "messages/Received.h"
#include "messages/readers/PayloadReader.h"

namespace ocpp {

using type::Enum;
using type::PayloadReader;

namespace {

bool readIdTagInfo(const QJsonValue& value, type::IdTagInfo& target)
{
    return type::IdTagInfo::Deserialize(value, target);
}

} // namespace

ErrorCode Authorize_Conf::Deserialize(const QJsonObject& payload, Authorize_Conf& target)
{
    PayloadReader r(payload);
    if (!r.has({"idTagInfo"}))
        return type::kMissingKey;
    return r.step("idTagInfo", true, [&](const QJsonValue& v) { return readIdTagInfo(v, target.idTagInfo); }).result();
}

ErrorCode BootNotification_Conf::Deserialize(const QJsonObject& payload, BootNotification_Conf& target)
{
    PayloadReader r(payload);
    if (!r.has({"currentTime", "interval", "status"}))
        return type::kMissingKey;
    return r.dateTime("currentTime", target.currentTime)
        .enumeration("status", Enum::RegistrationStatus, target.status)
        .step("interval", true,
              [&](const QJsonValue& v) {
                  type::OptionalInt interval;
                  if (!type::readInteger(v, interval) || interval.value < 0)
                      return false;
                  target.interval = interval;
                  return true;
              })
        .result();
}

ErrorCode DataTransfer_Conf::Deserialize(const QJsonObject& payload, DataTransfer_Conf& target)
{
    PayloadReader r(payload);
    if (!r.has({"status"}))
        return type::kMissingKey;
    return r.enumeration("status", Enum::DataTransferStatus, target.status).text("data", target.data, false).result();
}

ErrorCode Heartbeat_Conf::Deserialize(const QJsonObject& payload, Heartbeat_Conf& target)
{
    PayloadReader r(payload);
    if (!r.has({"currentTime"}))
        return type::kMissingKey;
    return r.dateTime("currentTime", target.currentTime).result();
}

ErrorCode StartTransaction_Conf::Deserialize(const QJsonObject& payload, StartTransaction_Conf& target)
{
    PayloadReader r(payload);
    if (!r.has({"idTagInfo", "transactionId"}))
        return type::kMissingKey;
    return r.integer("transactionId", target.transactionId)
        .step("idTagInfo", true, [&](const QJsonValue& v) { return readIdTagInfo(v, target.idTagInfo); })
        .result();
}

ErrorCode StopTransaction_Conf::Deserialize(const QJsonObject& payload, StopTransaction_Conf& target)
{
    PayloadReader r(payload);
    return r.step("idTagInfo", false, [&](const QJsonValue& v) { return readIdTagInfo(v, target.idTagInfo); }).result();
}

ErrorCode SignCertificate_Conf::Deserialize(const QJsonObject& payload, SignCertificate_Conf& target)
{
    // An empty payload carries no status; any other needs a valid one.
    if (payload.isEmpty())
        return ErrorCode::None;
    PayloadReader r(payload);
    return r.enumeration("status", Enum::CertificateSignedStatus, target.status).result();
}

ErrorCode InstallCertificate_Conf::Deserialize(const QJsonObject& payload, InstallCertificate_Conf& target)
{
    PayloadReader r(payload);
    if (!r.has({"status"}))
        return type::kMissingKey;
    return r.enumeration("status", Enum::CertificateSignedStatus, target.status).result();
}

} // namespace ocpp

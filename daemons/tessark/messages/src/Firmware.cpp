#include "messages/Firmware.h"

#include "Codec.h"

namespace ocpp2 {

using nlohmann::json;
using namespace codec;

namespace type {

void to_json(json& j, const Firmware& value)
{
    j = json::object();
    writeRequired(j, "location", value.location);
    writeRequired(j, "retrieveDateTime", value.retrieveDateTime);
    writeOptional(j, "installDateTime", value.installDateTime);
    writeOptional(j, "signature", value.signature);
    writeOptional(j, "signingCertificate", value.signingCertificate);
}

void from_json(const json& j, Firmware& value)
{
    readRequired(j, "location", value.location);
    readRequired(j, "retrieveDateTime", value.retrieveDateTime);
    readOptional(j, "installDateTime", value.installDateTime);
    readOptional(j, "signature", value.signature);
    readOptional(j, "signingCertificate", value.signingCertificate);
}

void to_json(json& j, const LogParameters& value)
{
    j = json::object();
    writeRequired(j, "remoteLocation", value.remoteLocation);
    writeOptional(j, "latestTimestamp", value.latestTimestamp);
    writeOptional(j, "oldestTimestamp", value.oldestTimestamp);
}

void from_json(const json& j, LogParameters& value)
{
    readRequired(j, "remoteLocation", value.remoteLocation);
    readOptional(j, "latestTimestamp", value.latestTimestamp);
    readOptional(j, "oldestTimestamp", value.oldestTimestamp);
}

} // namespace type

namespace message {

void to_json(json& j, const UpdateFirmwareRequest& value)
{
    j = json::object();
    writeRequired(j, "firmware", value.firmware);
    writeRequired(j, "requestId", value.requestId);
    writeOptional(j, "retries", value.retries);
    writeOptional(j, "retryInterval", value.retryInterval);
}

void from_json(const json& j, UpdateFirmwareRequest& value)
{
    readRequired(j, "firmware", value.firmware);
    readRequired(j, "requestId", value.requestId);
    readOptional(j, "retries", value.retries);
    readOptional(j, "retryInterval", value.retryInterval);
}

OCPP2_STATUS_RESPONSE_CODEC(UpdateFirmwareResponse)

void to_json(json& j, const FirmwareStatusNotificationRequest& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
    writeOptional(j, "requestId", value.requestId);
}

void from_json(const json& j, FirmwareStatusNotificationRequest& value)
{
    readRequired(j, "status", value.status);
    readOptional(j, "requestId", value.requestId);
}

void to_json(json& j, const PublishFirmwareRequest& value)
{
    j = json::object();
    writeRequired(j, "checksum", value.checksum);
    writeRequired(j, "location", value.location);
    writeRequired(j, "requestId", value.requestId);
    writeOptional(j, "retries", value.retries);
    writeOptional(j, "retryInterval", value.retryInterval);
}

void from_json(const json& j, PublishFirmwareRequest& value)
{
    readRequired(j, "checksum", value.checksum);
    readRequired(j, "location", value.location);
    readRequired(j, "requestId", value.requestId);
    readOptional(j, "retries", value.retries);
    readOptional(j, "retryInterval", value.retryInterval);
}

OCPP2_STATUS_RESPONSE_CODEC(PublishFirmwareResponse)

void to_json(json& j, const PublishFirmwareStatusNotificationRequest& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
    writeOptional(j, "location", value.location);
    writeOptional(j, "requestId", value.requestId);
}

void from_json(const json& j, PublishFirmwareStatusNotificationRequest& value)
{
    readRequired(j, "status", value.status);
    readOptional(j, "location", value.location);
    readOptional(j, "requestId", value.requestId);
}

void to_json(json& j, const UnpublishFirmwareRequest& value)
{
    j = json::object();
    writeRequired(j, "checksum", value.checksum);
}

void from_json(const json& j, UnpublishFirmwareRequest& value)
{
    readRequired(j, "checksum", value.checksum);
}

void to_json(json& j, const UnpublishFirmwareResponse& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
}

void from_json(const json& j, UnpublishFirmwareResponse& value)
{
    readRequired(j, "status", value.status);
}

void to_json(json& j, const GetLogRequest& value)
{
    j = json::object();
    writeRequired(j, "log", value.log);
    writeRequired(j, "logType", value.logType);
    writeRequired(j, "requestId", value.requestId);
    writeOptional(j, "retries", value.retries);
    writeOptional(j, "retryInterval", value.retryInterval);
}

void from_json(const json& j, GetLogRequest& value)
{
    readRequired(j, "log", value.log);
    readRequired(j, "logType", value.logType);
    readRequired(j, "requestId", value.requestId);
    readOptional(j, "retries", value.retries);
    readOptional(j, "retryInterval", value.retryInterval);
}

void to_json(json& j, const GetLogResponse& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
    writeOptional(j, "filename", value.filename);
    writeOptional(j, "statusInfo", value.statusInfo);
}

void from_json(const json& j, GetLogResponse& value)
{
    readRequired(j, "status", value.status);
    readOptional(j, "filename", value.filename);
    readOptional(j, "statusInfo", value.statusInfo);
}

void to_json(json& j, const LogStatusNotificationRequest& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
    writeOptional(j, "requestId", value.requestId);
}

void from_json(const json& j, LogStatusNotificationRequest& value)
{
    readRequired(j, "status", value.status);
    readOptional(j, "requestId", value.requestId);
}

void to_json(json& j, const CustomerInformationRequest& value)
{
    j = json::object();
    writeRequired(j, "clear", value.clear);
    writeRequired(j, "report", value.report);
    writeRequired(j, "requestId", value.requestId);
    writeOptional(j, "customerCertificate", value.customerCertificate);
    writeOptional(j, "customerIdentifier", value.customerIdentifier);
    writeOptional(j, "idToken", value.idToken);
}

void from_json(const json& j, CustomerInformationRequest& value)
{
    readRequired(j, "clear", value.clear);
    readRequired(j, "report", value.report);
    readRequired(j, "requestId", value.requestId);
    readOptional(j, "customerCertificate", value.customerCertificate);
    readOptional(j, "customerIdentifier", value.customerIdentifier);
    readOptional(j, "idToken", value.idToken);
}

OCPP2_STATUS_RESPONSE_CODEC(CustomerInformationResponse)

void to_json(json& j, const NotifyCustomerInformationRequest& value)
{
    j = json::object();
    writeRequired(j, "data", value.data);
    writeRequired(j, "generatedAt", value.generatedAt);
    writeRequired(j, "requestId", value.requestId);
    writeRequired(j, "seqNo", value.seqNo);
    writeOptional(j, "tbc", value.tbc);
}

void from_json(const json& j, NotifyCustomerInformationRequest& value)
{
    readRequired(j, "data", value.data);
    readRequired(j, "generatedAt", value.generatedAt);
    readRequired(j, "requestId", value.requestId);
    readRequired(j, "seqNo", value.seqNo);
    readOptional(j, "tbc", value.tbc);
}

} // namespace message
} // namespace ocpp2

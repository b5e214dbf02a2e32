/*
 * Records for long-running jobs that the CSMS starts on the station and the station reports on
 * later. A request carries a requestId, its response only says whether the job was taken on, and
 * progress or results follow in separate notification requests that repeat the id. Firmware and
 * LogParameters hold the nested part of their requests. Each record lists its members through
 * fields(), whose tuple refers to the record and must not outlive it.
 */
#pragma once
// Firmware update and publication, log upload and customer information. The last firmware
// status is stored as the JSON of its FirmwareStatusNotificationRequest.

#include "messages/Authorization.h"
#include "messages/Certificates.h"
#include "messages/Enums.h"
#include "messages/GeneralTypes.h"
#include "messages/IdentifierString.h"
#include "messages/Record.h"
#include "sendal/DateTime.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace ocpp2 {
namespace type {

struct Firmware
{
    QString location;
    // Both times start as DateTime::Invalid() instead of being optional, so whether one was given
    // has to be told from its validity.
    ocpp::type::DateTime retrieveDateTime = ocpp::type::DateTime::Invalid();
    ocpp::type::DateTime installDateTime = ocpp::type::DateTime::Invalid();
    QString signature;
    QString signingCertificate;
    auto fields() const { return std::tie(location, retrieveDateTime, installDateTime, signature, signingCertificate); }
};

struct LogParameters
{
    QString remoteLocation;
    // The latest time comes before the oldest, in the members as in fields(). The types are equal,
    // so an initialiser in the opposite order compiles and reverses the range.
    ocpp::type::DateTime latestTimestamp = ocpp::type::DateTime::Invalid();
    ocpp::type::DateTime oldestTimestamp = ocpp::type::DateTime::Invalid();
    auto fields() const { return std::tie(remoteLocation, latestTimestamp, oldestTimestamp); }
};

OCPP2_CODEC(Firmware)
OCPP2_CODEC(LogParameters)

} // namespace type

namespace message {

struct UpdateFirmwareRequest
{
    type::Firmware firmware;
    std::int32_t requestId = 0;
    // Kept optional so that "not given" stays apart from an explicit 0; the same holds for
    // retryInterval.
    std::optional<std::int32_t> retries;
    std::optional<std::int32_t> retryInterval;
    auto fields() const { return std::tie(firmware, requestId, retries, retryInterval); }
};
OCPP2_CODEC(UpdateFirmwareRequest)
OCPP2_STATUS_RESPONSE(UpdateFirmwareResponse, UpdateFirmwareStatusEnum)

struct FirmwareStatusNotificationRequest
{
    // Because this record is also the stored form, a later run reads it back by the status text.
    // Renumbering FirmwareStatusEnum does no harm to stored data, but renaming a text makes the
    // old value fail to read with other_error 595.
    type::FirmwareStatusEnum status;
    // Empty when the status belongs to no particular update, as OCPP allows for Idle.
    std::optional<std::int32_t> requestId;
    auto fields() const { return std::tie(status, requestId); }
};
OCPP2_CODEC(FirmwareStatusNotificationRequest)

struct PublishFirmwareRequest
{
    type::IdentifierString checksum;
    QString location;
    std::int32_t requestId = 0;
    std::optional<std::int32_t> retries;
    std::optional<std::int32_t> retryInterval;
    auto fields() const { return std::tie(checksum, location, requestId, retries, retryInterval); }
};
OCPP2_CODEC(PublishFirmwareRequest)
OCPP2_STATUS_RESPONSE(PublishFirmwareResponse, GenericStatusEnum)

struct PublishFirmwareStatusNotificationRequest
{
    // Not interchangeable with FirmwareStatusEnum, though many names match: Downloaded is 3 here
    // and 0 there, so convert by name or text and not by number.
    type::PublishFirmwareStatusEnum status;
    std::vector<QString> location;
    std::optional<std::int32_t> requestId;
    auto fields() const { return std::tie(status, location, requestId); }
};
OCPP2_CODEC(PublishFirmwareStatusNotificationRequest)

struct UnpublishFirmwareRequest
{
    type::IdentifierString checksum;
    auto fields() const { return std::tie(checksum); }
};
OCPP2_CODEC(UnpublishFirmwareRequest)

// Only a status: a statusInfo in the input is ignored.
struct UnpublishFirmwareResponse
{
    type::UnpublishFirmwareStatusEnum status;
    auto fields() const { return std::tie(status); }
};
OCPP2_CODEC(UnpublishFirmwareResponse)

struct GetLogRequest
{
    type::LogParameters log;
    type::LogEnum logType;
    std::int32_t requestId = 0;
    std::optional<std::int32_t> retries;
    std::optional<std::int32_t> retryInterval;
    auto fields() const { return std::tie(log, logType, requestId, retries, retryInterval); }
};
OCPP2_CODEC(GetLogRequest)

struct GetLogResponse
{
    // The answer to the request itself; the upload's progress comes later as an
    // UploadLogStatusEnum. AcceptedCanceled is 2 in this type and 7 in that one. The response is
    // spelled out as a struct because it has a filename besides the status.
    type::LogStatusEnum status;
    QString filename;
    std::optional<type::StatusInfo> statusInfo;
    auto fields() const { return std::tie(status, filename, statusInfo); }
};
OCPP2_CODEC(GetLogResponse)

struct LogStatusNotificationRequest
{
    type::UploadLogStatusEnum status;
    std::optional<std::int32_t> requestId;
    auto fields() const { return std::tie(status, requestId); }
};
OCPP2_CODEC(LogStatusNotificationRequest)

struct CustomerInformationRequest
{
    // Independent of report: both may be set in one request, to have the data reported and
    // cleared.
    bool clear = false;
    bool report = false;
    std::int32_t requestId = 0;
    std::optional<type::CertificateHashData> customerCertificate;
    QString customerIdentifier;
    std::optional<type::IdToken> idToken;
    auto fields() const { return std::tie(clear, report, requestId, customerCertificate, customerIdentifier, idToken); }
};
OCPP2_CODEC(CustomerInformationRequest)
OCPP2_STATUS_RESPONSE(CustomerInformationResponse, CustomerInformationStatusEnum)

struct NotifyCustomerInformationRequest
{
    QString data;
    ocpp::type::DateTime generatedAt = ocpp::type::DateTime::Invalid();
    std::int32_t requestId = 0;
    // Numbers the parts of one report from 0 under the same requestId. A text sent in three parts
    // has seqNo 0 and 1 with tbc true, then 2 with tbc false or absent; the receiver joins data in
    // that order.
    std::int32_t seqNo = 0;
    std::optional<bool> tbc;
    auto fields() const { return std::tie(data, generatedAt, requestId, seqNo, tbc); }
};
OCPP2_CODEC(NotifyCustomerInformationRequest)

} // namespace message
} // namespace ocpp2

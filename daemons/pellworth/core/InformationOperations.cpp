// Facts about the station from the store: type plate, device state and temperatures,
// certificates, energy meter, grid information, API version and the trouble codes.

#include "core/Answers.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

using Request = OpenAPI::OAIServerCodeGenApiRequest;
using pellworth::fill::modelOf;

namespace {

using pellworth::Errors::data::cError;

// The model of a trouble code filled from the entry itself, as its JSON form reads into it:
// the list's route no longer writes and parses that form for each entry. The model writes a
// date-time at its fixed offset, as the entry's JSON does, to the second (the same text read
// back). One it might not read back so (invalid, a year outside 0 to 9999, a status of no name)
// takes the JSON way.
OpenAPI::OAIError errorModel(const cError& entry)
{
    const QDateTime at = entry.timestamp();
    const QDateTime fixed = !at.isValid() || at.timeSpec() == Qt::UTC || at.timeSpec() == Qt::OffsetFromUTC
                                ? at
                                : at.toOffsetFromUtc(at.offsetFromUtc());
    const int year = fixed.date().year();
    const bool known = entry.status() == cError::active || entry.status() == cError::passive;
    if (!known || !fixed.isValid() || year < 0 || year > 9999)
        return modelOf<OpenAPI::OAIError>(entry.json());
    OpenAPI::OAIError model;
    model.setCategory(cError::categoryText(entry.category()));
    model.setDtc(QLatin1String("0x") + QString::number(static_cast<uint>(entry.dtc()), 16));
    OpenAPI::OAIErrorStatus status;
    status.setValue(entry.status() == cError::passive ? OpenAPI::OAIErrorStatus::PASSIVE
                                                      : OpenAPI::OAIErrorStatus::ACTIVE);
    model.setStatus(status);
    model.setTimestamp(fixed);
    return model;
}

} // namespace

// clang-format off
#define PELLWORTH_INFORMATION_READS(X) \
    X(getSystemElectronicTypeplate, OAIElectronicTypeplate, GetSystemElectronicTypeplateJson) \
    X(getSystemDeviceState, OAIDeviceState, GetDeviceStateJson) \
    X(getSystemDeviceTemperatures, OAIDeviceTemperatures, GetDeviceTemperaturesJson) \
    X(getSystemCertificates, OAICertificates, GetSystemCertificatesJson) \
    X(getSystemEnergyMeter, OAIEnergyMeter, GetSystemEnergyMeterJson) \
    X(getSystemGridRelatedInformation, OAIGridInformation, GetSystemGridJson) \
    X(getApiSpecVersion, OAIGet_api_spec_version_200_response, GetApiSpecVersionJson)
// clang-format on

#define PELLWORTH_INFORMATION_READ(name, Model, getter) \
    void cOpenAPIHandler::name() \
    { \
        if (Request* request = caller()) \
            pellworth::answer::complete(request, &Request::name##Response, \
                                        modelOf<OpenAPI::Model>(m_store.getter())); \
    }
PELLWORTH_INFORMATION_READS(PELLWORTH_INFORMATION_READ)

void cOpenAPIHandler::getSystemErrors()
{
    Request* request = caller();
    if (!request)
        return;
    // In the store's order; the same code twice stays twice.
    // A const list: iterating the store's shared copy must not copy each entry.
    const tErrorList stored = m_store.GetErrorList();
    QList<OpenAPI::OAIError> errors;
    errors.reserve(stored.size());
    for (const auto& entry : stored)
        errors.append(errorModel(entry));
    request->getSystemErrorsResponse(errors);
}

void cOpenAPIHandler::deleteSystemErrors()
{
    Request* request = caller();
    if (!request)
        return;
    // The store follows when the trouble-code daemon reports its emptied list.
    emit deleteSystemErrorsSig();
    answerAfterWrites(request, &Request::deleteSystemErrorsResponse);
}

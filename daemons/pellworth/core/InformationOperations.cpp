// Facts about the station from the store: type plate, device state and temperatures,
// certificates, energy meter, grid information, API version and the trouble codes.

#include "core/Answers.h"
#include "core/ModelFill.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

using Request = OpenAPI::OAIServerCodeGenApiRequest;
using pellworth::fill::modelOf;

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
        errors.append(modelOf<OpenAPI::OAIError>(entry.json()));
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

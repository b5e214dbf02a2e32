#pragma once
// Small routines of the charge point shipped with the device model: key and certificate
// file paths, a JSON text helper, the JSON form of an EEBus service, the registry of vendor
// DataTransfer handlers, certificate hash chains, the upload progress callback and the gate
// that keeps CSMS requests away while the charge point is booting.

#include "messages/Certificates.h"
#include "messages/Enums.h"
#include "messages/Provisioning.h"
#include "sendal/OcppDatagram.h"

#include "ocpp/CQJsonHelper.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace devicemodel {

// The station path of a key or certificate file id (76 to 102 without 93); null otherwise.
QString GetSecretFilePath(unsigned int fileId);

struct EEBusServiceInfo
{
    QString ski;
    ocpp2::type::EEBusStateEnum state = ocpp2::type::EEBusStateEnum::fromNumber(-1);
    QString brand;
    QString name;
    QString serialnumber;
    QString swrev;
    QString hwrev;

    // Only the keys with a value; "state" unless unset (-1).
    QJsonObject toJson() const;
};

void AppendCertificateHashDataChains(ocpp2::message::GetInstalledCertificateIdsResponse& response,
                                     const std::vector<ocpp2::type::CertificateHashData>& hashes,
                                     ocpp2::type::GetCertificateIdUseEnum certificateType);

// The file upload's own progress operation; non-zero stops the transfer.
class IUploadProgress
{
public:
    virtual int Progress(std::int64_t downloadTotal, std::int64_t downloaded, std::int64_t uploadTotal,
                         std::int64_t uploaded) = 0;

protected:
    ~IUploadProgress() = default;
};

// The transfer-progress function handed to the upload; without a job it ends the transfer.
int UploadProgressCallback(void* job, std::int64_t downloadTotal, std::int64_t downloaded,
                           std::int64_t uploadTotal, std::int64_t uploaded);

// The charge point's registration states.
enum class RegistrationState { Offline = 0, Booting, PendingAccept, NormalOp, AcceptedTemporaryOffline, ShuttingDown };

// Between the CSMS link and the dispatcher: responses always pass; requests are refused with
// a SecurityError while the charge point waits for its BootNotificationResponse.
class CCsmsRequestGate
{
public:
    using StateReader = std::function<RegistrationState()>;
    using ErrorSender = std::function<void(const QString& messageId, ocpp::ErrorCode code, const QString& text)>;
    using Dispatcher = std::function<void(const ocpp::COcppDatagram& message)>;

    CCsmsRequestGate(StateReader state, ErrorSender sendError, Dispatcher dispatch);

    void OnRequest(const ocpp::COcppDatagram& message) const;
    void OnResponse(const ocpp::COcppDatagram& message) const { m_dispatch(message); }

private:
    StateReader m_state;
    ErrorSender m_sendError;
    Dispatcher m_dispatch;
};

} // namespace devicemodel

namespace ocpp2 {

// The handler of the DataTransfer messages of one vendor id.
class IDataTransferStub
{
public:
    using Factory = std::function<std::unique_ptr<IDataTransferStub>()>;

    virtual ~IDataTransferStub() = default;
    virtual message::DataTransferResponse OnDataTransfer(const message::DataTransferRequest& request) = 0;

    // The one handler of the vendor id, created on first use; throws std::runtime_error for a
    // vendor id nobody registered.
    static IDataTransferStub& GetInstance(const std::string& typeName);
    static void Register(const std::string& typeName, Factory factory);
};

// Registers T under a vendor id at start-up: a static instance per handler class.
template <typename T>
struct TDataTransferRegistrar
{
    explicit TDataTransferRegistrar(const std::string& typeName)
    {
        IDataTransferStub::Register(typeName, [] { return std::unique_ptr<IDataTransferStub>(new T()); });
    }
};

} // namespace ocpp2

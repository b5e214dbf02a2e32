#include "devicemodel/SupportRoutines.h"

#include "station/runtime.h"

#include <QJsonDocument>
#include <QMessageLogger>

#include <map>
#include <stdexcept>
#include <unordered_map>

namespace devicemodel {

QString GetSecretFilePath(unsigned int fileId)
{
    static const char* const kPaths[] = {
        "/media/persistence/secrets/",                                      // 76
        "/media/persistence/secrets/caam_key_blob.bin",                     // 77
        "/media/persistence/secrets/backend/backend_privatekey.encr",       // 78
        "/media/persistence/secrets/backend/backend_pubkey.pem",            // 79
        "/media/persistence/secrets/backend/backend_x509.encr",             // 80
        "/media/persistence/secrets/backend/rootcert/x509_ca_store.pem",    // 81
        "/media/persistence/secrets/backend/hashcert",                      // 82
        "/media/persistence/secrets/V2GPE/v2g_privatekey.encr",             // 83
        "/media/persistence/secrets/V2GPE/v2g_x509.encr",                   // 84
        "/media/persistence/secrets/V2GPE/rootcert/x509_ca_store.pem",      // 85
        "/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem",     // 86
        "/media/persistence/secrets/V2GPUB/v2g_privatekey.encr",            // 87
        "/media/persistence/secrets/V2GPUB/v2g_x509.encr",                  // 88
        "/media/persistence/secrets/ocpp/ocpp_privatekey.encr",             // 89
        "/media/persistence/secrets/ocpp/ocpp_x509.encr",                   // 90
        "/media/persistence/secrets/ocpp/rootcert/x509_ca_store.pem",       // 91
        "/media/persistence/secrets/eebus_privatekey.encr",                 // 92
        nullptr,                                                            // 93
        "/media/persistence/secrets/eebus_x509.encr",                       // 94
        "/media/persistence/secrets/V2G20/v2g20pe_privatekey.encr",         // 95
        "/media/persistence/secrets/V2G20/v2g20pe_x509.encr",               // 96
        "/media/persistence/secrets/V2G20/v2g20_ca_store.pem",              // 97
        "/media/persistence/secrets/V2G20/v2g20pub_privatekey.encr",        // 98
        "/media/persistence/secrets/V2G20/v2gpub_x509.crt",                 // 99
        "/media/persistence/secrets/ocpp-20/ocpp_20_privatekey.encr",       // 100
        "/media/persistence/secrets/ocpp-20/ocpp_20_x509.encr",             // 101
        "/media/persistence/secrets/ocpp-20/rootcert/x509_20_ca_store.pem", // 102
    };
    constexpr unsigned int kFirst = 76;
    if (fileId < kFirst || fileId - kFirst >= std::size(kPaths) || !kPaths[fileId - kFirst])
        return QString();
    return station::qpath(QString::fromLatin1(kPaths[fileId - kFirst]));
}

QJsonObject EEBusServiceInfo::toJson() const
{
    QJsonObject json;
    if (!ski.isEmpty())
        json.insert(QStringLiteral("ski"), ski);
    if (state.number() != -1)
        json.insert(QStringLiteral("state"), state.toString());
    const std::pair<const char*, const QString*> texts[] = {
        {"name", &name}, {"brand", &brand}, {"serialnumber", &serialnumber}, {"swrev", &swrev}, {"hwrev", &hwrev}};
    for (const auto& [key, value] : texts) {
        if (!value->isEmpty())
            json.insert(QLatin1String(key), *value);
    }
    return json;
}

void AppendCertificateHashDataChains(ocpp2::message::GetInstalledCertificateIdsResponse& response,
                                     const std::vector<ocpp2::type::CertificateHashData>& hashes,
                                     ocpp2::type::GetCertificateIdUseEnum certificateType)
{
    for (const auto& hash : hashes) {
        ocpp2::type::CertificateHashDataChain chain;
        chain.certificateHashData = hash;
        chain.certificateType = certificateType;
        response.certificateHashDataChain.push_back(std::move(chain));
    }
}

int UploadProgressCallback(void* job, std::int64_t downloadTotal, std::int64_t downloaded, std::int64_t uploadTotal,
                           std::int64_t uploaded)
{
    if (!job)
        return -1;
    return static_cast<IUploadProgress*>(job)->Progress(downloadTotal, downloaded, uploadTotal, uploaded);
}

CCsmsRequestGate::CCsmsRequestGate(StateReader state, ErrorSender sendError, Dispatcher dispatch)
    : m_state(std::move(state)), m_sendError(std::move(sendError)), m_dispatch(std::move(dispatch))
{
}

void CCsmsRequestGate::OnRequest(const ocpp::COcppDatagram& message) const
{
    if (m_state() == RegistrationState::Booting) {
        m_sendError(message.messageId, ocpp::ErrorCode::SecurityError,
                    QStringLiteral("CP is booting, expected BootNotificationResponse"));
        return;
    }
    m_dispatch(message);
}

} // namespace devicemodel

namespace ocpp2 {

namespace {

struct DataTransferTables
{
    std::map<std::string, IDataTransferStub::Factory> registry;
    std::unordered_map<std::string, std::unique_ptr<IDataTransferStub>> instances;
};

// Created on first use (the static initialisation is the guard) and kept for the life of
// the process; all callers run in the charge point's thread.
DataTransferTables& tables()
{
    static DataTransferTables* t = new DataTransferTables;
    return *t;
}

} // namespace

void IDataTransferStub::Register(const std::string& typeName, Factory factory)
{
    DataTransferTables& t = tables();
    t.registry[typeName] = std::move(factory);
}

IDataTransferStub& IDataTransferStub::GetInstance(const std::string& typeName)
{
    DataTransferTables& t = tables();
    const auto cached = t.instances.find(typeName);
    if (cached != t.instances.end())
        return *cached->second;
    const auto registered = t.registry.find(typeName);
    if (registered == t.registry.end())
        throw std::runtime_error("DataTransferStub type '" + typeName + "' was not registered!");
    std::unique_ptr<IDataTransferStub> stub = registered->second(); // an empty factory throws bad_function_call
    IDataTransferStub& ref = *stub;
    t.instances.emplace(typeName, std::move(stub));
    return ref;
}

} // namespace ocpp2

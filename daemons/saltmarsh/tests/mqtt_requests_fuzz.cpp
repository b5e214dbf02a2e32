// Request lines of the MQTT client service over any bytes: the JSON-RPC decoding and then
// the params of each method decoded into its request, as a session does before its handler
// runs. A request that decodes must be handed on whole.

#include "mqtt/RequestDispatch.h"

#include "libCommon/jsonrpc/JsonRpcCodec.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace saltmarsh::mqtt_client_service;

// Accepts everything and checks what it is given.
class Handler : public IMqttClientServiceRequestHandler
{
public:
    JsonRpcReply OnTlsConfigurationRequest(const requests::TlsConfigurationRequest& r) override { return ok(r.broker.value); }
    JsonRpcReply OnCredentialsRequest(const requests::CredentialsRequest& r) override { return ok(r.broker.value); }
    JsonRpcReply OnConnectToBrokerRequest(const requests::ConnectToBrokerRequest& r) override { return ok(r.broker.value); }
    JsonRpcReply OnDisconnectFromBrokerRequest(const requests::DisconnectFromBrokerRequest& r) override
    {
        return ok(r.broker.value);
    }
    JsonRpcReply OnPublishMessageRequest(const requests::PublishMessageRequest& r) override { return ok(r.broker.value); }
    JsonRpcReply OnSubscribeTopicRequest(const requests::SubscribeTopicRequest& r) override { return ok(r.broker.value); }

private:
    static JsonRpcReply ok(const QUrl& broker)
    {
        (void)broker.toString();
        return JsonRpcReply::Result({});
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    const libcommon::jsonrpc::JsonRpcMessage message =
        libcommon::jsonrpc::Decode(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (message.kind != libcommon::jsonrpc::JsonRpcMessage::Request)
        return 0;
    Handler handler;
    const JsonRpcReply reply = dispatchRequest(handler, message.method, message.params.value);
    // Only the three answers a request can get.
    if (!reply.ok && reply.error.code != -32601 && reply.error.code != -32602)
        std::abort();
    return 0;
}

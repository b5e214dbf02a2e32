/*
 * Serves MQTT to local processes as JSON-RPC lines over TCP. The server makes one session per
 * connection; a session decodes each line, has it dispatched to the one request handler and sends
 * the reply back on its own socket. The handler keeps one entry per broker URL, shared by the
 * sessions: credentials must be stored before a connect, TLS settings too if they are to be used,
 * and subscribe, publish and disconnect need a connected entry. Broker messages travel the other
 * way, encoded once by the handler and passed to each session.
 */
#include "CMqttClientService.h"

#include "clients/mqttclient/MqttClientServiceError.h"
#include "libCommon/CTcpSocketAdapter.h"
#include "libCommon/jsonrpc/JsonRpcCodec.h"

#include <QDebug>
#include <QTcpSocket>

#include <unistd.h>

#include <algorithm>

namespace saltmarsh::mqtt_client_service {

using requests::CMqttClientServiceErrorFactory;
using requests::MqttClientServiceErrorId;
using libcommon::jsonrpc::JsonRpcError;
using libcommon::jsonrpc::ResultType;

namespace {

const char* const kHandler = "[CMqttClientServiceRequestHandler] ";

// Success carries no data: the result is an empty JSON object.
JsonRpcReply ok() { return JsonRpcReply::Result(ResultType{nlohmann::json::object()}); }
JsonRpcReply fail(MqttClientServiceErrorId id) { return JsonRpcReply::Error(CMqttClientServiceErrorFactory::Create(id)); }

// Broker URLs go to the log without user information (a URL may carry a password).
QString shown(const QUrl& url) { return url.toString(QUrl::RemoveUserInfo); }

void log(const QString& text, const QUrl& url) { qInfo().noquote() << kHandler + text + shown(url); }

// An absent path stays absent, so the caller can choose its own fallback.
template <class Path> std::optional<std::string> pathText(const std::optional<Path>& path)
{
    return path ? std::optional<std::string>(path->value.string()) : std::nullopt;
}
// Unwraps a request field into its plain text, so that two optional fields can be compared with
// one ==.
template <class Text> std::optional<QString> text(const std::optional<Text>& value)
{
    return value ? std::optional<QString>(value->value) : std::nullopt;
}

// Present in both or in neither, and equal path element by path element ("a//b" is "a/b").
template <class Path> bool samePath(const std::optional<Path>& a, const std::optional<Path>& b)
{
    // The first test settles the case where one side is missing, so b is only read when both are
    // there.
    return a.has_value() == b.has_value() && (!a || a->value == b->value);
}

// Compares what was sent, not the contents of the files: a certificate replaced under the same
// path still counts as the same configuration.
bool sameTls(const requests::TlsConfigurationRequest& a, const requests::TlsConfigurationRequest& b)
{
    return a.broker.value == b.broker.value && samePath(a.caFilePath, b.caFilePath) &&
           samePath(a.caFolderPath, b.caFolderPath) &&
           a.certificateFilePath.value == b.certificateFilePath.value && a.privateKey.value == b.privateKey.value;
}

// A missing user name differs from an empty one, since an empty optional does not equal one
// holding "". The same holds for the password.
bool sameCredentials(const requests::CredentialsRequest& a, const requests::CredentialsRequest& b)
{
    return a.broker.value == b.broker.value && a.clientId.value == b.clientId.value &&
           text(a.username) == text(b.username) && text(a.password) == text(b.password);
}

} // namespace

// ---- request handler ----

CMqttClientServiceRequestHandler::CMqttClientServiceRequestHandler(QObject* parent) : QObject(parent)
{
    qInfo().noquote() << kHandler + QStringLiteral("Constructed");
}

CMqttClientServiceRequestHandler::~CMqttClientServiceRequestHandler()
{
    qInfo().noquote() << kHandler + QStringLiteral("Destructed");
}

// The first configuration for a broker stays. Sending it again is answered with success, so
// several processes may each set up the same broker; a different one is refused and changes
// nothing. It has to arrive before the first connect to take part in it, because the client is
// built from the entry then.
JsonRpcReply CMqttClientServiceRequestHandler::OnTlsConfigurationRequest(const requests::TlsConfigurationRequest& request)
{
    const QUrl& url = request.broker.value;
    if (!url.isValid()) {
        log(QStringLiteral("Invalid Broker Url: "), url);
        return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
    }
    // One CA source is enough; the one left out reaches the client as an empty path.
    if (!request.caFilePath && !request.caFolderPath) {
        log(QStringLiteral("Missing Ca Path for broker Url: "), url);
        return fail(MqttClientServiceErrorId::ParametersMismatch);
    }
    auto found = m_brokers.find(url);
    if (found == m_brokers.end()) {
        log(QStringLiteral("Creating New Broker: "), url);
        // Either half may come first: an entry made here has no credentials yet, and
        // OnConnectToBrokerRequest refuses it until they are there.
        BrokerEntry entry;
        entry.tlsConfiguration = request;
        m_brokers.insert(url, entry);
        return ok();
    }
    if (!found->tlsConfiguration) {
        log(QStringLiteral("Setting New TlsConfiguration for Broker: "), url);
        found->tlsConfiguration = request;
        return ok();
    }
    log(QStringLiteral("TLS configuration has already been set for "), url);
    if (sameTls(*found->tlsConfiguration, request)) {
        qInfo().noquote() << kHandler + QStringLiteral("TlsConfiguration is simmilar so returning positive response");
        return ok();
    }
    qInfo().noquote() << kHandler + QStringLiteral("TlsConfiguration is diffrent so returning negative response");
    return fail(MqttClientServiceErrorId::ParametersMismatch);
}

// Same rule as for the TLS configuration: the first credentials are kept, an equal repeat
// succeeds, others get ParametersMismatch. Two processes that share a broker URL must therefore
// use the same client id, user name and password.
JsonRpcReply CMqttClientServiceRequestHandler::OnCredentialsRequest(const requests::CredentialsRequest& request)
{
    const QUrl& url = request.broker.value;
    if (!url.isValid()) {
        log(QStringLiteral("Invalid Broker Url: "), url);
        return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
    }
    auto found = m_brokers.find(url);
    if (found == m_brokers.end()) {
        log(QStringLiteral("Creating New Broker: "), url);
        BrokerEntry entry;
        entry.credentials = request;
        m_brokers.insert(url, entry);
        return ok();
    }
    if (!found->credentials) {
        log(QStringLiteral("Setting New Credentials for Broker: "), url);
        found->credentials = request;
        return ok();
    }
    log(QStringLiteral("credintials has already been set for "), url);
    if (sameCredentials(*found->credentials, request)) {
        qInfo().noquote() << kHandler + QStringLiteral("credintials is simmilar so returning positive response");
        return ok();
    }
    qInfo().noquote() << kHandler + QStringLiteral("credintials is diffrent so returning negative response");
    return fail(MqttClientServiceErrorId::ParametersMismatch);
}

// Builds the broker's client on the first request and reuses it on later ones. The connect runs in
// this thread and blocks it until the broker has answered or the client's limit has passed;
// requests of other sessions wait meanwhile.
JsonRpcReply CMqttClientServiceRequestHandler::OnConnectToBrokerRequest(const requests::ConnectToBrokerRequest& request)
{
    const QUrl& url = request.broker.value;
    if (!url.isValid()) {
        log(QStringLiteral("Invalid Broker Url: "), url);
        return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
    }
    const int ping = request.pingIntervalInSeconds.value;
    // Checked before the state, so a bad interval is refused even for a broker that is already
    // connected.
    if (ping < 1) {
        qInfo().noquote() << kHandler + QStringLiteral("Invalid pingIntervalInSeconds") << ping;
        return fail(MqttClientServiceErrorId::ParametersMismatch);
    }
    auto found = m_brokers.find(url);
    if (found == m_brokers.end()) {
        log(QStringLiteral("No Broker is Found with Url: "), url);
        return fail(MqttClientServiceErrorId::Unspecified);
    }
    // Credentials are required even for a broker without a login, since they also bring the client
    // id. TLS settings are optional; without them the client connects in plain text.
    if (!found->credentials) {
        log(QStringLiteral("No Credentials is found for "), url);
        return fail(MqttClientServiceErrorId::Unspecified);
    }
    // A second process asking for the same broker shares the connection, and its own ping interval
    // has no effect. The state follows requests and not the link: during a loss it stays
    // kConnected while the library reconnects.
    if (found->state == kConnected) {
        log(QStringLiteral("Already Connected "), url);
        return ok();
    }
    if (!found->client) {
        qInfo().noquote() << kHandler + QStringLiteral("Creating New MqttClientService Client ... ");
        const requests::CredentialsRequest& credentials = *found->credentials;
        CEM::MqttConfigurationData settings;
        settings.server_url = credentials.broker.value.host(QUrl::FullyDecoded);
        // Without a port in the URL this is -1, which connectBroker turns into 8883 or 1883
        // depending on whether TLS is configured.
        settings.port = credentials.broker.value.port(-1);
        settings.client_id = credentials.clientId.value;
        if (credentials.password) {
            qInfo().noquote() << kHandler + QStringLiteral("password Found");
            settings.password = credentials.password->value;
        }
        if (credentials.username) {
            qInfo().noquote() << kHandler + QStringLiteral("username Found");
            settings.username = credentials.username->value;
        }
        // Stays at its defaults if no TLS configuration was stored.
        CEM::MqttTlsSettings tls;
        if (found->tlsConfiguration) {
            const requests::TlsConfigurationRequest& configuration = *found->tlsConfiguration;
            qInfo().noquote() << kHandler + QStringLiteral("Tls Configuration Found");
            if (configuration.caFolderPath)
                qInfo().noquote() << kHandler + QStringLiteral("caFolderPath Found");
            if (configuration.caFilePath)
                qInfo().noquote() << kHandler + QStringLiteral("caFilePath Found");
            // Throws for a missing certificate or key file: answered as invalid params.
            tls = CEM::MqttTlsSettings(configuration.certificateFilePath.value.string(),
                                       configuration.privateKey.value.string(),
                                       pathText(configuration.caFilePath).value_or(std::string()),
                                       pathText(configuration.caFolderPath).value_or(std::string()));
        }
        // Assigned only after the TLS settings were built: if they throw, the entry still has no
        // client and the next request starts again from the stored configuration.
        found->client = std::make_shared<CEM::CMqttClient>(settings, tls);
        log(QStringLiteral("Created New MqttClientService Client for : "), url);
        // The signal carries only topic and payload, so the broker's URL is captured here for the
        // notification.
        const QString broker = url.toString();
        // Connected once, when the client is made; doing it at each connect would send each
        // message once more per reconnect. The signal comes from the client's network thread, and
        // with this as context the lambda is queued to the handler's thread, where the sessions
        // can be reached without a lock.
        connect(found->client.get(), &CEM::CMqttClient::receivedMessage, this,
                [this, broker](const std::string& topic, const std::string& payload) {
                    qInfo().noquote() << kHandler + QStringLiteral("Sending Notification to Broker");
                    // Built once for every session: each sends the same bytes.
                    requests::TopicUpdatedNotification notification;
                    notification.broker.value = QUrl(broker);
                    notification.topic.value = QString::fromUtf8(topic.data(), int(topic.size()));
                    notification.data.value = QString::fromUtf8(payload.data(), int(payload.size()));
                    // Goes to each connected session, whichever of them subscribed to the topic.
                    Q_EMIT SigTopicUpdatedNotification(
                        libcommon::jsonrpc::EncodeNotification(notification.Method(), notification.Params()));
                });
        found->state = kNotConnected;
    }
    // Begins with a new handle each time, so subscriptions made before a disconnect are gone and
    // must be requested again.
    const CEM::CMqttClient::ConnectBrokerResult result = found->client->connectBroker(ping);
    qInfo().noquote() << kHandler + QStringLiteral("ConnectBrokerResult = ") + CEM::CMqttClient::keyName(result);
    if (result == CEM::CMqttClient::ConnectBrokerResult::kSuccess) {
        found->state = kConnected;
        return ok();
    }
    qInfo().noquote() << kHandler + QStringLiteral("Clean mosuitto");
    // Drops the handle but keeps the client object and the state kNotConnected. A later request
    // can simply try again.
    found->client->cleanClientData();
    return fail(MqttClientServiceErrorId::Unspecified);
}

// The common checks for disconnect, subscribe and publish. It returns the error reply to send, or
// nullopt with entry set; on an error entry is left as it was. The pointer leads into m_brokers,
// so use it before anything is inserted there.
std::optional<JsonRpcReply> CMqttClientServiceRequestHandler::connectedEntry(const QUrl& url, BrokerEntry*& entry)
{
    if (!url.isValid()) {
        log(QStringLiteral("Invalid Broker Url: "), url);
        return fail(MqttClientServiceErrorId::InvalidBrokerAddressFormat);
    }
    auto found = m_brokers.find(url);
    if (found == m_brokers.end()) {
        log(QStringLiteral("No Broker is Found with Url: "), url);
        return fail(MqttClientServiceErrorId::Unspecified);
    }
    if (!found->client) {
        log(QStringLiteral("No Instance of MQTT Client is created, ... Something is wrong "), url);
        return fail(MqttClientServiceErrorId::Unspecified);
    }
    if (found->state != kConnected) {
        log(QStringLiteral("Not Connected "), url);
        return fail(MqttClientServiceErrorId::Unspecified);
    }
    entry = &*found;
    return std::nullopt;
}

// The client, credentials and TLS settings stay in the entry, so a later connect request needs no
// new setup. The connection is shared: other sessions using this broker lose it too.
JsonRpcReply CMqttClientServiceRequestHandler::OnDisconnectFromBrokerRequest(
    const requests::DisconnectFromBrokerRequest& request)
{
    BrokerEntry* entry = nullptr;
    if (auto error = connectedEntry(request.broker.value, entry))
        return *error;
    const auto result = entry->client->disconnectBroker();
    qInfo().noquote() << kHandler + QStringLiteral("DisconnectBrokerResult = ") + CEM::CMqttClient::keyName(result);
    if (result != CEM::CMqttClient::DisconnectBrokerResult::kSuccess)
        return fail(MqttClientServiceErrorId::Unspecified);
    // Changed only after success; from here subscribe and publish requests are refused until the
    // next connect.
    entry->state = kNotConnected;
    return ok();
}

JsonRpcReply CMqttClientServiceRequestHandler::OnSubscribeTopicRequest(const requests::SubscribeTopicRequest& request)
{
    BrokerEntry* entry = nullptr;
    if (auto error = connectedEntry(request.broker.value, entry))
        return *error;
    // The cast covers negative values with the same test: -1 becomes 4294967295 and is refused
    // like 3.
    if (unsigned(request.qos.value) > 2) {
        qInfo().noquote() << kHandler + QStringLiteral("Wrong Qos ") << request.qos.value;
        return fail(MqttClientServiceErrorId::ParametersMismatch);
    }
    // The filter belongs to the broker's shared client, so a topic requested by two sessions is
    // registered once and its messages still reach both.
    const auto result = entry->client->subscribe(request.topic.value.toStdString(), request.qos.value);
    qInfo().noquote() << kHandler + QStringLiteral("SubscribeResult = ") + CEM::CMqttClient::keyName(result);
    if (result != CEM::CMqttClient::SubscribeResult::kSuccess) {
        qInfo().noquote() << kHandler + QStringLiteral("Error Subscriping");
        return fail(MqttClientServiceErrorId::Unspecified);
    }
    return ok();
}

// Success for QoS 1 and 2 means that the client has queued the message; it may still be waiting
// for the link.
JsonRpcReply CMqttClientServiceRequestHandler::OnPublishMessageRequest(const requests::PublishMessageRequest& request)
{
    BrokerEntry* entry = nullptr;
    if (auto error = connectedEntry(request.broker.value, entry))
        return *error;
    if (unsigned(request.qos.value) > 2) {
        qInfo().noquote() << kHandler + QStringLiteral("Wrong Qos ") << request.qos.value;
        return fail(MqttClientServiceErrorId::ParametersMismatch);
    }
    const QByteArray data = request.data.value.toUtf8();
    // Built with an explicit size, so a zero byte inside the data does not cut the outgoing
    // payload short.
    const CEM::MqttMessage message{request.topic.value.toStdString(), std::string(data.constData(), size_t(data.size())),
                                   request.qos.value, request.retained.value};
    const auto result = entry->client->publish(message);
    qInfo().noquote() << kHandler + QStringLiteral("PublishResult = ") + CEM::CMqttClient::keyName(result);
    if (result != CEM::CMqttClient::PublishResult::kSuccess) {
        qInfo().noquote() << kHandler + QStringLiteral("Error Publishing");
        return fail(MqttClientServiceErrorId::Unspecified);
    }
    return ok();
}

// ---- session ----

CMqttClientServiceSession* CMqttClientServiceSession::Create(qintptr socketDescriptor, int sessionNumber,
                                                             IMqttClientServiceRequestHandler* handler, QObject* parent,
                                                             const ServiceLimits& limits)
{
    // Has no parent yet, so it is deleted by hand if the descriptor is not accepted.
    auto* socket = new QTcpSocket();
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        qInfo().noquote() << "[CMqttClientServiceSession] Couldn't Create MqttClientService Client Session";
        return nullptr;
    }
    // Sends small lines at once instead of collecting them, which suits short requests and
    // replies.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* adapter = new libcommon::CTcpSocketAdapter(socket, parent);
    // Set before control returns to the event loop, so the limit is there before the first bytes
    // are read.
    adapter->SetMaxLineLength(limits.maxLineBytes);
    auto* session = new CMqttClientServiceSession(adapter, sessionNumber, handler, limits, parent);
    connect(adapter, &libcommon::CTcpSocketAdapter::SigLineReceived, session, &CMqttClientServiceSession::onLine);
    // The peer went: the session goes with its socket; broker entries stay.
    connect(adapter, &libcommon::CTcpSocketAdapter::SigDisconnected, adapter, &QObject::deleteLater);
    // deleteLater and not delete, because the signal may come from inside a call of this very
    // session, such as the Abort in send.
    connect(adapter, &libcommon::CTcpSocketAdapter::SigDisconnected, session, &QObject::deleteLater);
    // Bytes came: a line may have begun.
    connect(socket, &QTcpSocket::readyRead, session, &CMqttClientServiceSession::checkLine);
    return session;
}

CMqttClientServiceSession::CMqttClientServiceSession(libcommon::CTcpSocketAdapter* adapter, int sessionNumber,
                                                     IMqttClientServiceRequestHandler* handler,
                                                     const ServiceLimits& limits, QObject* parent)
    : QObject(parent), m_adapter(adapter), m_number(sessionNumber), m_handler(handler), m_limits(limits)
{
    // Four looks per time limit: with 10000 ms the timer runs every 2500 ms, so a stalled line is
    // noticed at 12.5 s at the latest, apart from timer jitter. The lower bound of 1 keeps a limit
    // under 4 ms from giving an interval of 0, which would fire without pause.
    m_lineCheck.setInterval(std::max(1, limits.lineTimeoutMs / 4));
    connect(&m_lineCheck, &QTimer::timeout, this, &CMqttClientServiceSession::checkLine);
    qInfo().noquote() << prefix() << "Constructed";
}

// Closes a connection whose line stays unfinished too long. It runs when bytes arrive and on the
// timer, so a peer that falls silent in the middle of a line is noticed as well.
void CMqttClientServiceSession::checkLine()
{
    // Nothing is left over, so no line is under way; the timer rests until bytes come again.
    if (m_adapter->PendingInputBytes() == 0) {
        m_lineCheck.stop();
        return;
    }
    // m_lines tells whether the leftover bytes still belong to the same line. If it was 4 at the
    // start and is 4 now, the old time goes on, so sending single bytes gains nothing; if it is 5,
    // a line was completed and the rest is a new one.
    if (!m_lineCheck.isActive() || m_lines != m_linesAtBegin) {
        // A new unfinished line: its time starts now.
        m_linesAtBegin = m_lines;
        m_lineBegun.start();
        m_lineCheck.start();
        return;
    }
    if (m_lineBegun.elapsed() < m_limits.lineTimeoutMs)
        return;
    qWarning().noquote() << prefix() << "Line not finished within" << m_limits.lineTimeoutMs << "ms, closing";
    m_lineCheck.stop();
    m_adapter->Abort();
}

// Bounds what waits for a client that does not read. With a bound of 100 and 70 bytes waiting, a
// line of 30 is still sent and one of 40 closes the connection. Replies and notifications both
// pass here, so they share the bound.
void CMqttClientServiceSession::send(const QByteArray& line)
{
    if (m_adapter->PendingOutputBytes() + line.size() > m_limits.maxPendingOutputBytes) {
        qWarning().noquote() << prefix() << "Client reads nothing:" << m_adapter->PendingOutputBytes()
                             << "bytes not taken, closing";
        m_adapter->Abort();
        return;
    }
    m_adapter->SendLine(line);
}

// The adapter may be gone before the session, so nothing here may use m_adapter; prefix needs the
// number only.
CMqttClientServiceSession::~CMqttClientServiceSession() { qInfo().noquote() << prefix() << "Destructed"; }

QString CMqttClientServiceSession::prefix() const
{
    return QStringLiteral("[CMqttClientServiceSession] [SessionId = %1]").arg(m_number);
}

void CMqttClientServiceSession::onLine(const QByteArray& line)
{
    // Counted before decoding, so an invalid line also ends the time that checkLine measures.
    ++m_lines;
    using libcommon::jsonrpc::JsonRpcMessage;
    const JsonRpcMessage message = libcommon::jsonrpc::Decode(line);
    switch (message.kind) {
    case JsonRpcMessage::Invalid:
        // An undecodable line is answered and the connection stays open; the next line is read as
        // usual.
        send(libcommon::jsonrpc::EncodeError(message.id, message.error));
        break;
    case JsonRpcMessage::Request:
        ProcessRequest(message.id, message.method, message.params.value);
        break;
    // JSON-RPC notifications get no answer, so this one is only logged.
    case JsonRpcMessage::Notification:
        qInfo().noquote() << "[CMqttClientServiceSession] Processing Notification Message";
        break;
    default:
        qInfo().noquote() << "[CMqttClientServiceSession] Processing Response Message";
        break;
    }
}

// Runs the request to its end before the next line is handled, so replies leave in the order of
// the requests. The id is sent back unchanged for the client to match them.
void CMqttClientServiceSession::ProcessRequest(const nlohmann::json& id, const QString& method, const nlohmann::json& params)
{
    qInfo().noquote() << "[CMqttClientServiceSession] Processing Request Message with Method =" << method;
    const JsonRpcReply reply = dispatchRequest(*m_handler, method, params);
    send(reply.ok ? libcommon::jsonrpc::EncodeResult(id, reply.result) : libcommon::jsonrpc::EncodeError(id, reply.error));
}

// Takes the finished line from the handler. The size test comes before send, because send would
// close the connection over a line that does not fit. With a bound of 100, a line of 100 bytes is
// dropped and one of 99 goes on to send.
void CMqttClientServiceSession::OnTopicUpdatedNotification(const QByteArray& line)
{
    // More than the session may hold can never be taken within its bound, however fast the
    // client reads: the message is not for this session, which stays.
    if (line.size() + 1 > m_limits.maxPendingOutputBytes) {
        qWarning().noquote() << prefix() << "Message of" << line.size() << "bytes exceeds the"
                             << m_limits.maxPendingOutputBytes << "bytes a session may hold, dropped";
        return;
    }
    qInfo().noquote() << "[CMqttClientServiceSession] Sending Notification to Broker";
    send(line);
}

// ---- server ----

CMqttClientService::CMqttClientService(quint16 port, QObject* parent, const ServiceLimits& limits)
    : QTcpServer(parent), m_handler(this), m_limits(limits), m_port(port)
{
    qInfo().noquote() << "[CMqttClientService] Constructed";
    qInfo().noquote() << "[CMqttClientService] Server Created on port:" << m_port;
}

CMqttClientService::~CMqttClientService() { qInfo().noquote() << "[CMqttClientService] Destructed"; }

// Kept apart from the constructor so that it can run after the service has moved to its thread:
// call it there, since the listening socket belongs to the thread that opens it. The signal is
// emitted in either case, with true for a failure.
void CMqttClientService::startListening()
{
    // LocalHost limits the port to processes on the same machine.
    m_listenFailed = !listen(QHostAddress::LocalHost, m_port);
    Q_EMIT sigListenAttempted(m_listenFailed);
}

void CMqttClientService::incomingConnection(qintptr socketDescriptor)
{
    // m_sessions counts living sessions: with a limit of 2, a third client is turned away until
    // one of the two objects is destroyed.
    if (m_sessions >= m_limits.maxConnections) {
        ::close(int(socketDescriptor));
        // Once each time the limit is reached: a flood of clients is not a flood of lines.
        if (!m_atLimit)
            qWarning().noquote() << "[CMqttClientService] Connection limit reached:" << m_limits.maxConnections
                                 << "sessions, refusing new clients";
        // Keeps further refusals quiet until a session ends and clears it.
        m_atLimit = true;
        return;
    }
    // The service is the parent, so sessions still open are deleted with it. The number is used up
    // only if the session is really created.
    CMqttClientServiceSession* session =
        CMqttClientServiceSession::Create(socketDescriptor, m_sessionCounter, &m_handler, this, m_limits);
    if (!session) {
        qInfo().noquote() << "[CMqttClientService] Couldn't Create Session socketDescriptor=" << socketDescriptor;
        return;
    }
    qInfo().noquote() << QStringLiteral("[CMqttClientService] [SessionId = %1] Created Session").arg(m_sessionCounter);
    // From here the session gets broker messages, even without a request of its own. Qt drops the
    // connection when the session is destroyed.
    connect(&m_handler, &CMqttClientServiceRequestHandler::SigTopicUpdatedNotification, session,
            &CMqttClientServiceSession::OnTopicUpdatedNotification);
    ++m_sessions;
    // Counts down when the object is really gone, not already at the disconnect, so sessions
    // waiting for their deferred deletion still fill a place.
    connect(session, &QObject::destroyed, this, [this] {
        --m_sessions;
        m_atLimit = false;
    });
    // Only goes up, unlike m_sessions, so a number in the log is not given to a later session.
    ++m_sessionCounter;
}

} // namespace saltmarsh::mqtt_client_service

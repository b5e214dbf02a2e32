#include "SeccDouble.h"

#include "norrow/Exi.h"
#include "norrow/ExiIso.h"
#include "norrow/ExiSap.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace evsimtest {

namespace {

constexpr uint32_t kUnitA = 3, kUnitV = 4, kUnitW = 5;

Exi_StringType view(const std::string& s)
{
    return {uint16_t(s.size()), reinterpret_cast<uint8_t*>(const_cast<char*>(s.data()))};
}

Exi_StringType view(const Bytes& b)
{
    return {uint16_t(b.size()), const_cast<uint8_t*>(b.data())};
}

Bytes encode(uint16_t rootId, const void* record)
{
    Bytes out(8192);
    Exi_EncodeWorkspaceType ws;
    Exi_InitEncodeWorkspace(&ws, record, out.data(), uint16_t(out.size()), 0);
    ws.RootElementId = rootId;
    if (Exi_Encode(&ws) != EXI_STATUS_OK || Exi_FinalizeExiStream(&ws) != EXI_STATUS_OK)
        return {};
    out.resize(ws.EncodedLength);
    return out;
}

Bytes sessionBytes(uint64_t id)
{
    Bytes out(8);
    for (int i = 0; i < 8; ++i)
        out[size_t(i)] = uint8_t(id >> (56 - 8 * i));
    return out;
}

Bytes frame(const Bytes& payload, uint16_t type = 0x8001)
{
    Bytes out{0x01, 0xFE, uint8_t(type >> 8), uint8_t(type), uint8_t(payload.size() >> 24),
              uint8_t(payload.size() >> 16), uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::string lastLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line, last = "-";
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last;
}

} // namespace

Bytes response(Message request, const Bytes& sessionId, const Answer& a, const SeccValues& values)
{
    if (request == Message::AppProtocol) {
        Exi_SAP_supportedAppProtocolResType res{};
        res.ResponseCode = a.code;
        res.SchemaID = evsim::kSchemaId;
        res.SchemaIDFlag = a.code <= 1;
        return encode(EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID, &res);
    }
    Exi_BinaryType sid = view(sessionId);
    Exi_ISO_MessageHeaderType header{};
    header.SessionID = &sid;
    Exi_ISO_BodyType body{};
    body.BodyElementFlag = 1;
    Exi_ISO_V2G_MessageType message{};
    message.Header = &header;
    message.Body = &body;

    Exi_ISO_AC_EVSEStatusType status{};
    status.EVSENotification = a.notification;
    Exi_ISO_PhysicalValueType maxCurrent{0, kUnitA, 16};
    Exi_ISO_PhysicalValueType nominal{0, kUnitV, 230};
    Exi_StringType evseId = view(values.evseId);
    Exi_StringType meterId = view(values.meterId);

    Exi_ISO_SessionSetupResType setup{};
    Exi_ISO_PaymentOptionListType options{};
    Exi_ISO_SupportedEnergyTransferModeType modes{};
    Exi_ISO_ChargeServiceType service{};
    Exi_ISO_ServiceDiscoveryResType discovery{};
    Exi_ISO_ResponseOnlyType plain{};
    Exi_ISO_AuthorizationResType authorization{};
    Exi_ISO_RelativeTimeIntervalType interval{0, 86400, 1};
    Exi_ISO_PhysicalValueType pmax{0, kUnitW, 11000};
    Exi_ISO_PMaxScheduleEntryType entry{&interval, EXI_ISO_RELATIVE_TIME_INTERVAL_ID, &pmax, nullptr};
    Exi_ISO_PMaxScheduleType schedule{&entry};
    Exi_ISO_SAScheduleTupleType tuple{};
    Exi_ISO_SAScheduleListType list{&tuple};
    Exi_ISO_AC_EVSEChargeParameterType acParameter{&status, &nominal, &maxCurrent};
    Exi_ISO_ChargeParameterDiscoveryResType parameters{};
    Exi_ISO_EVSEStatusResType delivery{};
    Exi_ISO_MeterInfoType meter{};
    Exi_ISO_ChargingStatusResType charging{};

    switch (request) {
    case Message::SessionSetup:
        setup.ResponseCode = a.code;
        setup.EVSEID = &evseId;
        setup.EVSETimeStampFlag = 1;
        setup.EVSETimeStamp = 1767225600;
        body.BodyElementElementId = EXI_ISO_SESSION_SETUP_RES_ID;
        body.BodyElement = &setup;
        break;
    case Message::ServiceDiscovery:
        options.PaymentOptionCount = uint8_t(values.paymentOptions.size());
        std::copy(values.paymentOptions.begin(), values.paymentOptions.end(), options.PaymentOption);
        modes.EnergyTransferModeCount = uint8_t(values.energyModes.size());
        std::copy(values.energyModes.begin(), values.energyModes.end(), modes.EnergyTransferMode);
        service.ServiceID = values.chargeServiceId;
        service.SupportedEnergyTransferMode = &modes;
        discovery.ResponseCode = a.code;
        discovery.PaymentOptionList = &options;
        discovery.ChargeService = &service;
        body.BodyElementElementId = EXI_ISO_SERVICE_DISCOVERY_RES_ID;
        body.BodyElement = &discovery;
        break;
    case Message::PaymentServiceSelection:
    case Message::SessionStop:
        plain.ResponseCode = a.code;
        body.BodyElementElementId = request == Message::SessionStop ? EXI_ISO_SESSION_STOP_RES_ID
                                                                    : EXI_ISO_PAYMENT_SERVICE_SELECTION_RES_ID;
        body.BodyElement = &plain;
        break;
    case Message::Authorization:
        authorization.ResponseCode = a.code;
        authorization.EVSEProcessing = a.processing;
        body.BodyElementElementId = EXI_ISO_AUTHORIZATION_RES_ID;
        body.BodyElement = &authorization;
        break;
    case Message::ChargeParameterDiscovery:
        tuple.SAScheduleTupleID = values.tupleId;
        tuple.PMaxSchedule = &schedule;
        parameters.ResponseCode = a.code;
        parameters.EVSEProcessing = a.processing;
        parameters.SASchedulesFlag = a.processing == evsim::Finished;
        parameters.SASchedules = &list;
        parameters.SASchedulesElementId = EXI_ISO_SA_SCHEDULE_LIST_ID;
        parameters.EVSEChargeParameter = &acParameter;
        parameters.EVSEChargeParameterElementId = EXI_ISO_AC_EVSE_CHARGE_PARAMETER_ID;
        body.BodyElementElementId = EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID;
        body.BodyElement = &parameters;
        break;
    case Message::PowerDelivery:
    case Message::MeteringReceipt:
        delivery.ResponseCode = a.code;
        delivery.EVSEStatus = &status;
        delivery.EVSEStatusElementId = EXI_ISO_AC_EVSE_STATUS_ID;
        body.BodyElementElementId = request == Message::PowerDelivery ? EXI_ISO_POWER_DELIVERY_RES_ID
                                                                      : EXI_ISO_METERING_RECEIPT_RES_ID;
        body.BodyElement = &delivery;
        break;
    case Message::ChargingStatus:
        meter.MeterID = &meterId;
        meter.MeterReadingFlag = a.meterWh.has_value();
        meter.MeterReading = a.meterWh.value_or(0);
        charging.ResponseCode = a.code;
        charging.EVSEID = &evseId;
        charging.SAScheduleTupleID = values.tupleId;
        charging.EVSEMaxCurrentFlag = 1;
        charging.EVSEMaxCurrent = &maxCurrent;
        charging.MeterInfoFlag = 1;
        charging.MeterInfo = &meter;
        charging.ReceiptRequiredFlag = 1;
        charging.ReceiptRequired = a.receiptRequired;
        charging.AC_EVSEStatus = &status;
        body.BodyElementElementId = EXI_ISO_CHARGING_STATUS_RES_ID;
        body.BodyElement = &charging;
        break;
    default:
        return {};
    }
    return encode(EXI_ISO_V2G_MESSAGE_ID, &message);
}

bool decodeRequest(const Bytes& exi, bool handshake, Request* out, std::string* problem)
{
    std::vector<uint64_t> storage(65536 / 8);
    Exi_DecodeWorkspaceType ws;
    Exi_InitDecodeWorkspace(&ws, exi.data(), reinterpret_cast<uint8_t*>(storage.data()), uint16_t(exi.size()),
                            uint16_t(65535), 0);
    ws.Storage.SchemaSetId = handshake ? EXI_SCHEMA_SET_SAP : EXI_SCHEMA_SET_ISO;
    if (Exi_Decode(&ws) != EXI_STATUS_OK) {
        *problem = "request does not decode";
        return false;
    }
    const void* root = ws.Storage.StoragePtr;
    if (handshake) {
        if (ws.Storage.RootElementId != EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID) {
            *problem = "no supportedAppProtocolReq";
            return false;
        }
        out->message = Message::AppProtocol;
        out->text = "supportedAppProtocolReq";
        for (const auto* p = static_cast<const Exi_SAP_supportedAppProtocolReqType*>(root)->AppProtocol; p;
             p = p->NextAppProtocolPtr) {
            const std::string ns(reinterpret_cast<const char*>(p->ProtocolNamespace->Buffer), p->ProtocolNamespace->Length);
            out->text += " " + ns + ":" + std::to_string(p->VersionNumberMajor) + "." +
                         std::to_string(p->VersionNumberMinor) + " schema=" + std::to_string(p->SchemaID) +
                         " priority=" + std::to_string(p->Priority);
        }
        return true;
    }
    if (ws.Storage.RootElementId != EXI_ISO_V2G_MESSAGE_ID) {
        *problem = "no V2G_Message";
        return false;
    }
    const auto* m = static_cast<const Exi_ISO_V2G_MessageType*>(root);
    if (m->Header->SessionID)
        out->sessionId.assign(m->Header->SessionID->Buffer, m->Header->SessionID->Buffer + m->Header->SessionID->Length);
    const void* e = m->Body->BodyElement;
    switch (m->Body->BodyElementElementId) {
    case EXI_ISO_SESSION_SETUP_REQ_ID: {
        const auto* r = static_cast<const Exi_ISO_SessionSetupReqType*>(e);
        out->message = Message::SessionSetup;
        out->text = "SessionSetupReq evcc=" + evsim::hex(Bytes(r->EVCCID->Buffer, r->EVCCID->Buffer + r->EVCCID->Length));
        break;
    }
    case EXI_ISO_SERVICE_DISCOVERY_REQ_ID:
        out->message = Message::ServiceDiscovery;
        out->text = "ServiceDiscoveryReq";
        break;
    case EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID: {
        const auto* r = static_cast<const Exi_ISO_PaymentServiceSelectionReqType*>(e);
        out->message = Message::PaymentServiceSelection;
        out->text = std::string("PaymentServiceSelectionReq ") + evsim::paymentOptionName(r->SelectedPaymentOption);
        for (const auto* s = r->SelectedServiceList->SelectedService; s; s = s->NextSelectedServicePtr)
            out->text += " service=" + std::to_string(s->ServiceID);
        break;
    }
    case EXI_ISO_AUTHORIZATION_REQ_ID: {
        const auto* r = static_cast<const Exi_ISO_AuthorizationReqType*>(e);
        out->message = Message::Authorization;
        out->text = "AuthorizationReq";
        if (r->IdFlag || r->GenChallengeFlag)
            *problem = "AuthorizationReq with Id or GenChallenge under external payment";
        break;
    }
    case EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID: {
        const auto* r = static_cast<const Exi_ISO_ChargeParameterDiscoveryReqType*>(e);
        out->message = Message::ChargeParameterDiscovery;
        out->text = std::string("ChargeParameterDiscoveryReq ") + evsim::energyModeName(r->RequestedEnergyTransferMode);
        if (r->EVChargeParameterElementId != EXI_ISO_AC_EV_CHARGE_PARAMETER_ID) {
            *problem = "ChargeParameterDiscoveryReq without AC_EVChargeParameter";
        } else {
            const auto* ac = static_cast<const Exi_ISO_AC_EVChargeParameterType*>(r->EVChargeParameter);
            out->text += " max_a=" + std::to_string(evsim::toDouble({ac->EVMaxCurrent->Value, ac->EVMaxCurrent->Multiplier}));
        }
        break;
    }
    case EXI_ISO_POWER_DELIVERY_REQ_ID: {
        const auto* r = static_cast<const Exi_ISO_PowerDeliveryReqType*>(e);
        static const char* const progress[] = {"Start", "Stop", "Renegotiate"};
        out->message = Message::PowerDelivery;
        out->text = std::string("PowerDeliveryReq ") + progress[std::min<uint32_t>(r->ChargeProgress, 2)] +
                    " tuple=" + std::to_string(r->SAScheduleTupleID);
        break;
    }
    case EXI_ISO_CHARGING_STATUS_REQ_ID:
        out->message = Message::ChargingStatus;
        out->text = "ChargingStatusReq";
        break;
    case EXI_ISO_METERING_RECEIPT_REQ_ID: {
        const auto* r = static_cast<const Exi_ISO_MeteringReceiptReqType*>(e);
        out->message = Message::MeteringReceipt;
        out->text = "MeteringReceiptReq meter=" + std::to_string(r->MeterInfo->MeterReading) + " id=" +
                    std::string(reinterpret_cast<const char*>(r->MeterInfo->MeterID->Buffer), r->MeterInfo->MeterID->Length);
        break;
    }
    case EXI_ISO_SESSION_STOP_REQ_ID:
        out->message = Message::SessionStop;
        out->text = std::string("SessionStopReq ") +
                    (static_cast<const Exi_ISO_SessionStopReqType*>(e)->ChargingSession == 0 ? "Terminate" : "Pause");
        break;
    default:
        *problem = "unexpected body element " + std::to_string(m->Body->BodyElementElementId);
        return false;
    }
    return true;
}

CSeccDouble::CSeccDouble(Script script, const std::string& link, const std::string& address, SeccValues values)
    : m_script(std::move(script)), m_values(std::move(values)), m_address(address), m_meter(m_script.meterStart)
{
    m_index = if_nametoindex(link.c_str());
    m_udp = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(15118);
    const int one = 1;
    setsockopt(m_udp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    const bool udpBound = ::bind(m_udp, reinterpret_cast<sockaddr*>(&any), sizeof(any)) == 0;
    m_listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_scope_id = m_index;
    inet_pton(AF_INET6, address.c_str(), &local.sin6_addr);
    socklen_t length = sizeof(local);
    m_ready = udpBound && ::bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
              ::listen(m_listener, 2) == 0 &&
              getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    m_port = ntohs(local.sin6_port);
    m_thread = std::thread([this] { run(); });
}

CSeccDouble::~CSeccDouble()
{
    m_stop = true;
    m_thread.join();
    ::close(m_udp);
    ::close(m_listener);
}

void CSeccDouble::note(std::vector<std::string>& list, const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    list.push_back(text);
}

std::vector<std::string> CSeccDouble::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<std::string> CSeccDouble::problems() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_problems;
}

std::vector<uint8_t> CSeccDouble::sdpSecurities() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sdpSecurities;
}

int CSeccDouble::count(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const std::string& r) { return r.rfind(prefix, 0) == 0; }));
}

void CSeccDouble::run()
{
    while (!m_stop) {
        pollfd fds[2] = {{m_udp, POLLIN, 0}, {m_listener, POLLIN, 0}};
        if (::poll(fds, 2, 50) <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            onDatagram();
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                serve(fd);
                ::close(fd);
            }
        }
    }
}

void CSeccDouble::onDatagram()
{
    uint8_t request[64];
    sockaddr_in6 peer{};
    socklen_t length = sizeof(peer);
    const ssize_t n = ::recvfrom(m_udp, request, sizeof(request), 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (n != 10 || request[0] != 0x01 || request[1] != 0xFE || request[2] != 0x90 || request[3] != 0x00) {
        note(m_problems, "SDP request of " + std::to_string(n) + " bytes");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sdpSecurities.push_back(request[8]);
    }
    if (!m_script.answerSdp)
        return;
    Bytes payload(20, 0);
    inet_pton(AF_INET6, m_address.c_str(), payload.data());
    payload[16] = uint8_t(m_port >> 8);
    payload[17] = uint8_t(m_port);
    payload[18] = m_script.sdpSecurity.value_or(request[8]);
    payload[19] = 0x00;
    const Bytes answer = frame(payload, 0x9001);
    ::sendto(m_udp, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
}

void CSeccDouble::serve(int fd)
{
    timeval tick{0, 50000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof(tick));
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    if (m_script.tls) {
        context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_cipher_list(context, "ECDHE-ECDSA-AES128-SHA256");
        SSL_CTX_use_certificate_file(context, m_script.certificate.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context, m_script.key.c_str(), SSL_FILETYPE_PEM);
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        int r = 0;
        for (int tries = 0; tries < 100 && !m_stop; ++tries) {
            r = SSL_accept(ssl);
            if (r == 1 || SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ)
                break;
        }
        if (r != 1) {
            note(m_problems, "TLS handshake failed");
            SSL_free(ssl);
            SSL_CTX_free(context);
            return;
        }
        note(m_requests, std::string("TLS ") + SSL_get_version(ssl) + " " + SSL_get_cipher_name(ssl));
    }
    // Reads exactly n bytes; false when the vehicle closed or the double stops.
    const auto readExactly = [&](uint8_t* out, size_t n) {
        size_t got = 0;
        while (got < n && !m_stop) {
            const int r = ssl ? SSL_read(ssl, out + got, int(n - got)) : int(::recv(fd, out + got, n - got, 0));
            if (r > 0) {
                got += size_t(r);
                continue;
            }
            const bool again = ssl ? SSL_get_error(ssl, r) == SSL_ERROR_WANT_READ
                                   : (r < 0 && (errno == EAGAIN || errno == EINTR));
            if (!again)
                return false;
        }
        return got == n;
    };
    for (;;) {
        uint8_t header[8];
        if (!readExactly(header, 8))
            break;
        const uint32_t length = uint32_t(header[4]) << 24 | uint32_t(header[5]) << 16 | uint32_t(header[6]) << 8 | header[7];
        if (header[0] != 0x01 || header[1] != 0xFE || header[2] != 0x80 || header[3] != 0x01 || length > 65535) {
            note(m_problems, "V2GTP header of a request");
            break;
        }
        Bytes payload(length);
        if (!readExactly(payload.data(), length))
            break;
        Bytes answer;
        if (!handle(payload, &answer))
            continue;
        const Bytes message = frame(answer);
        if (ssl)
            SSL_write(ssl, message.data(), int(message.size()));
        else
            ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    }
    if (ssl) {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
}

bool CSeccDouble::handle(const Bytes& payload, Bytes* answer)
{
    Request request;
    std::string problem;
    const bool handshake = !m_handshakeDone;
    if (!decodeRequest(payload, handshake, &request, &problem)) {
        note(m_problems, problem);
        return false;
    }
    if (!problem.empty())
        note(m_problems, problem);
    const Bytes session = sessionBytes(kSessionId);
    if (request.message == Message::SessionSetup && request.sessionId != Bytes(8, 0))
        note(m_problems, "SessionSetupReq with session id " + evsim::hex(request.sessionId));
    if (!handshake && request.message != Message::SessionSetup && request.sessionId != session)
        note(m_problems, request.text + " with session id " + evsim::hex(request.sessionId));
    std::string text = request.text;
    if (!m_script.pilotFile.empty())
        text += " @" + lastLine(m_script.pilotFile);
    note(m_requests, text);

    const std::string name = evsim::requestName(request.message);
    if (name == m_script.silentAt)
        return false;
    Answer a;
    switch (request.message) {
    case Message::AppProtocol:
        m_handshakeDone = true;
        break;
    case Message::SessionSetup:
        a.code = 1; // OK_NewSessionEstablished
        break;
    case Message::Authorization:
        a.processing = m_authorizations++ < m_script.authorizationOngoing ? evsim::Ongoing : evsim::Finished;
        break;
    case Message::ChargeParameterDiscovery:
        a.processing = m_chargeParameters++ < m_script.chargeParameterOngoing ? evsim::Ongoing : evsim::Finished;
        break;
    case Message::ChargingStatus:
        a.meterWh = m_meter;
        m_meter += m_script.meterStep;
        if (++m_statuses == m_script.stopChargingAt)
            a.notification = evsim::StopCharging;
        break;
    default:
        break;
    }
    if (name == m_script.failAt)
        a.code = request.message == Message::AppProtocol ? 2 : m_script.failCode;
    *answer = response(request.message, session, a, m_values);
    return !answer->empty();
}

} // namespace evsimtest

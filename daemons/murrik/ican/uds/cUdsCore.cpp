#include "ican/uds/cUdsCore.h"

#include "ican/uds/UdsIdentifiers.h"
#include "uds/UdsRequest.h"

#include "frames/LedPayloads.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"

#include "logwell/DLT_Logs.h"

#include <QDebug>

namespace {

const char* const kEntryLabel =
    "void ciCanApplication::iCanUdsApplication(uint8_t, uint16_t, uint8_t, QByteArray, MEM_SIG_TYP)";
const char* const kNotifyLabel = "void ciCanApplication::onNewNotificationFromM4(CTTYMessage)";
const char* const kTimeoutLabel = "void ciCanApplication::onPendingResponseTimeout()";
constexpr int kLedChainStep = 120;

bool isPemCsr(const QString& text)
{
    return text.startsWith(QLatin1String("-----BEGIN CERTIFICATE REQUEST-----")) ||
           text.startsWith(QLatin1String("-----BEGIN NEW CERTIFICATE REQUEST-----"));
}

QString hex(int value)
{
    return QString::number(value, 16);
}

} // namespace

bool isUdsLedConfirmation(int type)
{
    switch (type) {
    case LED_RGB_WRITE_CONF:
    case LED_RGB_READ_CONF:
    case LED_RGB_MODE_CONF:
    case LED_RGB_RD_CONF:
    case LED_MODE_WR_CONF:
    case LED_BRIGHTNESS_WR_CONF:
    case LED_BRIGHTNESS_RD_CONF:
        return true;
    default:
        return false;
    }
}

cUdsCore::cUdsCore(IUdsPort& port, int pendingMs) : m_port(port), m_pendingMs(pendingMs)
{
}

void cUdsCore::iCanUdsApplication(uint8_t service, uint16_t identifier, uint8_t kind, const QByteArray& data,
                                  int item)
{
    // A request dropped while another waits must not take over the waiting one's identity.
    if (!m_ready)
        return;
    m_service = service;
    m_identifier = identifier;
    const int eepromItem = udsEepromItem(identifier);
    m_ready = false;
    switch (kind) {
    case ICAN_TP_READ_ID_IND:
        if (eepromItem)
            readEeprom(eepromItem);
        else if (udsLedIdentifier(identifier))
            readLed(identifier);
        else
            readOther(identifier);
        break;
    case ICAN_TP_WRITE_ID_IND:
        if (eepromItem)
            writeEeprom(eepromItem, data);
        else
            writeOther(identifier, data);
        break;
    case ICAN_TP_IOC_ID_IND:
        if (udsLedIdentifier(identifier))
            controlLed(identifier, data);
        else
            controlOther(identifier, data);
        break;
    case ICAN_ISOTP_ID_IND:
        routine(data);
        break;
    case UDS_KIND_OTHER:
        qWarning().noquote() << "Invalid type";
        answer(NRC_INVALID_FORMAT);
        break;
    case MEM_READ_CONF:
        eepromConfirmed(item);
        break;
    default:
        if (isUdsLedConfirmation(kind)) {
            ledConfirmed(kind, data);
            break;
        }
        // Not a kind this application serves: nothing waits on it.
        qWarning().noquote() << "[iCanUdsApplication] unknown kind" << kind;
        m_ready = true;
        break;
    }
}

void cUdsCore::answer(uint8_t nrc, const QByteArray& data)
{
    if (nrc != NRC_RESPONSE_PENDING) {
        m_ready = true;
        // The request ends here: no re-run and no late confirmation may answer it again.
        if (m_pendingRunning)
            stopPendingResponseTimer();
        m_eepromWaiting = false;
        m_ledReadPending = false;
        m_ledWritePending = false;
    }
    if (nrc == NRC_POSITIVE) {
        qInfo().noquote() << kEntryLabel << "Positive Response To Be Sent";
        respondToUdsRequset(m_service, m_service == 0x31 ? m_routineIdentifier : m_identifier, data, POSITIVE, nrc);
    } else {
        qInfo().noquote() << kEntryLabel << "Negative Response To Be Sent with type" << int(nrc);
        respondToUdsRequset(m_service, m_identifier, data, NEGATIVE, nrc);
    }
}

void cUdsCore::respondToUdsRequset(uint8_t service, uint16_t identifier, QByteArray data, ResponseStatus_t status,
                                   uint8_t nrc)
{
    QByteArray bytes;
    if (status == NEGATIVE) {
        if (nrc == NRC_RESPONSE_PENDING) {
            qInfo().noquote() << "pendingResponseTimer starts";
            m_pendingRunning = true;
            m_port.startPendingTimer(m_pendingMs);
        }
        data.clear();
        qInfo().noquote() << "ldata Cleared" << data.toHex();
        bytes.append(char(0x7F)).append(char(service)).append(char(nrc));
        qWarning().noquote() << "Negative Response Value" << bytes.toHex(' ');
    } else {
        qInfo().noquote() << "Positive Response To Be Sent";
        if (service == 0x31)
            bytes.append(char(0x71)).append(char(m_routineSubfunction));
        else
            bytes.append(char(service + 0x40));
        bytes.append(char(identifier >> 8)).append(char(identifier & 0xFF)).append(data);
        qInfo().noquote() << "Data To Be Sent Are " << udsLogText(bytes, identifier);
    }
    m_port.writeAnswer(bytes);
}

void cUdsCore::readEeprom(int item)
{
    m_writeConfirmed = false;
    m_item = item;
    m_eepromWaiting = true;
    qInfo().noquote() << "[iCanUdsApplication] " << item << "UDS";
    cMemReadReq read;
    read.init(item);
    m_port.sendToM4(MEM_READ_REQ, M4_DST_EEPROM, read.toByteArray());
    answer(NRC_RESPONSE_PENDING);
}

void cUdsCore::writeEeprom(int item, const QByteArray& data)
{
    if (!cMemWriteReq::fits(data)) {
        qWarning().noquote() << "[iCanUdsApplication]" << cMemWriteReq::tooLong(item, data.size());
        answer(NRC_INVALID_FORMAT);
        return;
    }
    m_writeConfirmed = false;
    m_item = item;
    m_eepromWaiting = true;
    qInfo().noquote() << "[iCanUdsApplication] " << item << "UDS";
    cMemWriteReq write;
    write.init(item, data);
    m_port.sendToM4(MEM_WRITE_REQ, M4_DST_EEPROM, write.toByteArray());
    qInfo().noquote() << "[iCanUdsApplication] write To EEPROM";
    qWarning().noquote() << "[UDS]: ICAN_TP_WRITE_ID_IND pending response";
    answer(NRC_RESPONSE_PENDING);
}

void cUdsCore::onMemWriteConf()
{
    // Only the write this request made is confirmed here; other writes go their own way.
    if (m_eepromWaiting && m_service == 0x2E)
        m_writeConfirmed = true;
}

void cUdsCore::onMemReadConf(int item)
{
    // Reads the daemon makes for itself also pass by: only a waiting request is answered.
    if (!m_eepromWaiting || item != m_item)
        return;
    m_itemConfirmed = true;
    m_ready = true;
    iCanUdsApplication(m_service, m_identifier, MEM_READ_CONF, {}, item);
}

void cUdsCore::eepromConfirmed(int item)
{
    stopPendingResponseTimer();
    const QByteArray data = m_writeConfirmed ? QByteArray() : m_port.memMapValue(item);
    m_itemConfirmed = false;
    m_writeConfirmed = false;
    answer(NRC_POSITIVE, data);
}

void cUdsCore::sendLed(int type, const QByteArray& payload)
{
    m_port.sendToM4(type, M4_DST_LED, payload);
}

void cUdsCore::ledPending(const char* name)
{
    qWarning().noquote() << "[UDS]: " + QLatin1String(name) + " pending response";
    answer(NRC_RESPONSE_PENDING);
}

void cUdsCore::readLed(uint16_t identifier)
{
    const UdsLedIdentifier* led = udsLedIdentifier(identifier);
    qInfo().noquote() << kEntryLabel << "READ_ID " + QLatin1String(led->name);
    if (identifier == 0x1500) {
        cLedRgbRdReq read;
        read.init(0, 0);
        sendLed(LED_RGB_RD_REQ, read.toByteArray());
        m_keepColour = false;
    } else if (identifier == 0x1501) {
        cLedBrightnessWrReq read;
        read.init(0, 0);
        sendLed(LED_BRIGHTNESS_RD_REQ, read.toByteArray());
        m_keepColour = false;
    } else {
        m_ledTarget = uint8_t(led->group < 0 ? 0 : led->group);
        cLedRgbReadReq read;
        read.init(m_ledTarget);
        sendLed(LED_RGB_READ_REQ, read.toByteArray());
        m_keepColour = true;
    }
    m_ledReadPending = true;
    ledPending(led->name);
}

void cUdsCore::controlLed(uint16_t identifier, const QByteArray& data)
{
    const UdsLedIdentifier* led = udsLedIdentifier(identifier);
    qInfo().noquote() << kEntryLabel << "IOC_ID " + QLatin1String(led->name);
    const bool single = identifier == 0x1500 || identifier == 0x1501;
    // Never read past the request: a short one is refused before anything is sent.
    if (data.size() < (single ? 1 : 4)) {
        qWarning().noquote() << "[UDS]: " + QLatin1String(led->name) + " too few bytes" << data.size();
        answer(NRC_INVALID_FORMAT);
        return;
    }
    qInfo().noquote() << "The iocpara = " << int(uint8_t(data.at(0)));
    const auto byte = [&data](int i) { return int(uint8_t(data.at(i))); };
    if (identifier == 0x1500) {
        cLedRgbRdReq write;
        write.init(0xFF, byte(0));
        sendLed(LED_MODE_WR_REQ, write.toByteArray());
    } else if (identifier == 0x1501) {
        m_ledLevel = uint8_t(byte(0));
        m_ledTarget = 0xFF;
        cLedRgbModeReq mode;
        mode.init(m_ledTarget, cLedRgbModeReq::On);
        sendLed(LED_RGB_MODE_REQ, mode.toByteArray());
    } else {
        m_ledTarget = uint8_t(led->group < 0 ? 0xFF : (1 << led->group));
        m_ledLevel = uint8_t(byte(3));
        cLedRgbWriteReq colour;
        colour.init(m_ledTarget, byte(0), byte(1), byte(2));
        sendLed(LED_RGB_WRITE_REQ, colour.toByteArray());
    }
    m_ledWritePending = true;
    ledPending(led->name);
}

void cUdsCore::ledConfirmed(uint8_t kind, const QByteArray& payload)
{
    switch (kind) {
    case LED_RGB_READ_CONF: {
        m_ledAnswer = payload.left(3);
        cLedBrightnessWrReq read;
        read.init(m_ledTarget, 0);
        sendLed(LED_BRIGHTNESS_RD_REQ, read.toByteArray());
        qWarning().noquote() << "[UDS]: LED_RGB_READ_CONF failed with response" << kLedChainStep;
        answer(NRC_RESPONSE_PENDING);
        break;
    }
    case LED_BRIGHTNESS_RD_CONF:
        if (m_keepColour)
            m_keepColour = false;
        else
            m_ledAnswer.clear();
        m_ledAnswer.append(payload.left(1));
        answer(NRC_POSITIVE, m_ledAnswer);
        break;
    case LED_RGB_RD_CONF:
        answer(NRC_POSITIVE, payload);
        break;
    case LED_RGB_WRITE_CONF: {
        cLedRgbModeReq mode;
        mode.init(m_ledTarget, cLedRgbModeReq::On);
        sendLed(LED_RGB_MODE_REQ, mode.toByteArray());
        qWarning().noquote() << "[UDS]: LED_RGB_WRITE_CONF failed with response" << kLedChainStep;
        answer(NRC_RESPONSE_PENDING);
        break;
    }
    case LED_RGB_MODE_CONF: {
        cLedBrightnessWrReq level;
        level.init(m_ledTarget, m_ledLevel);
        sendLed(LED_BRIGHTNESS_WR_REQ, level.toByteArray());
        qInfo().noquote() << "Sending LED_BRIGHTNESS_WR_REQ now";
        qWarning().noquote() << "[UDS]: LED_RGB_MODE_CONF failed with response" << kLedChainStep;
        answer(NRC_RESPONSE_PENDING);
        break;
    }
    case LED_MODE_WR_CONF:
    case LED_BRIGHTNESS_WR_CONF:
        answer(NRC_POSITIVE);
        break;
    default:
        m_ready = true;
        break;
    }
}

bool cUdsCore::onLedConfirmation(int type, const QByteArray& payload)
{
    const bool write = type == LED_RGB_WRITE_CONF || type == LED_RGB_MODE_CONF || type == LED_MODE_WR_CONF ||
                       type == LED_BRIGHTNESS_WR_CONF;
    if (!isUdsLedConfirmation(type) || (write ? !m_ledWritePending : !m_ledReadPending))
        return false;
    bool decoded = false;
    int status = 0;
    const char* name = "";
    QString undecodable;
    QString failed;
    bool labelled = true;
    switch (type) {
    case LED_RGB_WRITE_CONF: {
        cLedRgbWriteConf conf;
        decoded = conf.fromByteArray(payload);
        status = conf.status;
        name = "LED_RGB_WRITE_CONF";
        labelled = false;
        undecodable = QStringLiteral("Could not deserialize LED_RGB_WRITE_CONF");
        failed = QStringLiteral("[M4Led]: LED_RGB_WRITE_CONF failed. status");
        break;
    }
    case LED_RGB_READ_CONF: {
        cLedRgbReadConf conf;
        decoded = conf.fromByteArray(payload);
        status = conf.status;
        name = "LED_RGB_READ_CONF";
        undecodable = QStringLiteral("[M4Led]: Could not deserialize led read request :");
        failed = QStringLiteral("[M4Led]: LED_RGB_READ_CONF failed");
        break;
    }
    case LED_RGB_MODE_CONF:
    case LED_MODE_WR_CONF: {
        cLedRgbModeConf conf;
        decoded = conf.fromByteArray(payload);
        status = conf.status;
        name = type == LED_RGB_MODE_CONF ? "LED_RGB_MODE_CONF" : "LED_MODE_WR_CONF";
        labelled = type == LED_RGB_MODE_CONF;
        undecodable = QStringLiteral("Could not deserialize ") + QLatin1String(name);
        failed = QStringLiteral("[M4Led]: %1 failed. status").arg(QLatin1String(name));
        break;
    }
    case LED_RGB_RD_CONF: {
        cLedRgbRdReq conf;
        decoded = conf.fromByteArray(payload);
        status = conf.status();
        name = "LED_RGB_RD_CONF";
        undecodable = QStringLiteral("[M4Led]: Could not deserialize LED_RGB_RD_CONF");
        failed = QStringLiteral("[M4Led]: LED_RGB_RD_CONF failed. status");
        break;
    }
    default: {
        cLedBrightnessWrReq conf;
        decoded = conf.fromByteArray(payload);
        status = conf.status();
        name = type == LED_BRIGHTNESS_WR_CONF ? "LED_BRIGHTNESS_WR_CONF" : "LED_BRIGHTNESS_RD_CONF";
        undecodable = QStringLiteral("[M4Led]: Could not deserialize ") + QLatin1String(name);
        failed = QStringLiteral("[M4Led]: %1 failed. status").arg(QLatin1String(name));
        break;
    }
    }
    if (labelled)
        qInfo().noquote() << kNotifyLabel << name;
    else
        qInfo().noquote() << name;
    if (!decoded) {
        // The lines without the LED prefix belong to the service log.
        if (undecodable.startsWith(QLatin1String("[M4Led]")))
            qWarning().noquote() << undecodable;
        else
            qCWarning(svc).noquote() << undecodable;
        return false;
    }
    if (status != 0) {
        // The request then ends by the pending time-out.
        qWarning().noquote() << failed << hex(status);
        return false;
    }
    if (type == LED_RGB_RD_CONF || type == LED_BRIGHTNESS_RD_CONF)
        qInfo().noquote() << QStringLiteral("[M4Led]: %1: index M4 %2 -> A9 %3")
                                 .arg(QLatin1String(name))
                                 .arg(payload.size() == 2 ? int(uint8_t(payload.at(0))) : 0)
                                 .arg(int(m_ledTarget));
    m_ready = true;
    iCanUdsApplication(m_service, m_identifier, uint8_t(type), payload, kNoItem);
    return true;
}

void cUdsCore::readOther(uint16_t identifier)
{
    const QString type = udsCsrType(identifier);
    if (type.isEmpty()) {
        readIdentifier(identifier);
        return;
    }
    ResponseStatus_t status = NEGATIVE;
    QByteArray data;
    const uint8_t nrc = handleCsrRequest(type, status, data);
    answer(status == POSITIVE ? uint8_t(NRC_POSITIVE) : nrc, data);
}

uint8_t cUdsCore::handleCsrRequest(const QString& type, ResponseStatus_t& status, QByteArray& data)
{
    m_item = 0;
    status = NEGATIVE;
    if (!m_port.csrConfigExists()) {
        qCWarning(svc).noquote() << "[CSR]: CSR generation for " + type + " not possible due to missing config file"
                                 << QLatin1String(kCsrConfigPath);
        return NRC_CONDITIONS_NOT_CORRECT;
    }
    const QString name = m_port.csrName();
    qInfo().noquote() << "Koram Is " + name;
    if (!m_port.isPkiReady()) {
        qCWarning(svc).noquote() << "Pki Is not Ready";
        return NRC_GENERAL_REJECT;
    }
    if (!m_pendingRunning) {
        m_itemConfirmed = false;
        m_port.requestCsr(name, type);
        qCWarning(svc).noquote() << "[handleCsrRequest]: CSR generation started for" << type;
        return NRC_RESPONSE_PENDING;
    }
    const QString csr = m_port.csr();
    if (csr.isEmpty()) {
        qCWarning(svc).noquote() << "[handleCsrRequest]: CSR generation pending for " + type;
        return NRC_RESPONSE_PENDING;
    }
    m_itemConfirmed = true;
    stopPendingResponseTimer();
    if (csr.size() > kMaxCsrLength) {
        qCWarning(svc).noquote() << "[handleCsrRequest]: " + type + " file to big" << csr;
        return NRC_INVALID_FORMAT;
    }
    // A failure text of the generation is no signing request: the tester must not take it for one.
    if (!isPemCsr(csr)) {
        qCWarning(svc).noquote() << "[handleCsrRequest]: " + type + " generation failed:" << csr;
        return NRC_CONDITIONS_NOT_CORRECT;
    }
    data = csr.toUtf8();
    qWarning().noquote() << "ciCanApplication::NRC_TYP ciCanApplication::handleCsrRequest(const QString&, "
                            "ciCanApplication::ResponseStatus_t&, QByteArray&)"
                         << "[handleCsrRequest]: " + type + " send " + csr;
    status = POSITIVE;
    return NRC_POSITIVE;
}

void cUdsCore::onPendingExpiry()
{
    // An expiry queued before the timer was stopped belongs to no request.
    if (!m_pendingRunning)
        return;
    ++m_pendingCount;
    qInfo().noquote() << kTimeoutLabel << "counter:" << m_pendingCount;
    // Giving up comes first, so a request whose item was confirmed cannot wait for ever.
    if (m_pendingCount > kMaxPendingReruns) {
        qInfo().noquote() << kTimeoutLabel << "Stopping the pendingResponseTimer";
        stopPendingResponseTimer();
        QByteArray bytes;
        bytes.append(char(0x7F)).append(char(m_service)).append(char(NRC_NO_RESPONSE_FROM_SUBNET));
        m_port.writeAnswer(bytes);
        m_ready = true;
        m_eepromWaiting = false;
        m_ledReadPending = false;
        m_ledWritePending = false;
        return;
    }
    // Only a read can be asked again; a write or control waits for its completion, and
    // re-running it as a read would answer the wrong request.
    if (m_service != 0x22) {
        QByteArray bytes;
        bytes.append(char(0x7F)).append(char(m_service)).append(char(NRC_RESPONSE_PENDING));
        qWarning().noquote() << "Negative Response Value" << bytes.toHex(' ');
        m_port.writeAnswer(bytes);
        return;
    }
    if (!m_itemConfirmed)
        m_ready = true;
    iCanUdsApplication(m_service, m_identifier, ICAN_TP_READ_ID_IND, {}, m_item);
}

void cUdsCore::stopPendingResponseTimer()
{
    m_pendingCount = 0;
    m_pendingRunning = false;
    qInfo().noquote() << "void ciCanApplication::stopPendingResponseTimer()" << "stop pending response timer";
    m_port.stopPendingTimer();
}

void cUdsCore::onCsrChanged()
{
    qInfo().noquote() << "void ciCanApplication::onCsrChanged()";
    // Only a waiting signing-request read takes the new request: re-run as a read, a waiting
    // write (a certificate store among them) or control would be answered with it.
    if (!m_pendingRunning || m_service != 0x22 || udsCsrType(m_identifier).isEmpty()) {
        qWarning().noquote() << "void ciCanApplication::onCsrChanged()" << "ignore csr  changed, not our request";
        return;
    }
    m_ready = true;
    iCanUdsApplication(m_service, m_identifier, ICAN_TP_READ_ID_IND, {}, m_item);
}

void cUdsCore::onStoreCertificateConf(bool result)
{
    // Only a certificate write waits for a store; a stale state would answer the next one.
    if (m_ready || m_service != 0x2E || udsCsrType(m_identifier).isEmpty()) {
        qWarning().noquote() << "[CSR]: store result without a waiting request ignored";
        return;
    }
    m_storeResult = result;
    m_storeState = 1;
    m_ready = true;
    iCanUdsApplication(m_service, m_identifier, ICAN_TP_WRITE_ID_IND, {}, kNoItem);
}

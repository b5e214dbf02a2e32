#include "ican/ciCanApplication.h"

#include "core/cM4EEPROMController.h"
#include "core/cSequenceNumber.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"

#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QDebug>
#include <QFile>
#include <QTimer>

ciCanApplication::ciCanApplication(ciM4State* m4State, PersClient::iVaultClient* persistency,
                                   cM4EEPROMController* eeprom, QObject* parent)
    : QObject(parent), m_m4State(m4State), m_persistency(persistency), m_eeprom(eeprom)
{
    CTTYMessage::registerMetaType();
}

void ciCanApplication::onTTYReady()
{
    qInfo() << "[ciCanApplication] iCAN_TTYREADY start M4 signal registration";
    sendOemSwVersion2M4();
}

void ciCanApplication::onTTYerror()
{
    qWarning() << "[ciCanApplication] M4 TTY could not be opened";
}

void ciCanApplication::onEEPROMInitDone()
{
    qInfo() << "[ciCanApplication]: M4 EEPROM signals registered, Get the required Data from m4 for complete "
               "initialization";
    Q_EMIT sigiCANstartDbus();
}

void ciCanApplication::onPersistencyInitialized()
{
    qInfo() << "[ciCanApplication] persistency initialized";
}

QString ciCanApplication::readOemSwVersion() const
{
    // Line 2 of the version file carries the OEM software version.
    QFile file(station::qpath(QStringLiteral("/Version.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("00000");
    file.readLine();
    const QByteArray line = file.readLine();
    return line.isEmpty() ? QStringLiteral("0000") : QString::fromUtf8(line).trimmed();
}

void ciCanApplication::sendOemSwVersion2M4()
{
    qInfo() << "[iCanApplication]: Sending The SW Version To M4";
    const ciDecodeSwVersion decoded(readOemSwVersion());
    cM4SwVersionReq request;
    if (decoded.error() != 0) {
        qCritical() << "ciDecodeSwVersion decoding error";
        qInfo().noquote() << "M4 SW_VERSION_REQ send default version" << request.toByteArray();
    } else {
        request.init(decoded.charAt(0), decoded.charAt(1), decoded.charAt(2), decoded.charAt(3), decoded.charAt(4));
        qInfo().noquote() << "M4 SW_VERSION_REQ" << request.toByteArray();
    }
    Q_EMIT sendM4Message(
        CTTYMessage(SW_VERSION_REQ, M4_SOURCE_A7, M4_DST_CORE, cSequenceNumber::next(), request.toByteArray()));
}

void ciCanApplication::onNewNotificationFromM4(CTTYMessage message)
{
    switch (message.msgType) {
    case MSG_TEXT:
        handleText(message);
        break;
    case MEM_READ_CONF:
        handleMemRead(message);
        break;
    case MEM_WRITE_CONF:
        handleMemWrite(message);
        break;
    case RESET_CONF:
        handleReset(message);
        break;
    case SW_VERSION_CONF:
        handleSwVersion(message);
        break;
    case DTC_IND:
        handleDtc(message);
        break;
    default:
        break;
    }
}

void ciCanApplication::handleText(const CTTYMessage& message)
{
    cM4TextInd text;
    if (text.fromByteArray(message.payload))
        qInfo().noquote() << "M4 MSG_TEXT:" << text.textString();
    else
        qWarning().noquote() << "M4 MSG_TEXT:received invalid text message" << message.payload.toHex();
}

void ciCanApplication::handleMemRead(const CTTYMessage& message)
{
    cMemReadConf conf;
    const bool decoded = conf.fromByteArray(message.payload);
    // The PUK and the WPA3 key are shown by item and length only.
    if (decoded && isSecretMemItem(conf.item)) {
        qInfo().noquote() << "[MEM_READ_CONF] EEPROM Value " << message.retSeqNr << conf.item << "length"
                          << conf.data.size();
    } else {
        qInfo().noquote() << "[MEM_READ_CONF] Read conf " << message.payload.toHex();
        if (!decoded) {
            qWarning() << "Could not deserialize MEM_READ_CONF";
            return;
        }
        const int zero = conf.data.indexOf('\0');
        qInfo().noquote() << "[MEM_READ_CONF] EEPROM Value " << message.retSeqNr << conf.item << ":"
                          << QString::fromUtf8(zero < 0 ? conf.data : conf.data.left(zero)) << conf.data.toHex()
                          << conf.data.size();
    }
    storeItem(conf.item, conf.data);
}

void ciCanApplication::storeItem(int item, const QByteArray& data)
{
    if (!m_eeprom)
        return;
    m_eeprom->setMemMapValue(MEM_SIG_TYP(item), data);
    const auto byteAt = [&data](int i) { return i < data.size() ? int(quint8(data.at(i))) : 0; };
    switch (item) {
    case EEP_MAN_COM_RVK:
        qInfo("EEP_MAN_COM_RVK = %d.%d", byteAt(0), byteAt(1));
        Q_EMIT m_eeprom->sigIcanComRvk(byteAt(0), byteAt(1));
        break;
    case EEP_MAN_SYS_BRAND_ID:
        Q_EMIT m_eeprom->sigIcanSystemBrandID(uint(byteAt(0)));
        break;
    case EEP_MAN_SYS_M4_CAN: {
        const uint value = QString::fromUtf8(data).toUInt();
        QMutexLocker lock(&m_mutex);
        m_m4CanCommunication = (value == 1 || value == 2) ? value : 2;
        break;
    }
    default:
        break;
    }
}

void ciCanApplication::handleMemWrite(const CTTYMessage& message)
{
    cMemWriteConf conf;
    if (!conf.fromByteArray(message.payload)) {
        qWarning() << "Could not deserialize MEM_WRITE_CONF";
        return;
    }
    qInfo().noquote() << "[MEM_WRITE_CONF] Confirmed EEPROM Write for " << conf.item << "with state" << conf.status
                      << "and seqNr" << message.retSeqNr;
    cMemReadReq read;
    read.init(conf.item);
    Q_EMIT sendM4Message(
        CTTYMessage(MEM_READ_REQ, M4_SOURCE_A7, M4_DST_EEPROM, cSequenceNumber::next(), read.toByteArray()));
}

void ciCanApplication::handleReset(const CTTYMessage& message)
{
    cM4ResetConf conf;
    if (!conf.fromByteArray(message.payload))
        qWarning() << "Could not deserialize RESET_CONF";
    else if (conf.status != 0)
        qWarning().noquote() << "RESET_CONF  failed. status" << QString::number(conf.status, 16);
    else
        qWarning() << "System goes to sleep soon...";
}

void ciCanApplication::handleSwVersion(const CTTYMessage& message)
{
    cM4SwVersionConf conf;
    if (!conf.fromByteArray(message.payload)) {
        qWarning() << "Could not deserialize M4 SW_VERSION_CONF";
        return;
    }
    if (conf.status != 0) {
        qWarning("M4 SW_VERSION_CONF failed. %i.%i status %X", conf.major, conf.minor, conf.status);
        if (conf.status != 0xE2)
            return;
        ++m_swVersionFailures;
        if (m_swVersionFailures == kSwVersionFailuresForDtc) {
            Q_EMIT sigSetDTC(kDtcSwVersionConf, true, QStringLiteral("M4 SW_VERSION_CONF failed"), false);
        } else if (m_swVersionFailures < kSwVersionFailuresForDtc) {
            qInfo() << "Sending sendOemSwVersion2M4";
            QTimer::singleShot(m_swVersionRetryMs, this, &ciCanApplication::sendOemSwVersion2M4);
        }
        return;
    }
    qInfo("M4 SW_VERSION_CONF: %i.%i.%i, ICAN_PROT_GEN %i, ICAN_PROT_VER %i", conf.major, conf.minor, conf.patch,
          conf.protGen, conf.protVer);
    {
        QMutexLocker lock(&m_mutex);
        m_m4DbcVersion = QStringLiteral("%1.%2").arg(conf.protGen).arg(conf.protVer);
        m_m4SwVersion = QStringLiteral("%1.%2.%3").arg(conf.major).arg(conf.minor).arg(conf.patch);
    }
    if (m_swVersionFailures >= kSwVersionFailuresForDtc)
        Q_EMIT sigSetDTC(kDtcSwVersionConf, false, QString(), false);
}

void ciCanApplication::handleDtc(const CTTYMessage& message)
{
    qInfo().noquote() << "onNewNotificationFromM4" << "DTC_IND";
    cM4DtcInd indication;
    int result = 0xEE;
    if (indication.fromByteArray(message.payload)) {
        qInfo().noquote() << "void ciCanApplication::onNewNotificationFromM4(CTTYMessage)" << "DTC_IND:"
                          << indication.toString();
        const QString code = QString::number(indication.dtc, 16).toUpper();
        if (indication.state == 3) {
            qCCritical(svc).noquote() << QLatin1String("M4 DTC 0X") + code + QLatin1String(" is Set to be Active");
            Q_EMIT sigSetDTC(int32_t(indication.dtc), true, QStringLiteral("M4 DTC"), false);
            result = 0;
        } else if (indication.state == 4) {
            qCInfo(svc).noquote() << QLatin1String("M4 DTC 0X") + code + QLatin1String(" is Set to be Passive");
            Q_EMIT sigSetDTC(int32_t(indication.dtc), false, QStringLiteral("M4 DTC"), false);
            result = 0;
        }
    }
    cM4DtcResp response;
    response.init(result, message.seqNr);
    qInfo().noquote() << "DTC_RESP:" << response.toString();
    Q_EMIT sendM4Message(
        CTTYMessage(DTC_RESP, M4_SOURCE_A7, message.source, cSequenceNumber::next(), response.toByteArray()));
}

bool ciCanApplication::isReady2Sleep() const
{
    QMutexLocker lock(&m_mutex);
    return m_ready2Sleep;
}

void ciCanApplication::setReady2SleepPending()
{
    QMutexLocker lock(&m_mutex);
    m_ackPending = true;
}

void ciCanApplication::setReady2Sleep()
{
    bool acknowledge = false;
    {
        QMutexLocker lock(&m_mutex);
        m_ready2Sleep = true;
        acknowledge = m_ackPending;
        m_ackPending = false;
    }
    if (acknowledge)
        Q_EMIT sigAckknowledgeSleep();
}

void ciCanApplication::onSleepIndicated()
{
    if (isReady2Sleep())
        Q_EMIT sigAckknowledgeSleep();
    else
        setReady2SleepPending();
}

QString ciCanApplication::m4SwVersion() const
{
    QMutexLocker lock(&m_mutex);
    return m_m4SwVersion;
}

uint ciCanApplication::m4CanCommunication() const
{
    QMutexLocker lock(&m_mutex);
    return m_m4CanCommunication;
}

void ciCanApplication::inEepromThread(std::function<void(cM4EEPROMController*)> work)
{
    QPointer<cM4EEPROMController> eeprom = m_eeprom;
    if (!eeprom)
        return;
    QMetaObject::invokeMethod(eeprom.data(), [eeprom, work] {
        if (eeprom)
            work(eeprom.data());
    }, Qt::QueuedConnection);
}

void ciCanApplication::setPropEepSysHostName(const QString& value)
{
    inEepromThread([value](cM4EEPROMController* e) { e->setPropEepSysHostName(value); });
}

void ciCanApplication::setPropEepHlcGlobalEnabled(uint value)
{
    inEepromThread([value](cM4EEPROMController* e) { e->setPropEepHlcGlobalEnabled(value); });
}

void ciCanApplication::setPropEepHlcPncTls(uint value)
{
    inEepromThread([value](cM4EEPROMController* e) { e->setPropEepHlcPncTls(value); });
}

void ciCanApplication::setPropM4CanCommunication(uint value)
{
    inEepromThread([value](cM4EEPROMController* e) { e->setPropM4CanCommunication(value); });
}

QString ciCanApplication::methReadEEPData(int eepAddr)
{
    return m_eeprom ? m_eeprom->methReadEEPData(eepAddr) : QString();
}

uint ciCanApplication::methVerifyPuk(const QString& puk)
{
    return m_eeprom ? m_eeprom->methVerifyPuk(puk) : 1;
}

void ciCanApplication::methRequestReadEEPData(int eepAddr)
{
    inEepromThread([eepAddr](cM4EEPROMController* e) { e->methRequestReadEEPData(eepAddr); });
}

void ciCanApplication::methWriteEEPData(int eepAddr, const QString& data)
{
    inEepromThread([eepAddr, data](cM4EEPROMController* e) { e->methWriteEEPData(eepAddr, data); });
}

#include "core/cM4EEPROMController.h"

#include "core/cFactoryDataImport.h"
#include "core/cPendingRequest.h"
#include "core/cSequenceNumber.h"
#include "frames/IcanSignalValue.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"

#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const kFactoryFile = "/media/persistence/PLAEEPROMDATA";
const char* const kObjectPath = "/EEPController";

const int kCachedItems[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                            20, 21, 22, 23, 24, 25, 26, 27, 43, 44, 46, 47, 48, 49, 50, 51, 52, 53};

// The same warning once in the default category and once in the service log.
void outOfRange(const char* function, const char* what, int item)
{
    qWarning().noquote() << function << what << item << "is out of range";
    qCWarning(svc).noquote() << function << what << item << "is out of range";
}

int byteAt(const QByteArray& data, int index)
{
    return index < data.size() ? int(quint8(data.at(index))) : 0;
}

QString hexBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

} // namespace

cM4EEPROMController::cM4EEPROMController(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), connection(connection)
{
    qRegisterMetaType<MEM_SIG_TYP>("MEM_SIG_TYP");
    qRegisterMetaType<cMemValue>("cMemValue");
    CTTYMessage::registerMetaType();
    for (int item : kCachedItems)
        memoryMap.insert(item, cMemValue());
    cMemValue rvk;
    rvk.data = QByteArray(2, char(0xFF));
    rvk.text = QStringLiteral("ffff");
    memoryMap.insert(EEP_MAN_COM_RVK, rvk);
}

cM4EEPROMController::~cM4EEPROMController()
{
    QMutexLocker lock(&pendingMutex);
    qDeleteAll(pendingInitReads);
    pendingInitReads.clear();
}

void cM4EEPROMController::Init()
{
    importFactoryData();
    getEEPROMM4Values();
}

CTTYMessage cM4EEPROMController::readRequest(int item) const
{
    cMemReadReq request;
    request.init(item);
    return CTTYMessage(MEM_READ_REQ, M4_SOURCE_A7, M4_DST_EEPROM, cSequenceNumber::next(), request.toByteArray());
}

CTTYMessage cM4EEPROMController::writeRequest(int item, const QByteArray& data) const
{
    cMemWriteReq request;
    request.init(item, data);
    return CTTYMessage(MEM_WRITE_REQ, M4_SOURCE_A7, M4_DST_EEPROM, cSequenceNumber::next(), request.toByteArray());
}

bool cM4EEPROMController::sendWrite(int item, const QByteArray& data)
{
    if (!cMemWriteReq::fits(data))
        return false;
    const CTTYMessage message = writeRequest(item, data);
    if (m_importing)
        m_importWrites.insert(message.seqNr);
    Q_EMIT sendM4Message(message);
    return true;
}

QList<int> cM4EEPROMController::cachedItems() const
{
    QMutexLocker lock(&mapMutex);
    return memoryMap.keys();
}

void cM4EEPROMController::getEEPROMM4Values()
{
    int count = 0;
    for (int item : cachedItems()) {
        const CTTYMessage message = readRequest(item);
        {
            QMutexLocker lock(&pendingMutex);
            // A number still pending from an earlier start of the reads is superseded.
            delete pendingInitReads.take(uint(message.seqNr));
            pendingInitReads.insert(uint(message.seqNr), new cPendingRequest(message));
            count = pendingInitReads.size();
        }
        Q_EMIT sendM4Message(message);
    }
    qInfo().noquote() << "void cM4EEPROMController::getEEPROMM4Values()" << "Sending EEPROM pending requests" << count;
}

void cM4EEPROMController::onHandleInitRequests(CTTYMessage message)
{
    if (!m_importWrites.isEmpty())
        onImportWriteAnswered(message);
    QMutexLocker lock(&pendingMutex);
    auto it = pendingInitReads.find(uint(message.retSeqNr));
    if (it == pendingInitReads.end())
        return;
    delete it.value();
    pendingInitReads.erase(it);
    if (!pendingInitReads.isEmpty())
        return;
    qCInfo(svc).noquote() << "void cM4EEPROMController::onHandleInitRequests(CTTYMessage)"
                          << "All initial m4 EEPROM requests are received";
    Q_EMIT sigEEPROMInitDone();
    onRegisterDBusObject();
}

int cM4EEPROMController::pendingInitReadCount() const
{
    QMutexLocker lock(&pendingMutex);
    return pendingInitReads.size();
}

int cM4EEPROMController::pendingImportWriteCount() const
{
    return m_importWrites.size();
}

void cM4EEPROMController::onRegisterDBusObject()
{
    if (connection.registerObject(QLatin1String(kObjectPath), this, QDBusConnection::ExportAdaptors)) {
        qCInfo(svc).noquote() << "void cM4EEPROMController::onRegisterDBusObject()"
                              << "EEPController interface is registered on DBus";
    } else {
        qCritical().noquote() << "void cM4EEPROMController::onRegisterDBusObject()"
                              << "Could not register EEPController interface on DBus";
    }
}

void cM4EEPROMController::setMemMapValue(MEM_SIG_TYP type, QByteArray data)
{
    if (!isMemItemInRange(type)) {
        outOfRange("void cM4EEPROMController::setMemMapValue(MEM_SIG_TYP, QByteArray)",
                   "[cM4EEPROMController] EEP type", type);
        return;
    }
    QMutexLocker lock(&mapMutex);
    auto it = memoryMap.find(type);
    if (it != memoryMap.end())
        it->store(data);
}

cMemValue cM4EEPROMController::getMemMapValue(MEM_SIG_TYP type)
{
    if (!isMemItemInRange(type)) {
        outOfRange("cMemValue cM4EEPROMController::getMemMapValue(MEM_SIG_TYP)", "[cM4EEPROMController] EEP type",
                   type);
        return cMemValue();
    }
    return cached(type);
}

cMemValue cM4EEPROMController::cached(int item) const
{
    QMutexLocker lock(&mapMutex);
    return memoryMap.value(item);
}

QString cM4EEPROMController::methReadEEPData(int eepAddr)
{
    if (!isMemItemInRange(eepAddr)) {
        outOfRange("QString cM4EEPROMController::methReadEEPData(int)", "EEP Address", eepAddr);
        return QString();
    }
    QMutexLocker lock(&mapMutex);
    // An item read this way once is kept from then on.
    auto it = memoryMap.find(eepAddr);
    if (it == memoryMap.end())
        it = memoryMap.insert(eepAddr, cMemValue());
    return it->text;
}

void cM4EEPROMController::methRequestReadEEPData(int eepAddr)
{
    if (!isMemItemInRange(eepAddr)) {
        outOfRange("void cM4EEPROMController::methRequestReadEEPData(int)", "EEP Address", eepAddr);
        return;
    }
    Q_EMIT sendM4Message(readRequest(eepAddr));
}

void cM4EEPROMController::methWriteEEPData(int eepAddr, const QString& data)
{
    if (!isMemItemInRange(eepAddr)) {
        outOfRange("void cM4EEPROMController::methWriteEEPData(int, const QString&)",
                   "[cM4EEPROMController] EEP Address", eepAddr);
        return;
    }
    const QByteArray bytes = data.toUtf8();
    if (sendWrite(eepAddr, bytes))
        return;
    const QString refusal = cMemWriteReq::tooLong(eepAddr, bytes.size());
    qWarning().noquote() << "[cM4EEPROMController]" << refusal;
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, refusal);
}

uint cM4EEPROMController::numeric(int item) const
{
    return uint(byteAt(cached(item).data, 0));
}

QString cM4EEPROMController::plainText(int item) const
{
    const QString text = cached(item).text.simplified();
    // Complex scripts and undecodable bytes (erased cells) read as nothing.
    return text.isSimpleText() ? text : QString();
}

QString cM4EEPROMController::propjEepCalibrationData() const
{
    QMap<int, cMemValue> items;
    {
        QMutexLocker lock(&mapMutex);
        for (int item = EEP_MAN_COM_LIGHTSENSOR_CAL; item <= EEP_MAN_COM_COLOR_CAL_BLUE; ++item)
            items.insert(item, memoryMap.value(item));
    }
    const QByteArray light = items.value(EEP_MAN_COM_LIGHTSENSOR_CAL).data;
    QJsonObject object;
    object.insert(QStringLiteral("EEP_MAN_COM_LIGHTSENSOR_CAL"),
                  qint64(light.isEmpty() || light.size() > 4 ? 0 : leToUint(light)));
    object.insert(QStringLiteral("EEP_MAN_COM_COLOR_CAL_RED"), byteAt(items.value(EEP_MAN_COM_COLOR_CAL_RED).data, 0));
    object.insert(QStringLiteral("EEP_MAN_COM_COLOR_CAL_GREEN"),
                  byteAt(items.value(EEP_MAN_COM_COLOR_CAL_GREEN).data, 0));
    object.insert(QStringLiteral("EEP_MAN_COM_COLOR_CAL_BLUE"), byteAt(items.value(EEP_MAN_COM_COLOR_CAL_BLUE).data, 0));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

QString cM4EEPROMController::propjIcanKomIdentHW() const
{
    QByteArray mbid, hwgk, fvk, rvk;
    {
        QMutexLocker lock(&mapMutex);
        mbid = memoryMap.value(EEP_MAN_COM_MBID).data;
        hwgk = memoryMap.value(EEP_MAN_COM_HWGK).data;
        fvk = memoryMap.value(EEP_MAN_COM_FVK).data;
        rvk = memoryMap.value(EEP_MAN_COM_RVK).data;
    }
    QJsonObject object;
    object.insert(QStringLiteral("HwFvkMajor"), byteAt(fvk, 0));
    object.insert(QStringLiteral("HwFvkMinor"), byteAt(fvk, 1));
    object.insert(QStringLiteral("HwHwgkMajor"), byteAt(hwgk, 0));
    object.insert(QStringLiteral("HwHwgkMinor"), byteAt(hwgk, 1));
    object.insert(QStringLiteral("HwMbid"), byteAt(mbid, 0));
    object.insert(QStringLiteral("HwRvkMajor"), byteAt(rvk, 0));
    object.insert(QStringLiteral("HwRvkMinor"), byteAt(rvk, 1));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

uint cM4EEPROMController::propM4CanCommunication() const
{
    qInfo().noquote() << "[M4ICAN] propM4CanCommunication" << m4CanControl;
    return m4CanControl;
}

void cM4EEPROMController::setPropEepSysHostName(const QString& name)
{
    const QByteArray bytes = name.left(26).toUtf8() + '\n';
    qWarning().noquote() << QLatin1String("Writing EEP_DEV_SYS_HOST_NAME ") + QString::fromUtf8(bytes);
    sendWrite(EEP_DEV_SYS_HOST_NAME, bytes);
}

void cM4EEPROMController::setPropEepHlcGlobalEnabled(uint value)
{
    const QByteArray byte(1, char(quint8(value % 256)));
    qWarning().noquote() << QLatin1String("Writing EEP_MAN_SYS_HLC_GLOBAL_ENABLED ") + hexBytes(byte);
    sendWrite(EEP_MAN_SYS_HLC_GLOBAL_ENABLED, byte);
}

void cM4EEPROMController::setPropEepHlcPncTls(uint value)
{
    const QByteArray byte(1, char(quint8(value % 256)));
    qWarning().noquote() << QLatin1String("Writing EEP_MAN_SYS_HLC_PNC_TLS ") + hexBytes(byte);
    sendWrite(EEP_MAN_SYS_HLC_PNC_TLS, byte);
}

void cM4EEPROMController::setPropM4CanCommunication(uint value)
{
    if (value != 1 && value != 2) {
        qWarning() << "Invalid value of M4CanCommunication.";
        return;
    }
    qInfo().noquote() << QLatin1String("Value of M4CanCommunication is valid and is changed to: ") + QString::number(value);
    sendWrite(EEP_MAN_SYS_M4_CAN, QByteArray::number(value));
}

uint cM4EEPROMController::getM4CanControl()
{
    return m4CanControl;
}

void cM4EEPROMController::setM4CanControl(uint value)
{
    m4CanControl = value;
}

uint cM4EEPROMController::methVerifyPuk(const QString& puk)
{
    const QString stored = cached(EEP_DEV_SYS_PUK).text.simplified().left(10);
    return !stored.isEmpty() && stored == puk ? 0 : 1;
}

void cM4EEPROMController::importFactoryData()
{
    m_importFile = station::qpath(QLatin1String(kFactoryFile));
    QFile file(m_importFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    qWarning() << "Updating EEPROM Data....";
    const QList<cImportStep> steps = cFactoryDataImport::parse(file.readAll());
    file.close();
    m_importing = true;
    m_importFailed = false;
    for (const cImportStep& step : steps) {
        switch (step.kind) {
        case cImportStep::WrongArguments:
            qWarning().noquote() << QLatin1String("Skipping - wrong number of arguments in line ") + step.line;
            break;
        case cImportStep::UnknownIdentifier:
            qWarning() << "Unknown Identifier - skipping";
            break;
        case cImportStep::HostName:
            setPropEepSysHostName(step.clean);
            break;
        case cImportStep::Flag:
            if (step.item == EEP_MAN_SYS_HLC_GLOBAL_ENABLED)
                setPropEepHlcGlobalEnabled(step.clean.toUInt());
            else
                setPropEepHlcPncTls(step.clean.toUInt());
            break;
        case cImportStep::Write: {
            if (!cMemWriteReq::fits(step.bytes)) {
                qWarning().noquote() << "[cM4EEPROMController] Skipping" << step.identifier << "-"
                                     << cMemWriteReq::tooLong(step.item, step.bytes.size());
                break;
            }
            qWarning().noquote() << cFactoryDataImport::logLine(step, cFactoryDataImport::SerialNumber::AsText);
            sendWrite(step.item, step.bytes);
            break;
        }
        }
    }
    m_importing = false;
    if (m_importWrites.isEmpty())
        onImportWriteAnswered(CTTYMessage());
}

void cM4EEPROMController::onImportWriteAnswered(const CTTYMessage& message)
{
    if (message.msgType == MEM_WRITE_CONF && m_importWrites.remove(message.retSeqNr)) {
        cMemWriteConf conf;
        if (!conf.fromByteArray(message.payload) || conf.status != 0)
            m_importFailed = true;
    }
    if (!m_importWrites.isEmpty() || m_importing)
        return;
    // Deleted only once the co-processor holds every value; otherwise the next start retries.
    if (m_importFailed) {
        qWarning().noquote() << "[cM4EEPROMController] Factory data import not confirmed, file kept";
        return;
    }
    if (QFile::remove(m_importFile))
        qWarning().noquote() << "[cM4EEPROMController] Factory data imported, file removed";
}

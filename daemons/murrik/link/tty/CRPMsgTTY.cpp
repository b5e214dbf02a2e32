#include "tty/CRPMsgTTY.h"

#include "frames/PayloadBytes.h"

#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QDebug>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>

namespace {

const char* const kDataDevice = "/dev/ttyRPMSG0";
const char* const kLogDevice = "/dev/ttyRPMSG1";
// A device still held (by a holder the kernel is releasing) is tried again with a growing
// pause, within about five seconds.
constexpr int kOpenTries = 8;
constexpr int kFirstPauseMs = 100;
constexpr int kLongestPauseMs = 1000;

} // namespace

CRPMsgTTY::CRPMsgTTY(QObject* parent)
    : QObject(parent), m_dataPort(new QSerialPort(this)), m_logPort(new QSerialPort(this))
{
    CTTYMessage::registerMetaType();
}

CRPMsgTTY::~CRPMsgTTY()
{
    m_dataPort->close();
    m_logPort->close();
}

CRPMsgTTY::OpenResult CRPMsgTTY::openPort(QSerialPort* port)
{
    // Port settings stay as the serial-port facility leaves them on open.
    if (port->isOpen() || port->open(QIODevice::ReadWrite))
        return Opened;
    // Busy: held exclusively (EBUSY) or locked by another holder.
    if (port->error() == QSerialPort::PermissionError && m_openTries < kOpenTries) {
        const int pauseMs = std::min(kLongestPauseMs, kFirstPauseMs << (m_openTries - 1));
        qInfo().noquote() << "[CRPMsgTTY]"
                          << QStringLiteral("Could not open %1 (%2), try %3 of %4 - trying again in %5 ms")
                                 .arg(port->portName(), port->errorString())
                                 .arg(m_openTries)
                                 .arg(kOpenTries)
                                 .arg(pauseMs);
        QTimer::singleShot(pauseMs, this, &CRPMsgTTY::openPorts);
        return Retrying;
    }
    qInfo().noquote() << "[CRPMsgTTY]" << "Could not open " << port->portName();
    Q_EMIT sigTTYerror();
    Q_EMIT sigSetDTC(kDtcTtyError, true, QStringLiteral("Could not open TTY Interface to M4"), false);
    return Failed;
}

void CRPMsgTTY::initialize()
{
    connect(m_dataPort, &QSerialPort::readyRead, this, &CRPMsgTTY::readDataPort, Qt::UniqueConnection);
    connect(m_logPort, &QSerialPort::readyRead, this, &CRPMsgTTY::readLoggerPort, Qt::UniqueConnection);
    const QString dataName = station::qpath(QString::fromLatin1(kDataDevice));
    const QString logName = station::qpath(QString::fromLatin1(kLogDevice));
    qInfo().noquote() << dataName;
    qInfo().noquote() << logName;
    m_dataPort->setPortName(dataName);
    m_logPort->setPortName(logName);
    m_openTries = 0;
    openPorts();
}

void CRPMsgTTY::openPorts()
{
    ++m_openTries;
    if (openPort(m_dataPort) != Opened || openPort(m_logPort) != Opened)
        return;
    if (m_openTries > 1)
        qInfo().noquote() << "[CRPMsgTTY]" << "Opened at try" << m_openTries;
    m_logPort->write("Init", 4);
    m_dataPort->write("Init", 4);
    Q_EMIT sigTTYReady();
}

void CRPMsgTTY::writeData(CTTYMessage message)
{
    QMutexLocker lock(&m_writeMutex);
    const QByteArray line = encodeLine(message);
    QDebug info = qInfo().noquote();
    info << "void CRPMsgTTY::writeData(const CTTYMessage&)" << "Sending message type" << message.msgType << "SeqNr"
         << message.seqNr << "Size" << line.size();
    if (isSecretMemoryMessage(message))
        info << "item" << payload::u16(message.payload, 0) << "length" << message.payload.size();
    else
        info.quote() << line;
    m_dataPort->write(line);
    // Out now rather than on the next turn of this thread's event loop: a request waits for
    // its answer before the next one leaves, so that turn would delay every exchange.
    m_dataPort->flush();
}

void CRPMsgTTY::readDataPort()
{
    const QList<QByteArray> lines = m_dataLines.feed(m_dataPort->readAll());
    if (const int dropped = m_dataLines.takeDropped())
        qWarning().noquote() << "[CRPMsgTTY]" << "Line too long," << dropped << "line(s) dropped";
    for (const QByteArray& line : lines)
        handleLine(line);
}

void CRPMsgTTY::handleLine(const QByteArray& line)
{
    CTTYMessage message;
    const LineResult result = decodeFrameLine(line, message);
    switch (result.kind) {
    case LineResult::Delivered:
        Q_EMIT recvNewMessage(message);
        break;
    case LineResult::TooShort:
        qWarning().noquote() << "readDataPort" << "Invalid message size of:" << result.size << "- Message dropped!";
        break;
    case LineResult::Undecodable:
        if (svc().isWarningEnabled()) {
            const QByteArray shown = isSecretFrame(result.bytes)
                                         ? QByteArray("(protected item, ") + QByteArray::number(result.size) + " bytes)"
                                         : result.bytes.toHex();
            qCWarning(svc).noquote() << "readDataPort" << "Could not deserialize message - error: " << result.error
                                     << "Message: " << shown << " will be skipped";
        }
        break;
    case LineResult::Overflow:
        qWarning().noquote() << "[CRPMsgTTY]" << "Buffer full, skip messages of size " << result.size
                             << "- Message dropped!";
        break;
    }
}

void CRPMsgTTY::readLoggerPort()
{
    const QList<QByteArray> lines = m_logLines.feed(m_logPort->readAll());
    if (const int dropped = m_logLines.takeDropped())
        qWarning().noquote() << "[CRPMsgTTY][M4Logger]:" << "Line too long," << dropped << "line(s) dropped";
    for (const QByteArray& line : lines) {
        m_logLine = line;
        QDebug info = qInfo().noquote();
        info << "[CRPMsgTTY][M4Logger]:";
        info.quote() << m_logLine;
    }
    m_logLine.clear();
}

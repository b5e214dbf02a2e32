#include "core/ChargingHistoryExporter.h"

#include "core/cEventStreamProcessor.h"
#include "core/cOpenAPIHandler.h"

#include <logwell/DLT_Logs.h>
#include <vantor/dispatch/OAIServerCodeGenApiRequest.h>
#include <vantor/models/OAIHttpFileElement.h>

#include <QDebug>
#include <algorithm>
#include <QHttpEngine/QHttpSocket>
#include <QTcpSocket>

ChargingHistoryExporter* ChargingHistoryExporter::s_running = nullptr;

namespace {
// The backward scan reads the file through a window of this size instead of a seek per byte.
constexpr qint64 kWindow = 4096;
constexpr int kLineRoom = 512;
} // namespace

ChargingHistoryExporter::ChargingHistoryExporter(OpenAPI::OAIServerCodeGenApiRequest* request, const QString& path,
                                                 QObject* parent, qint64 outputBound)
    : QObject(parent)
    , m_request(request)
    , m_path(path)
    , m_outputBound(outputBound)
{
    if (svc().isInfoEnabled())
        qCInfo(svc) << "ChargingHistoryExporter";
    s_running = this;
    m_line.reserve(kLineRoom);
    connect(this, &ChargingHistoryExporter::writeLine, this, &ChargingHistoryExporter::onWriteLine,
            Qt::QueuedConnection);
    connect(this, &ChargingHistoryExporter::getNextLine, this, &ChargingHistoryExporter::onGetNextLine,
            Qt::QueuedConnection);
}

ChargingHistoryExporter::~ChargingHistoryExporter()
{
    if (s_running == this)
        s_running = nullptr;
}

qint64 ChargingHistoryExporter::unsentBytes() const
{
    QTcpSocket* connection = pellworth::events::connectionOf(m_request);
    return connection ? connection->bytesToWrite() : 0;
}

void ChargingHistoryExporter::exportHistory()
{
    const bool opened = !m_path.isEmpty() && (m_file.setFileName(m_path), m_file.open(QIODevice::ReadOnly));
    if (!opened) {
        if (m_path.isEmpty())
            qCritical() << "exportHistory" << "empty input file name";
        else if (svc().isWarningEnabled())
            qCWarning(svc) << "exportHistory" << "file does not exist";
        // The client is told rather than left waiting for lines that never come.
        if (m_request) {
            QString text = cOpenAPIHandler::errorText(cOpenAPIHandler::ERROR_NOT_FOUND);
            m_request->getChargingStatisticExportError(OpenAPI::OAIHttpFileElement(),
                                                       cOpenAPIHandler::errorCode(cOpenAPIHandler::ERROR_NOT_FOUND),
                                                       text);
        }
        cleanup();
        return;
    }
    qInfo() << "------ start of file ------";
    QByteArray first = m_file.readLine();
    if (first.endsWith('\n'))
        first.chop(1);
    m_stop = first.size() - 1;
    m_position = m_file.size() - 1;
    m_windowStart = m_position + 1;
    if (first.endsWith('\r'))
        first.chop(1);
    first.append('\n');

    QTcpSocket* connection = pellworth::events::connectionOf(m_request);
    if (!connection || !m_request->getRawSocket()->isOpen()) {
        m_file.close();
        cleanup();
        return;
    }
    // A slow client's connection drains before the next line; one that drops ends the export.
    connect(connection, &QTcpSocket::bytesWritten, this, [this] {
        if (!m_waiting.isEmpty())
            onWriteLine(QByteArray());
    });
    connect(connection, &QTcpSocket::disconnected, this, [this] {
        if (!m_waiting.isEmpty())
            onWriteLine(QByteArray());
    });
    m_request->getRawSocket()->write(first);
    emit getNextLine();
}

void ChargingHistoryExporter::onGetNextLine()
{
    if (m_done)
        return;
    if (m_position <= m_stop) {
        finish();
        return;
    }
    while (m_position > m_stop) {
        if (m_position < m_windowStart) {
            m_windowStart = qMax<qint64>(m_stop + 1, m_position + 1 - kWindow);
            m_file.seek(m_windowStart);
            m_window = m_file.read(m_position + 1 - m_windowStart);
            if (m_window.size() != m_position + 1 - m_windowStart) { // the file shrank under us
                finish();
                return;
            }
        }
        const char byte = m_window.at(int(m_position - m_windowStart));
        m_line.append(byte);
        --m_position;
        if (byte == '\n')
            break;
    }
    std::reverse(m_line.begin(), m_line.end());
    const QByteArray line = m_line.trimmed();
    m_line.resize(0); // keeps its room
    ++m_lines;
    if (line.isEmpty()) {
        qInfo() << "onGetNextLine" << "line empty, skip it";
        emit getNextLine();
        return;
    }
    emit writeLine(line + '\n');
}

void ChargingHistoryExporter::onWriteLine(const QByteArray& line)
{
    if (m_done)
        return;
    if (!line.isEmpty())
        m_waiting = line;
    QHttpSocket* socket = m_request ? m_request->getRawSocket() : nullptr;
    QTcpSocket* connection = pellworth::events::connectionOf(m_request);
    if (!socket || !socket->isOpen() || !connection || connection->state() != QAbstractSocket::ConnectedState) {
        m_file.close();
        cleanup();
        return;
    }
    if (connection->bytesToWrite() >= m_outputBound)
        return; // bytesWritten brings us back
    socket->write(m_waiting);
    m_waiting.clear();
    emit getNextLine();
}

void ChargingHistoryExporter::finish()
{
    qInfo() << "------ end of file ------";
    if (svc().isInfoEnabled())
        qCInfo(svc) << "onGetNextLine" << "exported file with" << m_lines << "number of lines";
    m_file.close();
    if (m_request && m_request->getRawSocket()->isOpen())
        m_request->getRawSocket()->close();
    cleanup();
}

void ChargingHistoryExporter::cleanup()
{
    if (m_done)
        return;
    m_done = true;
    qInfo() << "void ChargingHistoryExporter::cleanup()";
    deleteLater();
}

#include "core/ChargingHistoryExporter.h"

#include "core/cEventStreamProcessor.h"
#include "core/cOpenAPIHandler.h"

#include <logwell/DLT_Logs.h>
#include <vantor/dispatch/OAIServerCodeGenApiRequest.h>
#include <vantor/models/OAIHttpFileElement.h>

#include <QDebug>
#include <QHttpEngine/QHttpSocket>
#include <QTcpSocket>

ChargingHistoryExporter* ChargingHistoryExporter::s_running = nullptr;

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
    // Unbuffered: the scan reads through its own window, a device buffer would only double it.
    const bool opened = !m_path.isEmpty()
        && (m_file.setFileName(m_path), m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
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
    const QByteArray first = m_scan.start(m_file);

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
    QByteArray line;
    if (!m_scan.next(line)) {
        finish();
        return;
    }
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

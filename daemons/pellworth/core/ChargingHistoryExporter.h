#pragma once
// Streams the charging-history file to one client: the header line, then the session lines
// from the newest (the file's end) to the oldest, one line per turn of the event loop so a long
// file never holds the daemon up. Only one export runs at a time.

#include "core/BackwardLineScan.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpSocket;

namespace OpenAPI {
class OAIServerCodeGenApiRequest;
}

class ChargingHistoryExporter : public QObject
{
    Q_OBJECT

public:
    ChargingHistoryExporter(OpenAPI::OAIServerCodeGenApiRequest* request, const QString& path, QObject* parent,
                            qint64 outputBound);
    ~ChargingHistoryExporter() override;

    // The running export; null when none runs. Emptied by the destructor.
    static ChargingHistoryExporter* running() { return s_running; }

    void exportHistory();
    int lineCount() const { return m_lines; }
    // Bytes handed to the connection and not yet sent.
    qint64 unsentBytes() const;

Q_SIGNALS:
    void writeLine(QByteArray line);
    void getNextLine();

private Q_SLOTS:
    void onGetNextLine();
    void onWriteLine(const QByteArray& line);

private:
    void finish();
    void cleanup();

    static ChargingHistoryExporter* s_running;

    QPointer<OpenAPI::OAIServerCodeGenApiRequest> m_request;
    QString m_path;
    QFile m_file;
    cBackwardLineScan m_scan;
    int m_lines = 0;
    qint64 m_outputBound;
    bool m_done = false;
    QByteArray m_waiting; // a line held back until the connection drains
};

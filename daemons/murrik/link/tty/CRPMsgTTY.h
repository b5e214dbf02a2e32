#pragma once
// The two RPMsg ttys of the co-processor: framed messages as hex lines on the data port,
// the co-processor's own log lines on the log port.

#include "frames/CTTYMessage.h"
#include "frames/LineCodec.h"

#include <QMutex>
#include <QObject>
#include <QString>

class QSerialPort;

class CRPMsgTTY : public QObject
{
    Q_OBJECT
public:
    static constexpr int32_t kDtcTtyError = 0xD1210A;

    explicit CRPMsgTTY(QObject* parent = nullptr);
    ~CRPMsgTTY() override;

Q_SIGNALS:
    void recvNewMessage(CTTYMessage ttymessage);
    void sigTTYReady();
    void sigTTYerror();
    void sigSetDTC(int32_t errcode, bool activeFlag, QString txt, bool bIsPWR);

public Q_SLOTS:
    void initialize();
    void writeData(CTTYMessage message);
    void readDataPort();
    void readLoggerPort();

private:
    enum OpenResult { Opened, Retrying, Failed };
    OpenResult openPort(QSerialPort* port);
    void openPorts();
    void handleLine(const QByteArray& line);

    QSerialPort* m_dataPort;
    QSerialPort* m_logPort;
    cLineSplitter m_dataLines;
    cLineSplitter m_logLines;
    QByteArray m_logLine;
    QMutex m_writeMutex;
    int m_openTries = 0;
};

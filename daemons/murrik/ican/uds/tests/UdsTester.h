#pragma once
// scapy's UDS layer over its ISO-TP soft socket on the socketcand endpoint, driven line by line
// (uds_tester.py, named by MURRIK_UDS_TESTER).

#include "stationtest/Wait.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// scapy's UDS layer over its ISO-TP soft socket, one request per line.
class UdsTester
{
public:
    bool start(int port)
    {
        const QString script = qEnvironmentVariable("MURRIK_UDS_TESTER");
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")) || script.isEmpty())
            return false;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), {script, QString::number(port)});
        return stationtest::waitFor([this] { return lines().contains(QStringLiteral("ready")); }, 15000);
    }
    ~UdsTester()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    void send(const QByteArray& request) { m_process.write(request.toHex() + '\n'); }
    // The answers so far, in hexadecimal.
    QStringList answers()
    {
        QStringList out;
        for (const QString& line : lines())
            if (line.startsWith(QLatin1String("answer ")))
                out << line.section(QLatin1Char(' '), 1, 1);
        return out;
    }
    bool waitAnswers(int count, int ms = 15000)
    {
        return stationtest::waitFor([&] { return answers().size() >= count; }, ms);
    }

private:
    QStringList lines()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QProcess m_process;
    QByteArray m_output;
};


#include "uds/cPLC.h"

#include "station/runtime.h"
#include "libCommon/CForkedProcess.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QTextCodec>

namespace {

const char* const kEvse = "/usr/local/bin/evse";
const char* const kSudo = "sudo";
const char* const kSystemctl = "/bin/systemctl";
const char* const kSeccUnit = "brannock.service";
const char* const kMatchedCharging = "evse: MatchedState: Charging";

QString untilNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromLocal8Bit(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

cPLC::cPLC()
{
    startThread();
}

cPLC::cPLC(const QString& interfaceName, const QString& iniFileName, int waitMs)
    : m_interfaceName(interfaceName), _iniFileName(iniFileName), m_waitMs(waitMs)
{
    startThread();
}

void cPLC::startThread()
{
    m_thread.setObjectName(QStringLiteral("PlcThread"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    onProcessThread([this] { m_process = new libCommon::CForkedProcess(m_context); });
}

cPLC::~cPLC()
{
    // The test program never outlives the daemon.
    onProcessThread([this] {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->disconnect();
            m_process->kill();
            m_process->waitForFinished(1000);
        }
        delete m_context;
        m_context = nullptr;
        m_process = nullptr;
    });
    m_thread.quit();
    m_thread.wait();
}

void cPLC::onProcessThread(const std::function<void()>& work)
{
    if (QThread::currentThread() == &m_thread)
        work();
    else
        QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

bool cPLC::iniFileExists()
{
    m_hasIniFile = QFile::exists(station::qpath(_iniFileName));
    qInfo().noquote() << "[PLC] _iniFileName" << _iniFileName << (m_hasIniFile ? "true" : "false");
    return m_hasIniFile;
}

bool cPLC::callEvse()
{
    if (!iniFileExists()) {
        qWarning().noquote() << "[PLC]: ini file is missing";
        return m_running;
    }
    if (m_running)
        return m_running;
    bool started = false;
    onProcessThread([this, &started] { started = startEvse(); });
    m_running = started;
    return m_running;
}

bool cPLC::startEvse()
{
    m_process->setWorkingDirectory(station::qpath(QStringLiteral("/tmp")));
    m_process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_process->setProgram(station::qpath(QLatin1String(kEvse)));
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setReadChannel(QProcess::StandardOutput);
    // The program is given the station's own path of the settings file.
    m_process->setArguments({QStringLiteral("-i"), m_interfaceName, QStringLiteral("-p"), _iniFileName,
                             QStringLiteral("-d")});
    connect(m_process, &QProcess::readyRead, m_context, [this] { checkOutput(); });
    m_process->start(QIODevice::ReadWrite);
    if (!m_process->waitForStarted(m_waitMs)) {
        qWarning().noquote() << "[PLC]: Timeout waiting for process" << m_process->program() << "to start";
        m_process->disconnect(m_context);
        return false;
    }
    qInfo().noquote() << "[PLC]: start" << m_process->program() << m_process->arguments();
    return true;
}

void cPLC::checkOutput()
{
    onProcessThread([this] {
        const QByteArray bytes = m_process->readAll();
        QTextCodec* codec = QTextCodec::codecForLocale();
        const QString text = codec ? codec->toUnicode(bytes) : QString::fromLocal8Bit(bytes);
        if (text.isEmpty())
            return;
        // Only the latest chunk counts: a later chunk without the match clears it.
        _chargingReached = text.contains(QLatin1String(kMatchedCharging));
        qInfo().noquote() << "[PLC]: _chargingReached" << (_chargingReached ? "true" : "false") << text;
    });
}

bool cPLC::stopEvse()
{
    if (!m_running) {
        qWarning().noquote() << "[PLC]: no evse process running";
        return false;
    }
    onProcessThread([this] { finishEvse(); });
    m_running = false;
    _chargingReached = false;
    return true;
}

void cPLC::finishEvse()
{
    m_process->disconnect(m_context);
    if (m_process->state() == QProcess::NotRunning) {
        // The program already ended by itself: only its last output is left.
    } else if (m_process->terminate(), !m_process->waitForFinished(m_waitMs)) {
        qWarning().noquote() << "[PLC]: Timeout waiting for process" << m_process->program() << "to finished";
        // A program that ignores the request does not stay behind.
        m_process->kill();
        m_process->waitForFinished(1000);
    }
    const QString output = untilNul(m_process->readAllStandardOutput());
    const QString errors = untilNul(m_process->readAllStandardError());
    if (!output.isEmpty())
        qInfo().noquote() << "[PLC]: terminate" << m_process->program() << output;
    if (!errors.isEmpty())
        qWarning().noquote() << "[PLC]: terminate" << m_process->program() << errors;
}

bool cPLC::controlSeccService(bool start)
{
    libCommon::CForkedProcess process;
    const QStringList arguments{station::qpath(QLatin1String(kSystemctl)),
                                start ? QStringLiteral("start") : QStringLiteral("stop"), QLatin1String(kSeccUnit)};
    qInfo().noquote() << "[PLC]" << arguments;
    process.start(station::qpath(QLatin1String(kSudo)), arguments);
    if (!process.waitForFinished(m_waitMs)) {
        qInfo().noquote() << " process not completed";
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << "[PLC]" << arguments << "ended with exit code" << process.exitCode();
        return false;
    }
    qInfo().noquote() << " process successfully completed";
    return true;
}

#include "m4sim/M4SimClient.h"

#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QJsonDocument>
#include <QJsonObject>

namespace m4sim {

namespace {
const char* const kService = "station.sim.M4";
}

M4SimClient::M4SimClient() = default;

M4SimClient::~M4SimClient()
{
    stop();
}

bool M4SimClient::start(const QString& eepromFile)
{
    QStringList args{QStringLiteral("--root"), QString::fromStdString(station::root())};
    if (!eepromFile.isEmpty())
        args << QStringLiteral("--eeprom") << eepromFile;
    m_runner = std::make_unique<stationtest::DaemonRunner>(stationtest::builtProgram(QStringLiteral("platform/sim/m4/m4sim")), args);
    return m_runner->start() && m_runner->waitForBusName(QString::fromLatin1(kService));
}

void M4SimClient::stop()
{
    if (m_runner && m_runner->isRunning())
        m_runner->terminate();
    m_runner.reset();
}

QVariant M4SimClient::call(const QString& method, const QVariantList& args) const
{
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("m4simclient"));
    QDBusInterface control(QString::fromLatin1(kService), QStringLiteral("/"), QString::fromLatin1(kService), bus);
    const QDBusMessage reply = control.callWithArgumentList(QDBus::Block, method, args);
    return reply.arguments().value(0);
}

QJsonArray M4SimClient::requests() const
{
    return QJsonDocument::fromJson(call(QStringLiteral("Requests")).toString().toUtf8()).array();
}

QJsonArray M4SimClient::requests(int type) const
{
    QJsonArray all = requests();
    QJsonArray some;
    for (const QJsonValue& v : qAsConst(all))
        if (v.toObject().value(QStringLiteral("type")).toInt() == type)
            some.append(v);
    return some;
}

void M4SimClient::clearRequests()
{
    call(QStringLiteral("ClearRequests"));
}

void M4SimClient::setSilent(int type, bool on)
{
    call(QStringLiteral("SetSilent"), {type, on});
}

void M4SimClient::injectLine(const QString& text)
{
    call(QStringLiteral("InjectLine"), {text});
}

void M4SimClient::injectMessage(int type, const QString& payloadHex)
{
    call(QStringLiteral("InjectMessage"), {type, payloadHex});
}

void M4SimClient::logLine(const QString& text)
{
    call(QStringLiteral("LogLine"), {text});
}

void M4SimClient::scriptSwVersionStatus(const QString& statusesHex)
{
    call(QStringLiteral("ScriptSwVersionStatus"), {statusesHex});
}

void M4SimClient::setFault(const QString& name, bool on)
{
    call(QStringLiteral("SetFault"), {name, on});
}

QString M4SimClient::rawInput(int port) const
{
    return call(QStringLiteral("RawInput"), {port}).toString();
}

QString M4SimClient::eepromItem(int item) const
{
    return call(QStringLiteral("EepromItem"), {item}).toString();
}

int M4SimClient::badFrames() const
{
    return call(QStringLiteral("BadFrames")).toInt();
}

} // namespace m4sim

#include "standin/StandinClient.h"

#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonDocument>

#include <cstdio>

namespace standin {

namespace {

// The interface name stays that of the stand-in whatever bus name a program serves it under.
const QString kControl = QStringLiteral("station.sim.Standin");

} // namespace

StandinClient::StandinClient(QStringList arguments)
    : StandinClient(std::move(arguments), QStringLiteral("platform/sim/standin/standin"), kControl)
{
}

StandinClient::StandinClient(QStringList arguments, QString program, QString controlService)
    : m_arguments(std::move(arguments)), m_program(std::move(program)), m_controlService(std::move(controlService))
{
}

StandinClient::~StandinClient()
{
    if (isRunning())
        stop();
}

namespace {
StandinClient& started(std::unique_ptr<StandinClient>& client)
{
    if (!client->start())
        std::fprintf(stderr, "[StandinClient] did not start: %s\n", qPrintable(client->output()));
    return *client;
}
} // namespace

StandinClient& StandinClient::shared()
{
    static std::unique_ptr<StandinClient> client = std::make_unique<StandinClient>();
    static StandinClient& running = started(client);
    return running;
}

StandinClient& StandinClient::sharedPeerFakes()
{
    static std::unique_ptr<StandinClient> client = std::make_unique<StandinClient>(
        QStringList{}, QStringLiteral("platform/sim/peerfakes/peerfakes"), QStringLiteral("station.sim.PeerFakes"));
    static StandinClient& running = started(client);
    return running;
}

bool StandinClient::start(int timeoutMs)
{
    m_runner = std::make_unique<stationtest::DaemonRunner>(stationtest::builtProgram(m_program),
                                                           m_arguments);
    if (!m_runner->start() || !m_runner->waitForBusName(m_controlService, timeoutMs))
        return false;
    // The control name is taken last, so every service that is switched on is there by now.
    return true;
}

int StandinClient::stop()
{
    return m_runner ? m_runner->terminate() : -1;
}

bool StandinClient::isRunning() const
{
    return m_runner && m_runner->isRunning();
}

QString StandinClient::output() const
{
    return m_runner ? m_runner->output() : QString();
}

QVariantList StandinClient::control(const QString& method, const QVariantList& args)
{
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("standin-client"));
    QDBusMessage call = QDBusMessage::createMethodCall(m_controlService, QStringLiteral("/"), kControl, method);
    call.setArguments(args);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    m_failed = reply.type() != QDBusMessage::ReplyMessage;
    if (m_failed) {
        m_lastError = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return {};
    }
    return reply.arguments();
}

bool StandinClient::setProperty(const QString& interface, const QString& property, const QVariant& value)
{
    control(QStringLiteral("SetProperty"), {interface, property, QVariant::fromValue(QDBusVariant(value))});
    return !m_failed;
}

bool StandinClient::storeProperty(const QString& interface, const QString& property, const QVariant& value)
{
    control(QStringLiteral("StoreProperty"), {interface, property, QVariant::fromValue(QDBusVariant(value))});
    return !m_failed;
}

QVariant StandinClient::property(const QString& interface, const QString& property)
{
    const QVariantList out = control(QStringLiteral("GetProperty"), {interface, property});
    return out.isEmpty() ? QVariant() : out.first().value<QDBusVariant>().variant();
}

bool StandinClient::emitSignal(const QString& interface, const QString& signal, const QVariantList& args)
{
    control(QStringLiteral("EmitSignal"), {interface, signal, QVariant::fromValue(args)});
    return !m_failed;
}

bool StandinClient::replyWith(const QString& interface, const QString& method, const QVariantList& values)
{
    control(QStringLiteral("ReplyWith"), {interface, method, QVariant::fromValue(values)});
    return !m_failed;
}

bool StandinClient::replyWithError(const QString& interface, const QString& method, const QString& errorName,
                                   const QString& text)
{
    control(QStringLiteral("ReplyWithError"), {interface, method, errorName, text});
    return !m_failed;
}

bool StandinClient::replyNever(const QString& interface, const QString& method)
{
    control(QStringLiteral("ReplyNever"), {interface, method});
    return !m_failed;
}

bool StandinClient::replyDefault(const QString& interface, const QString& method)
{
    control(QStringLiteral("ReplyDefault"), {interface, method});
    return !m_failed;
}

bool StandinClient::failPropertyRead(const QString& interface, const QString& property, const QString& errorName,
                                     const QString& text)
{
    control(QStringLiteral("FailPropertyRead"), {interface, property, errorName, text});
    return !m_failed;
}

bool StandinClient::holdPropertyRead(const QString& interface, const QString& property, bool hold)
{
    control(QStringLiteral("HoldPropertyRead"), {interface, property, hold});
    return !m_failed;
}

int StandinClient::heldPropertyReads(const QString& interface, const QString& property)
{
    const QVariantList out = control(QStringLiteral("HeldPropertyReads"), {interface, property});
    return out.isEmpty() ? -1 : int(out.first().toUInt());
}

QJsonArray StandinClient::calls(const QString& interface, const QString& member)
{
    const QVariantList out = control(QStringLiteral("Calls"), {interface, member});
    return out.isEmpty() ? QJsonArray() : QJsonDocument::fromJson(out.first().toString().toUtf8()).array();
}

int StandinClient::callCount(const QString& interface, const QString& member)
{
    const QVariantList out = control(QStringLiteral("CallCount"), {interface, member});
    return out.isEmpty() ? -1 : int(out.first().toUInt());
}

bool StandinClient::waitForCalls(const QString& interface, const QString& member, int count, int timeoutMs)
{
    return stationtest::waitFor([&] { return callCount(interface, member) >= count; }, timeoutMs);
}

bool StandinClient::clearCalls()
{
    control(QStringLiteral("ClearCalls"), {});
    return !m_failed;
}

bool StandinClient::setServiceRegistered(const QString& service, bool registered)
{
    control(QStringLiteral("SetServiceRegistered"), {service, registered});
    return !m_failed;
}

bool StandinClient::loadScenario(const QString& path)
{
    control(QStringLiteral("LoadScenario"), {path});
    return !m_failed;
}

QStringList StandinClient::services()
{
    const QVariantList out = control(QStringLiteral("Services"), {});
    return out.isEmpty() ? QStringList() : out.first().toStringList();
}

} // namespace standin

#pragma once
// The application object on the binary's private bus under its service name, with the real
// store, limits, profile stack and tariff components, and independent clients: busctl for calls
// and properties, a second connection recording the interface's signals.

#include "core/dbus/SccDBusApp.h"
#include "grid/core/cGridSettingsManager.h"
#include "limits/core/ChargeProfileStack.h"
#include "limits/core/cSystemLimits.h"
#include "limits/core/cTableSourceHandler.h"
#include "limits/core/cTariffSheriff.h"
#include "limits/core/tests/LimitsFixture.h"

#include "clients/secc/SccDbusInterface.h"
#include "stationtest/LogCapture.h"

#include <QDBusMessage>
#include <QFile>
#include <QRegularExpression>
#include <QProcess>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// One line per member with its arguments and access, in the order given.
inline QStringList membersOf(const QByteArray& xml, const QString& interface)
{
    QStringList members;
    QXmlStreamReader reader(xml);
    bool inside = false;
    QString current;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto a = reader.attributes();
        if (reader.isStartElement() && reader.name() == QLatin1String("interface"))
            inside = a.value("name") == interface;
        if (!inside)
            continue;
        if (reader.isStartElement() && (reader.name() == QLatin1String("method") || reader.name() == QLatin1String("signal")))
            current = reader.name().toString() + QLatin1Char(' ') + a.value("name").toString();
        else if (reader.isStartElement() && reader.name() == QLatin1String("arg"))
            current += QStringLiteral(" %1:%2:%3").arg(a.value("direction").toString(), a.value("type").toString(),
                                                       a.value("name").toString());
        else if (reader.isEndElement() && (reader.name() == QLatin1String("method") || reader.name() == QLatin1String("signal")))
            members << current;
        else if (reader.isStartElement() && reader.name() == QLatin1String("property"))
            members << QStringLiteral("property %1 %2 %3")
                           .arg(a.value("name").toString(), a.value("type").toString(), a.value("access").toString());
        else if (reader.isEndElement() && reader.name() == QLatin1String("interface"))
            inside = false;
    }
    return members;
}

inline int countOf(const QStringList& members, const QString& kind)
{
    return static_cast<int>(std::count_if(members.begin(), members.end(),
                                          [&](const QString& m) { return m.startsWith(kind + QLatin1Char(' ')); }));
}

struct SeenSignal
{
    QString member;
    QVariantList args;
};

// Every signal of the served interface as another process would see it.
class SignalRecorder : public QObject
{
    Q_OBJECT
public:
    explicit SignalRecorder(QDBusConnection connection) : m_connection(std::move(connection))
    {
        m_connection.connect(QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"),
                             QString::fromLatin1(SccDbusInterface::staticInterfaceName()), QString(), this,
                             SLOT(onSignal(QDBusMessage)));
    }
    QStringList members() const
    {
        QStringList names;
        for (const auto& s : seen)
            names << s.member;
        return names;
    }
    std::vector<SeenSignal> seen;

public slots:
    void onSignal(const QDBusMessage& message) { seen.push_back({message.member(), message.arguments()}); }

private:
    QDBusConnection m_connection;
};

// The store lives as long as the binary: the process-wide BPT buffer keeps the first one.
inline cDatabase& sharedStore()
{
    static cDatabase* store = new cDatabase();
    return *store;
}

// Runs an outside client while the event loop serves the call.
inline QString runClient(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    stationtest::waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
}

inline QString busctl(const QStringList& arguments, int* exitCode = nullptr)
{
    return runClient(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments,
                     exitCode);
}

inline QString sccCall(const QStringList& methodAndArgs, int* exitCode = nullptr)
{
    return busctl(QStringList{"call", "de.tolvik.SCC", "/", "de.tolvik.SCC"} + methodAndArgs, exitCode);
}

inline QString sccGet(const QString& property)
{
    return busctl({"get-property", "de.tolvik.SCC", "/", "de.tolvik.SCC", property});
}

inline QString sccSet(const QStringList& propertyTypeValue)
{
    return busctl(QStringList{"set-property", "--", "de.tolvik.SCC", "/", "de.tolvik.SCC"} + propertyTypeValue);
}

// The members of an interface as its description in the clients' folder gives them, and as
// the object at the path serves them. A signal's arguments default to out; a method's to in.
inline QStringList describedMembers(const QString& description, const QString& interface)
{
    QFile file(qEnvironmentVariable("STATION_SOURCE_DIR") + "/libs/quorra/clients/secc/" + description);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList members = membersOf(file.readAll(), interface);
    members.replaceInStrings(QRegularExpression(" :"), " in:");
    return members;
}

inline QStringList servedMembers(const QString& path, const QString& interface)
{
    const QString xml = busctl({"introspect", "--xml-interface", "de.tolvik.SCC", path});
    QStringList members = membersOf(xml.toUtf8(), interface);
    members.replaceInStrings(QRegularExpression(" :"), " in:");
    return members;
}

class SccApp : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        serverBus() = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("scc-server")));
        ASSERT_TRUE(serverBus()->registerService(QStringLiteral("de.tolvik.SCC")));
    }
    static std::unique_ptr<QDBusConnection>& serverBus()
    {
        static std::unique_ptr<QDBusConnection> bus;
        return bus;
    }

    void SetUp() override
    {
        tableSource.init(&clock);
        build();
    }

    void build(PersClient::iVaultClient* persistency = nullptr)
    {
        app.reset();
        limits = std::make_unique<cSystemLimits>(&db, &vault);
        grid = std::make_unique<V2G::GridSettings::cGridSettingsManager>(db, vault, QStringLiteral("/etc/none/cfg"),
                                                                           QStringLiteral("/etc/none/defaults"));
        app = std::make_unique<SccDBusApp>(*serverBus(), db, *limits, tableSource, persistency ? *persistency : vault,
                                           sheriff, *grid, &clock);
        QObject::connect(&db, &iDatabase::sigUpdatedDatabaseData, app.get(), &SccDBusApp::onDatabaseUpdate,
                         static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
        ASSERT_TRUE(app->registerDBusObject());
        if (!recorder)
            recorder = new SignalRecorder(station::connectPrivateBus(QStringLiteral("scc-listener")));
        drain();
    }

    // Every signal sent so far has arrived (one connection keeps the order); then forgets them.
    // The marker carries a fresh value, so an earlier marker still in the recorder cannot end the wait.
    void drain()
    {
        const int marker = db.getStateOfCharge() + 1;
        db.setStateOfCharge(marker);
        stationtest::waitFor([&] {
            for (const auto& s : recorder->seen)
                if (s.member == QLatin1String("stateOfChargeChanged") && s.args.value(0).toInt() == marker)
                    return true;
            return false;
        }, 3000);
        recorder->seen.clear();
    }

    const SeenSignal* find(const QString& member) const
    {
        for (const auto& s : recorder->seen)
            if (s.member == member)
                return &s;
        return nullptr;
    }

    void TearDown() override
    {
        app.reset();
        settle();
    }

    // Lets queued updates and bus messages through.
    static void settle()
    {
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }

    bool waitForSignal(const QString& member, int timeoutMs = 3000)
    {
        return stationtest::waitFor([&] { return recorder->members().contains(member); }, timeoutMs);
    }

    cDatabase& db = sharedStore();
    MemoryVault vault;
    ManualClock clock;
    tariff::cTableSourceHandler tableSource{db};
    cTariffSheriff sheriff{db};
    std::unique_ptr<cSystemLimits> limits;
    std::unique_ptr<V2G::GridSettings::cGridSettingsManager> grid;
    std::unique_ptr<SccDBusApp> app;
    static inline SignalRecorder* recorder = nullptr;
    stationtest::LogCapture log;
};

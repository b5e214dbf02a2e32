// One session's figures at every outlet of the local run (scripts/station.sh, OCPP 1.6 against
// the strict CSMS): a car charges with a card for 30 s; the power board's currents and powers
// are read back at the same moment over the bus and over Modbus (pymodbus), and the session's
// energy, taken from the meter's register at start and end, is checked in the CSMS's messages,
// the SECC daemon's session energy, the REST session document, history and event stream,
// "history_v2.csv" and the Modbus energy registers; the provider backend's power curve shows
// the board's powers. The one Modbus client reads once and never writes: its silence must not
// pull the vehicle's EVSEMaxCurrent below 6 A in the 60 s after that read, over this session
// and the next. An energy manager, paired as the user pairs one, reads the station's
// measurements over SHIP during that charge; before the next plug-in it sets a limit of
// 4200 W, and no current of that charge may exceed 4200 W over 230 V and the phases in use.

#include "BoardSeries.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/EnergyManager.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/Wait.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using stationtest::busProperty;
using stationtest::commandOutput;
using stationtest::EnergyManager;
using stationtest::fileText;
using stationtest::spineMember;
using stationtest::stationSource;

QJsonObject lastJsonObject(const QString& output)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const QJsonDocument document = QJsonDocument::fromJson(it->toUtf8());
        if (document.isObject())
            return document.object();
    }
    return {};
}

// Input registers 4 to 18 read by pymodbus, in two requests around register 9 (the relay
// temperature, whose source in the local run lacks the CPU temperature): -1 stands for it.
QList<int> modbusInputs(const QString& root)
{
    const QString script = QStringLiteral(
        "import json\n"
        "from pymodbus.client import ModbusTcpClient\n"
        "c = ModbusTcpClient('127.0.0.1', port=1502)\n"
        "c.connect()\n"
        "a = c.read_input_registers(4, 5, slave=1)\n"
        "b = c.read_input_registers(10, 9, slave=1)\n"
        "ok = hasattr(a, 'registers') and hasattr(b, 'registers')\n"
        "print(json.dumps({'registers': a.registers + [-1] + b.registers} if ok else {'error': str(a) + str(b)}))\n");
    const QString output = stationtest::inLocalRun(root, {QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), script});
    QList<int> words;
    for (const QJsonValue& word : lastJsonObject(output).value(QStringLiteral("registers")).toArray())
        words << word.toInt();
    if (words.isEmpty())
        std::cerr << "pymodbus: " << output.toStdString() << "\n";
    return words;
}

QJsonObject jsonText(const QJsonValue& value) { return QJsonDocument::fromJson(value.toString().toUtf8()).object(); }

bool within(double value, double expected, double tolerance) { return std::abs(value - expected) <= tolerance; }

// The calls of one action in the CSMS log ("<time> <identity> in <frame>"), payloads in order.
QList<QJsonObject> csmsCalls(const QString& log, const QString& action)
{
    QList<QJsonObject> payloads;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.section(QLatin1Char(' '), 2, 2) != QLatin1String("in"))
            continue;
        const QJsonArray frame = QJsonDocument::fromJson(line.section(QLatin1Char(' '), 3).toUtf8()).array();
        if (frame.size() == 4 && frame[0].toInt() == 2 && frame[2].toString() == action)
            payloads << frame[3].toObject();
    }
    return payloads;
}

// A process of that name among the ancestor's descendants; 0 when none runs.
stationtest::HeldProcess descendantNamed(pid_t ancestor, const QByteArray& name)
{
    std::map<pid_t, pid_t> parentOf;
    std::vector<pid_t> named;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        const int open = text.indexOf('(');
        const int close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        parentOf[pid] = text.mid(close + 2).split(' ').value(1).toInt();
        if (text.mid(open + 1, close - open - 1) == name)
            named.push_back(pid);
    }
    // Held as its parent's child: signalled later, it is that process and no other.
    for (const pid_t pid : named)
        for (pid_t parent = parentOf[pid]; parent > 1 && parentOf.count(parent); parent = parentOf[parent])
            if (parent == ancestor)
                return stationtest::HeldProcess::childOf(parentOf[pid], pid);
    return {};
}

QDateTime isoTime(const QJsonValue& value) { return QDateTime::fromString(value.toString(), Qt::ISODate); }

using nlohmann::json;

double scaledNumber(const json& value)
{
    const json* number = spineMember(value, "number");
    const json* scale = spineMember(value, "scale");
    return number && number->is_number() ? number->get<double>() * std::pow(10.0, scale && scale->is_number() ? scale->get<int>() : 0)
                                         : std::nan("");
}

// The measurements of the EV entity's Measurement feature by their identifiers: 1-3 the
// phases' currents, 4-6 their powers.
std::map<int, double> evMeasurements(EnergyManager& manager, std::string& answer)
{
    std::map<int, double> values;
    const auto reply = manager.ask("read", 2, {1, 1}, 3,
                                   json::array({{{"function", "measurementListData"}}, {{"measurementListData", json::array()}}}));
    answer = reply ? reply->dump() : std::string("no answer");
    if (!reply)
        for (const std::string& line : manager.peer().lines())
            answer += "\n" + line;
    if (!reply)
        return values;
    const json* list = spineMember(*reply, "measurementData");
    if (!list || !list->is_array())
        return values;
    for (const json& entry : *list) {
        const json* id = spineMember(entry, "measurementId");
        const json* value = spineMember(entry, "value");
        if (id && id->is_number() && value)
            values[id->get<int>()] = scaledNumber(*value);
    }
    return values;
}

TEST(StationValues, OneSessionShowsTheSameFiguresAtEveryOutlet)
{
    // Each phase's time since the test began, for whoever looks at where the minutes go.
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto phase = [&](const char* name) { std::cout << "[values] " << sinceStart.elapsed() / 1000.0 << " s " << name << std::endl; };
    stationtest::LocalRun station({QStringLiteral("--ocpp-version"), QStringLiteral("1.6")});
    ASSERT_TRUE(station.start()) << station.process.output().toStdString();
    const QString root = station.root;
    const QString bus = station.bus;
    const QString csmsLog = root + QStringLiteral("/csms.log");
    phase("station running");
    ASSERT_TRUE(stationtest::waitFor([&] { return !csmsCalls(fileText(csmsLog), QStringLiteral("BootNotification")).isEmpty(); },
                                     20000));
    phase("booted at the CSMS");

    // The energy manager paired: its trust entry written as the HEMS manager writes one, read by
    // that daemon at its start (the local run starts it again after SIGKILL).
    QTemporaryDir credentials;
    ASSERT_TRUE(credentials.isValid());
    const eebustest::PemCredentials managerCredentials = eebustest::makePemCredentials(credentials.path().toStdString(), "manager");
    ASSERT_FALSE(managerCredentials.ski.empty());
    ASSERT_TRUE(stationtest::pairEnergyManager(bus, managerCredentials));
    phase("trust entry written");
    ASSERT_TRUE(stationtest::restartHemsManager(station)) << station.process.output().toStdString();
    phase("HEMS manager restarted");
    EnergyManager manager(root, managerCredentials, stationtest::skiOf(stationtest::stationShipCertificate(root)));
    ASSERT_TRUE(manager.connect(8)) << "the paired energy manager never read the station";
    phase("energy manager connected");
    // Pairing the manager that is connected, its SKI sent in capitals, is taken as done and leaves
    // its link alone (the rest of the session runs over it).
    const QString upperSki = QString::fromStdString(managerCredentials.ski).toUpper();
    EXPECT_EQ(stationtest::inLocalRun(root, {QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                             QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("-X"), QStringLiteral("POST"),
                                             QStringLiteral("http://127.0.0.1:5003/api/v2/connection/eebus/paired/") + upperSki})
                  .trimmed(),
              QStringLiteral("200"));
    const QString alreadyConnected = QStringLiteral("[ShipControl] Client with ski:  \"%1\" already connected").arg(upperSki.toLower());
    EXPECT_TRUE(stationtest::waitFor([&] { return fileText(root + QStringLiteral("/station.log")).contains(alreadyConnected); }, 10000))
        << "the pairing request went to the energy manager's link as a new connection";

    // The REST event stream through the whole session.
    stationtest::DaemonRunner events(QStringLiteral("bash"),
                                     {stationSource() + QStringLiteral("/scripts/station.sh"), QStringLiteral("enter"), QStringLiteral("--root"),
                                      root, QStringLiteral("--"), QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("-N"),
                                      QStringLiteral("--max-time"), QString::number(stationtest::scaled(300000) / 1000),
                                      QStringLiteral("http://127.0.0.1:5003/api/v2/events")});
    ASSERT_TRUE(events.start());
    const QDateTime plugged = QDateTime::currentDateTimeUtc().addSecs(-1);
    stationtest::DaemonRunner plugIn(QStringLiteral("bash"),
                                     {stationSource() + QStringLiteral("/scripts/station.sh"), QStringLiteral("plug-in"), QStringLiteral("--root"),
                                      root, QStringLiteral("--charge-seconds"), QStringLiteral("30")});
    ASSERT_TRUE(plugIn.start());

    // Charging at full current: the power board's record and the Modbus registers of the same
    // moment. This read (two requests at once) is all the Modbus client asks during the session.
    // Every read of the board's record is kept with its time, for the power curve's points.
    stationtest::BoardSeries series(bus);
    const auto board = [&] { return series.read(); };
    // A condition on the record, read at most every 50 ms: each read is a busctl process.
    const auto boardHolds = [&](const std::function<bool(const QJsonObject&)>& holds, int timeoutMs) {
        QElapsedTimer paced;
        bool held = false;
        return stationtest::waitFor(
            [&] {
                if (!paced.isValid() || paced.elapsed() >= 50) {
                    paced.start();
                    held = holds(board());
                }
                return held;
            },
            timeoutMs);
    };
    const char* const phases[] = {"L1", "L2", "L3"};
    // The plug-in first gives the station up to 90 s to get ready, as its own wait (scaled alike);
    // the charge follows within a minute of the plug-in.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return plugIn.output().contains(QLatin1String("plug-in: vehicle plugged in")) || !plugIn.isRunning(); },
        100000))
        << plugIn.output().toStdString();
    ASSERT_TRUE(boardHolds(
        [](const QJsonObject& record) { return record.value(QStringLiteral("L3")).toObject().value(QStringLiteral("Power")).toDouble() > 1000; },
        60000))
        << plugIn.output().toStdString();
    phase("first vehicle charging");
    // The ramp is over once the record holds still, every phase's power that of its current.
    QJsonObject previous;
    ASSERT_TRUE(boardHolds(
        [&](const QJsonObject& record) {
            bool steady = record == previous;
            for (const char* name : phases) {
                const QJsonObject phase = record.value(QLatin1String(name)).toObject();
                const double ampere = phase.value(QStringLiteral("Ampere")).toDouble();
                const double power = phase.value(QStringLiteral("Power")).toDouble();
                steady = steady && ampere > 1 && within(power, ampere * phase.value(QStringLiteral("Volts")).toDouble(), power * 0.01 + 1);
            }
            previous = record;
            return steady;
        },
        10000))
        << QJsonDocument(previous).toJson().toStdString();
    phase("first vehicle's ramp over");
    const QJsonObject before = board();
    const QList<int> registers = modbusInputs(root);
    QElapsedTimer sinceModbus;
    sinceModbus.start();
    const QJsonObject after = board();
    phase("Modbus read");
    ASSERT_EQ(registers.size(), 15) << "no Modbus answer";
    ASSERT_EQ(before, after) << "the board's record changed while Modbus was read";
    double totalPower = 0;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject phase = after.value(QLatin1String(phases[i])).toObject();
        const double ampere = phase.value(QStringLiteral("Ampere")).toDouble();
        const double power = phase.value(QStringLiteral("Power")).toDouble();
        totalPower += power;
        EXPECT_TRUE(within(registers[2 + i] / 10.0, ampere, ampere * 0.01)) << phases[i] << " register " << registers[2 + i];
        // The board's power belongs to its current (the power signals refresh the record too).
        EXPECT_TRUE(within(power, ampere * phase.value(QStringLiteral("Volts")).toDouble(), power * 0.01 + 1))
            << phases[i] << " " << power << " W at " << ampere << " A";
    }
    EXPECT_TRUE(within(registers[10], totalPower, totalPower * 0.01 + 1)) << "register 14: " << registers[10];
    EXPECT_EQ(registers[1], 7) << "register 5: charging without derating";

    // The energy manager's view of that moment: the EV entity's measurements of the phases.
    std::map<int, double> measured;
    std::string answer;
    QJsonObject measuredBoard;
    for (int attempt = 0; attempt < 3 && measuredBoard.isEmpty(); ++attempt) {
        const QJsonObject first = board();
        measured = evMeasurements(manager, answer);
        if (board() == first)
            measuredBoard = first;
    }
    ASSERT_FALSE(measuredBoard.isEmpty()) << "the board's record changed at every read of the measurements";
    for (int i = 0; i < 3; ++i) {
        const QJsonObject phase = measuredBoard.value(QLatin1String(phases[i])).toObject();
        const double ampere = phase.value(QStringLiteral("Ampere")).toDouble();
        const double power = phase.value(QStringLiteral("Power")).toDouble();
        ASSERT_TRUE(measured.count(1 + i) && measured.count(4 + i)) << phases[i] << " not measured: " << answer;
        EXPECT_TRUE(within(measured[1 + i], ampere, ampere * 0.01)) << phases[i] << " " << measured[1 + i] << " A, board " << ampere;
        EXPECT_TRUE(within(measured[4 + i], power, power * 0.01)) << phases[i] << " " << measured[4 + i] << " W, board " << power;
    }

    phase("measurements read over SHIP");
    QElapsedTimer charge;
    charge.start();
    int plugInStatus = -2;
    while ((plugInStatus = plugIn.waitForExit(100)) == -2 && charge.elapsed() < stationtest::scaled(90000))
        board();
    const QDateTime unplugged = QDateTime::currentDateTimeUtc().addSecs(1);
    phase("first vehicle unplugged");
    ASSERT_EQ(plugInStatus, 0) << plugIn.output().toStdString();

    // Before the next plug-in the energy manager limits the station to 4200 W, while the SECC
    // keys its modem for the next vehicle and the session's figures are read: its heartbeat
    // first, which the station supervises once it has subscribed to it (the limit holds while
    // the heartbeat runs), then the limit on the station's LoadControl server.
    ASSERT_TRUE(manager.peer().waitEvent("datagram", [](const json& event) {
        return event.value("data", "") == "nodeManagementSubscriptionRequestCall";
    })) << "the station never subscribed to the energy manager's heartbeat";
    phase("heartbeat subscribed");
    manager.send("notify", 1, {1}, 5,
                json::array({{{"function", "deviceDiagnosisHeartbeatData"}},
                             {{"deviceDiagnosisHeartbeatData", json::array({{{"heartbeatCounter", 1}}, {{"heartbeatTimeout", "PT60S"}}})}}}));
    const auto written = manager.ask(
        "write", 2, {1}, 7,
        json::array({{{"function", "loadControlLimitListData"}},
                     {{"filter", json::array({json::array({{{"cmdControl", json::array({{{"partial", json::array()}}})}}})})}},
                     {{"loadControlLimitListData",
                       json::array({{{"loadControlLimitData",
                                      json::array({json::array({{{"limitId", 10}},
                                                                {{"isLimitActive", true}},
                                                                {{"timePeriod", json::array({{{"endTime", "PT2H"}}})}},
                                                                {{"value", json::array({{{"number", 4200}}, {{"scale", 0}}})}}})})}}})}}}));
    ASSERT_TRUE(written) << "no answer to the limit";
    const json* error = spineMember(*written, "errorNumber");
    ASSERT_TRUE(error && *error == 0) << written->dump();
    const auto lpcLimit = [&] {
        return busProperty(bus, QStringLiteral("de.tolvik.HEMS_Mgr"), QStringLiteral("/LoadControl"),
                           QStringLiteral("de.tolvik.HEMS_Mgr.LoadControl"), QStringLiteral("LPCLimitInWatt"))
            .toString();
    };
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            const QJsonObject limit = QJsonDocument::fromJson(lpcLimit().toUtf8()).object();
            return limit.value(QStringLiteral("active")).toBool() && limit.value(QStringLiteral("value")).toDouble() == 4200;
        },
        10000))
        << lpcLimit().toStdString();
    phase("limit active");

    // At the CSMS: meterStart and meterStop, the register at the end equal to meterStop, every
    // reading stamped within the session, the currents those of the board.
    QString log;
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return !csmsCalls(log = fileText(csmsLog), QStringLiteral("StopTransaction")).isEmpty(); },
        15000));
    phase("first transaction stopped");
    const QJsonObject start = csmsCalls(log, QStringLiteral("StartTransaction")).value(0);
    const QJsonObject stop = csmsCalls(log, QStringLiteral("StopTransaction")).value(0);
    const int meterStart = start.value(QStringLiteral("meterStart")).toInt(-1);
    const int meterStop = stop.value(QStringLiteral("meterStop")).toInt(-1);
    ASSERT_GT(meterStop, meterStart);
    const QDateTime started = isoTime(start.value(QStringLiteral("timestamp")));
    const QDateTime stopped = isoTime(stop.value(QStringLiteral("timestamp")));
    EXPECT_GE(started, plugged.addSecs(-1));
    EXPECT_LE(stopped, unplugged);
    QList<QJsonObject> meterValues;
    for (const QJsonObject& call : csmsCalls(log, QStringLiteral("MeterValues")))
        for (const QJsonValue& value : call.value(QStringLiteral("meterValue")).toArray())
            meterValues << value.toObject();
    for (const QJsonValue& value : stop.value(QStringLiteral("transactionData")).toArray())
        meterValues << value.toObject();
    ASSERT_GE(meterValues.size(), 4);
    double endRegister = -1;
    int charging = 0;
    for (const QJsonObject& value : meterValues) {
        const QDateTime taken = isoTime(value.value(QStringLiteral("timestamp")));
        EXPECT_TRUE(taken >= started && taken <= stopped) << value.value(QStringLiteral("timestamp")).toString().toStdString();
        for (const QJsonValue& entry : value.value(QStringLiteral("sampledValue")).toArray()) {
            const QJsonObject sample = entry.toObject();
            const QString measurand = sample.value(QStringLiteral("measurand")).toString();
            const double number = sample.value(QStringLiteral("value")).toString().toDouble();
            if (measurand == QLatin1String("Energy.Active.Import.Register")) {
                EXPECT_TRUE(number >= meterStart && number < meterStop + 1) << number;
                if (sample.value(QStringLiteral("context")).toString() == QLatin1String("Transaction.End"))
                    endRegister = number;
            } else if (measurand == QLatin1String("Current.Import") && number > 1) {
                ++charging;
                EXPECT_TRUE(within(number, 16, 0.16)) << number;
            }
        }
    }
    EXPECT_EQ(int(endRegister), meterStop) << "Transaction.End " << endRegister;
    EXPECT_GT(charging, 0) << "no current in the meter values";

    // The session energy: the meter's end reading less its start reading, wherever it is shown.
    const double sessionEnergy =
        busProperty(bus, QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"), QStringLiteral("de.tolvik.SCC"),
                    QStringLiteral("propSessionEnergy"))
            .toDouble();
    EXPECT_TRUE(within(sessionEnergy, meterStop - meterStart, 1)) << "SECC " << sessionEnergy;
    EXPECT_TRUE(within(sessionEnergy, endRegister - meterStart, 1.5)) << "SECC " << sessionEnergy;
    EXPECT_GT(sessionEnergy, 50) << "30 s at 11 kW";

    const QJsonObject document = lastJsonObject(stationtest::inLocalRun(
        root, {QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:5003/api/v2/charging/last-started-session")}));
    EXPECT_TRUE(within(document.value(QStringLiteral("energyConsumption")).toDouble(), sessionEnergy, 1))
        << QJsonDocument(document).toJson().toStdString();
    // The card started it, though the vehicle's MAC address was tried first at the CSMS.
    EXPECT_EQ(document.value(QStringLiteral("authorizationCause")).toString(), QStringLiteral("RFID"))
        << QJsonDocument(document).toJson().toStdString();
    const QDateTime documentStart = isoTime(document.value(QStringLiteral("startDateTime")));
    EXPECT_TRUE(documentStart >= plugged && documentStart <= stopped) << documentStart.toString(Qt::ISODate).toStdString();

    // The REST history: the session's entry with the same energy and meter readings.
    const QJsonArray statistic = QJsonDocument::fromJson(
        stationtest::inLocalRun(root, {QStringLiteral("curl"), QStringLiteral("-s"), QStringLiteral("http://127.0.0.1:5003/api/v2/charging/statistic")})
            .toUtf8()).array();
    ASSERT_FALSE(statistic.isEmpty());
    const QJsonObject entry = statistic.last().toObject();
    EXPECT_TRUE(within(entry.value(QStringLiteral("energyConsumption")).toDouble(), sessionEnergy, 1))
        << QJsonDocument(entry).toJson().toStdString();
    EXPECT_EQ(entry.value(QStringLiteral("authorizationCause")).toString(), QStringLiteral("RFID"));
    EXPECT_EQ(entry.value(QStringLiteral("authorizationToken")).toString(), QStringLiteral("04A1B2C3D4E5F6"));
    // The meter readings in kWh, as the history file holds them; the CSMS's in Wh.
    EXPECT_TRUE(within(entry.value(QStringLiteral("meterStart")).toDouble() * 1000, meterStart, 1))
        << QJsonDocument(entry).toJson().toStdString();
    EXPECT_TRUE(within(entry.value(QStringLiteral("meterEnd")).toDouble() * 1000, endRegister, 1))
        << QJsonDocument(entry).toJson().toStdString();
    const QDateTime entryStart = isoTime(entry.value(QStringLiteral("startDateTime")));
    EXPECT_TRUE(entryStart >= plugged && entryStart <= stopped) << entryStart.toString(Qt::ISODate).toStdString();

    // The event stream: the session announced, every curve point stamped within the session.
    const QString stream = events.output();
    EXPECT_TRUE(stream.contains(QLatin1String("event: lastStartedSessionUpdate"))) << stream.toStdString();
    int points = 0;
    QString event;
    for (const QString& line : stream.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("event: ")))
            event = line.mid(7).trimmed();
        if (event != QLatin1String("chargingCurvePointAppend") || !line.startsWith(QLatin1String("data: ")))
            continue;
        ++points;
        const QDateTime taken = isoTime(QJsonDocument::fromJson(line.mid(6).toUtf8()).object().value(QStringLiteral("timestamp")));
        EXPECT_TRUE(taken >= plugged && taken <= unplugged) << line.toStdString();
    }
    EXPECT_GE(points, 1) << stream.toStdString();
    events.terminate(SIGTERM, 5000);
    phase("REST checked");

    // The provider backend's power curve of the session: it samples when the charge becomes
    // active (mostly before the board carries current), every 60 s (so not again in 30 s) and
    // at the unplug, then closes with a zero point. Each point stamped within the session, each
    // phase's power (kW) the board's of that moment.
    const QJsonObject curve = jsonText(busProperty(bus, QStringLiteral("de.tolvik.Saltmarsh"), QStringLiteral("/"),
                                                   QStringLiteral("de.tolvik.Saltmarsh"), QStringLiteral("chargingPowerCurve")));
    const QJsonArray curvePoints = curve.value(QStringLiteral("curvePoints")).toArray();
    const std::string curveText = QJsonDocument(curve).toJson(QJsonDocument::Compact).toStdString();
    ASSERT_GE(curvePoints.size(), 3) << curveText;
    for (int i = 0; i < curvePoints.size(); ++i) {
        const QJsonObject point = curvePoints[i].toObject();
        const QDateTime taken = isoTime(point.value(QStringLiteral("timestamp")));
        EXPECT_TRUE(taken >= plugged && taken <= unplugged) << "point " << i << ": " << curveText;
        for (const char* phase : phases) {
            const double watts = point.value(QStringLiteral("power") + QLatin1String(phase)).toDouble() * 1000;
            if (i == curvePoints.size() - 1) {
                EXPECT_EQ(watts, 0) << "the closing point: " << curveText;
                continue;
            }
            // The point's time is to the second: the board's reads of that second and around it.
            const QDateTime from = taken.addMSecs(-500);
            const QDateTime to = taken.addMSecs(1500);
            EXPECT_TRUE(series.agrees(from, to, QLatin1String(phase), QStringLiteral("Power"), watts))
                << "point " << i << " " << phase << ": " << watts << " W, the board's nearest "
                << series.nearest(from, to, QLatin1String(phase), QStringLiteral("Power"), watts).value_or(-1) << "\n"
                << curveText;
        }
    }

    QString history;
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            history = fileText(root + QStringLiteral("/media/statistic/csv/history_v2.csv"));
            return history.count(QLatin1Char('\n')) >= 2;
        },
        10000))
        << history.toStdString();
    phase("history file written");
    const QStringList line = history.trimmed().split(QLatin1Char('\n')).last().split(QLatin1Char(';'));
    ASSERT_GE(line.size(), 6) << history.toStdString();
    const QDateTime lineStart = QDateTime::fromString(QString(line[1]).remove(QLatin1Char('"')), Qt::ISODate);
    EXPECT_TRUE(lineStart >= plugged && lineStart <= stopped) << line[1].toStdString();
    EXPECT_TRUE(within(line[2].toDouble() * 1000, meterStart, 1)) << "MeterStart(kWh) " << line[2].toStdString();
    EXPECT_TRUE(within(line[3].toDouble() * 1000, endRegister, 1)) << "MeterEnd(kWh) " << line[3].toStdString();
    EXPECT_TRUE(within(line[4].toDouble(), sessionEnergy, 1)) << "EnergyConsumption " << line[4].toStdString();
    ASSERT_GE(line.size(), 8) << history.toStdString();
    EXPECT_EQ(line[6], QStringLiteral("\"RFID\"")) << history.toStdString();
    EXPECT_EQ(line[7], QStringLiteral("\"04A1B2C3D4E5F6\"")) << history.toStdString();

    // What the vehicle was offered at every status of its session: never below 6 A, though the
    // Modbus client fell silent after its one read. The next vehicle's session, under the
    // energy manager's limit, carries the watch on to 60 s after that read.
    const QRegularExpression maxCurrent(QStringLiteral("ChargingStatusRes OK .*evse_max_a=([0-9.]+)"));
    const auto offeredAtLeast6A = [&](const QString& evsim) {
        int statuses = 0;
        for (auto it = maxCurrent.globalMatch(evsim); it.hasNext(); ++statuses)
            EXPECT_GE(it.next().captured(1).toDouble(), 6.0) << evsim.toStdString();
        return statuses;
    };
    EXPECT_GE(offeredAtLeast6A(fileText(root + QStringLiteral("/run/evsim.out"))), 25);

    phase("first session checked");

    // The next vehicle: every sample of the board's currents within 4200 W over 230 V and the
    // phases that carry current at that moment. It charges at least 8 s and until 61 s have
    // passed since the Modbus read, then stops as at the end of its charging time: its
    // simulator, told to charge until asked, is asked (the set-up's length is not known before).
    stationtest::DaemonRunner limited(QStringLiteral("bash"),
                                      {stationSource() + QStringLiteral("/scripts/station.sh"), QStringLiteral("plug-in"), QStringLiteral("--root"),
                                       root, QStringLiteral("--charge-seconds"), QStringLiteral("0")});
    ASSERT_TRUE(limited.start());
    phase("second plug-in started");
    QElapsedTimer sinceCharging;
    bool stopAsked = false;
    int samples = 0;
    int chargingSamples = 0;
    qint64 sinceModbusWhileCharging = 0;
    int limitedStatus = -2;
    while ((limitedStatus = limited.waitForExit(100)) == -2) {
        const QJsonObject sample = board();
        if (sample.isEmpty())
            continue;
        ++samples;
        int inUse = 0;
        double highest = 0;
        for (const char* name : phases) {
            const double ampere = sample.value(QLatin1String(name)).toObject().value(QStringLiteral("Ampere")).toDouble();
            inUse += ampere > 0.5;
            highest = std::max(highest, ampere);
        }
        if (inUse == 0)
            continue;
        if (chargingSamples++ == 0) {
            phase("second vehicle charging");
            sinceCharging.start();
        }
        sinceModbusWhileCharging = sinceModbus.elapsed();
        EXPECT_LE(highest, 4200.0 / (230.0 * inUse) + 0.005) << inUse << " phases: " << QJsonDocument(sample).toJson().toStdString();
        if (!stopAsked && sinceCharging.elapsed() >= 8000 && sinceModbus.elapsed() >= 61000) {
            stopAsked = descendantNamed(limited.pid(), "evsim").signal(SIGTERM);
        }
    }
    EXPECT_TRUE(stopAsked) << "the second vehicle's simulator was never found to stop";
    phase("second vehicle unplugged");
    EXPECT_EQ(limitedStatus, 0) << limited.output().toStdString();
    EXPECT_GE(chargingSamples, 20) << samples << " samples";
    EXPECT_GE(offeredAtLeast6A(fileText(root + QStringLiteral("/run/evsim.out"))), 4);
    EXPECT_GE(sinceModbusWhileCharging, 60000) << "ms from the Modbus read to the last charging sample";

    // Modbus energy since power-on (registers 15 and 16): this station's only two sessions;
    // since installation (17 and 18): with the external meter, its register at the second
    // session's end. Read only now: a read feeds the Modbus watchdog, which the silence above
    // lets run out.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return csmsCalls(log = fileText(csmsLog), QStringLiteral("StopTransaction")).size() >= 2; },
        15000));
    phase("second transaction stopped");
    const int secondStop = csmsCalls(log, QStringLiteral("StopTransaction")).value(1).value(QStringLiteral("meterStop")).toInt(-1);
    const double secondEnergy =
        busProperty(bus, QStringLiteral("de.tolvik.SCC"), QStringLiteral("/"), QStringLiteral("de.tolvik.SCC"),
                    QStringLiteral("propSessionEnergy"))
            .toDouble();
    const QList<int> afterwards = modbusInputs(root);
    ASSERT_EQ(afterwards.size(), 15);
    EXPECT_TRUE(within(afterwards[11] * 65536 + afterwards[12], sessionEnergy + secondEnergy, 1))
        << afterwards[11] << " " << afterwards[12] << ", sessions of " << sessionEnergy << " and " << secondEnergy << " Wh";
    EXPECT_TRUE(within(afterwards[13] * 65536 + afterwards[14], secondStop, 1))
        << afterwards[13] << " " << afterwards[14] << ", meterStop " << secondStop;

    phase("done");
    if (HasFailure())
        std::cerr << log.toStdString() << plugIn.output().toStdString();
}

} // namespace

#pragma once
// The charge point registered with a strict CSMS (npm ocpp-rpc) that the test drives: it sends
// the CSMS's requests and reads the station's requests and answers as JSON.

#include "ChargePointFixture.h"
#include "NodePeer.h"

#include "clients/syscontrol/CPowerControllerDBusInterface.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace cptest {

class Operations : public ChargePointTest
{
protected:
    using Configure = std::function<void(devicemodel::DeviceModel&)>;

    static void SetUpTestSuite()
    {
        csms = new csmstest::NodePeer(QStringLiteral("daemons/tessark/chargepoint/tests/peers/operations_csms.js"));
        port = csms->port();
    }
    static void TearDownTestSuite()
    {
        delete csms;
        csms = nullptr;
    }

    void SetUp() override
    {
        ChargePointTest::SetUp();
        store->AuthozationCache_Clear();
        store->RemoveSetting(key(ocpp2::SettingKey::LocalAuthList));
        store->RemoveSetting(key(ocpp2::SettingKey::Connector1Reservation));
        // A transaction the previous test left running would be finished at the start.
        store->RemoveSetting(key(ocpp2::SettingKey::RunningTransaction));
        store->ClearMeterValues();
    }

    void TearDown() override
    {
        if (csms && !identity.isEmpty()) {
            const QStringList failures = csms->failures().filter(identity + QLatin1Char(' '));
            EXPECT_TRUE(failures.isEmpty()) << qPrintable(failures.join('\n'));
        }
        ChargePointTest::TearDown();
    }

    // The station with its model configured, registered (a name led by "pending" stays in
    // PendingAccept) or, with `connect` false, never routed to the CSMS: the connection manager
    // tells it there is no route, and a token is judged offline at once.
    void start(const char* name, const Configure& configure = {}, bool connect = true)
    {
        initialize(name, configure);
        if (HasFatalFailure())
            return;
        if (!connect) {
            QMetaObject::invokeMethod(cp.get(), "onNoRouteFound", Qt::DirectConnection);
            return;
        }
        connectToCsms();
    }

    // Initialized with its model configured and not yet routed: its first connection attempt,
    // to `url` (the test's CSMS when empty), has not begun.
    void initialize(const char* name, const Configure& configure = {}, const QString& url = QString())
    {
        ASSERT_FALSE(port.isEmpty());
        static int run = 0;
        identity = QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(++run);
        profiles({{1, profile(url.isEmpty() ? QStringLiteral("ws://127.0.0.1:%1/ocpp/%2").arg(port, identity) : url,
                              3, 5)}});
        make();
        auto& comm = cp->Model().OCPPCommCtrlr;
        comm.RetryBackOffRandomRange.SetValue(0, false);
        comm.RetryBackOffWaitMinimum.SetValue(1, false);
        comm.OfflineThreshold.SetValue(30, false);
        if (configure)
            configure(cp->Model());
        power = std::make_unique<CPowerControllerDBusInterface>(QStringLiteral("de.Velmora.systemController"),
                                                                QStringLiteral("/PowerController"), bus);
        cp->SetPowerController(power.get());
        cp->SetRebootDelay(50);
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
    }

    // The route found and the first connection attempt made at once.
    void route()
    {
        QMetaObject::invokeMethod(cp.get(), "onNewRouteFound", Qt::DirectConnection);
        // The gateway's next poll would connect; this one comes after the start it was asked for.
        QMetaObject::invokeMethod(&gateway, "onTimer", Qt::QueuedConnection);
    }

    // Routed to the test's CSMS and registered there (PendingAccept for a "pending" name).
    void connectToCsms()
    {
        route();
        ASSERT_FALSE(line("CONNECT").isEmpty());
        if (identity.startsWith(QLatin1String("pending")))
            ASSERT_TRUE(waitState(CChargePointImpl::RegistrationState::PendingAccept));
        else
            ASSERT_TRUE(waitState(CChargePointImpl::RegistrationState::NormalOp));
        // Registered, the station reports its connector once.
        if (!identity.startsWith(QLatin1String("pending"))) {
            ASSERT_FALSE(sent("StatusNotification").isEmpty());
        }
    }

    QString line(const QString& prefix, int timeoutMs = 8000)
    {
        const QString lead = identity + QLatin1Char(' ');
        return csms->waitForLine(lead + prefix, timeoutMs).mid(lead.size());
    }

    static QJsonObject json(const QString& text)
    {
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    // The CSMS calls the station; the station's answer.
    QJsonObject call(const char* action, const QString& payload)
    {
        csms->write(QStringLiteral("CALL %1 %2 %3").arg(identity, QLatin1String(action), payload).toUtf8());
        const QString prefix = QStringLiteral("RESULT %1 ").arg(QLatin1String(action));
        const QString answer = line(prefix);
        EXPECT_FALSE(answer.isEmpty()) << action << " unanswered";
        return json(answer.mid(prefix.size()));
    }

    // The next request of that action the station sent; empty when none comes in time.
    QJsonObject sent(const char* action, int timeoutMs = 8000)
    {
        const QString prefix = QLatin1String(action) + QLatin1Char(' ');
        const QString request = line(prefix, timeoutMs);
        return request.isEmpty() ? QJsonObject() : json(request.mid(prefix.size()));
    }

    void authorizeWith(const char* status, const char* personalMessage = "")
    {
        csms->write(QStringLiteral("AUTH %1 %2 %3")
                        .arg(identity, QLatin1String(status), QLatin1String(personalMessage))
                        .toUtf8());
    }

    // The vehicle's communication state as the SECC daemon reports it (0 unplugged, 3 established).
    void vehicle(int state)
    {
        V2GStatus status;
        status.v2gState = state;
        hub->SetV2GStatus(status);
        cp->SetCarPluggedIn(state != 0);
        cp->Connector().OnV2GStateChanged(state);
    }

    static QString statusOf(const QJsonObject& o) { return o.value(QStringLiteral("status")).toString(); }
    static QString infoOf(const QJsonObject& o)
    {
        return o.value(QStringLiteral("statusInfo")).toObject().value(QStringLiteral("additionalInfo")).toString();
    }
    static QString reasonCodeOf(const QJsonObject& o)
    {
        return o.value(QStringLiteral("statusInfo")).toObject().value(QStringLiteral("reasonCode")).toString();
    }

    static void setTxStartPoint(devicemodel::DeviceModel& m, const char* points)
    {
        m.TxCtrlr.TxStartPoint.SetValueFromString(QLatin1String(points), true);
    }

    static csmstest::NodePeer* csms;
    static QString port;
    QString identity;
    std::unique_ptr<CPowerControllerDBusInterface> power;
};

inline csmstest::NodePeer* Operations::csms = nullptr;
inline QString Operations::port;

} // namespace cptest

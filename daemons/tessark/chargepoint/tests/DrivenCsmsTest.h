#pragma once
// A station in NormalOp at a strict npm CSMS that the test drives: the CSMS's calls with their
// answers, and the station's requests as the CSMS received them.

#include "StrictCsmsTest.h"

#include <QProcess>

#include <nlohmann/json.hpp>

namespace cptest {

using json = nlohmann::json;

class DrivenCsmsTest : public StrictCsmsTest<DrivenCsmsTest>
{
protected:
    static void SetUpTestSuite() { StartCsms("daemons/tessark/chargepoint/tests/peers/model_csms.js"); }
    // No call of the CSMS was answered twice over the whole suite, late answers of ended tests too.
    static void TearDownTestSuite()
    {
        if (csms) {
            csms->write("ANSWERS");
            const QString answers = csms->waitForLine(QStringLiteral("ANSWERS "));
            EXPECT_TRUE(answers.endsWith(QLatin1String(" twice=0"))) << qPrintable(answers);
            const QStringList twice = csms->failures().filter(QStringLiteral(" twice "));
            EXPECT_TRUE(twice.isEmpty()) << qPrintable(twice.join('\n'));
        }
        StrictCsmsTest::TearDownTestSuite();
    }

    void SetUp() override
    {
        ChargePointTest::SetUp();
        // Values and monitors of earlier tests stay out of this one.
        store->ClearModelVariables();
        store->ClearPersistentVariables();
        store->ClearMonitors();
    }

    // A station in NormalOp at the CSMS under an identity of its own.
    void start()
    {
        ASSERT_FALSE(port.isEmpty());
        static int run = 0;
        identity = QStringLiteral("model%1").arg(++run);
        profiles({{1, profile(QStringLiteral("ws://127.0.0.1:%1/ocpp/%2").arg(port, identity), 3, 5)}});
        boot();
    }
    void boot()
    {
        make();
        cp->Model().OCPPCommCtrlr.RetryBackOffWaitMinimum.SetValue(1, false);
        ASSERT_TRUE(cp->Initialize(nullptr, setup));
        QMetaObject::invokeMethod(cp.get(), "onNewRouteFound", Qt::QueuedConnection);
        ASSERT_FALSE(line("CONNECT").isEmpty());
        ASSERT_TRUE(waitState(CChargePointImpl::RegistrationState::NormalOp));
    }

    // The CSMS calls the station; the answer's payload, null on an error.
    json call(const char* action, const json& params)
    {
        csms->write((identity + QLatin1Char(' ') + QLatin1String(action) + QLatin1Char(' ')).toUtf8()
                    + QByteArray::fromStdString(params.dump()));
        const QString answer = line(QStringLiteral("RESULT %1 ").arg(QLatin1String(action)));
        if (answer.isEmpty())
            return json();
        return json::parse(answer.section(QLatin1Char(' '), 2).toStdString());
    }
    // The next request of the action the station sent, null when none comes in time.
    json sent(const char* action, int timeoutMs = 5000)
    {
        const QString request = line(QLatin1String(action) + QLatin1Char(' '), timeoutMs);
        if (request.isEmpty())
            return json();
        return json::parse(request.section(QLatin1Char(' '), 1).toStdString());
    }
    // The sqlite3 program's output for the SQL on one of the store's files.
    QString sqlite(ocpp2::DatabaseFile file, const char* sql)
    {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {store->FilePath(file), QString::fromUtf8(sql)});
        shell.waitForFinished(5000);
        return QString::fromUtf8(shell.readAllStandardOutput());
    }
    json setVariable(const char* component, const char* variable, const char* value)
    {
        return call("SetVariables", {{"setVariableData",
                                      {{{"component", {{"name", component}}},
                                        {"variable", {{"name", variable}}},
                                        {"attributeValue", value}}}}});
    }

};


inline json entry(const char* component, const char* variable, const char* value = nullptr, const char* attribute = nullptr)
{
    json e = {{"component", {{"name", component}}}, {"variable", {{"name", variable}}}};
    if (value)
        e["attributeValue"] = value;
    if (attribute)
        e["attributeType"] = attribute;
    return e;
}

} // namespace cptest

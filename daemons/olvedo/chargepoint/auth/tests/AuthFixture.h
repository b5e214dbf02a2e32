#pragma once
// The authorization state machine on the real configuration and the real CSMS proxy, whose
// frames a recording link keeps; the clocks are the test's and it ticks by hand. Signals and
// LED events land in one ordered list of short texts.

#include "auth/CPermiraSM.h"
#include "auth/IAuthorizationRecords.h"

#include "config/CChargePointConfiguration.h"
#include "csms/CCentralSystemProxy.h"

#include "stationtest/LogCapture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace olvedoauth {

class RecordingLink : public ocpp16::IGatewayLink
{
public:
    void Enqueue(const QByteArray& frame, bool) override { frames << frame; }
    int GatewayStatus() const override { return 1; }
    void SetBootAccepted() override {}
    QByteArrayList frames;
};

class Records : public IAuthorizationRecords
{
public:
    void SetAuthType(int type) override { types << type; }
    void SetAuthIdToken(const ocpp::type::IdTokenType& token) override { tokens << token; }
    bool IsFeatureEnabled(int feature) override { return feature == 14 && startTransactionExt; }
    QList<int> types;
    QList<ocpp::type::IdTokenType> tokens;
    bool startTransactionExt = false;
};

// A sent frame: action and payload.
struct Sent
{
    QString id;
    QString action;
    QJsonObject payload;
};

class AuthFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        utc = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
        proxy = std::make_unique<ocpp16::CCentralSystemProxy>(link, config, nullptr, [this] { return proxyMs; });
        setKey(ocpp::ConfigurationKey::AccessMode, "3");
        sm = std::make_unique<CPermiraSM>(
            &config, &records, AuthTiming{[this] { return utc; }, [this] { return monoMs; }, false},
            [this](const leds::LedEvent& event) { events << QStringLiteral("led:") + QLatin1String(event.name); });
        QObject::connect(sm.get(), &CPermiraSM::sig_StartTransaction,
                         [this](const ocpp::type::AuthorizationData& data, AuthorizationType type) {
                             events << QStringLiteral("start:%1/%2").arg(data.idTag).arg(int(type));
                             started << data;
                         });
        QObject::connect(sm.get(), &CPermiraSM::sig_StopTransaction,
                         [this](const ocpp::type::IdTokenType& tag, ocpp::type::Reason reason) {
                             events << QStringLiteral("stop:%1/%2/%3").arg(tag.idToken).arg(tag.type).arg(reason.value);
                         });
        QObject::connect(sm.get(), &CPermiraSM::sig_UpdateConnectorState,
                         [this](int status) { events << QStringLiteral("state:%1").arg(status); });
        QObject::connect(sm.get(), &CPermiraSM::sig_UpdateConnectorAuthData,
                         [this](const ocpp::type::AuthorizationData& data) { events << QStringLiteral("auth:") + data.idTag; });
    }

    void setKey(ocpp::ConfigurationKey key, const QString& text)
    {
        ASSERT_TRUE(config.SetValueFromText(int(key), text, false)) << int(key);
    }
    void tick()
    {
        QMetaObject::invokeMethod(sm.get(), "onTimer", Qt::DirectConnection);
    }
    // The frames the proxy handed to the link since the last call. Each is answered as it is
    // taken (the answers reach no handler here), so that the proxy hands on the calls that
    // waited for their turn.
    QList<Sent> sent()
    {
        QCoreApplication::processEvents();
        QList<Sent> list;
        while (!link.frames.isEmpty()) {
            const QByteArray frame = link.frames.takeFirst();
            const QJsonArray array = QJsonDocument::fromJson(frame).array();
            list << Sent{array.at(1).toString(), array.at(2).toString(), array.at(3).toObject()};
            if (array.at(0).toInt() == 2)
                proxy->onWebsocketGatewayDataReceived("[3,\"" + array.at(1).toString().toUtf8() + "\",{}]");
        }
        return list;
    }
    // A cache or list candidate as the charge point builds it: idToken = idTag, an RFID card.
    static ocpp::type::AuthorizationData entry(const QString& idTag, const QString& parent = QString())
    {
        ocpp::type::AuthorizationData data;
        data.idTag = idTag;
        data.idToken = idTag;
        data.idTokenType = ocpp::type::token::RFID;
        data.parentIdTag = parent;
        data.status = ocpp::type::status::Accepted;
        return data;
    }
    static ocpp::type::IdTagInfo info(int status, const QString& parent = QString())
    {
        ocpp::type::IdTagInfo answer;
        answer.status = status;
        answer.parentIdTag = parent;
        return answer;
    }
    static ocpp::RemoteStartTransaction_Req remote(const QString& idTag)
    {
        ocpp::RemoteStartTransaction_Req request;
        request.idTag = idTag;
        return request;
    }
    QStringList take()
    {
        const QStringList list = events;
        events.clear();
        return list;
    }

    ocpp::CChargePointConfiguration config{nullptr};
    RecordingLink link;
    Records records;
    qint64 proxyMs = 1000000;
    QDateTime utc;
    qint64 monoMs = 5000;
    std::unique_ptr<ocpp16::CCentralSystemProxy> proxy;
    std::unique_ptr<CPermiraSM> sm;
    QStringList events;
    QList<ocpp::type::AuthorizationData> started;
};

} // namespace olvedoauth

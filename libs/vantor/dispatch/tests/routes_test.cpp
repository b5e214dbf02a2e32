// Every row of the operation table over loopback: its request reaches its slot with the
// expected arguments and gets the default answer of its kind; other methods get 404.

#include "DispatchFixture.h"

#include <vantor/dispatch/OAIServerCodeGenApiRequest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSet>

using namespace vantor::test;
using OpenAPI::OAIInputKind;
using OpenAPI::OAIOperation;
using OpenAPI::OAIReplyKind;

namespace {

const QString kValue = QStringLiteral("AbC9");

QString concretePath(const OAIOperation& op)
{
    return QString::fromLatin1(op.path).replace(QRegularExpression("\\{[^}]+\\}"), kValue);
}

QMetaMethod methodNamed(const QMetaObject& meta, const char* name)
{
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).name() == name)
            return meta.method(i);
    }
    return {};
}

// What the recorder prints for the row: path values as sent, empty texts, default models.
QString expectedCall(const OAIOperation& op)
{
    const QMetaMethod slot = methodNamed(OpenAPI::OAIServerCodeGenApiHandler::staticMetaObject, op.name);
    QJsonArray args;
    for (int i = 0; i < slot.parameterCount(); ++i) {
        if (slot.parameterType(i) != QMetaType::QString)
            args.append(QJsonObject());
        else
            args.append(i == 0 && op.templated() ? kValue : QString());
    }
    return QStringLiteral("%1 %2").arg(QLatin1String(op.name),
                                       QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)));
}

QByteArray bodyFor(const OAIOperation& op)
{
    switch (op.input) {
    case OAIInputKind::Body:
    case OAIInputKind::PathBody: return "{\"unknown\":1}";
    case OAIInputKind::Empty: return "{\"user\":\"a\"}";
    case OAIInputKind::FileBody: return "a,b\n";
    default: return {};
    }
}

QByteArray defaultBody(OAIReplyKind kind)
{
    switch (kind) {
    case OAIReplyKind::Success: return {};
    case OAIReplyKind::List:
    case OAIReplyKind::Texts: return "[]";
    default: return "{}";
    }
}

class Routes : public DispatchFixture, public ::testing::WithParamInterface<OAIOperation>
{
};

std::string rowName(const ::testing::TestParamInfo<OAIOperation>& info) { return info.param.name; }

} // namespace

TEST_P(Routes, ReachesItsSlotAndGetsTheDefaultAnswer)
{
    const OAIOperation& op = GetParam();
    const CReply reply = request(op.method, concretePath(op).toUtf8(), bodyFor(op));
    EXPECT_EQ(recorder().calls, QStringList{expectedCall(op)});
    EXPECT_EQ(reply.status, 200) << reply.raw.constData();
    EXPECT_EQ(reply.body, defaultBody(op.reply));
}

INSTANTIATE_TEST_SUITE_P(vantor_routes, Routes, ::testing::ValuesIn(OpenAPI::operations()), rowName);

TEST_F(DispatchFixture, EveryOtherMethodOnAFixedPathIs404OrATemplate)
{
    QSet<QString> routed;
    for (const OAIOperation& op : OpenAPI::operations())
        routed.insert(QStringLiteral("%1 %2").arg(op.method, op.path));
    for (const OAIOperation& op : OpenAPI::operations()) {
        if (op.templated())
            continue;
        for (const char* method : {"GET", "PUT", "POST", "DELETE"}) {
            if (routed.contains(QStringLiteral("%1 %2").arg(method, op.path)))
                continue;
            recorder().calls.clear();
            const CReply reply = request(method, op.path, method[1] == 'U' || method[1] == 'O' ? "{}" : "");
            if (reply.status == 404) {
                EXPECT_TRUE(recorder().calls.isEmpty());
                continue;
            }
            // Only a templated route of that method may take the path, its last segment as value.
            const QString last = QString::fromLatin1(op.path).section('/', -1);
            ASSERT_EQ(recorder().calls.size(), 1) << method << ' ' << op.path;
            const QString call = recorder().calls.first();
            const auto it = std::find_if(OpenAPI::operations().cbegin(), OpenAPI::operations().cend(),
                                         [&](const OAIOperation& o) { return call.startsWith(o.name + QString(' ')); });
            ASSERT_NE(it, OpenAPI::operations().cend());
            EXPECT_TRUE(it->templated()) << call.toStdString();
            EXPECT_EQ(QString::fromLatin1(it->method), method);
            EXPECT_TRUE(call.contains('"' + last + '"')) << call.toStdString();
        }
    }
}

TEST(vantor_routes_table, Totals)
{
    QMap<QString, int> fixed;
    int templated = 0;
    QSet<QString> keys;
    for (const OAIOperation& op : OpenAPI::operations()) {
        if (op.templated())
            ++templated;
        else
            ++fixed[op.method];
        EXPECT_TRUE(QString(op.path).startsWith("/api/v2/")) << op.path;
        const QString key = QStringLiteral("%1 %2").arg(op.method, op.path).toLower();
        EXPECT_FALSE(keys.contains(key)) << op.name;
        keys.insert(key);
    }
    EXPECT_EQ(OpenAPI::operations().size(), 208);
    EXPECT_EQ(templated, 10);
    EXPECT_EQ(fixed, (QMap<QString, int>{{"GET", 115}, {"PUT", 58}, {"POST", 22}, {"DELETE", 3}}));
    QMap<OAIReplyKind, int> replies;
    QMap<OAIInputKind, int> inputs;
    for (const OAIOperation& op : OpenAPI::operations()) {
        ++replies[op.reply];
        ++inputs[op.input];
    }
    EXPECT_EQ(replies.value(OAIReplyKind::Success), 83);
    EXPECT_EQ(replies.value(OAIReplyKind::Model), 106);
    EXPECT_EQ(replies.value(OAIReplyKind::List), 13);
    EXPECT_EQ(replies.value(OAIReplyKind::Texts), 1);
    EXPECT_EQ(replies.value(OAIReplyKind::File), 5);
    EXPECT_EQ(inputs.value(OAIInputKind::None), 127);
    EXPECT_EQ(inputs.value(OAIInputKind::Body), 61);
    EXPECT_EQ(inputs.value(OAIInputKind::Path), 8);
    EXPECT_EQ(inputs.value(OAIInputKind::PathBody), 2);
    EXPECT_EQ(inputs.value(OAIInputKind::Empty), 7);
    EXPECT_EQ(inputs.value(OAIInputKind::FileBody), 1);
    EXPECT_EQ(inputs.value(OAIInputKind::Header), 2);
}

// The meta-objects are interface: signals and slots in ascending character-code order, the
// same parameter types and names on both sides, body parameters named after their class.
TEST(vantor_routes_table, SignalsAndSlotsMatchTheTable)
{
    const QMetaObject& request = OpenAPI::OAIServerCodeGenApiRequest::staticMetaObject;
    const QMetaObject& handler = OpenAPI::OAIServerCodeGenApiHandler::staticMetaObject;
    QList<QMetaMethod> signalList, slotList;
    for (int i = request.methodOffset(); i < request.methodCount(); ++i) {
        if (request.method(i).methodType() == QMetaMethod::Signal)
            signalList.append(request.method(i));
    }
    for (int i = handler.methodOffset(); i < handler.methodCount(); ++i)
        slotList.append(handler.method(i));
    ASSERT_EQ(signalList.size(), 208);
    ASSERT_EQ(slotList.size(), 208);
    for (int i = 0; i < 208; ++i) {
        const OAIOperation& op = OpenAPI::operations()[i];
        EXPECT_EQ(signalList[i].name(), op.name);
        EXPECT_EQ(slotList[i].methodType(), QMetaMethod::Slot);
        EXPECT_EQ(slotList[i].methodSignature(), signalList[i].methodSignature());
        EXPECT_EQ(slotList[i].parameterNames(), signalList[i].parameterNames());
        if (i > 0) {
            EXPECT_LT(qstrcmp(OpenAPI::operations()[i - 1].name, op.name), 0);
        }
        for (int p = 0; p < signalList[i].parameterCount(); ++p) {
            QString type = QString::fromLatin1(signalList[i].parameterTypes()[p]);
            if (!type.startsWith("OpenAPI::OAI") || type.endsWith("OAIHttpFileElement"))
                continue;
            QString snake = type.mid(12);
            snake.replace(QRegularExpression("([A-Z]+)([A-Z][a-z])"), "\\1_\\2");
            snake.replace(QRegularExpression("([a-z\\d])([A-Z])"), "\\1_\\2");
            const QString expected = type.endsWith("OAIPvOptimizationModeWrite") ? "oaipv_optimization_mode_write"
                                                                                    : "oai_" + snake.toLower();
            EXPECT_EQ(QString(signalList[i].parameterNames()[p]), expected) << op.name;
        }
    }
    EXPECT_EQ(signalList[methodNamed(request, "postLogin").methodIndex() - request.methodOffset()].parameterNames(),
              (QList<QByteArray>{"pass", "user"}));
}

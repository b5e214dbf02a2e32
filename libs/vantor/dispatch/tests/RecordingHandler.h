#pragma once
// A handler that records every slot call, the operation and its arguments as a compact JSON
// array (models as objects, texts as strings, files as {}), then gives the base's answer.

#include <vantor/dispatch/OAIServerCodeGenApiHandler.h>

#include <QJsonArray>
#include <QPointer>
#include <QStringList>

#include <functional>

namespace vantor::test {

#define VANTOR_RECORDING_SLOT(name, method, path, in, params, args, rk, rt) \
    void name params override                                             \
    {                                                                     \
        record(#name, toJsonArray args);                                  \
        if (answers)                                                      \
            OAIServerCodeGenApiHandler::name args;                        \
    }

class CRecordingHandler : public OpenAPI::OAIServerCodeGenApiHandler
{
public:
    // "<operation> <arguments>", one per call.
    QStringList calls;
    // Printed and flushed as each call comes, when set.
    bool print = false;
    // Left false, the handler keeps the request and answers nothing.
    bool answers = true;
    QPointer<QObject> lastRequest;
    std::function<void(const QString& operation)> onCall;

    VANTOR_OPERATIONS(VANTOR_RECORDING_SLOT)

private:
    template <typename... A>
    static QJsonArray toJsonArray(const A&... values)
    {
        return QJsonArray{argument(values)...};
    }
    static QJsonValue argument(const QString& text) { return text; }
    static QJsonValue argument(const OpenAPI::OAIObject& model) { return model.asJsonObject(); }
    static QJsonValue argument(const OpenAPI::OAIHttpFileElement&) { return QJsonObject(); }
    void record(const char* operation, const QJsonArray& arguments);
};

} // namespace vantor::test

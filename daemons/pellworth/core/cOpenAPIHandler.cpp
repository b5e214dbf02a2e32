#include "core/cOpenAPIHandler.h"

#include "core/Answers.h"
#include "core/cRestToDBusCallHandler.h"
#include "store/cDatabase.h"

#include <QDebug>
#include <QPointer>

#include <utility>

cOpenAPIHandler::cOpenAPIHandler(cDatabase& store, int rfidReadingTimeoutMs)
    : m_store(store)
    , _rfidReadingTimeoutMs(rfidReadingTimeoutMs)
{
    qInfo() << "cOpenAPIHandler::cOpenAPIHandler(cDatabase&)";
    connect(&_rfidReadingTimer, &QTimer::timeout, this, [this] {
        _rfidReadingTimedOut = true;
        qInfo() << "RFID reading timout reached";
    });
    _rfidReadingTimer.setSingleShot(true);
    // Readers change the store in their own threads: one queued delivery per change, fanned out
    // to the open streams here.
    connect(&m_store, &cDatabase::sigUpdatedDatabaseData, this, &cOpenAPIHandler::onStoreChanged,
            Qt::QueuedConnection);
}

cOpenAPIHandler::~cOpenAPIHandler() { qInfo() << "virtual cOpenAPIHandler::~cOpenAPIHandler()"; }

QString cOpenAPIHandler::errorText(int kind)
{
    switch (kind) {
    case ERROR_NOT_FOUND: return QStringLiteral("Content not found");
    case ERROR_MALFORMED: return QStringLiteral("Content is malformed");
    case ERROR_INTERNAL: return QStringLiteral("Internal server error");
    default: return {};
    }
}

QNetworkReply::NetworkError cOpenAPIHandler::errorCode(int kind)
{
    switch (kind) {
    case ERROR_NOT_FOUND: return QNetworkReply::ContentNotFoundError;
    case ERROR_MALFORMED: return QNetworkReply::UnknownContentError;
    case ERROR_INTERNAL: return QNetworkReply::InternalServerError;
    default: return QNetworkReply::NoError;
    }
}

OpenAPI::OAIServerCodeGenApiRequest* cOpenAPIHandler::caller() const
{
    return qobject_cast<OpenAPI::OAIServerCodeGenApiRequest*>(sender());
}

void cOpenAPIHandler::answerAfterWrites(OpenAPI::OAIServerCodeGenApiRequest* request,
                                        void (OpenAPI::OAIServerCodeGenApiRequest::*answer)(),
                                        std::function<void()> taken)
{
    answerAfterWrites(
        request, [answer](OpenAPI::OAIServerCodeGenApiRequest* r) { (r->*answer)(); }, std::move(taken));
}

void cOpenAPIHandler::answerAfterWrites(OpenAPI::OAIServerCodeGenApiRequest* request,
                                        std::function<void(OpenAPI::OAIServerCodeGenApiRequest*)> answer,
                                        std::function<void()> taken)
{
    if (!m_writer) {
        if (taken)
            taken();
        return answer(request);
    }
    // The pointer is only copied in the writer's thread and looked at back here, where a
    // request whose client has gone is deleted.
    QPointer<OpenAPI::OAIServerCodeGenApiRequest> waiting(request);
    QObject* const home = this;
    cRestToDBusCallHandler* const writer = m_writer;
    QMetaObject::invokeMethod(
        writer,
        [home, writer, waiting, answer = std::move(answer), taken = std::move(taken)] {
            writer->takeOutcome([home, waiting, answer, taken](const cRestToDBusCallHandler::sOutcome& outcome) {
                QMetaObject::invokeMethod(
                    home,
                    [waiting, answer, taken, outcome] {
                        if (outcome.taken() && taken)
                            taken();
                        if (!waiting)
                            return;
                        if (outcome.taken())
                            return answer(waiting.data());
                        pellworth::answer::json(waiting.data(), outcome.status(), QJsonDocument(outcome.json()));
                    },
                    Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
}

void cOpenAPIHandler::forgetWrites()
{
    if (cRestToDBusCallHandler* const writer = m_writer)
        QMetaObject::invokeMethod(writer, [writer] { writer->takeOutcome({}); }, Qt::QueuedConnection);
}

void cOpenAPIHandler::socketClosed() {}

void cOpenAPIHandler::notImplemented(const char* name)
{
    qInfo() << "[" << name << ": To be implemented]";
    pellworth::answer::status(caller(), 404);
}

// The argument is never looked at.
// clang-format off
#define PELLWORTH_NOT_IMPLEMENTED_DEFINITION(name, params) \
    void cOpenAPIHandler::name params { notImplemented(#name); }
// clang-format on
PELLWORTH_NOT_IMPLEMENTED(PELLWORTH_NOT_IMPLEMENTED_DEFINITION)

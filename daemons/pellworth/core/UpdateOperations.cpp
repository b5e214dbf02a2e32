// Software update: the update state from the store, the two automatic flags, and the actions
// asked of the system controller's update controller.

#include "core/Answers.h"
#include "core/DirectCall.h"
#include "core/ModelFill.h"
#include "core/UploadForm.h"
#include "core/cOpenAPIHandler.h"
#include "store/cDatabase.h"

#include "clients/syscontrol/CUpdateControllerDBusInterface.h"

#include <logwell/DLT_Logs.h>
#include <station/runtime.h>

#include <QDBusPendingReply>
#include <QJsonObject>
#include <QJsonValue>
#include <QHttpEngine/QHttpSocket>

using Request = OpenAPI::OAIServerCodeGenApiRequest;
namespace answer = pellworth::answer;
using pellworth::fill::modelOf;

namespace {

const QString kUpdateService = QStringLiteral("de.Velmora.systemController");
const QString kUpdateControllerPath = QStringLiteral("/UpdateController");
const char* const kUploadedSignature =
    "virtual void cOpenAPIHandler::postSystemUpdateUploaded(QString, QString, QString, QString, QString, QString)";

} // namespace

void cOpenAPIHandler::getSystemUpdateAvailable()
{
    if (Request* request = caller())
        request->getSystemUpdateAvailableResponse(modelOf<OpenAPI::OAIAvailable>(m_store.GetBrandingFeatureAvailableJson()));
}

void cOpenAPIHandler::getSystemUpdateInfo()
{
    if (Request* request = caller())
        request->getSystemUpdateInfoResponse(modelOf<OpenAPI::OAIUpdateInfo>(m_store.GetSWUpdateInfoJson()));
}

void cOpenAPIHandler::getSystemUpdateProgress()
{
    if (Request* request = caller())
        request->getSystemUpdateProgressResponse(modelOf<OpenAPI::OAIUpdateProgress>(m_store.GetSwUpdateStatusJson()));
}

void cOpenAPIHandler::getSystemUpdateAutoDownload()
{
    if (Request* request = caller())
        request->getSystemUpdateAutoDownloadResponse(
            modelOf<OpenAPI::OAIEnabled>(m_store.GetSystemUpdateAutoDownloadEnabledStatusJson()));
}

void cOpenAPIHandler::getSystemUpdateAutoUpdate()
{
    if (Request* request = caller())
        request->getSystemUpdateAutoUpdateResponse(modelOf<OpenAPI::OAIEnabled>(m_store.GetSwUpdateAutoUpdateJson()));
}

void cOpenAPIHandler::putSystemUpdateAutoDownload(OpenAPI::OAIEnabled enabled)
{
    Request* request = caller();
    if (!request)
        return;
    if (!enabled.isSet() || !enabled.isValid())
        return answerError(request, &Request::putSystemUpdateAutoDownloadError, ERROR_MALFORMED);
    // A value already held is not sent again; a new one is held once the update controller took it.
    const bool flag = enabled.isEnabled();
    if (m_store.GetSystemUpdateAutoDownloadEnabledStatusJson().value(QLatin1String("enabled")) == QJsonValue(flag))
        return answerAfterWrites(request, &Request::putSystemUpdateAutoDownloadResponse);
    emit systemUpdateAutoDownloadChanged(flag);
    answerAfterWrites(request, &Request::putSystemUpdateAutoDownloadResponse,
                      [this, flag] { m_store.SetSystemUpdateAutoDownloadEnabledStatus(flag); });
}

void cOpenAPIHandler::putSystemUpdateAutoUpdate(OpenAPI::OAIEnabled enabled)
{
    Request* request = caller();
    if (!request)
        return;
    if (!enabled.is_enabled_Set())
        return answerError(request, &Request::putSystemUpdateAutoUpdateError, ERROR_MALFORMED);
    // The store learns the value from the update controller's reader.
    emit systemAutoUpdateChanged(enabled.isEnabled());
    answerAfterWrites(request, &Request::putSystemUpdateAutoUpdateResponse);
}

template <typename Member>
void cOpenAPIHandler::runUpdateAction(Member member, const char* name)
{
    Request* request = caller();
    if (!request)
        return;
    auto link = pellworth::direct::link<CUpdateControllerDBusInterface>(kUpdateService, kUpdateControllerPath);
    pellworth::direct::whenAnswered(this, request, (pellworth::direct::ref(*link).*member)(),
                                    [name](Request* asked, const QDBusMessage& reply) {
                                        if (reply.type() == QDBusMessage::ErrorMessage) {
                                            qCWarning(svc).noquote() << "[cOpenAPIHandler]" << name
                                                                     << "update controller:" << reply.errorName();
                                            return answer::status(asked, 500);
                                        }
                                        answer::empty(asked);
                                    });
}

void cOpenAPIHandler::postSystemUpdateDownload()
{
    runUpdateAction(&CUpdateControllerDBusInterface::startPendingDownload, "postSystemUpdateDownload");
}

void cOpenAPIHandler::postSystemUpdateExec()
{
    runUpdateAction(&CUpdateControllerDBusInterface::startUpdate, "postSystemUpdateExec");
}

void cOpenAPIHandler::postSystemUpdateUploaded(QString, QString, QString, QString, QString, QString)
{
    Request* request = caller();
    if (!request) {
        qCWarning(svc).noquote() << kUploadedSignature + QStringLiteral(" request object nullptr");
        return;
    }
    using pellworth::upload::sForm;
    const sForm form = pellworth::upload::parse(request->getRequestHeaders(), request->getRawSocket()->readAll());
    switch (form.outcome) {
    case sForm::BAD_HEADER: return answer::status(request, 400);
    case sForm::WRONG_MEDIA: return answer::status(request, 415);
    case sForm::NO_HEADER: qWarning() << "The header key is not found !"; break;
    case sForm::PARSED: break;
    }
    qInfo().noquote() << kUploadedSignature << "Start processing on upload_tmp_path & upload_file_name & upload_file_sha1";

    if (form.outcome != sForm::PARSED
        || !pellworth::upload::accepted(form, station::qpath(QStringLiteral("/media/persistence/upload")))) {
        qInfo().noquote() << kUploadedSignature << "either the path or file's extension are not correct";
        return answer::status(request, 400);
    }
    qInfo().noquote() << kUploadedSignature << "The file Path and extension are accepted";
    auto link = pellworth::direct::link<CUpdateControllerDBusInterface>(kUpdateService, kUpdateControllerPath);
    pellworth::direct::whenAnswered(this, request, pellworth::direct::ref(*link).swUploadFinished(form.path, form.name),
                                    [](Request* asked, const QDBusMessage& reply) {
                                        if (reply.type() == QDBusMessage::ErrorMessage) {
                                            qCWarning(svc).noquote()
                                                << kUploadedSignature + QStringLiteral(" dbus call failed");
                                            return answer::status(asked, 500);
                                        }
                                        answer::status(asked, 200);
                                    });
}

// Access: web passwords, the PUK and the password reset with it, the SSH port for the calling
// client and the co-processor's production mode. The secrets are the system controller's; they
// pass through here on their way to it and are never logged or answered.

#include "core/Answers.h"
#include "core/DirectCall.h"
#include "core/cOpenAPIHandler.h"
#include "core/cRestToDBusCallHandler.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/syscontrol/CProtectionControllerDBusInterface.h"

#include <logwell/DLT_Logs.h>

#include <QDBusError>
#include <QDBusPendingReply>
#include <QHostAddress>
#include <QHttpEngine/QHttpSocket>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <arpa/inet.h>

using Request = OpenAPI::OAIServerCodeGenApiRequest;
namespace answer = pellworth::answer;
namespace direct = pellworth::direct;

namespace {

const QString kSystemController = QStringLiteral("de.Velmora.systemController");
const QString kSource = QStringLiteral("rest");

template <typename Proxy>
bool usable(const Proxy& proxy)
{
    return proxy.isValid() && proxy.connection().isConnected();
}

std::unique_ptr<CPowerControllerDBusInterface> powerController()
{
    return pellworth::direct::proxy<CPowerControllerDBusInterface>(kSystemController, QStringLiteral("/PowerController"));
}

std::unique_ptr<CProtectionControllerDBusInterface> protectionController()
{
    return pellworth::direct::proxy<CProtectionControllerDBusInterface>(kSystemController,
                                                                        QStringLiteral("/ProtectionController"));
}

const QString kCoProcessor = QStringLiteral("de.Velmora.RPMessage");
const char* const kProductionMode = "propICanReactivateProductionMode";

std::unique_ptr<iCanDbusInterface> coProcessor()
{
    return pellworth::direct::proxy<iCanDbusInterface>(kCoProcessor, QStringLiteral("/iCanController"));
}

// The failure statistics of a getFailStatistic reply: three numbers only from a reply of
// exactly four values, zeros otherwise.
void answerStatistic(Request* request, const QDBusMessage& reply)
{
    quint32 numbers[3] = {0, 0, 0};
    const QVariantList values = reply.arguments();
    if (reply.type() == QDBusMessage::ReplyMessage && values.size() == 4)
        for (int i = 0; i < 3; ++i)
            numbers[i] = values.at(i + 1).toUInt();
    const QJsonObject statistic{{QStringLiteral("attempt"), qint64(numbers[0])},
                                {QStringLiteral("maxAttempts"), qint64(numbers[1])},
                                {QStringLiteral("remainingPenaltyTime"), qint64(numbers[2])}};
    answer::json(request, 401, QJsonDocument(statistic));
}

// A call that failed on the bus, refused by an error or left without reply in time, is
// answered as a write its owner did not take (502 or 504 with a JSON body); true when it was.
bool answeredAsNotTaken(Request* request, const QString& service, const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return false;
    const auto outcome = cRestToDBusCallHandler::sOutcome::of(service, QDBusError(reply));
    qCWarning(svc).noquote() << "[cOpenAPIHandler]" << service << "did not take the call:" << reply.errorName();
    answer::json(request, outcome.status(), QJsonDocument(outcome.json()));
    return true;
}

// One form item, "+" a blank and percent escapes decoded.
QString formText(QByteArray raw)
{
    return QUrl::fromPercentEncoding(raw.replace('+', ' '));
}

// One literal host address a client can have: no name, no port, no list, no zone, nothing
// unspecified, broadcast or multicast.
bool clientAddress(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    unsigned char buffer[sizeof(struct in6_addr)];
    if (text.isEmpty() || bytes.contains('\0')
        || (inet_pton(AF_INET, bytes.constData(), buffer) != 1 && inet_pton(AF_INET6, bytes.constData(), buffer) != 1))
        return false;
    const QHostAddress address(text);
    return !address.isNull() && address != QHostAddress(QHostAddress::AnyIPv4)
        && address != QHostAddress(QHostAddress::AnyIPv6) && !address.isBroadcast() && !address.isMulticast();
}

} // namespace

void cOpenAPIHandler::changePassword(const OpenAPI::OAIPasswordChange& change, bool technician)
{
    Request* request = caller();
    if (!request)
        return;
    const QString role = technician ? QStringLiteral("technician") : QStringLiteral("user");
    const char* const operation = technician ? "putSystemPasswordTechnician" : "putSystemPasswordUser";
    if (!change.is_password_Set() || change.getPassword().isEmpty() || !change.is_old_password_Set()) {
        qCWarning(svc).noquote() << QStringLiteral("[cOpenAPIHandler] - %1: empty password").arg(QLatin1String(operation));
        return answer::status(request, 400, "BAD REQUEST");
    }
    auto power = powerController();
    if (!usable(*power)) {
        qCWarning(svc).noquote() << QStringLiteral("[cOpenAPIHandler] update %1 password dbus unavailable").arg(role);
        return answer::status(request, 500, "DBUS UNAVAILABLE");
    }
    const QString password = change.getPassword();
    direct::whenAnswered(this, request, power->checkWebPasswd(role, change.getOldPassword()),
                         [this, role, password, operation](Request* checked, const QDBusMessage& matches) {
        if (answeredAsNotTaken(checked, kSystemController, matches))
            return;
        if (!direct::yes(matches)) {
            qCWarning(svc).noquote() << "[cOpenAPIHandler] old password and current password doesn't match for" << role;
            const QJsonArray error{QJsonObject{{QStringLiteral("property"), QStringLiteral("oldPassword")},
                                               {QStringLiteral("error"), QStringLiteral("passwordInvalid")}}};
            return answer::json(checked, 422, QJsonDocument(error));
        }
        direct::whenAnswered(this, checked, powerController()->updateWebPasswd(role, password, kSource),
                             [role, operation](Request* updated, const QDBusMessage& done) {
            if (answeredAsNotTaken(updated, kSystemController, done))
                return;
            if (!direct::yes(done)) {
                qCWarning(svc).noquote()
                    << QStringLiteral("[cOpenAPIHandler] device not able to process update %1 password request").arg(role);
                return answer::status(updated, 422, "Device not able to process the request");
            }
            answer::empty(updated);
            qCInfo(svc).noquote() << QStringLiteral("[cOpenAPIHandler] %1 - password changed").arg(QLatin1String(operation));
        });
    });
}

void cOpenAPIHandler::putSystemPasswordUser(OpenAPI::OAIPasswordChange change) { changePassword(change, false); }

void cOpenAPIHandler::putSystemPasswordTechnician(OpenAPI::OAIPasswordChange change) { changePassword(change, true); }

void cOpenAPIHandler::answerFailStatistic(Request* request)
{
    direct::whenAnswered(this, request, protectionController()->getFailStatistic(), answerStatistic);
}

void cOpenAPIHandler::getJwtPukValidity(QString puk)
{
    Request* request = caller();
    if (!request) {
        qCWarning(svc) << "[cOpenApiHandler] getJwtPukValidity - request is null";
        return;
    }
    auto protection = protectionController();
    if (!usable(*protection)) {
        qCWarning(svc) << "[cOpenApiHandler] getJwtPukValidity - DBus is not valid";
        return answer::status(request, 500);
    }
    direct::whenAnswered(this, request, protection->verifyPUK(puk), [this](Request* checked, const QDBusMessage& right) {
        if (direct::yes(right))
            return answer::empty(checked);
        qCInfo(svc) << "[cOpenAPIHandler] puk is wrong!!!";
        // A controller that let the check go unanswered is not asked again: zeros within the
        // request's one time-out.
        if (cRestToDBusCallHandler::sOutcome::of(kSystemController, QDBusError(right)).kind
            == cRestToDBusCallHandler::sOutcome::UNANSWERED)
            return answerStatistic(checked, QDBusMessage());
        answerFailStatistic(checked);
    });
}

void cOpenAPIHandler::postJwtPukPassword(QString, QString, QString)
{
    Request* request = caller();
    if (!request) {
        qCWarning(svc) << "[cOpenApiHandler] postJwtPukPassword - request is null";
        return;
    }
    QByteArray body = request->getRawSocket()->readAll();
    const int nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    // Split first, decode each item after: a password may hold "&", "=", "+" or blanks.
    const QList<QByteArray> items = body.split('&');
    qInfo().noquote() << "virtual void cOpenAPIHandler::postJwtPukPassword(QString, QString, QString)"
                      << "Set the parameters for JwtPukPassword";
    if (items.size() != 3) {
        qCritical() << "[cOpenAPIHandler] postJwtPukPassword - wrong parsing";
        return answer::status(request, 500, "WRONG PARSING");
    }
    auto field = [&items](const char* name) {
        for (const QByteArray& item : items) {
            const int equals = item.indexOf('=');
            if (equals >= 0 && formText(item.left(equals)) == QLatin1String(name))
                return formText(item.mid(equals + 1));
        }
        qCWarning(svc).noquote() << QStringLiteral("[cOpenAPIHandler] postJwtPukPassword - data don't have %1 parameter")
                                        .arg(QLatin1String(name));
        return QString();
    };
    const QString puk = field("puk");
    const QString password = field("password");
    const QString role = field("role");
    if (puk.isEmpty()) {
        qCWarning(svc) << "[cOpenApiHandler] postJwtPukPassword - puk is empty";
        return answer::status(request, 500, "EMPTY PUK");
    }
    auto protection = protectionController();
    if (!usable(*protection)) {
        qCWarning(svc) << "[cOpenApiHandler] postJwtPukPassword - protection controller DBus is not valid";
        return answer::status(request, 500, "DBUS UNAVAILABLE");
    }
    direct::whenAnswered(this, request, protection->verifyPUK(puk),
                         [this, password, role](Request* verified, const QDBusMessage& right) {
        if (answeredAsNotTaken(verified, kSystemController, right))
            return;
        if (!direct::yes(right)) {
            qCInfo(svc) << "[cOpenAPIHandler] puk for password change is wrong!!!";
            return answerFailStatistic(verified);
        }
        if (password.isEmpty() || (role != QLatin1String("technician") && role != QLatin1String("user"))) {
            qCWarning(svc) << "[cOpenApiHandler] postJwtPukPassword - invalid role or password";
            return answer::status(verified, 500, "INVALID ROLE OR PASSWD");
        }
        auto power = powerController();
        if (!usable(*power)) {
            qCWarning(svc) << "[cOpenApiHandler] postJwtPukPassword - power controller DBus is not valid";
            return answer::status(verified, 500, "DBUS UNAVAILABLE");
        }
        direct::whenAnswered(this, verified, power->updateWebPasswd(role, password, kSource),
                             [role](Request* updated, const QDBusMessage& done) {
            if (answeredAsNotTaken(updated, kSystemController, done))
                return;
            if (!direct::yes(done)) {
                qCWarning(svc).noquote() << QStringLiteral("[cOpenAPIHandler] password for %1 update was refused").arg(role);
                return answer::status(updated, 422, "PasswordChangeValidationError");
            }
            qCInfo(svc) << "[cOpenAPIHandler] postJwtPukPassword - passwordChanged";
            answer::empty(updated);
        });
    });
}

void cOpenAPIHandler::putEnableSshport()
{
    Request* request = caller();
    if (!request)
        return;
    // The front end sets the header to the client's address; anything else opens nothing.
    const QString address = request->getRequestHeaders().value(QStringLiteral("X-Real-IP"));
    if (!clientAddress(address))
        return answer::status(request, 400);
    auto power = powerController();
    if (!usable(*power))
        return answer::status(request, 500);
    direct::whenAnswered(this, request, power->OpenSshPortForSpecificIp(address), [](Request* opened, const QDBusMessage& done) {
        if (answeredAsNotTaken(opened, kSystemController, done))
            return;
        if (!direct::yes(done)) {
            qCWarning(svc) << "[cOpenAPIHandler] putEnableSshport - dbus call failed";
            return answer::status(opened, 500);
        }
        answer::empty(opened);
    });
}

void cOpenAPIHandler::getProductionMode()
{
    Request* request = caller();
    if (!request) {
        qCWarning(svc) << "[cOpenApiHandler] getProductionMode - request is null";
        return;
    }
    auto iCan = coProcessor();
    if (!usable(*iCan))
        return answer::status(request, 500);
    // A value that cannot be read as a boolean reads as false.
    direct::whenAnswered(this, request, direct::readLater(*iCan, kProductionMode), [](Request* asked, const QDBusMessage& reply) {
        OpenAPI::OAIProdModeEnabled mode;
        mode.setProdModeEnabled(direct::valueOf(reply, QMetaType::Bool).toBool());
        asked->getProductionModeResponse(mode);
    });
}

void cOpenAPIHandler::putProductionMode(OpenAPI::OAIProdModeEnabled mode)
{
    Request* request = caller();
    if (!request) {
        qCWarning(svc) << "[cOpenApiHandler] putProductionMode - request is null";
        return;
    }
    if (!mode.isSet() || !mode.isValid())
        return answer::status(request, 500);
    auto iCan = coProcessor();
    if (!usable(*iCan))
        return answer::status(request, 500);
    // The flag is the co-processor daemon's once it has answered the write; a refusal or no
    // answer is not reported as done.
    direct::whenAnswered(this, request, direct::writeLater(*iCan, kProductionMode, mode.isProdModeEnabled()),
                         [](Request* written, const QDBusMessage& reply) {
                             if (!answeredAsNotTaken(written, kCoProcessor, reply))
                                 answer::empty(written);
                         });
}

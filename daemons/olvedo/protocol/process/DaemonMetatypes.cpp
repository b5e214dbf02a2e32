/*
 * Registers with Qt's meta-type system the types that signals carry between the daemon's threads.
 * Qt looks up a queued argument by its type name and cannot queue one it does not know, so this
 * has to run before the first such signal is connected or emitted.
 */
#include "process/DaemonMetatypes.h"

#include "auth/AuthorizationTypes.h"
#include "certificates/ICertificateHelper.h"
#include "errors/ErrorPair.h"
#include "link/CWSGateway.h"
#include "link/ErrorId.h"
#include "messages/Types.h"
#include "store/DatabaseId.h"

#include "keysmith/KeyPaths.h"
#include "libCommon/CRawCurlUploadProcess.h"

#include <QMetaType>
#include <QProcess>

namespace ocpp16 {

void RegisterDaemonMetatypes()
{
    qRegisterMetaType<DatabaseId>("DatabaseId");
    qRegisterMetaType<AuthorizationType>("AuthorizationType");
    // The registered name differs from the C++ type's own name: it has to match the text by which
    // a signal declares its argument.
    qRegisterMetaType<ErrorId>("cErrorHandler::eErrorId");
    qRegisterMetaType<ocpp::ErrorPair>("ocpp::ErrorPair");
    // The list is a type of its own, which registering the pair does not cover.
    qRegisterMetaType<QList<ocpp::ErrorPair>>("QList<ocpp::ErrorPair>");
    // Each name on its own: signals of the helper and of its users name either.
    qRegisterMetaType<ICertificateHelper::CertificateUsage>("CCertificateHelper::CertificateUsage");
    qRegisterMetaType<ICertificateHelper::CertificateUsage>("CertificateUsage");
    qRegisterMetaType<ocpp::type::ChargePointErrorCode>("ocpp::type::ChargePointErrorCode");
    qRegisterMetaType<ocpp::type::AuthorizationData>("ocpp::type::AuthorizationData");
    // With the class's meta-object, so that the state's value names are known.
    qRegisterMetaType<QProcess::ProcessState>("QProcess::ProcessState");
    qRegisterMetaType<libCommon::CRawCurlUploadProcess::ProcessResult>("libCommon::CRawCurlUploadProcess::ProcessResult");
    qRegisterMetaType<libCommon::CRawCurlUploadProcess::ErrorType>("libCommon::CRawCurlUploadProcess::ErrorType");
    qRegisterMetaType<KeyPaths::eSecureKeyPath>("KeyPaths::eSecureKeyPath");
}

} // namespace ocpp16

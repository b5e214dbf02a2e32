// Tessark, the OCPP 2.0.1 daemon: start-up only.

#include "process/COcppDaemon.h"
#include "process/Termination.h"

#include "core/CMeteringSM.h"
#include "core/AuthorizationKind.h"
#include "core/DatabaseId.h"
#include "core/TransactionState.h"
#include "libCommon/CRawCurlUploadProcess.h"
#include "logwell/DLT_Logs.h"
#include "messages/GeneralTypes.h"
#include "ocpp/CEnergyMeterFacade.h"
#include "sendal/WSGateway.h"
#include "station/LocaleCodec.h"

#include <QProcess>

#include <malloc.h>

int main(int argc, char** argv)
{
    // The reader threads idle almost always: one shared heap instead of an arena each, and
    // Qt's own event dispatcher instead of a GLib main context per thread. Both before any
    // thread or the application object exists.
    mallopt(M_ARENA_MAX, 1);
    qputenv("QT_NO_GLIB", "1");
    station::installLocaleCodec();
    ocpp::RegisterMetatypes();
    ocpp2::type::RegisterMetatypes();
    CEnergyMeterFacade::RegisterMetatypes();
    qRegisterMetaType<DatabaseId>("DatabaseId");
    qRegisterMetaType<TransactionState>("TransactionState");
    qRegisterMetaType<MeteringType>("MeteringType");
    qRegisterMetaType<PermiraExtraData>("PermiraExtraData");
    qRegisterMetaType<QProcess::ProcessState>("QProcess::ProcessState");
    qRegisterMetaType<libCommon::CRawCurlUploadProcess::ProcessResult>(
        "libCommon::CRawCurlUploadProcess::ProcessResult");
    qRegisterMetaType<libCommon::CRawCurlUploadProcess::ErrorType>("libCommon::CRawCurlUploadProcess::ErrorType");

    tessark::InstallTerminationHandler();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("OCPP2Daemon"), QStringLiteral("OCP2"));
    // At debug with trace on: a station whose DLT configuration lowers the default level still
    // keeps the charge point's lines.
    DLT_Logs::getInstance()->DebugChangeContext(QStringLiteral("OCPP2Daemon"), QStringLiteral("Ocpp2 Charge Point"));

    auto* daemon = new COcppDaemon(argc, argv);
    // The process object set up its pipe handler: ours goes first and forwards to it.
    tessark::ChainTerminationHandler();
    tessark::PublishForTermination(daemon);
    const int code = daemon->exec();
    tessark::WithdrawFromTermination();
    qInfo("OCPP2 Charge Point exiting with code=%d", code);
    // Destroyed here, so the SQLite files close and the gateway's jobs end in order.
    delete daemon;
    return code;
}

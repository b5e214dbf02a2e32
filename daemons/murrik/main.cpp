// Murrik, the co-processor daemon.

#include "CDaemon.h"
#include "LoggerKeys.h"
#include "certs/CertificateHelper.h"
#include "core/cMemValue.h"
#include "frames/CTTYMessage.h"

#include "logwell/DLT_Logs.h"
#include "logwell/SmartLog.h"
#include "station/LocaleCodec.h"

#include <QThread>

#include <systemd/sd-daemon.h>

#include <malloc.h>

int main(int argc, char** argv)
{
    // The root certificate hashes are computed by a short run of this program, which alone
    // then loads OpenSSL.
    if (argc > 1 && qstrcmp(argv[1], CertificateHelper::kRootHashArgument) == 0)
        return CertificateHelper::rootHashRun(argc, argv);
    CertificateHelper::setRootHashProgram(QStringLiteral("/proc/self/exe"));
    station::installLocaleCodec();
    // A dozen threads that mostly wait on their ttys, sockets and the bus: one shared heap
    // instead of an allocation arena each, and Qt's own event dispatcher instead of a GLib main
    // context per thread. Both before any thread or the application object exists.
    mallopt(M_ARENA_MAX, 1);
    qputenv("QT_NO_GLIB", "1");
    sd_notify(0, "READY=0\nSTATUS=loading");
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("iCAN"), QStringLiteral("rpmsg application"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("iCAN"), QStringLiteral("rpmsg context"));
    qInfo() << "Release build, no debugs" << __DATE__ << __TIME__;
    CTTYMessage::registerMetaType();
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<int32_t>("int32_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<uint64_t>("uint64_t");
    QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    SmartLog(QStringLiteral("%1 starting...").arg(QStringLiteral("iCAN")), LoggerKeys::RPMSGLOGKEY_STARTING_POINT, 4,
             LoggerKeys::instance());
    CDaemon daemon(argc, argv);
    sd_notify(0, "READY=1\nSTATUS=running");
    return daemon.exec();
}

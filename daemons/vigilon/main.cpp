// The self-test daemon: serves "de.tolvik.SelfTest" on the private bus.

#include "service/Vigilon.h"

#include "logwell/DLT_Logs.h"
#include "station/LocaleCodec.h"

#include <CProcess.h>

#include <QDebug>

int main(int argc, char* argv[])
{
    station::installLocaleCodec();
    CProcess process(argc, argv);
    const QString name = QCoreApplication::applicationName();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("VGN"), name + QStringLiteral(" application"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("VGN"), name + QStringLiteral(" context"));
    process.setupSignalHandler(name);
    qInfo() << name << "started...";

    auto* vigilon = new Vigilon(nullptr);
    process.onInitDone();
    const int exitCode = process.exec();
    // Running tests, the patrol and the bus clients stop before the process ends.
    delete vigilon;
    return exitCode;
}

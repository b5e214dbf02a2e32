// The charge authorization daemon: decides whether the plugged-in car may charge and
// publishes it as "de.Velmora.permira".

#include "CPermira.h"

#include "logwell/DLT_Logs.h"
#include "station/LocaleCodec.h"

#include <QDebug>

int main(int argc, char* argv[])
{
    station::installLocaleCodec();
    DLT_Logs::getInstance()->DLT_init(QStringLiteral("PRMQX"), QStringLiteral("Charge Auth"));
    DLT_Logs::getInstance()->RegisterContext(QStringLiteral("PRMQX"), QStringLiteral("Permira"));

    qInfo() << "Registering Meta Types";
    qRegisterMetaType<scc::data::CConnectedCarDetails>("CConnectedCarDetails");
    qRegisterMetaType<scc::data::CConnectedCarDetails>("scc::data::CConnectedCarDetails");

    auto* permira = new CPermira(argc, argv);
    // SIGTERM ends the event loop, so the destructor joins the reader threads and the exit is 0.
    permira->setupSignalHandler(QStringLiteral("PRMQX"));
    permira->exec();
    qInfo() << "Permira Exit!";
    delete permira;
    return 0;
}

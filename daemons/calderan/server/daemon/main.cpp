// The HEMS manager Calderan: the station as an EEBus device on "de.tolvik.HEMS_Mgr".

#include "CDaemon.h"

#include <QDebug>

int main(int argc, char* argv[])
{
    CDaemon daemon(argc, argv);
    // The loop's code is not passed on: an orderly stop is a success.
    (void)daemon.exec();
    qInfo().noquote() << "HEMS Manager exit!";
    return 0;
}

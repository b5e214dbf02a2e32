// The thermal-management daemon: derates the charging current on temperature and serves
// "de.Velmora.frostline" at "/" on the private bus.

#include "service/cThermoManager.h"
#include "station/LocaleCodec.h"

#include <QDebug>

int main(int argc, char* argv[])
{
    station::installLocaleCodec();
    {
        cThermoManager manager(argc, argv);
        // Whatever the loop returns, the daemon ends cleanly.
        manager.exec();
        qInfo() << "Thermo Manager Exit!";
    }
    return 0;
}

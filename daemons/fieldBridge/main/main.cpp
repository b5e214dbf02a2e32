// The Modbus server: start-up on a thread of its own while the main thread runs the event loop
// that answers the bus calls to the served object.

#include "main/Startup.h"

#include <QCoreApplication>

#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::thread(fieldbridge::runStartup).detach();
    return app.exec();
}

#pragma once
// The UDS path of the daemon without the daemon: the application on the test's thread, the
// ISO-TP socket and its reader on "CanUdsThread", and what the application sent toward the
// co-processor. The CAN bus (STATION_CAN_BUS) must be there before start().

#include "ican/uds/ciCanUdsApplication.h"
#include "uds/cSocketCan.h"
#include "uds/cUdsHandler.h"

#include "core/cM4EEPROMController.h"

#include "stationtest/Wait.h"

#include <QDBusConnection>
#include <QMutex>
#include <QThread>

#include <memory>
#include <vector>

class UdsRig
{
public:
    explicit UdsRig(int pendingMs)
        : eeprom(std::make_unique<cM4EEPROMController>(QDBusConnection(QStringLiteral("murrik-uds-test-none")))),
          app(std::make_unique<ciCanUdsApplication>(eeprom.get(), nullptr, pendingMs))
    {
        QObject::connect(app.get(), &ciCanUdsApplication::sendM4Message, app.get(),
                         [this](CTTYMessage m) {
                             QMutexLocker lock(&m_mutex);
                             m_sent.push_back(m);
                         },
                         Qt::DirectConnection);
    }
    ~UdsRig()
    {
        if (handler)
            QMetaObject::invokeMethod(handler, [h = handler] { delete h; }, Qt::BlockingQueuedConnection);
        udsThread.quit();
        udsThread.wait();
    }
    // True once the reader listens on an open socket.
    bool start()
    {
        auto* socket = new cSocketCan();
        handler = new cUdsHandler(app.get(), socket);
        socket->setParent(handler);
        app->setSocket(socket);
        udsThread.setObjectName(QStringLiteral("CanUdsThread"));
        handler->moveToThread(&udsThread);
        QObject::connect(&udsThread, &QThread::started, handler, &cUdsHandler::InitializeSocketUDS);
        udsThread.start();
        return stationtest::waitFor([this] { return handler->isListening(); }, 2000);
    }
    std::vector<CTTYMessage> sent()
    {
        QMutexLocker lock(&m_mutex);
        return m_sent;
    }
    bool waitSent(size_t count)
    {
        return stationtest::waitFor([&] { return sent().size() >= count; }, 3000);
    }

    std::unique_ptr<cM4EEPROMController> eeprom;
    std::unique_ptr<ciCanUdsApplication> app;
    cUdsHandler* handler = nullptr;
    QThread udsThread;

private:
    QMutex m_mutex;
    std::vector<CTTYMessage> m_sent;
};

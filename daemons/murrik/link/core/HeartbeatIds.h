#pragma once
// Threads that prove they are alive to the watchdog keep-alive.

#include <QMetaType>

enum e_iCanHeartbeatThreadId {
    HEARTBEAT_ICAN_APPLICATION = 0,
    HEARTBEAT_MESSAGE_HANDLER = 1,
    HEARTBEAT_DTC_CONTROLLER = 2,
    HEARTBEAT_THREAD_LAST = 3,
};

Q_DECLARE_METATYPE(e_iCanHeartbeatThreadId)

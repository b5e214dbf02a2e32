#include "logwell/DLT_Logs.h"

#include <dlt.h>

#include <cstring>
#include <mutex>

Q_LOGGING_CATEGORY(svc, "svc")

struct DLT_Logs::Contexts
{
    DltContext main;
    DltContext service;
};

DLT_Logs* DLT_Logs::instance = nullptr;

namespace {

std::once_flag g_instanceOnce;

const char kServiceContextId[] = "SVC";
const char kServiceContextDescription[] = "Service Logs";

DltLogLevelType levelFor(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return DLT_LOG_DEBUG;
    case QtInfoMsg:
        return DLT_LOG_INFO;
    case QtWarningMsg:
        return DLT_LOG_WARN;
    default: // critical, fatal and anything unknown
        return DLT_LOG_ERROR;
    }
}

bool isServiceCategory(const char* category)
{
    return category && std::strncmp(category, "svc", 3) == 0;
}

// libdlt clears the slot the handle points at, so a handle that was never registered
// (slot 0, someone else's context) must not be unregistered.
void unregisterIfRegistered(DltContext& context)
{
    if (context.log_level_ptr)
        dlt_unregister_context(&context);
}

} // namespace

// Value-initialised: DLT sees both contexts as unregistered until RegisterContext.
DLT_Logs::DLT_Logs()
    : m_contexts(new Contexts{})
{
}

DLT_Logs::~DLT_Logs()
{
    unregisterIfRegistered(m_contexts->main);
    unregisterIfRegistered(m_contexts->service);
    dlt_unregister_app();
    delete m_contexts;
}

DLT_Logs* DLT_Logs::getInstance()
{
    std::call_once(g_instanceOnce, [] {
        if (!instance)
            instance = new DLT_Logs;
    });
    return instance;
}

void DLT_Logs::DLT_init(const QString& app, const QString& description)
{
    dlt_check_library_version("2", "18");
    dlt_register_app(app.toUtf8().constData(), description.toUtf8().constData());
    getInstance();
    qInstallMessageHandler(DebugMsgOutput);
}

void DLT_Logs::DLT_init()
{
    DLT_init(QStringLiteral("ZRQ"), QStringLiteral("Zelph One"));
}

void DLT_Logs::RegisterContext(const QString& id, const QString& description)
{
    dlt_register_context(&m_contexts->main, id.toUtf8().constData(), description.toUtf8().constData());
    dlt_register_context(&m_contexts->service, kServiceContextId, kServiceContextDescription);
}

void DLT_Logs::DebugChangeContext(const QString& id, const QString& description)
{
    dlt_register_context_ll_ts(&m_contexts->main, id.toUtf8().constData(), description.toUtf8().constData(),
                               DLT_LOG_DEBUG, DLT_TRACE_STATUS_ON);
    dlt_register_context(&m_contexts->service, kServiceContextId, kServiceContextDescription);
}

void DLT_Logs::DebugMsgOutput(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const bool service = isServiceCategory(context.category);
    Contexts& contexts = *getInstance()->m_contexts;
    DltContextData record;
    // DLT decides on the level first, so a refused message costs no text building.
    if (dlt_user_log_write_start(service ? &contexts.service : &contexts.main, &record, levelFor(type))
        != DLT_RETURN_TRUE)
        return;

    QByteArray text;
    if (!service) {
        text = context.function ? QByteArray(context.function) : QByteArray();
        text += ": ";
    }
    text += message.toUtf8();
    // Handed over as a C string: the text ends at its first NUL.
    dlt_user_log_write_utf8_string(&record, text.constData());
    dlt_user_log_write_finish(&record);
}

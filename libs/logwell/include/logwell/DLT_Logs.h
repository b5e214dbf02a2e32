#pragma once
// Routes every Qt log message of a process into DLT. A daemon's main calls, before anything
// else logs:
//
//     DLT_Logs::getInstance()->DLT_init(QStringLiteral("APID"), QStringLiteral("My daemon"));
//     DLT_Logs::getInstance()->RegisterContext(QStringLiteral("APID"), QStringLiteral("Main context"));
//
// From then on plain qDebug/qInfo/qWarning/qCritical go to the main context (as
// "function: message"), and messages of the category svc() go to the context "SVC".

#include <QLoggingCategory>
#include <QString>

// Service logs: qCInfo(svc) << "..." lands in the DLT context "SVC".
Q_DECLARE_LOGGING_CATEGORY(svc)

class DLT_Logs
{
public:
    DLT_Logs();
    ~DLT_Logs();
    DLT_Logs(const DLT_Logs&) = delete;
    DLT_Logs& operator=(const DLT_Logs&) = delete;

    // The one object of the process; null until created. Never deleted.
    static DLT_Logs* instance;
    // Creates the instance on first use; safe when several threads get there at once.
    static DLT_Logs* getInstance();

    // Registers the DLT application and installs DebugMsgOutput as Qt's message handler.
    void DLT_init(const QString& app, const QString& description);
    void DLT_init();
    // Registers the main context at DLT's default level, then "SVC".
    void RegisterContext(const QString& id, const QString& description);
    // As RegisterContext, but the main context starts at DEBUG with trace on.
    void DebugChangeContext(const QString& id, const QString& description);

    static void DebugMsgOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);

private:
    struct Contexts;
    Contexts* const m_contexts;
};

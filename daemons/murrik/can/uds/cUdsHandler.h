#pragma once
// Reads each request from the ISO-TP socket and hands it to the UDS application. Lives on
// "CanUdsThread" with the socket once can0 is up; one request is handled at a time.

#include <QObject>
#include <QPointer>

class cSocketCan;
class IUdsEntry;
class QSocketNotifier;

class cUdsHandler : public QObject
{
    Q_OBJECT
public:
    // Neither is owned; the socket is the process's instance when null.
    explicit cUdsHandler(IUdsEntry* application, cSocketCan* socket = nullptr, QObject* parent = nullptr);

    cSocketCan* socket() const { return m_socket; }
    bool isListening() const { return m_notifier != nullptr; }

public Q_SLOTS:
    void InitializeSocketUDS();
    void UDSHandling();

private:
    IUdsEntry* m_application;
    QPointer<cSocketCan> m_socket;
    QSocketNotifier* m_notifier = nullptr;
};

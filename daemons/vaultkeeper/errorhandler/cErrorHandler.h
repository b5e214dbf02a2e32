#pragma once
// Reports storage failures as the trouble code "A9 EMMC defective" (0x100028). Codes that
// arrive while the trouble-code service is away are kept, once each, and sent when it comes.
// Lives in the error-handler thread; only Init runs in the main thread.

#include "errorhandler/iErrorHandler.h"

#include <QList>
#include <QMap>

class QDBusAbstractInterface;
class QDBusServiceWatcher;

class cErrorHandler : public iErrorHandler
{
    Q_OBJECT
public:
    explicit cErrorHandler(QObject* parent = nullptr);
    ~cErrorHandler() override;

    static constexpr qint32 kEmmcDefective = 0x100028;
    static const char* const kService;

    void Init(QDBusConnection& connection) override;

public Q_SLOTS:
    void onNewError(int error_code) override;
    void onDTCServiceStarted();
    void onDTCServiceStopped();

private:
    bool checkInterface();
    bool reportError(qint32 code);
    void flushErrorBuffer();
    void sendActive(qint32 troubleCode);

    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusAbstractInterface* m_proxy = nullptr;
    QDBusConnection* m_connection = nullptr;
    QMap<qint32, qint32> m_codeTable;
    QList<qint32> m_buffer;
};

#pragma once
// Follows the charge authorization daemon: the current authorization as cause text, token
// and vehicle address, for the session history.

#include "cDBSync.h"

class CPermiraBusLink;

class cDBChargeAuthSync : public cDBSync
{
    Q_OBJECT
public:
    explicit cDBChargeAuthSync(iDatabase* store, QObject* parent = nullptr);

    // Start routine, run in the reader's thread.
    void Init();
    void stopReading() override;

private Q_SLOTS:
    void onChargeAuthServiceStarted();
    void onChargeAuthServiceStopped();

public Q_SLOTS:
    void onChargeAuthSig_authInfoChanged(const QString& authInfo);

private:
    void readAuthInfo();
    void applyAuthInfo(const QString& authInfo);

    CPermiraBusLink* m_proxy = nullptr;
};

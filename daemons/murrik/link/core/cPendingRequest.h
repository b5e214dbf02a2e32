#pragma once
// A request waiting for its confirmation, with a one-shot 5000 ms timeout of its own.

#include "frames/CTTYMessage.h"

#include <QObject>
#include <QTimer>

class cPendingRequest : public QObject
{
    Q_OBJECT
public:
    explicit cPendingRequest(const CTTYMessage& message, int timeoutMs = 5000, QObject* parent = nullptr);

    const CTTYMessage& message() const { return m_message; }
    uint seqNr() const { return m_seqNr; }

Q_SIGNALS:
    void timeoutOccured(uint seqNr);

private Q_SLOTS:
    void noresponse();

private:
    CTTYMessage m_message;
    uint m_seqNr;
    QTimer m_timer;
};

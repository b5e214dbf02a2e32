#pragma once
// One CALL toward the CSMS at a time, as OCPP-J asks: a call goes to the link only while no
// other is unanswered on the wire; the others wait their turn in order. A call that the link
// holds back until the boot is accepted is not on the wire yet: the BootNotification passes it.

#include <QByteArray>
#include <QString>

#include <deque>
#include <vector>

namespace ocpp {

class CCallTurn
{
public:
    struct Call
    {
        QString msgId;
        QString action;
        QByteArray frame;
        bool guaranteed = false;
        bool waitForBootAccepted = false;
    };

    bool mayHandOver(bool waitForBootAccepted, bool bootAccepted) const;
    // The call went to the link: it counts as on the wire until it ends.
    void handedOver(const QString& msgId, bool waitForBootAccepted);
    void wait(Call call);
    // Answered or given up: off the wire, and no longer waiting either.
    void end(const QString& msgId);
    bool isWaiting(const QString& msgId) const;
    bool isOnTheWire(const QString& msgId) const;
    // Takes the first waiting call out once its turn has come; false while it has not.
    bool takeNext(bool bootAccepted, Call& call);
    // The link went down with whatever it carried: nothing is on the wire any more, and the
    // calls that waited are handed back.
    std::deque<Call> reset();

private:
    struct OnTheWire
    {
        QString msgId;
        bool waitForBootAccepted;
    };
    std::vector<OnTheWire> m_onTheWire;
    std::deque<Call> m_waiting;
};

} // namespace ocpp

// The persistent queue of guaranteed messages: stored before they go out, sent again under
// their id after each failed try, one per action at a time, removed when acknowledged or
// refused beyond their attempts.

#include "csms/CCentralSystemProxy.h"

#include "logwell/DLT_Logs.h"

#include <QMutexLocker>

#include <algorithm>

namespace ocpp2 {

// Keeps guaranteed messages in m_persistentQueue, oldest first, and writes its changes through to
// m_persistence when there is one. m_pending holds messages that wait for an answer or a next try;
// one queued behind an earlier message of its action stands in m_persistentQueue alone.
// LoadPersistentMessages refills both lists, tryToProcessPersistentlyQueuedMessages handles one
// expired message, guaranteedFailed decides between waiting and giving up, and
// SendNextQueuedMessage then moves the action's next message into m_pending.
// tryToProcessPersistentlyQueuedMessages takes m_lock and calls the others while holding it; they
// take no lock of their own.
void CCentralSystemProxy::QueuePersistently(const QueuedMessage& q)
{
    // The memory copy is kept whatever the store says: delivery matters more than the row.
    m_persistentQueue.push_back(q);
    if (!m_persistence)
        return;
    const QByteArray action = q.action.toUtf8();
    const PersistResult result = m_persistence->StoreMessage(q.msgId, q.packId, action.constData(), q.isRequest, q.msg,
                                                             int(q.timeoutSeconds), q.retryCounter);
    if (result == PersistResult::Ok)
        return;
    qCritical("[CentralSystemProxy] Persistent queuing of %s %s failed with result %s", framing::KindText(q.isRequest),
              action.constData(), PersistResultName(result));
    // Only a database error raises the signal; other failures are just logged, and the message
    // stays in memory either way.
    if (result == PersistResult::DatabaseError)
        emit sigCriticalDatabaseError();
}

// True only when the action occurs in both lists, though the two matches need not be the same
// message. An action that is queued with nothing pending is therefore not outstanding.
bool CCentralSystemProxy::HasOutstandingMessage(const QString& action) const
{
    const auto sameAction = [&](const QueuedMessage& q) { return q.action == action; };
    return std::any_of(m_pending.begin(), m_pending.end(), sameAction) &&
           std::any_of(m_persistentQueue.begin(), m_persistentQueue.end(), sameAction);
}

std::list<QueuedMessage>::const_iterator CCentralSystemProxy::findQueued(const QString& msgId) const
{
    return std::find_if(m_persistentQueue.begin(), m_persistentQueue.end(),
                        [&](const QueuedMessage& q) { return q.msgId == msgId; });
}

// Takes the message out of the queue and the store but leaves an entry in m_pending to the caller.
// msgId is read again after the erase, so it must not be a reference into the erased entry;
// guaranteedFailed passes the id of a copy.
bool CCentralSystemProxy::RemoveQueuedMessage(const QString& msgId)
{
    const auto it = findQueued(msgId);
    if (it == m_persistentQueue.end())
        return false;
    m_persistentQueue.erase(it);
    if (m_persistence)
        m_persistence->RemoveMessage(msgId);
    return true;
}

// Hands out a copy, which outlives the entry's removal but does not follow later changes to it.
// For an unknown id, out is left as it was.
bool CCentralSystemProxy::FindQueuedMessage(const QString& msgId, QueuedMessage& out) const
{
    const auto it = findQueued(msgId);
    if (it == m_persistentQueue.end())
        return false;
    out = *it;
    return true;
}

// Entries are appended at the back, so the first match is the one queued longest for this action.
bool CCentralSystemProxy::FindFirstQueuedMessageId(const QString& action, QString& msgId) const
{
    auto it = std::find_if(m_persistentQueue.begin(), m_persistentQueue.end(),
                           [&](const QueuedMessage& q) { return q.action == action; });
    if (it == m_persistentQueue.end())
        return false;
    msgId = it->msgId;
    return true;
}

void CCentralSystemProxy::SetRetryCounter(const QString& msgId, std::int32_t counter)
{
    const auto it = findQueued(msgId);
    if (it == m_persistentQueue.end())
        return;
    // findQueued yields a const_iterator because it is a const method; the list is not const here,
    // so casting that away to change the entry is well defined.
    const_cast<QueuedMessage&>(*it).retryCounter = counter;
    if (m_persistence)
        m_persistence->UpdateRetryCounter(msgId, counter);
}

// Covers the queued entry and its row only; the entry in m_pending has its own packId, which the
// callers set themselves. An id that is not queued is ignored.
void CCentralSystemProxy::SetPacketId(const QString& msgId, std::int32_t packId)
{
    const auto it = findQueued(msgId);
    if (it == m_persistentQueue.end())
        return;
    const_cast<QueuedMessage&>(*it).packId = packId;
    if (m_persistence)
        m_persistence->UpdatePacketId(msgId, packId);
}

// Hands nothing to the gateway: loaded messages only get a deadline, and the first of each action
// goes out once a later time-out pass takes it up.
void CCentralSystemProxy::LoadPersistentMessages()
{
    if (!m_persistence)
        return;
    m_persistence->ResetPacketIds();
    m_storedIds.clear();
    // A failure does not end the load: ids that were filled in all the same are still worked
    // through.
    if (!m_persistence->LoadMessageIds(m_storedIds))
        qCWarning(svc, "[CentralSystemProxy] Failed to load persistently stored messages with guranteed delivery");
    if (m_storedIds.isEmpty()) {
        qInfo("[CentralSystemProxy] No Persistant Messages Are Available from Database since last power cycle");
        return;
    }
    for (const QString& id : qAsConst(m_storedIds)) {
        QueuedMessage q;
        q.msgId = id;
        if (!m_persistence->LoadMessage(id, q)) {
            // Without its frame the row can never be delivered; keeping it would only block its action.
            qWarning("[CentralSystemProxy] Deleted unreadable persistent message %s", qUtf8Printable(id));
            m_persistence->RemoveMessage(id);
            continue;
        }
        if (!q.isRequest) {
            qWarning("[CentralSystemProxy] Deleted stored response %s %s: answers are not re-sent",
                     qUtf8Printable(q.action), qUtf8Printable(id));
            m_persistence->RemoveMessage(id);
            continue;
        }
        q.guaranteed = true;
        q.packId = 0;
        // Not on the wire: it goes again after the wait between tries.
        q.deadline = after(now(), retryWait(q));
        m_persistentQueue.push_back(q);
        qInfo("[CentralSystemProxy] Loaded Persistant Message from Database in Persistant Queue %s-%s",
              qUtf8Printable(q.action), qUtf8Printable(id));
        // q is already in m_persistentQueue, so the check turns on m_pending alone. With nothing
        // pending and stored requests A1, A2 and B1 of actions A and B, A1 and B1 become pending,
        // while A2 stays queued until SendNextQueuedMessage reaches it.
        if (!HasOutstandingMessage(q.action)) {
            m_pending.push_back(q);
            qInfo("[CentralSystemProxy] Loaded Persistant Message from Database in Pending Queue %s-%s",
                  qUtf8Printable(q.action), qUtf8Printable(id));
        }
    }
}

// True means the message is finished: it was not in the persistent queue, or guaranteedFailed gave
// it up. False means it stays queued for another try.
bool CCentralSystemProxy::tryToProcessPersistentlyQueuedMessages(QString msgId)
{
    QMutexLocker lock(&m_lock);
    // Must be read before end() takes the call off the wire: it tells a try that went unanswered
    // from a message whose wait between tries has run out.
    const bool late = m_turn.isOnTheWire(msgId);
    // Timed out, the call is off the wire whatever comes of it.
    m_turn.end(msgId);
    auto pending = findPending(msgId);
    QueuedMessage queued;
    if (!FindQueuedMessage(msgId, queued)) {
        qInfo("[CentralSystemProxy] Message %s is Not Guaranteed To send ... Discarding it", qUtf8Printable(msgId));
        // Its caller still waits for an answer: tell it, unless it was told when the frame
        // could not go out in the first place.
        if (pending != m_pending.end() && pending->packId != 0)
            emit sigRequestToCSMSTimedOut(msgId, pending->action);
        return true;
    }
    // This frame is not handed over again in the same pass; guaranteedFailed sets the wait, and a
    // later pass that finds the call off the wire sends it.
    if (late && pending != m_pending.end())
        return guaranteedFailed(*pending, queued, nullptr);
    if (!m_link->IsBootAccepted() || !m_link->IsSendQueueEmpty() || !m_link->IsConnected()) {
        qInfo("[CentralSystemProxy] Websocket Connection is down, ignoring message sending retry attempts for %s-%s",
              qUtf8Printable(queued.action), qUtf8Printable(msgId));
        return false;
    }
    // The attempts count the CSMS's refusals only (see guaranteedFailed).
    qInfo("[CentralSystemProxy] retry to send message %s-%s, Count Left = %d", qUtf8Printable(queued.action),
          qUtf8Printable(msgId), queued.retryCounter);
    // It holds the turn like any call until its answer or its time-out; waiting for the turn,
    // its time-out starts when it goes out.
    const unsigned packId = handOverCall(msgId, queued.action, queued.msg, true, true);
    // On 0 the entry keeps its old packet id and deadline.
    if (packId != 0) {
        SetPacketId(msgId, std::int32_t(packId));
        if (pending != m_pending.end()) {
            pending->packId = std::int32_t(packId);
            pending->deadline = after(now(), pending->timeoutSeconds);
        }
    }
    return false;
}

// The action's own interval wins when it is set and not zero: with a time-out of 30, an interval
// of 60 gives 60, and an interval of 0 gives 30.
unsigned CCentralSystemProxy::retryWait(const QueuedMessage& q) const
{
    const unsigned interval = retryInterval ? retryInterval(q.action) : 0;
    return interval != 0 ? interval : q.timeoutSeconds;
}

// errorDescription is the error answer's text, or null when the try went unanswered. Only an error
// answer is given the attempt counter, so a time-out cannot use an attempt up.
bool CCentralSystemProxy::guaranteedFailed(QueuedMessage& pending, const QueuedMessage& queued,
                                           const QString* errorDescription)
{
    std::int32_t attemptsLeft = queued.retryCounter;
    const std::int64_t interval = retryWait(pending);
    const ocpp::NextTry next = errorDescription ? pending.tries.errorAnswer(*errorDescription, attemptsLeft, interval)
                                                : pending.tries.unanswered(interval);
    if (errorDescription && !next.refused)
        qInfo("[CentralSystemProxy] Error response to %s %s uses no attempt: the CSMS may still be working on an "
              "earlier try (\"%s\")",
              qUtf8Printable(queued.action), qUtf8Printable(queued.msgId), qUtf8Printable(*errorDescription));
    if (next.givenUp) {
        qInfo("[CentralSystemProxy] retry to send message attempts ended in %s", qUtf8Printable(queued.msgId));
        qCInfo(svc, "[CentralSystemProxy] Timed out outgoing request %s id=%s", qUtf8Printable(queued.action),
               qUtf8Printable(queued.msgId));
        emit sigRequestToCSMSTimedOut(queued.msgId, queued.action);
        // Removal has to come first: SendNextQueuedMessage takes the first queued message of the
        // action and would otherwise pick this one again.
        RemoveQueuedMessage(queued.msgId);
        SendNextQueuedMessage(queued.action);
        return true;
    }
    // The store is written only when the error answer changed the counter.
    if (attemptsLeft != queued.retryCounter)
        SetRetryCounter(queued.msgId, attemptsLeft);
    pending.deadline = after(now(), std::uint64_t(next.wait));
    return false;
}

void CCentralSystemProxy::SendNextQueuedMessage(const QString& action)
{
    QString msgId;
    if (!FindFirstQueuedMessageId(action, msgId)) {
        qInfo("[CentralSystemProxy] There are no Message to send in persistancy with same action %s",
              qUtf8Printable(action));
        return;
    }
    QueuedMessage next;
    // The id was just taken from the same list, so the lookup cannot miss.
    FindQueuedMessage(msgId, next);
    const unsigned packId = handOverCall(next.msgId, next.action, next.msg, true, true);
    if (packId != 0)
        SetPacketId(next.msgId, std::int32_t(packId));
    next.packId = std::int32_t(packId);
    qInfo("[CentralSystemProxy] resetting retried timeout in message %s-%s to %u", qUtf8Printable(action),
          qUtf8Printable(msgId), next.timeoutSeconds);
    next.deadline = after(now(), next.timeoutSeconds);
    next.tries = {};
    // Added even when handOverCall returned 0, so the message has a deadline and the time-out pass
    // can take it up again.
    m_pending.push_back(next);
}

} // namespace ocpp2

#pragma once
// What the CSMS proxy needs of the store to keep guaranteed-delivery messages across
// restarts: one row per queued frame, read back in the order it was stored.

#include "sendal/CallTries.h"
#include "sendal/Timeout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace ocpp2 {

// The outcome of StoreMessage.
enum class PersistResult : int
{
    Ok = 0,
    InvalidArgument = -1,     // empty id, null action or empty frame; nothing touched
    NonUniqueMessageId = -2,  // a row with this id (letter case aside) exists
    DatabaseError = -3,       // prepare, bind or step failed otherwise (a full file too)
};

// "OK", "Invalid argument", "Non-Unique MessageId", "Database Error"; "" for other values.
const char* PersistResultName(PersistResult result);

// One own message of the proxy; the store fills what a stored row holds.
struct QueuedMessage
{
    QString msgId;
    std::int32_t packId = 0;
    QString action;
    bool isRequest = true;
    bool guaranteed = false;
    unsigned timeoutSeconds = 30;
    utils::Timeout deadline;
    QByteArray msg;
    // Attempts left for the CSMS's error answers; a try it leaves unanswered uses none.
    std::int32_t retryCounter = 0;
    // Its tries so far (not stored): the refusals the wait grows with, the tries left unanswered.
    ocpp::CCallTries tries;
};

class IMessagePersistence
{
public:
    virtual PersistResult StoreMessage(const QString& msgId, int packId, const char* action, bool isRequest,
                                       const QByteArray& msg, int timeoutSeconds, int retryCounter) = 0;
    virtual void RemoveMessage(const QString& msgId) = 0;
    // Packet id 0 is "not in the send queue": it removes nothing.
    virtual void RemoveMessageByPacketId(unsigned packId) = 0;
    // Ids in the order the rows were stored; false when the read failed (ids so far stay).
    virtual bool LoadMessageIds(QStringList& ids) = 0;
    // Fills the record's id, packet id, action, request flag, time-out, deadline, frame and
    // retry counter; false for an unknown id or an empty frame.
    virtual bool LoadMessage(const QString& msgId, QueuedMessage& message) = 0;
    // Packet ids of an earlier run mean nothing to the new gateway.
    virtual void ResetPacketIds() = 0;
    virtual void UpdatePacketId(const QString& msgId, int packId) = 0;
    virtual void UpdateRetryCounter(const QString& msgId, int retryCounter) = 0;

protected:
    ~IMessagePersistence() = default;
};

} // namespace ocpp2

#pragma once
// The charge point's counter of TransactionEvent sequence numbers, shared by all transactions.

class ISequenceNumberSource
{
public:
    virtual ~ISequenceNumberSource() = default;
    virtual int NextSequenceNumber() = 0;
};

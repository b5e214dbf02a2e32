#pragma once
// What the BPT current buffer needs of the SECC daemon's data store: the three per-phase
// records of the brand-specific bidirectional current, guarded by the store itself.

struct BPTPhaseCurrent
{
    double maxCurrent = 0.0;
    bool isDischargeModeActive = false;
};

class iBPTCurrentStore
{
public:
    // Phase index 0..2 (L1..L3); another index gives the initial record.
    virtual BPTPhaseCurrent getBPTPhaseCurrent(int phase) const = 0;
    // False for an index outside 0..2.
    virtual bool setBPTPhaseCurrent(int phase, const BPTPhaseCurrent& current) = 0;

protected:
    ~iBPTCurrentStore() = default;
};

#pragma once
// The value of every iCAN signal with its coding, keyed by signal number. Built once and
// never changed in shape; each value guards its own bytes, so the CAN receiver writes while
// the application thread reads.

#include "bus/ciCanTables.h"
#include "frames/IcanSignalValue.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

// One row of the coding table: signals first..last share the coding.
struct ciCanSignalCoding
{
    quint32 first;
    quint32 last;
    int width;        // raw bytes kept
    bool isSigned;
    double factor;
    qint32 offset;
    quint32 marker1;  // raw values that mean "no value", 0 for none
    quint32 marker2;
    bool notify;      // a reception triggers a reaction
};

class ciCanSignalMap
{
public:
    // The error signals 141..430 share one coding and are made by one loop.
    static constexpr quint32 kFirstErrorSignal = 141;

    ciCanSignalMap();
    ciCanSignalMap(const ciCanSignalMap&) = delete;
    ciCanSignalMap& operator=(const ciCanSignalMap&) = delete;

    // The coding rows of the signals made one by one (1..140 without 34 and 103).
    static const std::vector<ciCanSignalCoding>& codingTable();

    // Null for a number without an entry (34, 103, outside 1..430).
    std::shared_ptr<cIcanSignalValue> value(quint32 signal) const;
    cIcanSignalValue* find(quint32 signal) const;
    bool notifies(quint32 signal) const;
    int size() const { return m_count; }

    // Stores received bytes, kept to the value's width; false without an entry.
    bool store(quint32 signal, const QByteArray& bytes) const;

    // Read forms that give 0 / 0.0 / false for a number without an entry.
    quint32 uintValue(quint32 signal) const;
    qint32 intValue(quint32 signal) const;
    double doubleValue(quint32 signal) const;

private:
    void add(quint32 signal, const ciCanSignalCoding& coding);

    // All values live in one block; the shared pointers alias it, so the lookup costs no
    // allocation per signal.
    std::shared_ptr<std::vector<std::optional<cIcanSignalValue>>> m_storage;
    std::vector<std::shared_ptr<cIcanSignalValue>> m_index;
    int m_count = 0;
};

#pragma once
// Objects destroyed outside the thread they live in, for threads of the given names, also those
// made there and destroyed after the thread object itself. Qt's object hooks, as debugging
// tools use them, report each object made and destroyed; one watch at a time.

#include <QStringList>

namespace stationtest {

class ForeignDestructions
{
public:
    explicit ForeignDestructions(const QStringList& threadNames);
    ~ForeignDestructions();
    ForeignDestructions(const ForeignDestructions&) = delete;
    ForeignDestructions& operator=(const ForeignDestructions&) = delete;

    // Objects of those threads destroyed so far, wherever.
    int seen() const;
    // One line per such object: "<its thread> destroyed in <the destroying thread>".
    QStringList found() const;
    // One line per object made in one of those threads and not destroyed yet: once the threads
    // have ended, their objects should have gone with them.
    QStringList alive() const;
};

} // namespace stationtest

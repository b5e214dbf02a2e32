#pragma once
// Ending a worker thread whose objects talk to the bus.

#include <initializer_list>

class QObject;
class QThread;

namespace buslink {

// Qt's D-Bus thread is done with a proxy or watcher only once it is destroyed: until then it
// may post to it and wake its thread's event loop, also while that thread winds down. So each
// resident's children go in the thread itself, as its last call, after the resident's queued
// calls are dropped; the resident comes home to the caller's thread, and only then does the
// thread end. A thread whose loop takes no more calls (told to quit already) ends first, and
// the children go here. Residents living elsewhere are left as they are.
void endThread(QThread& thread, std::initializer_list<QObject*> residents);

// The same for objects the caller owns and gives up: those living in the thread are destroyed
// there (or here, after it has ended, as above), the rest after the thread has ended.
void endThreadDeleting(QThread& thread, std::initializer_list<QObject*> owned);

} // namespace buslink

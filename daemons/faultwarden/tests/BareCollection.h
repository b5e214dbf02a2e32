#pragma once
// The work of a freeze-frame collection done with bare Qt and libc, for the baselines of the
// benchmarks: its thirteen property reads as bare Properties.Get calls to the names the
// daemon's proxies read, the kernel command line and free memory read, the root file system
// asked.

#include <QDBusConnection>
#include <QDBusMessage>

#include <vector>

namespace faultwardentest {

// The collection's reads of the peers, in its order.
std::vector<QDBusMessage> collectionReads();

// Every read waited for (error replies when the peers are absent), then the files and the file
// system; what it returns only keeps the work from being optimised away.
size_t bareCollect(const QDBusConnection& bus, const std::vector<QDBusMessage>& reads);

} // namespace faultwardentest

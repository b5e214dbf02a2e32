#pragma once
// The daemon's SIGTERM handler. It runs in signal context and only writes: the first request
// goes on through the handler that was installed before (the process object's pipe); with
// nothing published, e.g. during construction or at a second request, the process ends at
// once with status -1.

class QObject;

namespace tessark {

// Ours only: every SIGTERM ends the process at once until something is published.
void InstallTerminationHandler();
// Keeps the handler installed now (the process object's) as the next step, then puts ours first.
void ChainTerminationHandler();
void PublishForTermination(QObject* target);
// Takes the published object away; the previous value.
QObject* WithdrawFromTermination();

} // namespace tessark

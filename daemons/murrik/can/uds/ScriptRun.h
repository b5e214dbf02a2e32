#pragma once
// Runs a prepared helper process for the password and permission objects: true when it
// exited normally with code 0. Its arguments may hold a password and never reach the log.

#include <QProcess>

namespace uds {

bool runPrepared(QProcess& process, int waitMs, const char* tag);
// A process still running after the wait does not outlive the request.
void finishPrepared(QProcess& process);

} // namespace uds

#pragma once
// The daemon's answer to SIGTERM: the first signal while the event loop runs asks the process
// object for an orderly shutdown; any other ends the process at once with status 255.

class QObject;

namespace ocpp16 {

// Installs onSignal for the signal and the event-loop side of its self-pipe. Call in the main
// thread once the application object exists.
bool InstallSignalHandler(int signalNumber);

// The process object while the event loop runs (null before and after). Its signal
// sigShutdown(int retCode, bool shutdownFromWebConfig) gets (0, false) at the first signal.
void SetProcessObject(QObject* daemon);

// The handler itself: writes to the self-pipe or ends the process, nothing else.
void onSignal(int signalNumber);

} // namespace ocpp16

#pragma once
// The update service's part of a download: startDownload plays the states the system
// controller's update service goes through, so that a charge point's firmware status
// notifications can be followed end to end.

#include <QString>

class QObject;
class ServedInterface;

namespace standin {

// Downloading (10) at once; then, when the location cannot be reached, Downloading failed
// (11); otherwise Extracting (1), Verified (3), Flashing (4) and Update successful (13), each
// 50 ms after the one before. isUpdateOngoing is true from the first state until the last.
void playUpdate(ServedInterface& update, const QString& location, QObject* context);

} // namespace standin

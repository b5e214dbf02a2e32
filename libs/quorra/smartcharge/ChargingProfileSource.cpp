#include "smartcharge/ChargingProfileSource.h"

namespace libsmartcharge {

void logProfileTextFailure(const char* operation, const std::exception& error)
{
    qInfo("[%s] profile cannot be written: %s", operation, error.what());
}

} // namespace libsmartcharge

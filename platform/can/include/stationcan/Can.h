#pragma once
// The kernel steps of CAN sockets, one call each. With STATION_CAN_BUS unset every call is
// the plain SocketCAN call; set, sockets live on the user-space bus at that socket path.
// Every call returns the kernel's result and errno (also left in errno), so each caller
// keeps its own failure step and log text.

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/socket.h>
#include <sys/types.h>
#include <linux/can.h>

namespace stationcan {

enum class Kind { Raw, Bcm, IsoTp };

struct Result
{
    int value = -1;  // the kernel's return value
    int error = 0;   // errno when value < 0
    bool ok() const { return value >= 0; }
};

// The emulator's socket path when the user-space bus is chosen, else empty.
const char* busPath();

Result openSocket(Kind kind);
Result interfaceIndex(int fd, const char* name);          // SIOCGIFINDEX
Result bindRaw(int fd, int ifindex);
Result bindIsoTp(int fd, int ifindex, canid_t rxId, canid_t txId);
Result connectBcm(int fd, int ifindex);
Result setOption(int fd, int level, int name, const void* value, socklen_t size);
Result interfaceFlags(const char* name);                   // SIOCGIFFLAGS; IFF_UP counts

// Records of the kernel (can_frame, bcm_msg_head + frames, ISO-TP PDUs). On SocketCAN these
// are ::read/::write/::close; on the user-space bus the same descriptor serves poll and
// QSocketNotifier unchanged, and errors arrive as the kernel reports them (-1 and errno).
ssize_t read(int fd, void* buffer, size_t size);
ssize_t write(int fd, const void* buffer, size_t size);
int close(int fd);

// A control command of the user-space bus at path (canbusctl's commands); value 0 and the
// answer text, or -1 with the refusal in the answer.
Result busControl(const char* path, const char* command, std::string* answer);

} // namespace stationcan

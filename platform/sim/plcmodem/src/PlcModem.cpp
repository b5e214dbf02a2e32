/*
 * Plays the modem's part on a packet socket: Start binds the socket and launches one thread, which
 * takes frames through run and handle and answers through send. Set-key requests store one key for
 * the station and one for the vehicle, and LinkUp compares the two, so the link state is computed
 * on demand and never stored. One mutex guards the received frames and another the keys, because
 * other threads read or clear them. Stop wakes the thread through a pipe and joins it before the
 * descriptors close.
 */
#include "plcmodem/PlcModem.h"

#include "halvard/MMEFrame.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace plcmodem {

namespace {
using P = MMEFrame::Params;
const uint8_t kOui[] = {0x00, 0xB0, 0x52};

// The message type follows the 14-byte Ethernet header and one version byte, low byte first: 08 60
// at offsets 15 and 16 reads as 0x6008. The caller must have checked the length.
uint16_t typeOf(const uint8_t* frame) { return uint16_t(frame[15] | frame[16] << 8); }

std::vector<uint8_t> serialise(const MMEFrame& m)
{
    // A message that cannot be serialised becomes an empty vector, which send drops, so no
    // half-built frame goes out.
    std::vector<uint8_t> out(m.GetLength());
    if (!m.SerializeToBuffer(out.data(), out.size()))
        out.clear();
    return out;
}

// The key a set-key request carries (empty when the frame does not parse).
std::vector<uint8_t> keyOf(const uint8_t* frame, size_t length, P field)
{
    MMEFrame* parsed = nullptr;
    if (!MMEFrame::CreateFromBuffer(&parsed, frame + 14, length - 14))
        return {};
    const std::unique_ptr<MMEFrame> request(parsed);
    return request->GetParameter(field);
}

// A negative linkStatus leaves that field unset, for the set-key confirmation, which passes none.
std::vector<uint8_t> withOui(MMEFrame::MMType type, uint8_t status, int linkStatus)
{
    std::unique_ptr<MMEFrame> m(MMEFrame::CreateEmpty(type));
    m->SetParameter(P::OUI, std::vector<uint8_t>(kOui, kOui + 3));
    m->SetParameter(P::MSTATUS, status);
    if (linkStatus >= 0)
        m->SetParameter(P::LINK_STATUS, uint8_t(linkStatus));
    return serialise(*m);
}
} // namespace

CPlcModem::CPlcModem(std::string interface, Options options)
    : m_interface(std::move(interface)), m_options(options)
{
}

CPlcModem::~CPlcModem() { Stop(); }

// On failure the descriptors opened so far stay open until Stop or the destructor closes them.
bool CPlcModem::Start()
{
    m_socket = socket(AF_PACKET, SOCK_RAW, htons(MMEFrame::kEtherType));
    if (m_socket < 0 || pipe(m_stopPipe) != 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, m_interface.c_str(), IFNAMSIZ - 1);
    if (ioctl(m_socket, SIOCGIFHWADDR, &request) != 0)
        return false;
    std::memcpy(m_own.data(), request.ifr_hwaddr.sa_data, 6);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(MMEFrame::kEtherType);
    address.sll_ifindex = int(if_nametoindex(m_interface.c_str()));
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    // Started last: run reads the socket, the pipe and m_own without a lock, so they must be in
    // place before the thread exists.
    m_thread = std::thread([this] { run(); });
    return true;
}

void CPlcModem::Stop()
{
    // The join comes before the closing loop, so the thread never polls a closed descriptor. A
    // second call finds no joinable thread and only -1 descriptors, and does nothing.
    if (m_thread.joinable()) {
        const char byte = 0;
        (void)!write(m_stopPipe[1], &byte, 1);
        m_thread.join();
    }
    for (int* fd : {&m_socket, &m_stopPipe[0], &m_stopPipe[1]}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

std::vector<std::vector<uint8_t>> CPlcModem::Received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool CPlcModem::LinkUp() const
{
    // Two unset keys are equal too, so the empty check keeps the link down after construction and
    // after Reset.
    std::lock_guard<std::mutex> lock(m_keyMutex);
    return !m_stationKey.empty() && m_stationKey == m_vehicleKey;
}

void CPlcModem::Reset()
{
    std::lock_guard<std::mutex> lock(m_keyMutex);
    m_stationKey.clear();
    m_vehicleKey.clear();
}

void CPlcModem::run()
{
    uint8_t frame[1600];
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
            return;
        const ssize_t n = recv(m_socket, frame, sizeof(frame), 0);
        // 19 bytes cover the Ethernet header and the five-byte message header, so typeOf stays
        // within the received data. Frames bearing the modem's own source address are skipped, so
        // it does not answer itself.
        if (n >= 19 && std::memcmp(frame + 6, m_own.data(), 6) != 0)
            handle(frame, size_t(n));
    }
}

void CPlcModem::handle(const uint8_t* frame, size_t length)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.emplace_back(frame, frame + length);
    }
    if (m_options.silent)
        return;
    Mac source;
    std::memcpy(source.data(), frame + 6, 6);
    const bool fromStation = source == m_options.station;
    switch (typeOf(frame)) {
    case MMEFrame::CM_SET_KEY_REQ: {
        // The station's new key takes its modem out of the old network; the vehicle joins it
        // with the key of its match, and leaves it with a key of its own.
        setKey(fromStation, keyOf(frame, length, P::NEW_KEY));
        std::unique_ptr<MMEFrame> cnf(MMEFrame::CreateEmpty(MMEFrame::CM_SET_KEY_CNF));
        cnf->SetParameter(P::RESULT_SET_KEY, m_options.setKeyResult);
        send(source, serialise(*cnf));
        break;
    }
    // The vendor form changes only the station's key; another sender gets the confirmation, but
    // nothing is stored.
    case MMEFrame::VS_SET_KEY_REQ:
        if (fromStation)
            setKey(true, keyOf(frame, length, P::NMK));
        send(source, withOui(MMEFrame::VS_SET_KEY_CNF, 0x00, -1));
        break;
    case MMEFrame::VS_PL_LNK_STATUS_REQ:
        send(source, withOui(MMEFrame::VS_PL_LNK_STATUS_CNF, m_options.wrongStatus ? 0x01 : 0x00,
                             LinkUp() ? 0x01 : 0x00));
        break;
    case MMEFrame::CM_AMP_MAP_REQ: {
        std::unique_ptr<MMEFrame> cnf(MMEFrame::CreateEmpty(MMEFrame::CM_AMP_MAP_CNF));
        cnf->SetParameter(P::RES_TYPE, uint8_t(0x00));
        send(source, serialise(*cnf));
        break;
    }
    case MMEFrame::CM_MNBC_SOUND_IND: {
        if (fromStation)
            break;
        // What the station's own modem reports of a sound it heard.
        constexpr uint16_t kGroups = 58;
        std::unique_ptr<MMEFrame> ind(MMEFrame::CreateEmpty(MMEFrame::CM_ATTEN_PROFILE_IND, kGroups));
        ind->SetParameter(P::PEV_MAC, std::vector<uint8_t>(source.begin(), source.end()));
        ind->SetParameter(P::NUM_GROUPS, uint8_t(kGroups));
        for (size_t g = 0; g < kGroups; ++g)
            ind->SetAAG(g, m_options.attenuation);
        send(m_options.station, serialise(*ind));
        break;
    }
    default:
        break;
    }
}

// Every sender but the station shares the vehicle's key, so a second vehicle replaces the first
// one's. An empty key from an unparsable request takes the link down.
void CPlcModem::setKey(bool station, std::vector<uint8_t> key)
{
    std::lock_guard<std::mutex> lock(m_keyMutex);
    (station ? m_stationKey : m_vehicleKey) = std::move(key);
}

void CPlcModem::send(const Mac& destination, const std::vector<uint8_t>& mme)
{
    if (mme.empty())
        return;
    // The delay runs on the modem's thread: later requests wait in the socket meanwhile, and Stop
    // waits for it to end.
    if (m_options.lateMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_options.lateMs));
    // Pads to the 60-byte Ethernet minimum with zeros: a 30-byte message makes 44 bytes and goes
    // out as 60.
    std::vector<uint8_t> frame(std::max<size_t>(60, 14 + mme.size()), 0);
    std::memcpy(frame.data(), destination.data(), 6);
    std::memcpy(frame.data() + 6, m_own.data(), 6);
    frame[12] = uint8_t(MMEFrame::kEtherType >> 8);
    frame[13] = uint8_t(MMEFrame::kEtherType & 0xFF);
    std::memcpy(frame.data() + 14, mme.data(), mme.size());
    (void)!::send(m_socket, frame.data(), frame.size(), 0);
}

} // namespace plcmodem

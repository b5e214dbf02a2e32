#include "Runner.h"

#include "EvSession.h"
#include "Link.h"
#include "V2gtp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace evsim {

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int signo)
{
    const int saved = errno;
    const uint8_t byte = uint8_t(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

const char* signalName(int signo)
{
    return signo == SIGINT ? "SIGINT" : signo == SIGTERM ? "SIGTERM" : "signal";
}

class CRunner
{
public:
    explicit CRunner(const Options& options) : m_options(options) {}

    int run()
    {
        if (!setUp())
            return 1;
        SdpAnswer answer;
        if (!discover(&answer))
            return 1;
        sockaddr_in6 secc{};
        secc.sin6_family = AF_INET6;
        std::copy(answer.address.begin(), answer.address.end(), secc.sin6_addr.s6_addr);
        secc.sin6_port = htons(answer.port);
        secc.sin6_scope_id = IN6_IS_ADDR_LINKLOCAL(&secc.sin6_addr) ? m_ifindex : 0;
        std::vector<std::string> lines;
        std::string why;
        CLink::TlsOptions tls{m_options.tls, m_options.caFile};
        m_link = CLink::open(secc, tls, bounded(monotonicMs() + kConnectMs), &lines, &why);
        if (!m_link) {
            if (overallExpired())
                return failTimeout();
            say("FAILED connect " + m_secc + ": " + why);
            return 1;
        }
        say("connected secc=" + m_secc + " transport=" + (m_options.tls ? "tls" : "tcp"));
        for (const std::string& line : lines)
            say(line);
        return m_options.hostileBytes.empty() ? session() : hostile();
    }

private:
    // The SECC must end the connection within its 60 s socket time-out and some slack.
    int hostile()
    {
        std::string why;
        if (!m_link->write(m_options.hostileBytes, bounded(monotonicMs() + kConnectMs), &why)) {
            say("FAILED hostile bytes: " + why);
            return 1;
        }
        say("hostile bytes sent: " + std::to_string(m_options.hostileBytes.size()));
        const int64_t until = bounded(monotonicMs() + 70000);
        std::vector<uint8_t> sink;
        while (waitFd(m_link->fd(), POLLIN, until) > 0) {
            sink.clear();
            const CLink::Read result = m_link->read(&sink, &why);
            if (result == CLink::Read::Closed || result == CLink::Read::Error) {
                say("connection closed by the SECC");
                return 0;
            }
        }
        say("FAILED the SECC kept the connection");
        return 1;
    }

    void say(const std::string& line)
    {
        std::printf("evsim: %s\n", line.c_str());
        std::fflush(stdout);
    }

    void debug(const std::string& line)
    {
        if (m_options.verbose)
            std::fprintf(stderr, "evsim: %s\n", line.c_str());
    }

    int64_t bounded(int64_t until) const { return std::min(until, m_overallDeadline); }
    bool overallExpired() const { return monotonicMs() >= m_overallDeadline; }

    int failTimeout()
    {
        say("FAILED timeout: not complete within " + std::to_string(m_options.timeoutSeconds) + " s");
        return 1;
    }

    bool setUp()
    {
        if (m_options.timeoutSeconds > 0)
            m_overallDeadline = monotonicMs() + int64_t(m_options.timeoutSeconds) * 1000;
        m_ifindex = if_nametoindex(m_options.iface.c_str());
        if (m_ifindex == 0) {
            say("FAILED interface " + m_options.iface + ": " + std::strerror(errno));
            return false;
        }
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            say(std::string("FAILED signal pipe: ") + std::strerror(errno));
            return false;
        }
        struct sigaction action{};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        std::signal(SIGPIPE, SIG_IGN);
        m_evccId = macAddress();
        return true;
    }

    // The interface's hardware address: the vehicle's EVCCID.
    Bytes macAddress() const
    {
        Bytes mac(6, 0);
        const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, m_options.iface.c_str(), IFNAMSIZ - 1);
        if (fd >= 0 && ioctl(fd, SIOCGIFHWADDR, &request) == 0)
            std::copy(request.ifr_hwaddr.sa_data, request.ifr_hwaddr.sa_data + 6, mac.begin());
        if (fd >= 0)
            ::close(fd);
        return mac;
    }

    // Waits for fd (or only for a signal when fd is negative) until the time given, bounded
    // by the overall limit: 1 ready, 0 timed out, a signal number when one came.
    int wait(int fd, short events, int64_t until)
    {
        until = bounded(until);
        for (;;) {
            pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {fd, events, 0}};
            const int64_t left = std::max<int64_t>(0, until - monotonicMs());
            const int r = ::poll(fds, fd >= 0 ? 2 : 1, int(std::min<int64_t>(left, INT_MAX)));
            if (r < 0 && errno == EINTR)
                continue;
            if (fds[0].revents & POLLIN) {
                uint8_t signo = 0;
                if (::read(g_signalPipe[0], &signo, 1) == 1)
                    return signo;
            }
            if (r > 0 && fd >= 0 && fds[1].revents)
                return 1;
            if (monotonicMs() >= until)
                return 0;
        }
    }

    bool discover(SdpAnswer* answer)
    {
        const int udp = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (udp < 0) {
            say(std::string("FAILED SDP: socket: ") + std::strerror(errno));
            return false;
        }
        const int hops = 1, loop = 0;
        const unsigned index = m_ifindex;
        setsockopt(udp, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof(index));
        setsockopt(udp, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof(hops));
        // A vehicle's request does not come back to itself.
        setsockopt(udp, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof(loop));
        sockaddr_in6 group{};
        group.sin6_family = AF_INET6;
        group.sin6_port = htons(15118);
        group.sin6_scope_id = m_ifindex;
        inet_pton(AF_INET6, "ff02::1", &group.sin6_addr);
        const Bytes request = sdpRequest(m_options.tls);
        const char* asked = m_options.tls ? "tls" : "tcp";
        say(std::string("SDP request iface=") + m_options.iface + " security=" + asked);
        bool found = false;
        for (int attempt = 1; attempt <= kSdpAttempts && !found; ++attempt) {
            if (::sendto(udp, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&group),
                         sizeof(group)) < 0)
                debug(std::string("SDP request not sent: ") + std::strerror(errno));
            else
                debug("> SDP request " + std::to_string(attempt) + " " + hex(request));
            const int64_t until = monotonicMs() + kSdpWaitMs;
            while (!found) {
                const int r = wait(udp, POLLIN, until);
                if (r == 0)
                    break;
                if (r > 1) {
                    say(std::string("stop requested (") + signalName(r) + ")");
                    say("FAILED stop: interrupted before charging");
                    ::close(udp);
                    return false;
                }
                uint8_t datagram[256];
                const ssize_t n = ::recv(udp, datagram, sizeof(datagram), 0);
                if (n < 0)
                    continue;
                std::string why;
                if (!parseSdpResponse(datagram, size_t(n), answer, &why)) {
                    say("SDP ignored response: " + why);
                    continue;
                }
                char text[INET6_ADDRSTRLEN] = {};
                inet_ntop(AF_INET6, answer->address.data(), text, sizeof(text));
                m_secc = std::string("[") + text + "%" + m_options.iface + "]:" + std::to_string(answer->port);
                const char* offered = answer->security == kSecurityTls ? "tls" : "tcp";
                say("SDP response secc=" + m_secc + " security=" + offered + " attempts=" + std::to_string(attempt));
                if (std::strcmp(offered, asked) != 0) {
                    say(std::string("FAILED SDP: the SECC offers ") + offered + ", " + asked + " was asked");
                    ::close(udp);
                    return false;
                }
                found = true;
            }
            if (!found && overallExpired()) {
                ::close(udp);
                failTimeout();
                return false;
            }
        }
        ::close(udp);
        if (!found)
            say("FAILED SDP: no response to " + std::to_string(kSdpAttempts) + " requests");
        return found;
    }

    // Runs '<hook> C' or '<hook> B' and waits for it, within kHookMs.
    bool runHook(char state, std::string* detail)
    {
        if (m_options.onState.empty())
            return true;
        std::fflush(stdout);
        const std::string command = m_options.onState + " " + state;
        const pid_t pid = ::fork();
        if (pid < 0) {
            *detail = std::string("fork: ") + std::strerror(errno);
            return false;
        }
        if (pid == 0) {
            ::setpgid(0, 0);
            std::signal(SIGTERM, SIG_DFL);
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGPIPE, SIG_DFL);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
        const int64_t until = monotonicMs() + kHookMs;
        bool done = false;
        while (!done) {
            const int64_t left = until - monotonicMs();
            if (left <= 0)
                break;
            pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {pidfd, POLLIN, 0}};
            if (::poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? int(left) : 10) < 0 && errno != EINTR)
                break;
            uint8_t signo = 0;
            if ((fds[0].revents & POLLIN) && ::read(g_signalPipe[0], &signo, 1) == 1)
                m_signalsDuringHook.push_back(signo);
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                done = true;
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                    *detail = "";
                } else {
                    *detail = "'" + command + "' " +
                              (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                                 : "died of signal " + std::to_string(WTERMSIG(status)));
                }
            }
        }
        if (pidfd >= 0)
            ::close(pidfd);
        if (!done) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            *detail = "'" + command + "' did not finish within " + std::to_string(kHookMs / 1000) + " s";
            return false;
        }
        return detail->empty();
    }

    void handle(CEvSession& session, Output out)
    {
        for (const std::string& line : out.lines)
            say(line);
        if (!out.send.empty()) {
            debug(std::string("> ") + requestName(out.sent) + " " + hex(out.send));
            std::string why;
            if (!m_link->write(frame(kPayloadExi, out.send), monotonicMs() + kConnectMs, &why))
                handle(session, session.abort(requestName(out.sent), why));
        }
        if (out.pilot != 0) {
            std::string detail;
            const bool ok = runHook(out.pilot, &detail);
            handle(session, session.pilotDone(ok, detail, monotonicMs()));
            std::vector<int> signals;
            signals.swap(m_signalsDuringHook);
            for (int signo : signals)
                handle(session, session.stop(signalName(signo), monotonicMs()));
        }
    }

    int session()
    {
        EvConfig config;
        config.evccId = m_evccId;
        config.chargeSeconds = m_options.chargeSeconds;
        CEvSession session(config);
        CV2gtpReader reader;
        m_requestedAt = monotonicMs();
        handle(session, session.start(m_requestedAt));
        while (!session.finished()) {
            const int r = wait(m_link->fd(), POLLIN, session.deadline().value_or(INT64_MAX));
            if (overallExpired()) {
                handle(session, session.abort("timeout", "not complete within " +
                                                             std::to_string(m_options.timeoutSeconds) + " s"));
            } else if (r > 1) {
                handle(session, session.stop(signalName(r), monotonicMs()));
            } else if (r == 0) {
                handle(session, session.tick(monotonicMs()));
            } else {
                received(session, reader);
            }
        }
        return session.succeeded() ? 0 : 1;
    }

    void received(CEvSession& session, CV2gtpReader& reader)
    {
        Bytes bytes;
        std::string why;
        const CLink::Read r = m_link->read(&bytes, &why);
        if (r == CLink::Read::Closed) {
            handle(session, session.abort("V2GTP", "connection closed by the SECC"));
            return;
        }
        if (r == CLink::Read::Error) {
            handle(session, session.abort("V2GTP", why));
            return;
        }
        std::vector<V2gtpMessage> messages;
        if (!reader.feed(bytes.data(), bytes.size(), &messages, &why)) {
            handle(session, session.abort("V2GTP", why));
            return;
        }
        for (const V2gtpMessage& m : messages) {
            if (session.finished())
                return;
            debug("< " + hex(m.payload));
            if (m_requestedAt >= 0) {
                // The SECC's first answer: its reaction time to the session's first request.
                say("first response after " + std::to_string(monotonicMs() - m_requestedAt) + " ms");
                m_requestedAt = -1;
            }
            if (m.payloadType != kPayloadExi) {
                char type[8];
                std::snprintf(type, sizeof(type), "%04X", m.payloadType);
                say(std::string("V2GTP ignored payload type 0x") + type);
                continue;
            }
            handle(session, session.received(m.payload.data(), m.payload.size(), monotonicMs()));
        }
    }

    const Options& m_options;
    unsigned m_ifindex = 0;
    int64_t m_overallDeadline = INT64_MAX;
    Bytes m_evccId;
    std::string m_secc;
    std::unique_ptr<CLink> m_link;
    std::vector<int> m_signalsDuringHook;
    int64_t m_requestedAt = -1;
};

} // namespace

int run(const Options& options)
{
    return CRunner(options).run();
}

} // namespace evsim

#pragma once
// What the SECC makes of the Modbus server's limit and of the watchdog guarding it, as a
// timed state machine: events and the time in, actions out. While the server is on the bus its
// limit counts and it runs the watchdog itself. While it is away, and after the SECC's own
// restart until it is back, the watchdog runs here, counted from the last request the server
// told (so a server in a crash loop delays nothing); once it ran out the fail-safe current is
// in force until the server tells of a newer request. What the server told last is kept, so
// that a restarted SECC starts from it before it applies anything above it.

#include "clients/fieldbridge/ModbusWatchdogRecord.h"

#include <cstdint>
#include <optional>

class cModbusLimitGuard
{
public:
    struct Actions
    {
        std::optional<double> limit; // the store's Modbus limit from now on
        // The own watchdog: started to run out in this many milliseconds, or stopped.
        std::optional<std::int64_t> runOutIn;
        bool stop = false;
        bool keep = false; // the record changed: keep it
    };

    // The record kept before a restart of the SECC; the server has not been seen yet. One that
    // makes no sense at `now` counts as the worst case it can hide.
    Actions restored(const modbuswatchdog::Record& kept, std::int64_t now);
    // The server registered (its own watchdog runs again) or left the bus.
    Actions serverBack();
    Actions serverAway(std::int64_t now);
    // The server's limit, in amperes.
    Actions limitTold(double amperes);
    // The server's watchdog: time-out (ms), fail-safe (A), the moment of its last request, and
    // whether it holds a limit as its ceiling until a master writes register 261. A fail-safe
    // in force here ends with a request after the one whose time-out ran out while the watchdog
    // runs, or, once the watchdog was switched off, with the server's word that its held limit
    // ended (told held, then not): a switch-off alone is no end.
    Actions watchdogTold(std::uint32_t timeout, double failSafe, std::int64_t lastRequest, bool held = false);
    // The own watchdog ran out.
    Actions ranOut();

    const modbuswatchdog::Record& record() const { return m_record; }
    bool failSafeInForce() const { return m_failSafeInForce; }
    bool serverPresent() const { return m_present; }

private:
    std::optional<double> limit() const;
    Actions withLimit(Actions actions) const;
    Actions count(std::int64_t now);
    static void withoutWatchdog(modbuswatchdog::Record& record);

    modbuswatchdog::Record m_record; // as told last, the server's limit in it
    std::optional<double> m_serverLimit; // told since the server's registration
    double m_failSafe = 0.0;             // amperes, as told
    bool m_present = false;
    bool m_failSafeInForce = false;
    std::int64_t m_failSafeFor = 0; // the last request whose time-out ran out
    bool m_heldSinceFailSafe = false; // the server told a held limit since then
};

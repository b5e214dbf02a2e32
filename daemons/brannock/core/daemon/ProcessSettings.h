#pragma once
// How the SECC daemon's process is set up before its application object: the daemon and the
// tests' process program alike, so that what the tests measure is what the station runs.

#include "station/LocaleCodec.h"

#include <QByteArray>

#include <malloc.h>

inline void applyProcessSettings()
{
    // About twenty threads, nearly all waiting on the bus: an allocation arena for each, or a
    // GLib main context for each, costs resident memory and buys them nothing.
    mallopt(M_ARENA_MAX, 2);
    qputenv("QT_NO_GLIB", "1");
    // Its few regular expressions read a handful of modem journal lines: PCRE2's JIT compiler
    // and the executable memory it fills cost a quarter MiB at idle, the interpreter finds the
    // same matches.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    station::installLocaleCodec();
}

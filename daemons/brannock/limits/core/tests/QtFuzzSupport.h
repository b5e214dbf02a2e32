#pragma once
// What every fuzz target over Qt's JSON needs, included by exactly one source per target:
// Qt's own parser keeps a little of some malformed input (our code's allocations are still
// checked), and log lines would only slow the runs.

#include <QtGlobal>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false;*.critical=false");
    return 0;
}

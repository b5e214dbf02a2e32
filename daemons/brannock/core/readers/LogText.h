#pragma once
// Flags as the readers' log lines write them.

inline const char* boolText(bool flag)
{
    return flag ? "true" : "false";
}

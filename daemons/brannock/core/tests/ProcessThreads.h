#pragma once
// The names of a process's threads as the kernel keeps them (15 characters).

#include "stationtest/ProcessThreads.h"

using stationtest::threadNames;

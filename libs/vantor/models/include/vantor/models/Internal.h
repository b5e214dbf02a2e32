#pragma once
// Marks what only libvantor itself calls: it stays out of the library's exported symbols,
// whose tables the loader reads at every start of the program that links it.
#define VANTOR_INTERNAL __attribute__((visibility("hidden")))

#pragma once
// Signal values in and out of 8 data bytes, Intel order: bit n is bit n%8 of byte n/8.

#include <QtGlobal>

// Writes the low `length` bits of value at startBit; higher bits of value are dropped and
// every other bit of the image is kept.
void ciCanPackSignal(quint8* image, quint8 startBit, quint8 length, quint64 value);

// The raw value's little-endian byte image (one byte per data byte the signal touches);
// returns the number of bytes written to out (at most 8).
int ciCanExtractSignal(const quint8* data, quint8 startBit, quint8 length, quint8* out);

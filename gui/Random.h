#pragma once

#include <QtGlobal>

namespace gui {

// The program's pseudo-random numbers, seeded from the clock when the application
// starts, so that every run draws a different sequence.
void Randomize();
quint64 RandomSeed();

// A whole number from 0 to range - 1, each equally likely.
int Random(int range);

// Seeds from the current clock reading; a new value on every call.
quint64 clockSeed();
void setRandomSeed(quint64 seed);

} // namespace gui

#include "gui/Random.h"

#include <chrono>
#include <random>

namespace gui {

namespace {

quint64 s_seed = 0;
std::mt19937_64 &generator()
{
    static std::mt19937_64 engine;
    return engine;
}

} // namespace

quint64 clockSeed()
{
    // Nanoseconds of the wall clock, spread by a 64-bit mix so that near readings
    // give unrelated seeds.
    quint64 z = quint64(std::chrono::system_clock::now().time_since_epoch().count())
              + quint64(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void setRandomSeed(quint64 seed)
{
    s_seed = seed;
    generator().seed(seed);
}

void Randomize()
{
    setRandomSeed(clockSeed());
}

quint64 RandomSeed()
{
    return s_seed;
}

int Random(int range)
{
    if (range <= 0)
        return 0;
    return std::uniform_int_distribution<int>(0, range - 1)(generator());
}

} // namespace gui

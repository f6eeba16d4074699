#pragma once

#include <cmath>

// Every fractional value that becomes an integer is rounded to nearest, halves to even
// (qRound would round halves away from zero). Relies on the default FE_TONEAREST mode.
inline double roundHalfEven(double value) { return std::nearbyint(value); }

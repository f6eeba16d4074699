#pragma once

#include <cstdint>

#include "components/vt/VtModel.h"

// Colours as the cases in the terminal's tests write them.
inline VtColor indexed(int i)
{
    VtColor c;
    c.kind = VtColor::Kind::Indexed;
    c.index = static_cast<std::uint8_t>(i);
    return c;
}

inline VtColor rgb(int r, int g, int b)
{
    VtColor c;
    c.kind = VtColor::Kind::Rgb;
    c.r = static_cast<std::uint8_t>(r);
    c.g = static_cast<std::uint8_t>(g);
    c.b = static_cast<std::uint8_t>(b);
    return c;
}

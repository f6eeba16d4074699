#pragma once

#include <ostream>

#include <QString>

// GoogleTest prints QString values in failure messages through this.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

#pragma once

#include <cstddef>

#include <QString>

// The characters of a cell: one code point, or a base character with the combining marks that
// joined it. A base with marks is kept once in a table for the whole program and the cell holds
// its number, so cells stay 16 bytes and rows copy as they are. The table holds at most
// MaxClusters; past that, marks are dropped and the base character stands alone (a host would
// have to send that many different marked characters first). Safe from any thread.
namespace VtText {

constexpr char32_t ClusterBase = 0x40000000u;
constexpr std::size_t MaxClusters = 1u << 16;

// Whether `ch` (a cell's character) stands for a base with marks.
inline bool isCluster(char32_t ch) { return ch >= ClusterBase && ch < ClusterBase + MaxClusters; }

// The cell character for `count` code points, a base and its marks; one code point is itself.
char32_t cluster(const char32_t *chars, std::size_t count);

// Appends the code points of a cell's character (nothing for 0 or a wide character's right half).
void append(QString &out, char32_t ch);

// The first code point: the base of a cluster, `ch` itself otherwise.
char32_t base(char32_t ch);

} // namespace VtText

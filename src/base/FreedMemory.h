#pragma once

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Gives back to the system the memory freed since, which glibc's allocator otherwise keeps at the
// top of its heap and in its free lists for later. Worth its cost (a walk over the heap) only
// where the program falls idle after much was freed: a session started, the sound output closed.
inline void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// A test-only hook in this binary's operator new: the allocations of the calling
// thread can be made to fail after a given number of successes.
#pragma once

namespace falhaDeMemoria {

// From now on the calling thread's allocations succeed `permitidas` more times,
// then throw std::bad_alloc, until desarmar.
void armar(long permitidas) noexcept;
void desarmar() noexcept;
// Allocations refused on this thread since the last armar.
long recusadas() noexcept;

}  // namespace falhaDeMemoria

// Worker threads of the numerical code (OpenMP). A run sets its count once;
// the transforms, spectrum products and rounding check then share their work
// among that many threads, the calling thread among them. Results do not
// depend on the count: every value is computed by the same operations on the
// same inputs, only on another thread.
#pragma once

namespace vardis {

// Cores this process may run on (its CPU affinity), at least 1.
int usable_cores();

// Sets the number of threads the numerical code uses from now on (>= 1).
void use_threads(int count);

}  // namespace vardis

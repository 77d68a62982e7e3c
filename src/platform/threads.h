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

// OpenMP's idle threads spin for a while before they sleep (GCC's runtime:
// 300000 rounds). On a busy machine a spinning thread takes the core that the
// thread it waits for needs: with one other busy process on a two-core
// machine, a 4M run on two threads took 18.5 s against 3.8 s on one thread.
// With 10000 rounds it took 4.6 s, while on an idle machine the two-thread
// runs stay within 3% of endless spinning (sleeping at once costs 19% at 1M).
// OpenMP reads these settings once, when it loads, so when the user has set
// neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT, this sets GOMP_SPINCOUNT and
// starts the program again (execv of /proc/self/exe, same arguments). Call
// first thing in main; returns when nothing had to be done or the restart
// failed.
void limit_idle_spinning(char** argv);

}  // namespace vardis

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

// OpenMP's idle threads spin for a while before they sleep: on a busy machine
// a spinning thread takes the core that the thread it waits for needs, and a
// run on two threads of a two-core machine took three times as long as on
// one. OpenMP reads its wait policy once, when it loads, so a program that
// wants threads that sleep at once must have OMP_WAIT_POLICY set before it
// starts: when it is not set, this sets it to PASSIVE and starts the program
// again (execv of /proc/self/exe with the same arguments). A user's own
// setting is kept. Call first thing in main; returns only when nothing had
// to be done or the restart failed.
void sleep_when_idle(char** argv);

}  // namespace vardis

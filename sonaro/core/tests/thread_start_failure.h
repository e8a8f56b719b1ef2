#pragma once
// Makes a chosen thread start of this process fail as it does when the
// machine is short of processes: the program that links
// thread_start_failure.cc interposes pthread_create (std::thread's way to a
// new thread, also inside loaded libraries).

namespace sonaro::testing {

// The n-th (1 = next) thread start from now, in any thread, fails with
// EAGAIN; the ones before and after it start as usual. 0 disarms.
void fail_thread_start(int nth);

// Thread starts that failed this way since the program began.
int failed_thread_starts();

}  // namespace sonaro::testing

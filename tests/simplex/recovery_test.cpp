// Basis recoveries of the dual simplex are counted over the whole solve.
// A column that lists the same row twice (what a damaged recording hands
// the internal loader) gives a pivot row and an entering column that never
// agree: the ladder asks for a basis recovery, the driver restores the
// basis and runs again, and the same pivot comes up. The solve must end
// after the ladder's six recoveries instead of restoring the basis for
// ever; it runs in a child process so that a relapse fails the test
// instead of stalling the suite.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dualfixture.h"

namespace tvktest {
namespace {

struct Outcome {
  int rc = -1, status = -1, recoveries = -1;
};

// max 1.00048828125 x + y with x listing row 0 twice (1 and 3) and y
// listing row 1 twice (2 and 1); both upper bounds at or above 1e30 (none).
Lp repeatedrows() {
  Lp d;
  d.sense = -1;
  d.row('<', 4);
  d.row('<', 6);
  d.col(1.00048828125, 0, 1.0000000118059162e30, {{0, 1}, {0, 3}});
  d.col(1, 0, 1e30, {{1, 2}, {1, 1}});
  return d;
}

TEST_F(DualTest, RecoveriesAreCountedAcrossRestarts) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    Outcome o;
    tvk::Model *m = loadlp(env(), repeatedrows(), 1);
    if (m) {
      o.rc = TVKoptimize(reinterpret_cast<TVKmodel *>(m));
      TVKgetintattr(reinterpret_cast<TVKmodel *>(m), "Status", &o.status);
      if (m->lpwork) o.recoveries = m->lpwork->recoverycount;
    }
    ssize_t w = ::write(fds[1], &o, sizeof o);
    _exit(w == static_cast<ssize_t>(sizeof o) ? 0 : 1);
  }
  close(fds[1]);
  // Before the count survived the restarts this solve never ended.
  pollfd pf{fds[0], POLLIN, 0};
  int ready = poll(&pf, 1, 30000);
  if (ready <= 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    FAIL() << "the solve did not end within 30 seconds";
  }
  Outcome o;
  ssize_t r = ::read(fds[0], &o, sizeof o);
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_EQ(r, static_cast<ssize_t>(sizeof o));
  ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_EQ(o.rc, 0);
  // Six recoveries, then the ladder stops asking for one.
  EXPECT_EQ(o.recoveries, 6);
  EXPECT_NE(o.status, TVK_LOADED);
  EXPECT_NE(o.status, TVK_INPROGRESS);
}

}  // namespace
}  // namespace tvktest

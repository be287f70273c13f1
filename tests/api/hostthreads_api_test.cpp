// The library embedded in a multi-threaded host: callback queries while the
// MIP workers solve, termination requests from another host thread at any
// moment of a solve, and a host confined to one processor. Run under
// ThreadSanitizer the first two also show that no library thread touches
// what belongs to the host's thread.
#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "../quietenv.h"
#include "hostmodel.h"
#include "torvek_c.h"

namespace {

struct HostThreads : tvktest::QuietEnv {
  TVKmodel *model = nullptr;

  void TearDown() override {
    TVKfreemodel(model);
    QuietEnv::TearDown();
  }
  // Reads a MIP of the shared set; false when the data is missing.
  bool readmip(const char *name) {
    std::string file = shareddatafile("mip", name);
    if (file.empty()) return false;
    EXPECT_EQ(TVKreadmodel(env, file.c_str(), &model), 0);
    return model != nullptr;
  }
  TVKenv *menv() { return TVKgetenv(model); }
  int status() {
    int st = -1;
    EXPECT_EQ(TVKgetintattr(model, "Status", &st), 0);
    return st;
  }
};

// The what codes of each where code.
const std::vector<std::vector<int>> whatcodes = {
    {},
    {TVK_CB_PRE_COLDEL, TVK_CB_PRE_ROWDEL, TVK_CB_PRE_SENCHG, TVK_CB_PRE_BNDCHG, TVK_CB_PRE_COECHG},
    {TVK_CB_SPX_ITRCNT, TVK_CB_SPX_OBJVAL, TVK_CB_SPX_PRIMINF, TVK_CB_SPX_DUALINF, TVK_CB_SPX_ISPERT},
    {TVK_CB_MIP_OBJBST, TVK_CB_MIP_OBJBND, TVK_CB_MIP_NODCNT, TVK_CB_MIP_SOLCNT, TVK_CB_MIP_CUTCNT,
     TVK_CB_MIP_NODLFT, TVK_CB_MIP_ITRCNT, TVK_CB_MIP_THREAD, TVK_CB_MIP_WORK, TVK_CB_MIP_OBJBNDC},
    {TVK_CB_MIPSOL_SOL, TVK_CB_MIPSOL_OBJ, TVK_CB_MIPSOL_OBJBST, TVK_CB_MIPSOL_OBJBND, TVK_CB_MIPSOL_NODCNT,
     TVK_CB_MIPSOL_SOLCNT, TVK_CB_MIPSOL_THREAD, TVK_CB_MIPSOL_WORK},
    {TVK_CB_MIPNODE_STATUS, TVK_CB_MIPNODE_REL, TVK_CB_MIPNODE_OBJBST, TVK_CB_MIPNODE_OBJBND,
     TVK_CB_MIPNODE_NODCNT, TVK_CB_MIPNODE_SOLCNT, TVK_CB_MIPNODE_THREAD},
    {TVK_CB_MSG_STRING},
};

struct QueryLog {
  long queries = 0, answered = 0;
  long dirty = 0;  // answered queries that left an error text behind
};

int querycallback(TVKmodel *model, void *cbdata, int where, void *usr) {
  auto *log = static_cast<QueryLog *>(usr);
  if (where < 0 || where >= static_cast<int>(whatcodes.size())) return 0;
  std::vector<int> codes = whatcodes[where];
  codes.insert(codes.end(), {TVK_CB_RUNTIME, TVK_CB_WORK, TVK_CB_MEMUSED, TVK_CB_MAXMEMUSED});
  // Room for the largest answer: a value per variable.
  int n = 0;
  TVKgetintattr(model, "NumVars", &n);
  std::vector<double> buf(static_cast<size_t>(n) + 8);
  for (int what : codes) {
    int type = 0, size = 0;
    if (TVKgetcbwhatinfo(nullptr, what, &type, &size) != 0) continue;
    buf.assign(static_cast<size_t>(std::max(size, n)) + 8, 0.0);
    log->queries++;
    if (TVKcbget(cbdata, where, what, buf.data()) != 0) continue;
    log->answered++;
    // A query that succeeds leaves the host's error record empty; a text
    // there now was written by another thread.
    if (TVKgetmerrormsg(model)[0] != '\0') log->dirty++;
  }
  int st = 0;
  TVKgetintattr(model, "Status", &st);
  return 0;
}

// Every callback query during a MIP solved by four threads, while the
// workers' relaxation solves fail and succeed on their own environments:
// the host's error record is the host thread's alone, and the MIP still
// ends at the published optimum 507 of bppc8-02.
TEST_F(HostThreads, ThreadCallbackQueriesDuringAParallelMipKeepTheHostsErrorRecord) {
  if (!readmip("bppc8-02.mps.gz")) GTEST_SKIP() << "MIP data not found";
  ASSERT_EQ(TVKsetintparam(menv(), "Threads", 4), 0);
  // Message callbacks need the log on; it goes nowhere else.
  ASSERT_EQ(TVKsetintparam(menv(), "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(menv(), "OutputFlag", 1), 0);
  QueryLog log;
  ASSERT_EQ(TVKsetcallbackfunc(model, querycallback, &log), 0);
  ASSERT_EQ(TVKoptimize(model), 0);
  EXPECT_EQ(status(), TVK_OPTIMAL);
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 507.0, 1e-6);
  EXPECT_GT(log.answered, 0);
  EXPECT_EQ(log.dirty, 0) << log.answered << " answered of " << log.queries;
}

// A host thread that asks for termination while the solving thread runs a
// MIP. `go` releases it at the first callback of the solve, or, in a round
// "from the call", just before the host calls optimize: nothing orders its
// request then against the solve's own set-up of its termination link.
struct Killer {
  Killer(TVKmodel *m, int ms) : model(m), delayms(ms) {}
  TVKmodel *model;
  int delayms;
  std::atomic<int> go{0};
  std::atomic<int> sent{0};
  std::thread thread;
  void start() {
    thread = std::thread([this] {
      while (!go.load()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(delayms));
      TVKterminate(model);
      sent.store(1);
    });
  }
};

int releasekiller(TVKmodel *, void *, int, void *usr) {
  static_cast<Killer *>(usr)->go.store(1);
  return 0;
}

// Rounds of TVKterminate from a second thread, at once and after delays,
// on a MIP that takes far longer than any round: each ends Interrupted
// soon after its request, and the next optimize starts afresh.
TEST_F(HostThreads, ThreadTerminateRequestsAreHonouredAtAnyMoment) {
  if (!readmip("etDecsi.mps.gz")) GTEST_SKIP() << "MIP data not found";
  ASSERT_EQ(TVKsetintparam(menv(), "Threads", 4), 0);
  struct Round {
    int delayms;
    bool atstart;
  };
  const Round rounds[] = {{0, false}, {3, false}, {30, false}, {120, false}, {50, true}, {200, true}};
  for (const Round &r : rounds) {
    SCOPED_TRACE(::testing::Message() << "delay " << r.delayms << " ms" << (r.atstart ? " from the call" : ""));
    ASSERT_EQ(TVKreset(model, 0), 0);
    Killer killer(model, r.delayms);
    ASSERT_EQ(TVKsetcallbackfunc(model, r.atstart ? nullptr : releasekiller, &killer), 0);
    killer.start();
    if (r.atstart) killer.go.store(1);
    auto t0 = std::chrono::steady_clock::now();
    int rc = TVKoptimize(model);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    killer.thread.join();
    ASSERT_EQ(rc, 0);
    // A request made before the optimize call began is one for no solve
    // and is cleared by it; the delays of the rounds from the call are far
    // longer than that start.
    EXPECT_EQ(status(), TVK_INTERRUPTED);
    EXPECT_LT(seconds, 60.0);
  }
}

// Confines the calling thread, and so every thread the library starts from
// it, to one processor for the life of the guard, as a host started under
// taskset would be.
struct OneProcessor {
  cpu_set_t saved;
  bool pinned = false;
  OneProcessor() {
    if (sched_getaffinity(0, sizeof saved, &saved) != 0) return;
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &saved)) cpu++;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneProcessor() {
    if (pinned) sched_setaffinity(0, sizeof saved, &saved);
  }
};

// Processor time of the whole process, all its threads, in seconds.
double processseconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

int keepline(char *msg, void *usr) {
  static_cast<std::vector<std::string> *>(usr)->emplace_back(msg);
  return 0;
}

// A host confined to one processor gets one thread by default, whatever
// the machine has: more would only take turns on that processor, and the
// parallel phases would take several times their work in wall time. A
// thread count the host sets is still obeyed.
TEST(HostOneProcessor, DefaultThreadCountIsTheProcessorsTheHostMayUse) {
  OneProcessor one;
  if (!one.pinned) GTEST_SKIP() << "cannot set the processor affinity";
  for (int threads : {0, -1, 3}) {
    SCOPED_TRACE(threads);
    TVKenv *env = nullptr;
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    const double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {10, 10};
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &m, "one", 2, obj, lb, ub, nullptr, nullptr), 0);
    std::vector<std::string> lines;
    ASSERT_EQ(TVKsetlogcallbackfunc(m, keepline, &lines), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Threads", threads), 0);
    ASSERT_EQ(TVKoptimize(m), 0);
    std::string want = "using up to " + std::to_string(threads > 0 ? threads : 1) + " threads";
    bool seen = false;
    for (const std::string &l : lines) seen = seen || l.find(want) != std::string::npos;
    EXPECT_TRUE(seen) << "no line with \"" << want << "\"";
    TVKfreemodel(m);
    TVKfreeenv(env);
  }
}

// K commodities, each from a random node to another, routed on the arcs of
// a K x K grid that share their capacities, with an expensive overflow arc
// per commodity that keeps it feasible (the multicommodity-flow family of
// the shared data's scaled LPs, with a generator of its own). At K = 40
// its normal-equations graph has 70000 vertices: the trial orderings of
// the barrier each take a good fraction of a second on one processor.
TVKmodel *multicommodity(TVKenv *env, int k) {
  uint64_t s = 47;
  auto draw = [&s](int lo, int hi) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return lo + static_cast<int>((s >> 33) % static_cast<uint64_t>(hi - lo + 1));
  };
  const int nodes = k * k;
  std::vector<std::pair<int, int>> arcs;
  for (int a = 0; a < k; a++)
    for (int b = 0; b < k; b++) {
      int u = a * k + b;
      if (a + 1 < k) arcs.insert(arcs.end(), {{u, u + k}, {u + k, u}});
      if (b + 1 < k) arcs.insert(arcs.end(), {{u, u + 1}, {u + 1, u}});
    }
  const int narcs = static_cast<int>(arcs.size()), m = k * nodes + narcs;
  std::vector<double> rhs(m, 0.0), obj;
  std::string sense(static_cast<size_t>(k * nodes), '=');
  sense.append(static_cast<size_t>(narcs), '<');
  std::vector<int> from(k), to(k);
  for (int q = 0; q < k; q++) {
    from[q] = draw(0, nodes - 1);
    to[q] = draw(0, nodes - 1);
    double d = draw(5, 20);
    rhs[q * nodes + from[q]] += d;
    rhs[q * nodes + to[q]] -= d;
  }
  for (int e = 0; e < narcs; e++) rhs[k * nodes + e] = draw(3, 12) * std::max(1, k / 5);
  std::vector<int> beg, len, ind;
  std::vector<double> val;
  auto column = [&](double c, std::initializer_list<std::pair<int, double>> entries) {
    beg.push_back(static_cast<int>(ind.size()));
    len.push_back(static_cast<int>(entries.size()));
    obj.push_back(c);
    for (auto [r, v] : entries) {
      ind.push_back(r);
      val.push_back(v);
    }
  };
  for (int q = 0; q < k; q++)
    for (int e = 0; e < narcs; e++)
      column(draw(1, 20), {{q * nodes + arcs[e].first, 1.0}, {q * nodes + arcs[e].second, -1.0}, {k * nodes + e, 1.0}});
  for (int q = 0; q < k; q++)
    if (from[q] != to[q]) column(10000, {{q * nodes + from[q], 1.0}, {q * nodes + to[q], -1.0}});
  const int n = static_cast<int>(obj.size());
  std::vector<double> lb(n, 0.0), ub(n, 1e100);
  // Rows hold their entries in increasing order within each column.
  for (int j = 0; j < n; j++) {
    std::vector<std::pair<int, double>> col;
    for (int t = beg[j]; t < beg[j] + len[j]; t++) col.push_back({ind[t], val[t]});
    std::sort(col.begin(), col.end());
    for (int t = 0; t < len[j]; t++) {
      ind[beg[j] + t] = col[t].first;
      val[beg[j] + t] = col[t].second;
    }
  }
  TVKmodel *model = nullptr;
  EXPECT_EQ(TVKloadmodel(env, &model, "mcf", n, m, 1, 0.0, obj.data(), sense.data(), rhs.data(), beg.data(),
                         len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
            0);
  return model;
}

// Processor seconds the solve may spend after its time limit. Under the
// sanitizers every step, and the idle workers' spinning while the solving
// thread unwinds, costs several times more, so they get a wider margin
// (an address-sanitizer build was seen at 2.1 to 2.2 seconds on a quiet
// machine); a barrier that ignored its limit would still run for many
// seconds more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double overrunlimit = 3.0;
#else
constexpr double overrunlimit = 0.6;
#endif

// The barrier on one processor shared by sixteen of its threads: a time
// limit ends it soon after it is reached, also while the trial orderings
// run on the other threads and the solving thread only waits for them.
TEST(HostOneProcessor, BarrierStopsAtItsTimeLimitWithSixteenWorkersOnOneProcessor) {
  OneProcessor one;
  if (!one.pinned) GTEST_SKIP() << "cannot set the processor affinity";
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  TVKmodel *model = multicommodity(env, 40);
  ASSERT_NE(model, nullptr);
  TVKenv *me = TVKgetenv(model);
  ASSERT_EQ(TVKsetintparam(me, "Method", 2), 0);
  ASSERT_EQ(TVKsetintparam(me, "Threads", 16), 0);
  const double limit = 2.0;
  ASSERT_EQ(TVKsetdblparam(me, "TimeLimit", limit), 0);
  // The processor may be shared with other programs, and their load can
  // change during the solve, which stretches any step in wall time. The
  // overrun is judged in the process's own processor time after the limit:
  // a watcher reads it when the limit's wall time has passed.
  auto t0 = std::chrono::steady_clock::now();
  std::atomic<double> cpuatlimit{-1.0};
  std::thread watcher([&] {
    std::this_thread::sleep_until(t0 + std::chrono::duration<double>(limit));
    cpuatlimit.store(processseconds());
  });
  int rc = TVKoptimize(model);
  double cpuend = processseconds();
  watcher.join();
  ASSERT_EQ(rc, 0);
  int st = -1;
  ASSERT_EQ(TVKgetintattr(model, "Status", &st), 0);
  EXPECT_EQ(st, TVK_TIME_LIMIT);
  double after = cpuend - cpuatlimit.load();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(after, overrunlimit) << "processor seconds after the limit " << after << ", wall " << wall << " s";
  TVKfreemodel(model);
  TVKfreeenv(env);
}

}  // namespace

// The concurrent LP race against the two simplex methods alone: on the
// larger Netlib instances and on generated LPs of 1e5 and more nonzeros,
// each model is solved by the primal simplex alone and by the dual simplex
// alone (one thread each, through the simplex driver, no presolve), and by
// the race of the two on two threads (Method 3, ConcurrentMethod 3) and its
// deterministic form (Method 4), through the concurrent LP of the LP layer.
// The table gives seconds of each, the race's winner, the race's overhead
// over the faster method alone, the part of it that copying the model twice
// costs, the spin time the deterministic race reports (the wait for the
// loser to reach the winner's work), and the objective check (published
// optimum for Netlib; the answers agree for the generated models).
// Times are wall seconds of the solve alone, the fastest of the runs.
// Usage: bench_concurrent [netlib-dir] [instance...]; TVK_BENCH_REPEAT=k
// runs per figure (default 3); TVK_BENCH_NOGEN=1 skips the generated LPs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "derived/derived.h"
#include "env/env.h"
#include "lp/lpwork.h"
#include "lp/plpcon.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "benchlp.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

using benchlp::now;

// One solve: its seconds, status, objective, iterations and winner, and
// the spin time a deterministic race reports.
struct Run {
  double secs = 1e100;
  int rc = 0, status = 0, winner = -1;
  double obj = 0, iters = 0, spin = -1;
};

// The spin line of a deterministic race, read from its log.
int spinline(char *msg, void *data) {
  const char *at = std::strstr(msg, "Concurrent spin time: ");
  if (at) *static_cast<double *>(data) = std::strtod(at + std::strlen("Concurrent spin time: "), nullptr);
  return 0;
}

// The kinds of solve: 0 primal alone, 1 dual alone, 3 and 4 the races.
Run solveonce(TVKmodel *source, int kind) {
  Model *src = reinterpret_cast<Model *>(source);
  Model *m = nullptr;
  Run r;
  if ((r.rc = dupmodel(src, nullptr, &m))) return r;
  Env *e = m->env;
  e->OutputFlag = 0;
  e->Presolve = 0;
  WorkCounter work;
  workcounterinit(&work, 1);
  double t0 = now();
  if (kind <= 1) {
    e->Threads = 1;
    e->Method = kind;
    r.rc = runsimplex(m, kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &work);
    r.winner = kind;
  } else {
    e->Threads = 2;
    e->Method = kind;
    e->ConcurrentMethod = 3;
    if (kind == 4) {
      e->OutputFlag = 1;
      e->LogToConsole = 0;
      e->logcb = spinline;
      e->logcbdata = &r.spin;
    }
    r.rc = concurrentlp(m, m, 1, 3, nullptr, &r.winner, &work);
  }
  r.secs = now() - t0;
  r.status = m->status;
  if (m->solquality) {
    r.obj = m->solquality->objval;
    r.iters = m->solquality->itercount;
  }
  freemodelinternal(&m);
  return r;
}

Run best(TVKmodel *model, int kind, int reps) {
  Run r = solveonce(model, kind);
  for (int k = 1; k < reps; k++) {
    Run again = solveonce(model, kind);
    if (again.secs < r.secs) r = again;
  }
  return r;
}

// The copies a two-instance race makes, timed alone.
double copytime(TVKmodel *source, int reps) {
  Model *src = reinterpret_cast<Model *>(source);
  double bestsecs = 1e100;
  for (int k = 0; k < reps; k++) {
    Model *a = nullptr, *b = nullptr;
    double t0 = now();
    dupmodel(src, nullptr, &a);
    dupmodel(src, nullptr, &b);
    bestsecs = std::min(bestsecs, now() - t0);
    freemodelinternal(&a);
    freemodelinternal(&b);
  }
  return bestsecs;
}

// Fixed-seed generator, so that every run builds the same model.
struct Lcg {
  uint64_t s = 2024;
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
};

// A feasible, bounded LP of n columns with `per` nonzeros each on m rows:
// covering (min c x, A x >= b) or packing (max c x, A x <= b), A >= 0,
// x >= 0, every row hit at least once.
TVKmodel *generate(TVKenv *env, int m, int n, int per, bool covering, uint64_t seed) {
  Lcg g;
  g.s = seed;
  std::vector<int> beg(n), ind(static_cast<size_t>(n) * per);
  std::vector<double> val(ind.size()), obj(n);
  for (int j = 0; j < n; j++) {
    beg[j] = j * per;
    for (int k = 0; k < per; k++) {
      // The first entry of the first m columns covers every row once.
      int row = k == 0 && j < m ? j : static_cast<int>(g.next() % static_cast<uint32_t>(m));
      bool dup = false;
      for (int q = 0; q < k; q++) dup = dup || ind[beg[j] + q] == row;
      if (dup) row = (row + 1 + k) % m;
      ind[beg[j] + k] = row;
      val[beg[j] + k] = 1 + g.next() % 9;
    }
    obj[j] = 1 + g.next() % 100;
  }
  std::vector<double> rhs(m);
  std::vector<char> sense(m, covering ? '>' : '<');
  for (int i = 0; i < m; i++) rhs[i] = 1 + g.next() % 20;
  TVKmodel *model = nullptr;
  std::vector<int> len(n, per);
  int rc = TVKloadmodel(env, &model, covering ? "cover" : "pack", n, m, covering ? 1 : -1, 0.0, obj.data(),
                        sense.data(), rhs.data(), beg.data(), len.data(), ind.data(), val.data(), nullptr, nullptr,
                        nullptr, nullptr, nullptr);
  return rc ? nullptr : model;
}

struct Table {
  int reps;
  int count = 0, agreed = 0;
  double overheadsum = 0, copysum = 0, fastersum = 0, spinsum = 0;

  void header() {
    std::printf("%-14s %8s %8s %8s %8s %8s %-13s %9s %8s %8s %s\n", "model", "nonzeros", "primal", "dual", "race3",
                "race4", "winner 3/4", "overhead", "copies", "spin4", "check");
  }
  void row(const std::string &name, TVKmodel *model, bool known, double optimum) {
    Model *m = reinterpret_cast<Model *>(model);
    Run p = best(model, 0, reps), d = best(model, 1, reps), r3 = best(model, 3, reps), r4 = best(model, 4, reps);
    double copies = copytime(model, reps);
    double faster = std::min(p.secs, d.secs);
    double overhead = r3.secs - faster;
    auto ok = [&](const Run &r) {
      if (r.rc || r.status != 2) return false;
      double want = known ? optimum : d.obj;
      return std::fabs(r.obj - want) <= 1e-7 * std::max(1.0, std::fabs(want));
    };
    bool good = ok(p) && ok(d) && ok(r3) && ok(r4);
    const char *names[] = {"primal", "dual"};
    char winner[16];
    std::snprintf(winner, sizeof winner, "%s/%s", r3.winner == 0 || r3.winner == 1 ? names[r3.winner] : "-",
                  r4.winner == 0 || r4.winner == 1 ? names[r4.winner] : "-");
    std::printf("%-14s %8ld %8.3f %8.3f %8.3f %8.3f %-13s %9.3f %8.3f %8.2f %s\n", name.c_str(),
                static_cast<long>(m->pdata->numnz), p.secs, d.secs, r3.secs, r4.secs, winner, overhead, copies,
                r4.spin, good ? "ok" : "FAILED");
    if (!good)
      std::printf("  rc/status/obj: primal %d/%d/%.10g dual %d/%d/%.10g race3 %d/%d/%.10g race4 %d/%d/%.10g\n", p.rc,
                  p.status, p.obj, d.rc, d.status, d.obj, r3.rc, r3.status, r3.obj, r4.rc, r4.status, r4.obj);
    std::fflush(stdout);
    count++;
    agreed += good;
    overheadsum += overhead;
    copysum += copies;
    fastersum += faster;
    spinsum += std::max(0.0, r4.spin);
  }
  void summary() {
    if (count == 0) return;
    std::printf("\n%d of %d checked; race (Method 3) over the faster method alone: %.3f s in total over %.3f s "
                "(%.1f%%), of which copying the model twice %.3f s; spin time of the deterministic race (Method 4) "
                "%.2f s\n",
                agreed, count, overheadsum, fastersum, 100.0 * overheadsum / std::max(fastersum, 1e-9), copysum,
                spinsum);
  }
};

}  // namespace

int main(int argc, char **argv) {
  // One thread inside the dense kernels of the factorisation, so that the
  // race's two threads are the only ones.
  benchlp::onethreadblas(argv);
  std::string dir = argc > 1 ? argv[1] : "../shared/data/netlib";
  std::vector<std::string> names;
  if (argc > 2) {
    names.assign(argv + 2, argv + argc);
  } else {
    names = {"25fv47", "80bau3b", "bnl2", "cycle", "czprob", "d2q06c", "degen3", "fit2p", "ganges",
             "greenbea", "maros-r7", "pilot87", "sctap3", "ship12l", "stocfor2", "woodw"};
  }
  int reps = std::getenv("TVK_BENCH_REPEAT") ? std::max(1, std::atoi(std::getenv("TVK_BENCH_REPEAT"))) : 3;
  TVKenv *env = nullptr;
  TVKemptyenv(&env);
  TVKsetintparam(env, "OutputFlag", 0);
  TVKstartenv(env);
  std::map<std::string, double> opt = benchlp::publishedoptima(dir);
  std::printf("Concurrent LP race (2 threads) against primal and dual simplex alone (1 thread each), presolve off, "
              "seconds, fastest of %d\n",
              reps);
  Table t{reps};
  t.header();
  for (const auto &nm : names) {
    auto it = opt.find(nm);
    std::string path = dir + "/" + nm + ".mps.gz";
    TVKmodel *model = nullptr;
    if (it == opt.end() || TVKreadmodel(env, path.c_str(), &model)) continue;
    t.row(nm, model, true, it->second);
    TVKfreemodel(model);
  }
  if (!std::getenv("TVK_BENCH_NOGEN")) {
    struct Gen {
      int m, n, per;
      bool covering;
    } gens[] = {{10000, 25000, 4, true}, {10000, 25000, 4, false}, {20000, 60000, 5, true}, {20000, 60000, 5, false}};
    uint64_t seed = 7;
    for (const Gen &g : gens) {
      TVKmodel *model = generate(env, g.m, g.n, g.per, g.covering, seed++);
      if (!model) continue;
      char name[32];
      std::snprintf(name, sizeof name, "%s%dk", g.covering ? "cover" : "pack", g.n * g.per / 1000);
      t.row(name, model, false, 0.0);
      TVKfreemodel(model);
    }
  }
  t.summary();
  TVKfreeenv(env);
  return t.agreed == t.count ? 0 : 1;
}

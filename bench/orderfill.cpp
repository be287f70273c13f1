// Fill of the barrier's orderings on A*A' of given LP files: nnz(L) and the
// operation count (sum of squared column counts) of the natural order, of
// minimum degree alone, of one level of dissection followed by minimum
// degree (the first ordering of the driver), of dissection repeated until
// every part is small (the trial orderings), and of the driver's choice at
// one thread, each with its seconds. The graph is that of the model as read
// (no presolve), columns longer than 10*sqrt(m) set aside as dense.
// Usage: bench_orderfill model-file...
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/ordering.h"
#include "benchlp.h"
#include "benchnormal.h"
#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

struct Fill {
  double seconds = 0;
  int64_t nz = -1;
  double ops = 0;
};

void printfill(const char *what, const Fill &f) {
  std::printf("  %-26s nnzL %12lld  ops %10.3e  %8.2f s\n", what, static_cast<long long>(f.nz), f.ops, f.seconds);
}

Fill method(Model *mm, BarrierWork *w, int m) {
  Fill f;
  int n = w->nepdim;
  std::vector<int> order(static_cast<size_t>(n));
  RandState rs{static_cast<uint64_t>(mm->env->Seed)};
  WorkCounter counter;
  workcounterinit(&counter, 1);
  double lastreport = 1e100;
  double t0 = benchlp::now();
  int rc = dissectpattern(mm->env, mm, n, n - w->ndense, w->nepbegins, w->nepindices, m, &rs, order.data(), &f.nz,
                          &f.ops, 1e100, &counter, 1, -1, nullptr, &lastreport);
  f.seconds = benchlp::now() - t0;
  if (rc || mm->status != 1) f.nz = -1;
  return f;
}

Fill natural(Model *mm, BarrierWork *w) {
  Fill f;
  int n = w->nepdim;
  std::vector<int> pos(static_cast<size_t>(n));
  for (int v = 0; v < n; v++) pos[v] = v;
  double t0 = benchlp::now();
  if (factorcolcounts(mm->env, n, w->nepbegins, w->nepindices, pos.data(), &f.nz, &f.ops)) f.nz = -1;
  f.seconds = benchlp::now() - t0;
  return f;
}

Fill driver(Model *mm, BarrierWork *w, int threads) {
  Fill f;
  BarrierFactor fac{};
  fac.n = w->nepdim;
  fac.nthreads = threads;
  WorkCounter counter;
  workcounterinit(&counter, 1);
  mm->randstate = static_cast<uint64_t>(mm->env->Seed);
  double t0 = benchlp::now();
  int rc = computeordering(mm, w, &fac, 0, &f.nz, &f.ops, nullptr, &counter);
  f.seconds = benchlp::now() - t0;
  if (rc || mm->status != 1) f.nz = -1;
  envfreep(mm->env, &fac.perm);
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  TVKenv *h = nullptr;
  if (TVKemptyenv(&h) || TVKsetintparam(h, "OutputFlag", 0) || TVKstartenv(h)) {
    std::fprintf(stderr, "no environment\n");
    return 1;
  }
  for (int i = 1; i < argc; i++) {
    TVKmodel *hm = nullptr;
    if (TVKreadmodel(h, argv[i], &hm)) {
      std::printf("%s: cannot read\n", argv[i]);
      continue;
    }
    Model *mm = reinterpret_cast<Model *>(hm);
    mm->status = 1;
    const ProblemData *pd = mm->pdata;
    benchnormal::NormalSetup setup;
    benchnormal::setupnormal(pd, &setup);
    BarrierWork &w = setup.w;
    WorkCounter counter;
    workcounterinit(&counter, 1);
    if (buildnormalgraph(mm, &w, &counter) || mm->status != 1) {
      std::printf("%s: graph failed\n", argv[i]);
      freenormalgraph(mm->env, &w);
      TVKfreemodel(hm);
      continue;
    }
    std::printf("%s: %d rows, %d dense, nnz(AA') %lld (lower, no diagonal)\n", argv[i], pd->numconstrs, w.ndense,
                static_cast<long long>(w.nepnz / 2));
    printfill("natural order", natural(mm, &w));
    printfill("minimum degree", method(mm, &w, 0));
    printfill("one dissection level + MD", method(mm, &w, 3));
    printfill("repeated dissection + MD", method(mm, &w, 1));
    printfill("driver, 1 thread", driver(mm, &w, 1));
    std::fflush(stdout);
    freenormalgraph(mm->env, &w);
    TVKfreemodel(hm);
  }
  TVKfreeenv(h);
  return 0;
}

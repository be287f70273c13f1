// Barrier factor benchmark on the normal equations A*A' of Netlib LPs: the
// time to build the graph and to order it, and nnz(L) and the operation
// count of the chosen order, with 1 and with 8 threads (default BarOrder,
// so trial orderings run only where the driver finds them worth it, and
// with BarOrder 1, trials always). Columns longer than 10*sqrt(m) are set
// aside as dense, as the barrier's dense-column choice would. When the
// SuiteSparse AMD or the METIS library was found at configure time, the
// same graph is ordered by them too and nnz(L) ratios (ours / theirs) are
// given with their geometric means. nnz(L) counts the diagonal.
// Usage: bench_barfactor [netlib-dir] [instance...]
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#if defined(TVK_BENCH_HAVE_AMD) && __has_include(<suitesparse/amd.h>)
#include <suitesparse/amd.h>
// Set only when the build asked for AMD and the header is really there; otherwise amdnz returns -1
// and the table shows "-" as its ratio.
#define BENCH_AMD 1
#endif
#if defined(TVK_BENCH_HAVE_METIS) && __has_include(<metis.h>)
#include <metis.h>
#define BENCH_METIS 1
#endif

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

// Outcome of one ordering run: wall seconds, nnz(L) and operation count as computeordering reports
// them. ok stays false unless the run ended without an error and left the model status at 1.
struct Run {
  double seconds = 0;
  int64_t nz = 0;
  double ops = 0;
  bool ok = false;
};

// Orders the graph already held in w, so one built graph serves several calls. The thread count
// goes in through the factor, barorder through the model's environment, where it stays set after
// the call.
Run orderonce(Model *mm, BarrierWork *w, int threads, int barorder) {
  Run r;
  mm->env->BarOrder = barorder;
  // Restart the random stream from the seed, so that runs differ by threads and BarOrder and not
  // by what an earlier run consumed.
  mm->randstate = static_cast<uint64_t>(mm->env->Seed);
  BarrierFactor f{};
  f.n = w->nepdim;
  f.nthreads = threads;
  WorkCounter counter;
  workcounterinit(&counter, 1);
  double t0 = benchlp::now();
  int rc = computeordering(mm, w, &f, 1, &r.nz, &r.ops, nullptr, &counter);
  r.seconds = benchlp::now() - t0;
  r.ok = rc == 0 && mm->status == 1;
  // Only the counts are kept; f is a local, so its permutation has to be released here.
  envfreep(mm->env, &f.perm);
  return r;
}

// Counts nnz(L) for an order found elsewhere. pos[v] is the place of node v in the elimination
// order, not the node at place v. Returns -1 when the count fails; the operation count is dropped.
int64_t exactnz(Env *env, const BarrierWork *w, const std::vector<int> &pos) {
  int64_t nz = -1;
  double ops;
  if (factorcolcounts(env, w->nepdim, w->nepbegins, w->nepindices, pos.data(), &nz, &ops)) return -1;
  return nz;
}

int64_t amdnz(Env *env, const BarrierWork *w) {
#ifdef BENCH_AMD
  int64_t n = w->nepdim;
  // Copies give AMD the 64-bit index type that its amd_l_ interface takes; the begins have n + 1
  // entries.
  std::vector<int64_t> ap(w->nepbegins, w->nepbegins + n + 1), ai(w->nepindices, w->nepindices + w->nepnz),
      p(n);
  // AMD's error codes are negative, while its "OK but jumbled" code is positive and still comes
  // with a valid order, hence the less-than test.
  if (amd_l_order(n, ap.data(), ai.data(), p.data(), nullptr, nullptr) < AMD_OK) return -1;
  std::vector<int> pos(n);
  // AMD returns the node eliminated k-th, so the order is inverted: p = {2, 0, 1} gives pos = {1,
  // 2, 0}.
  for (int64_t k = 0; k < n; k++) pos[p[k]] = static_cast<int>(k);
  return exactnz(env, w, pos);
#else
  (void)env;
  (void)w;
  return -1;
#endif
}

int64_t metisnz(Env *env, const BarrierWork *w) {
#ifdef BENCH_METIS
  idx_t n = w->nepdim;
  std::vector<idx_t> xadj(w->nepbegins, w->nepbegins + n + 1), adj(w->nepindices, w->nepindices + w->nepnz),
      perm(n), iperm(n);
  if (n == 0 || METIS_NodeND(&n, xadj.data(), adj.data(), nullptr, nullptr, perm.data(), iperm.data()) != METIS_OK)
    return -1;
  // iperm already maps each node to its new position, so unlike AMD's result it needs no
  // inversion.
  std::vector<int> pos(iperm.begin(), iperm.end());
  return exactnz(env, w, pos);
#else
  (void)env;
  (void)w;
  return -1;
#endif
}

const char *defaults[] = {"dfl001", "pilot87", "maros-r7", "fit2p", "d2q06c", "degen3", "greenbea", "greenbeb",
                          "pilot", "80bau3b", "cycle", "stocfor2", "ship12l", "fit1p", "czprob", "bnl2",
                          "perold", "25fv47", "pilotnov", "sctap3"};

}  // namespace

int main(int argc, char **argv) {
  std::string dir = "../shared/data/netlib";
  std::vector<std::string> names;
  if (argc > 1) dir = argv[1];
  // Instance names start at the second argument, so the folder must be given before them.
  for (int i = 2; i < argc; i++) names.push_back(argv[i]);
  if (names.empty())
    for (const char *d : defaults) names.push_back(d);
  TVKenv *h = nullptr;
  if (TVKemptyenv(&h) || TVKsetintparam(h, "OutputFlag", 0) || TVKstartenv(h)) {
    std::fprintf(stderr, "no environment\n");
    return 1;
  }
  std::printf("Ordering of A*A' (dense columns set aside), one run each; times in seconds\n");
  std::printf("%-10s %6s %5s %10s %7s | %7s %10s %9s | %7s %10s %9s | %7s %10s | %7s %10s | %10s %6s | %10s %6s\n",
              "model", "rows", "dense", "nnz(AA')", "graph", "t1", "nnzL1", "ops1", "t8", "nnzL8", "ops8", "t1/BO1",
              "nnzL1/BO1", "t8/BO1", "nnzL8/BO1", "AMD nnzL", "ratio", "METIS", "ratio");
  double logamd = 0, logmetis = 0;
  int namd = 0, nmetis = 0;
  for (const std::string &name : names) {
    std::string path = dir + "/" + name + ".mps.gz";
    TVKmodel *hm = nullptr;
    if (TVKreadmodel(h, path.c_str(), &hm)) {
      std::printf("%-10s cannot read %s\n", name.c_str(), path.c_str());
      continue;
    }
    Model *mm = reinterpret_cast<Model *>(hm);
    // Both the graph build and the orderings are judged by whether the status is still 1
    // afterwards.
    mm->status = 1;
    const ProblemData *pd = mm->pdata;
    benchnormal::NormalSetup setup;
    benchnormal::setupnormal(pd, &setup);
    BarrierWork &w = setup.w;
    WorkCounter counter;
    workcounterinit(&counter, 1);
    double t0 = benchlp::now();
    int rc = buildnormalgraph(mm, &w, &counter);
    double tg = benchlp::now() - t0;
    // A build can also stop by changing the status while returning 0, so both are tested.
    if (rc || mm->status != 1) {
      std::printf("%-10s graph failed (%d, status %d)\n", name.c_str(), rc, mm->status);
      freenormalgraph(mm->env, &w);
      TVKfreemodel(hm);
      continue;
    }
    Run one = orderonce(mm, &w, 1, -1);
    Run eight = orderonce(mm, &w, 8, -1);
    Run always1 = orderonce(mm, &w, 1, 1);
    Run always = orderonce(mm, &w, 8, 1);
    int64_t a = amdnz(mm->env, &w), me = metisnz(mm->env, &w);
    // The ratios use the better of the two default runs; the BarOrder 1 runs are only printed.
    int64_t best = std::min(one.nz, eight.nz);
    char ra[16] = "-", rm[16] = "-";
    // A peer that is absent or failed gives -1 and stays out of both the ratio and the mean.
    if (a > 0) {
      std::snprintf(ra, sizeof ra, "%.3f", static_cast<double>(best) / a);
      // Summing logarithms yields a geometric mean: ratios 0.5 and 2 average to 1, not 1.25.
      logamd += std::log(static_cast<double>(best) / a);
      namd++;
    }
    if (me > 0) {
      std::snprintf(rm, sizeof rm, "%.3f", static_cast<double>(best) / me);
      logmetis += std::log(static_cast<double>(best) / me);
      nmetis++;
    }
    std::printf("%-10s %6d %5d %10lld %7.3f | %7.3f %10lld %9.3e | %7.3f %10lld %9.3e | %7.3f %10lld | %7.3f %10lld "
                "| %10lld %6s | %10lld %6s%s\n",
                name.c_str(), pd->numconstrs, w.ndense, static_cast<long long>(w.nepnz / 2), tg, one.seconds,
                static_cast<long long>(one.nz), one.ops, eight.seconds, static_cast<long long>(eight.nz),
                eight.ops, always1.seconds, static_cast<long long>(always1.nz), always.seconds,
                static_cast<long long>(always.nz), static_cast<long long>(a), ra, static_cast<long long>(me), rm,
                one.ok && eight.ok && always1.ok && always.ok ? "" : "  (limit)");
    std::fflush(stdout);
    // The graph is released through the model's environment, so this comes before the model is
    // freed.
    freenormalgraph(mm->env, &w);
    TVKfreemodel(hm);
  }
  // Without any counted model there is no mean to print, and the division by namd is avoided.
  if (namd) std::printf("geometric mean of nnzL ratios against AMD: %.3f over %d models\n", std::exp(logamd / namd), namd);
  if (nmetis)
    std::printf("geometric mean of nnzL ratios against METIS: %.3f over %d models\n", std::exp(logmetis / nmetis),
                nmetis);
  TVKfreeenv(h);
  return 0;
}

// The dual simplex on the Netlib LP set: every instance is read, solved by
// the dual simplex (Method 1, no presolve, one thread) through the simplex
// driver, and checked against the published optimum; where the `clp`
// program is installed, its dual simplex (presolve off) solves the same
// files in the same run. The table gives status, relative objective error,
// iterations, work and seconds, CLP's seconds and the ratio of the two;
// the summary gives the shifted geometric mean of the ratios (shift 10 ms)
// and the five instances where we compare worst.
// Times are wall seconds of the solve alone, the fastest of three runs: ours
// measured around the simplex driver, CLP's as its run less a run that only
// reads the file.
// Usage: bench_dual [netlib-dir] [instance...]; set TVK_BENCH_NOCLP=1 to
// skip CLP, TVK_BENCH_PARAMS="Name=value ..." for extra parameters,
// TVK_BENCH_REPEAT=k for the number of runs.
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

#include "env/env.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/model.h"
#include "runtime/vtime.h"
#include "benchlp.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

using benchlp::now;

struct Result {
  std::string name;
  int status = 0;
  int rc = 0;
  double obj = 0, err = 0, iters = 0, work = 0, secs = 0, clp = -1, clpiters = 0;
};

void setparams(TVKenv *h) {
  TVKsetintparam(h, "OutputFlag", 0);
  TVKsetintparam(h, "Method", 1);
  TVKsetintparam(h, "Presolve", 0);
  TVKsetintparam(h, "Threads", 1);
  const char *extra = std::getenv("TVK_BENCH_PARAMS");
  if (!extra) return;
  std::istringstream s(extra);
  std::string kv;
  while (s >> kv) {
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
    if (TVKsetintparam(h, k.c_str(), std::atoi(v.c_str())) != 0) TVKsetdblparam(h, k.c_str(), std::atof(v.c_str()));
  }
}

Result solve(const std::string &dir, const std::string &name, double optimum) {
  Result r;
  r.name = name;
  TVKenv *h = nullptr;
  TVKemptyenv(&h);
  setparams(h);
  TVKstartenv(h);
  std::string path = dir + "/" + name + ".mps.gz";
  TVKmodel *hm = nullptr;
  if (TVKreadmodel(h, path.c_str(), &hm)) {
    r.rc = -1;
    TVKfreeenv(h);
    return r;
  }
  Model *model = reinterpret_cast<Model *>(hm);
  WorkCounter work;
  workcounterinit(&work, 1);
  double t0 = now();
  r.rc = runsimplex(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &work);
  r.secs = now() - t0;
  r.status = model->status;
  if (model->solquality) {
    r.obj = model->solquality->objval;
    r.iters = model->solquality->itercount;
  }
  r.work = work.work;
  double scale = std::max(1.0, std::fabs(optimum));
  r.err = std::fabs(r.obj - optimum) / scale;
  TVKfreemodel(hm);
  TVKfreeenv(h);
  return r;
}

// CLP's dual simplex on the file, presolve off, one thread: the wall time
// of the run less that of a run that only reads the file, each the
// fastest of reps runs; -1 without clp. The iterations come from its log.
double clpsolve(const std::string &dir, const std::string &name, double *iters, int reps) {
  std::string tmp = "/tmp/tvk_bench_dual_" + name + ".mps";
  std::string unzip = "gzip -dc '" + dir + "/" + name + ".mps.gz' > '" + tmp + "'";
  if (std::system(unzip.c_str()) != 0) return -1;
  std::string base = "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 clp '" + tmp + "'";
  std::string solve = base + " -presolve off -dualsimplex -quit";
  FILE *p = popen((solve + " 2>&1").c_str(), "r");
  if (p) {
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
      const char *at = std::strstr(line, " iterations time ");
      const char *dash = std::strstr(line, " - ");
      if (at && dash && dash < at) *iters = std::strtod(dash + 3, nullptr);
    }
    pclose(p);
  }
  double secs = benchlp::peersolvetime(base + " -quit", solve, reps);
  std::remove(tmp.c_str());
  return secs;
}

}  // namespace

int main(int argc, char **argv) {
  // One thread also inside the dense kernels of the factorisation.
  benchlp::onethreadblas(argv);
  std::string dir = argc > 1 ? argv[1] : "../shared/data/netlib";
  std::map<std::string, double> opt = benchlp::publishedoptima(dir);
  std::vector<std::string> names;
  if (argc > 2) {
    names.assign(argv + 2, argv + argc);
  } else {
    for (auto &kv : opt) names.push_back(kv.first);
  }
  bool clp = benchlp::haveclp();
  // Every time is the fastest of reps runs (TVK_BENCH_REPEAT, default 3).
  int reps = benchlp::repeats();
  std::printf("Dual simplex on Netlib (Method 1, presolve off, one thread)%s\n",
              clp ? "; CLP dual simplex, presolve off, same files" : "");
  std::printf("%-10s %-8s %10s %8s %12s %9s %9s %8s %7s\n", "instance", "status", "objerr", "iters", "work",
              "seconds", clp ? "clp s" : "", clp ? "clp it" : "", clp ? "ratio" : "");
  std::vector<Result> all;
  int optimal = 0;
  double logsum = 0;
  int nratio = 0;
  for (const auto &nm : names) {
    auto it = opt.find(nm);
    double o = it == opt.end() ? 0.0 : it->second;
    Result r = solve(dir, nm, o);
    for (int k = 1; k < reps; k++) {
      Result again = solve(dir, nm, o);
      if (again.secs < r.secs) r = again;
    }
    if (clp) r.clp = clpsolve(dir, nm, &r.clpiters, reps);
    bool ok = r.rc == 0 && r.status == 2 && r.err <= 1e-9;
    optimal += ok;
    const char *st = r.rc ? "error" : (r.status == 2 ? "Optimal" : "other");
    char ratio[32] = "";
    char clps[32] = "", clpit[32] = "";
    if (r.clp >= 0) {
      double q = (r.secs + 0.01) / (r.clp + 0.01);
      logsum += std::log(q);
      nratio++;
      std::snprintf(ratio, sizeof ratio, "%7.2f", r.secs / std::max(r.clp, 1e-6));
      std::snprintf(clps, sizeof clps, "%9.3f", r.clp);
      std::snprintf(clpit, sizeof clpit, "%8.0f", r.clpiters);
    }
    std::printf("%-10s %-8s %10.2e %8.0f %12.4g %9.3f %9s %8s %7s", nm.c_str(), st, r.err, r.iters, r.work, r.secs,
                clps, clpit, ratio);
    if (r.rc || r.status != 2) std::printf("  (rc %d status %d)", r.rc, r.status);
    std::printf("\n");
    std::fflush(stdout);
    all.push_back(r);
  }
  std::printf("\n%d of %zu optimal within 1e-9\n", optimal, names.size());
  if (nratio > 0) {
    std::printf("shifted geometric mean of time ratios (ours / CLP, shift 10 ms): %.3f\n", std::exp(logsum / nratio));
    std::vector<Result> w = all;
    std::sort(w.begin(), w.end(), [](const Result &a, const Result &b) {
      return (a.secs + 0.01) / (a.clp + 0.01) > (b.secs + 0.01) / (b.clp + 0.01);
    });
    std::printf("worst five:");
    for (size_t k = 0; k < w.size() && k < 5; k++)
      std::printf(" %s (%.2f)", w[k].name.c_str(), (w[k].secs + 0.01) / (w[k].clp + 0.01));
    std::printf("\n");
  }
  double total = 0;
  for (auto &r : all) total += r.secs;
  std::printf("total seconds: %.2f\n", total);
  return optimal == static_cast<int>(names.size()) ? 0 : 1;
}

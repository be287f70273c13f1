// The interior-point method on the larger Netlib LPs: every instance is
// read and solved by our barrier alone (runbarrier: presolve off, no
// crossover) with 1 and with 8 threads and checked against the published
// optimum; where the `clp` program is installed, its barrier (presolve and
// crossover off, `clp FILE -presolve off -crossover off -barrier`) solves
// the same files in the same run. The table gives status, relative
// objective error, iterations and seconds of each, and the time ratio of
// our 1-thread and 8-thread runs to CLP's; the summary gives the shifted
// geometric means of the ratios (shift 10 ms) and the instances where we
// take more iterations than CLP.
// Times are wall seconds of the solve alone, the fastest of three runs:
// ours measured around runbarrier (scaling and set-up included), CLP's as
// its run less a run that only reads the file. Dense kernels (BLAS) run on
// one thread in both.
// Usage: bench_barrier [netlib-dir] [instance...]; TVK_BENCH_NOCLP=1 skips
// CLP, TVK_BENCH_REPEAT=k sets the number of runs, TVK_BENCH_LOG=1 shows
// our logs, TVK_BENCH_PARAMS="Name=value ..." adds parameters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "barrier/barrun.h"
#include "barrier/barwork.h"
#include "benchlp.h"
#include "env/env.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

using benchlp::now;

// The larger instances of the set (over about 1000 rows or 5000 nonzeros).
const char *const LARGER[] = {"25fv47",  "80bau3b", "bnl1",     "bnl2",    "cycle",   "czprob",   "d2q06c",
                              "d6cube",  "degen2",  "degen3",   "dfl001",  "fffff800", "fit1p",   "fit2d",
                              "fit2p",   "ganges",  "greenbea", "greenbeb", "maros",   "maros-r7", "nesm",
                              "perold",  "pilot",   "pilot87",  "pilotnov", "scfxm3",  "sctap2",   "sctap3",
                              "ship08l", "ship12l", "sierra",   "stocfor2", "woodw",   "wood1p"};

struct Run {
  int status = 0, rc = 0, iters = 0;
  double obj = 0, secs = -1;
};

// Extra parameters from TVK_BENCH_PARAMS="Name=value ...".
void setextraparams(TVKenv *h) {
  const char *extra = std::getenv("TVK_BENCH_PARAMS");
  if (!extra) return;
  std::string all(extra);
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find(' ', at);
    if (end == std::string::npos) end = all.size();
    std::string kv = all.substr(at, end - at);
    at = end + 1;
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
    if (TVKsetintparam(h, k.c_str(), std::atoi(v.c_str())) != 0) TVKsetdblparam(h, k.c_str(), std::atof(v.c_str()));
  }
}

Run oursolve(const std::string &path, int threads, int reps) {
  Run best;
  for (int k = 0; k < reps; k++) {
    TVKenv *h = nullptr;
    TVKemptyenv(&h);
    TVKsetintparam(h, "OutputFlag", std::getenv("TVK_BENCH_LOG") ? 1 : 0);
    TVKsetintparam(h, "Crossover", 0);
    TVKsetintparam(h, "Presolve", 0);
    TVKsetintparam(h, "Threads", threads);
    setextraparams(h);
    TVKstartenv(h);
    TVKmodel *hm = nullptr;
    if (TVKreadmodel(h, path.c_str(), &hm)) {
      best.rc = -1;
      TVKfreeenv(h);
      return best;
    }
    Model *model = reinterpret_cast<Model *>(hm);
    model->status = 1;
    WorkCounter work;
    workcounterinit(&work, 1);
    BarrierWork *w = nullptr;
    double t0 = now();
    Run r;
    r.rc = runbarrier(model, &w, &work);
    r.secs = now() - t0;
    freebarrierwork(model->env, w);
    if (model->interiorsol) {
      r.status = model->interiorsol->status;
      r.obj = model->interiorsol->objval;
      r.iters = model->interiorsol->bariter;
    }
    if (best.secs < 0 || r.secs < best.secs) best = r;
    TVKfreemodel(hm);
    TVKfreeenv(h);
  }
  return best;
}

// CLP's barrier on the file: seconds (-1 when it fails) and the number of
// its last iteration line.
double clpsolve(const std::string &path, const std::string &name, int *iters, int reps) {
  std::string tmp = "/tmp/tvk_bench_barrier_" + name + ".mps";
  if (std::system(("gzip -dc '" + path + "' > '" + tmp + "'").c_str()) != 0) return -1;
  std::string base = "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 clp '" + tmp + "'";
  std::string solve = base + " -presolve off -crossover off -barrier -quit";
  *iters = -1;
  if (FILE *p = popen((solve + " 2>&1").c_str(), "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
      int k;
      char word[16];
      if (std::sscanf(line, "%d %15s", &k, word) == 2 && std::strcmp(word, "Primal") == 0) *iters = k;
    }
    pclose(p);
  }
  double secs = benchlp::peersolvetime(base + " -quit", solve, reps);
  std::remove(tmp.c_str());
  return secs;
}

struct Mean {
  double logsum = 0;
  int count = 0;
  void add(double ours, double theirs) {
    logsum += std::log((ours + 0.01) / (theirs + 0.01));
    count++;
  }
  double value() const { return count ? std::exp(logsum / count) : NAN; }
};

}  // namespace

int main(int argc, char **argv) {
  benchlp::onethreadblas(argv);
  std::string dir = argc > 1 ? argv[1] : "../shared/data/netlib";
  std::map<std::string, double> opt = benchlp::publishedoptima(dir);
  std::vector<std::string> names;
  if (argc > 2)
    names.assign(argv + 2, argv + argc);
  else
    names.assign(std::begin(LARGER), std::end(LARGER));
  int reps = benchlp::repeats();
  const bool clp = benchlp::haveclp();
  std::printf("Barrier (interior point only, presolve off, no crossover) on %s; ours with 1 and 8 threads%s\n",
              dir.c_str(), clp ? "; CLP barrier, presolve and crossover off, same files" : "");
  std::printf("%-10s %3s %9s %5s %8s %3s %5s %8s %6s %8s %7s %7s\n", "name", "st", "relerr", "it", "sec 1t", "st8",
              "it8", "sec 8t", "clp it", "clp sec", "r1/clp", "r8/clp");
  Mean m1, m8;
  std::vector<std::string> moreiters;
  int solved = 0, total = 0;
  for (const std::string &name : names) {
    std::string path = dir + "/" + name + ".mps.gz";
    auto o = opt.find(name);
    if (o == opt.end()) continue;
    total++;
    Run a = oursolve(path, 1, reps), b = oursolve(path, 8, reps);
    double err = std::fabs(a.obj - o->second) / std::max(1.0, std::fabs(o->second));
    if (a.rc == 0 && a.status == 2 && err < 1e-6) solved++;
    int clpit = -1;
    double cs = clp ? clpsolve(path, name, &clpit, reps) : -1;
    char r1[16] = "", r8[16] = "", cit[16] = "", csec[16] = "";
    if (cs >= 0) {
      m1.add(a.secs, cs);
      m8.add(b.secs, cs);
      std::snprintf(r1, sizeof r1, "%7.2f", (a.secs + 0.01) / (cs + 0.01));
      std::snprintf(r8, sizeof r8, "%7.2f", (b.secs + 0.01) / (cs + 0.01));
      std::snprintf(cit, sizeof cit, "%6d", clpit);
      std::snprintf(csec, sizeof csec, "%8.3f", cs);
      if (a.iters > clpit) moreiters.push_back(name + " (" + std::to_string(a.iters) + " vs " + std::to_string(clpit) + ")");
    }
    std::printf("%-10s %3d %9.1e %5d %8.3f %3d %5d %8.3f %6s %8s %7s %7s\n", name.c_str(), a.rc ? -a.rc : a.status,
                err, a.iters, a.secs, b.rc ? -b.rc : b.status, b.iters, b.secs, cit, csec, r1, r8);
    std::fflush(stdout);
  }
  std::printf("\nsolved to 1e-6 of the optimum (1 thread): %d of %d\n", solved, total);
  if (m1.count) {
    std::printf("shifted geometric mean of time ratios (ours / CLP, shift 10 ms): 1 thread %.3f, 8 threads %.3f "
                "over %d instances\n",
                m1.value(), m8.value(), m1.count);
    std::printf("more iterations than CLP on %zu:", moreiters.size());
    for (const auto &s : moreiters) std::printf(" %s", s.c_str());
    std::printf("\n");
  }
  return 0;
}

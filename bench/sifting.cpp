// Sifting against the dual simplex on wide LPs, one run each: generated
// set-cover and crew-scheduling LPs of 100 rows and 20,000 to 200,000
// columns (fixed seeds, see tests/variants/siftgen.h) and Netlib's wide
// instances. Both solves run with Method 1, presolve off and one thread
// (the sub-problems of sifting then use the dual simplex); sifting with
// Sifting 1, the dual with Sifting 0. Where the `clp` program is installed,
// its dual simplex (presolve off) solves the same LP in the same run.
// The table gives the objective of each, the relative difference, the
// simplex iterations and the seconds of the solve; the summary gives the
// shifted geometric mean (shift 10 ms) of the time ratios.
// Usage: bench_sifting [netlib-dir]; TVK_BENCH_NOCLP=1 skips CLP,
// TVK_BENCH_SMALL=1 stops at 50,000 columns.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "../tests/variants/siftgen.h"
#include "torvek_c.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Run {
  int status = 0;
  double obj = 0, iters = 0, secs = 0;
};

Run solve(TVKmodel *model, int sifting) {
  Run r;
  TVKenv *e = TVKgetenv(model);
  TVKsetintparam(e, "OutputFlag", 0);
  TVKsetintparam(e, "Method", 1);
  TVKsetintparam(e, "Presolve", 0);
  TVKsetintparam(e, "Threads", 1);
  TVKsetintparam(e, "Sifting", sifting);
  TVKreset(model, 0);
  double t = now();
  TVKoptimize(model);
  r.secs = now() - t;
  TVKgetintattr(model, "Status", &r.status);
  TVKgetdblattr(model, "ObjVal", &r.obj);
  TVKgetdblattr(model, "IterCount", &r.iters);
  return r;
}

// CLP's dual simplex on an MPS file: seconds of the run less a run that
// only reads the file; -1 when CLP is missing or fails.
double clpseconds(const std::string &file, double *obj) {
  if (std::getenv("TVK_BENCH_NOCLP") || access("/usr/bin/clp", X_OK) != 0) return -1;
  auto run = [&](const char *what, double *value) {
    std::string cmd = "/usr/bin/clp " + file + " -presolve off " + what + " 2>&1";
    double t = now();
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return -1.0;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
      const char *k = std::strstr(line, "Optimal objective ");
      if (k && value) *value = std::atof(k + 18);
    }
    pclose(p);
    return now() - t;
  };
  double base = run("-quit", nullptr);
  double full = run("-dualsimplex", obj);
  return full < 0 ? -1 : std::max(0.0, full - base);
}

struct Row {
  std::string name;
  int m, n;
  Run sift, dual;
  double clp = -1, clpobj = 0;
};

void print(const Row &r) {
  double rel = std::fabs(r.sift.obj - r.dual.obj) / (1 + std::fabs(r.dual.obj));
  std::printf("%-22s %4d %7d  %16.9e %16.9e %8.1e  %7.0f %7.0f  %8.3f %8.3f %6.2f", r.name.c_str(), r.m, r.n,
              r.sift.obj, r.dual.obj, rel, r.sift.iters, r.dual.iters, r.sift.secs, r.dual.secs,
              r.dual.secs / std::max(r.sift.secs, 1e-3));
  if (r.clp >= 0) std::printf("  %8.3f %6.2f", r.clp, r.clp / std::max(r.sift.secs, 1e-3));
  if (r.sift.status != 2 || r.dual.status != 2) std::printf("  status %d/%d", r.sift.status, r.dual.status);
  std::printf("\n");
  std::fflush(stdout);
}

Row measure(TVKenv *env, TVKmodel *model, const std::string &name, const std::string &file) {
  Row r;
  r.name = name;
  TVKgetintattr(model, "NumConstrs", &r.m);
  TVKgetintattr(model, "NumVars", &r.n);
  r.dual = solve(model, 0);
  r.sift = solve(model, 1);
  std::string mps = file;
  if (mps.empty()) {
    mps = "/tmp/bench_sifting_" + std::to_string(getpid()) + ".mps";
    TVKwrite(model, mps.c_str());
  }
  r.clp = clpseconds(mps, &r.clpobj);
  if (file.empty()) unlink(mps.c_str());
  (void)env;
  return r;
}

TVKmodel *load(TVKenv *env, const WideLp &lp) {
  TVKmodel *model = nullptr;
  TVKXloadmodel(env, &model, "wide", lp.n, lp.m, lp.sense, 0.0, lp.obj.data(), lp.rsense.data(), lp.rhs.data(),
                lp.beg.data(), lp.len.data(), lp.ind.data(), lp.val.data(), lp.lb.data(), lp.ub.data(), nullptr,
                nullptr, nullptr);
  return model;
}

}  // namespace

int main(int argc, char **argv) {
  std::string netlib = argc > 1 ? argv[1] : "../shared/data/netlib";
  TVKenv *env = nullptr;
  if (TVKemptyenv(&env) || TVKsetintparam(env, "OutputFlag", 0) || TVKstartenv(env)) return 1;
  std::printf("Sifting (Sifting 1) against the dual simplex (Sifting 0): Method 1, presolve off, one thread\n");
  std::printf("%-22s %4s %7s  %16s %16s %8s  %7s %7s  %8s %8s %6s  %8s %6s\n", "instance", "rows", "cols",
              "sifting obj", "dual obj", "rel diff", "it sift", "it dual", "s sift", "s dual", "dual/s", "s clp",
              "clp/s");
  std::vector<Row> rows;
  std::vector<int> sizes = {20000, 50000, 100000, 200000};
  if (std::getenv("TVK_BENCH_SMALL")) sizes = {20000, 50000};
  for (int n : sizes) {
    for (int kind = 0; kind < 2; kind++) {
      WideLp lp = kind == 0 ? setcover(100, n, 1000 + n, 1e30) : crew(100, n, 2000 + n);
      TVKmodel *model = load(env, lp);
      if (!model) continue;
      rows.push_back(measure(env, model, (kind == 0 ? "setcover-" : "crew-") + std::to_string(n / 1000) + "k", ""));
      print(rows.back());
      TVKfreemodel(model);
    }
  }
  for (const char *name : {"fit1d", "fit2d", "scsd6", "scsd8"}) {
    std::string file = netlib + "/" + name + ".mps.gz";
    TVKmodel *model = nullptr;
    if (TVKreadmodel(env, file.c_str(), &model)) continue;
    rows.push_back(measure(env, model, name, file));
    print(rows.back());
    TVKfreemodel(model);
  }
  double ld = 0, lc = 0;
  int nc = 0;
  for (const Row &r : rows) {
    ld += std::log((r.dual.secs + 0.01) / (r.sift.secs + 0.01));
    if (r.clp >= 0) lc += std::log((r.clp + 0.01) / (r.sift.secs + 0.01)), nc++;
  }
  if (!rows.empty()) std::printf("shifted geometric mean of dual/sifting time: %.3f\n", std::exp(ld / rows.size()));
  if (nc > 0) std::printf("shifted geometric mean of clp/sifting time: %.3f\n", std::exp(lc / nc));
  TVKfreeenv(env);
  return 0;
}

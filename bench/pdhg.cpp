// PDHG over the Netlib LPs: each model is solved by PDHG (Method 6) with
// its default crossover, presolve off, one thread, and by the dual simplex
// for comparison. Prints per instance the status, the relative objective
// error against optima.tsv, the PDHG iterations, the simplex iterations of
// crossover, and the seconds of both methods; at the end the count of
// instances within 1e-8 and the shifted geometric mean (shift 1 s) of the
// time ratio PDHG / dual.
//
// Usage: bench_pdhg [netlib folder] [time limit per solve, default 60]
//                   [max rows] [Crossover value, default -1]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "benchlp.h"
#include "torvek_c.h"

namespace {

using benchlp::now;

std::string modelfile(const std::string &dir, const std::string &name) {
  for (const char *ext : {".mps.gz", ".mps", ".MPS.gz", ".MPS"}) {
    std::string p = dir + "/" + name + ext;
    if (std::ifstream(p).good()) return p;
  }
  return "";
}

struct Run {
  int status = -1;
  double obj = NAN, seconds = 0, pdhgiters = 0, iters = 0;
};

Run solve(TVKenv *env, const std::string &file, int method, double limit, int crossover) {
  Run r;
  TVKmodel *m = nullptr;
  if (TVKreadmodel(env, file.c_str(), &m)) return r;
  TVKenv *me = TVKgetenv(m);
  TVKsetintparam(me, "OutputFlag", 0);
  TVKsetintparam(me, "Threads", 1);
  TVKsetintparam(me, "Presolve", 0);
  TVKsetintparam(me, "Method", method);
  TVKsetintparam(me, "Crossover", crossover);
  TVKsetdblparam(me, "TimeLimit", limit);
  double t0 = now();
  int rc = TVKoptimize(m);
  r.seconds = now() - t0;
  if (rc == 0) {
    TVKgetintattr(m, "Status", &r.status);
    TVKgetdblattr(m, "ObjVal", &r.obj);
    TVKgetdblattr(m, "PDHGIterCount", &r.pdhgiters);
    TVKgetdblattr(m, "IterCount", &r.iters);
  }
  TVKfreemodel(m);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : "../shared/data/netlib";
  double limit = argc > 2 ? atof(argv[2]) : 60.0;
  int maxrows = argc > 3 ? atoi(argv[3]) : 1 << 30;
  int crossover = argc > 4 ? atoi(argv[4]) : -1;
  TVKenv *env = nullptr;
  if (TVKloadenv(&env, nullptr)) return 1;
  TVKsetintparam(env, "OutputFlag", 0);
  printf("PDHG (Method 6, Crossover %d) and the dual simplex, presolve off, 1 thread, %.0f s limit\n", crossover,
         limit);
  printf("%-12s %6s %7s %8s %10s %9s %8s %9s %9s\n", "model", "rows", "status", "relerr", "pdhg_it", "xover_it",
         "pdhg_s", "dual_s", "ratio");
  int n = 0, ok = 0;
  double logsum = 0;
  for (const auto &[name, opt] : benchlp::readoptima(dir)) {
    std::string f = modelfile(dir, name);
    if (f.empty()) continue;
    TVKmodel *probe = nullptr;
    int rows = 0;
    if (TVKreadmodel(env, f.c_str(), &probe) == 0) {
      TVKgetintattr(probe, "NumConstrs", &rows);
      TVKfreemodel(probe);
    }
    if (rows > maxrows) continue;
    Run p = solve(env, f, 6, limit, crossover);
    Run d = solve(env, f, 1, limit, crossover);
    double err = std::fabs(p.obj - opt) / (1.0 + std::fabs(opt));
    bool good = p.status == 2 && err <= 1e-8;
    n++;
    ok += good;
    double ratio = (p.seconds + 1.0) / (d.seconds + 1.0);
    logsum += std::log(ratio);
    printf("%-12s %6d %7d %8.1e %10.0f %9.0f %8.2f %9.2f %9.3f%s\n", name.c_str(), rows, p.status, err,
           p.pdhgiters, p.iters, p.seconds, d.seconds, ratio, good ? "" : "  MISS");
    fflush(stdout);
  }
  printf("optimal within 1e-8: %d of %d; shifted geometric mean of time PDHG/dual: %.3f\n", ok, n,
         n ? std::exp(logsum / n) : 0.0);
  TVKfreeenv(env);
  return 0;
}

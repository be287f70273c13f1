// The Netlib table of the barrier through the public entry: every instance
// of the shared Netlib folder with published optimum, solved with Method 2
// on one thread, presolve off, without crossover (default) or with the
// default crossover (--crossover), against the published optima. Prints
// status, barrier and simplex iterations, relative objective error and
// seconds per instance, and the counts at the end.
//
// Usage (from the repository root): bench_barnetlib [--dir netlib-dir] [--crossover] [--presolve]
//                        [--tol 1e-8] [--only name]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "benchlp.h"
#include "torvek_c.h"

int main(int argc, char **argv) {
  benchlp::onethreadblas(argv);
  std::string dir = "../shared/data/netlib";
  std::string only;
  bool crossover = false, presolve = false;
  double tol = 1e-8;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir = argv[++i];
    else if (!std::strcmp(argv[i], "--crossover")) crossover = true;
    else if (!std::strcmp(argv[i], "--presolve")) presolve = true;
    else if (!std::strcmp(argv[i], "--tol") && i + 1 < argc) tol = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
  }
  auto optima = benchlp::readoptima(dir);
  if (optima.empty()) {
    std::printf("no optima.tsv in %s\n", dir.c_str());
    return 1;
  }
  TVKenv *env = nullptr;
  if (TVKemptyenv(&env) || TVKsetintparam(env, "OutputFlag", 0) || TVKstartenv(env)) return 1;
  std::printf("Method 2, Threads 1, Presolve %s, Crossover %s, tolerance %.0e\n", presolve ? "-1" : "0",
              crossover ? "-1" : "0", tol);
  std::printf("%-10s %7s %6s %6s %10s %8s  %s\n", "name", "status", "bar", "spx", "relerr", "seconds", "verdict");
  int pass = 0, fail = 0, error = 0;
  for (const auto &[name, opt] : optima) {
    if (!only.empty() && name != only) continue;
    std::string file = dir + "/" + name + ".mps.gz";
    TVKmodel *m = nullptr;
    if (TVKreadmodel(env, file.c_str(), &m)) {
      std::printf("%-10s unreadable\n", name.c_str());
      error++;
      continue;
    }
    TVKenv *me = TVKgetenv(m);
    TVKsetintparam(me, "Method", 2);
    TVKsetintparam(me, "Threads", 1);
    TVKsetintparam(me, "Presolve", presolve ? -1 : 0);
    TVKsetintparam(me, "Crossover", crossover ? -1 : 0);
    double t0 = benchlp::now();
    int rc = TVKoptimize(m);
    double secs = benchlp::now() - t0;
    std::string err = rc ? TVKgeterrormsg(me) : "";
    int status = 0, bar = 0;
    double obj = NAN, spx = 0;
    TVKgetintattr(m, "Status", &status);
    TVKgetintattr(m, "BarIterCount", &bar);
    TVKgetdblattr(m, "IterCount", &spx);
    TVKgetdblattr(m, "ObjVal", &obj);
    double rel = std::fabs(obj - opt) / std::max(1.0, std::fabs(opt));
    bool ok = rc == 0 && status == 2 && rel <= tol;
    const char *verdict = rc ? err.c_str() : ok ? "ok" : "WRONG";
    if (rc) error++;
    else if (ok) pass++;
    else fail++;
    std::printf("%-10s %7d %6d %6.0f %10.2e %8.2f  %s\n", name.c_str(), rc ? -rc : status, bar, spx, rel, secs,
                verdict);
    std::fflush(stdout);
    TVKfreemodel(m);
  }
  std::printf("passed %d, wrong %d, errors %d of %d\n", pass, fail, error, pass + fail + error);
  TVKfreeenv(env);
  return fail + error > 0 ? 1 : 0;
}

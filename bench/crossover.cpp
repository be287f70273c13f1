// Crossover over the Netlib LPs: each model is solved by the dual simplex
// (presolve off, one thread), its optimal pair is moved slightly into the
// interior (values at a bound by 1e-6 relative inside their range, duals
// by 1e-6 relative, zero duals of tight rows by 1e-6 of their feasible
// sign) and handed back as PStart and DStart, and crossover from it is
// timed. Prints per instance the status, the relative objective error
// against the simplex optimum, the iterations and seconds of crossover,
// and the count of instances whose objective matches within 1e-9.
//
// Usage: bench_crossover [netlib folder] [threads] [quad] [max rows]
// quad 1 crosses over in binary128; max rows skips larger instances.
#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

double now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec + 1e-6 * tv.tv_usec;
}

std::vector<std::string> names(const std::string &dir) {
  std::vector<std::string> out;
  std::ifstream in(dir + "/optima.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name;
    s >> name;
    out.push_back(name);
  }
  return out;
}

void perturb(TVKmodel *h, int n, int m, std::vector<double> *x, std::vector<double> *pi) {
  std::vector<double> lb(n), ub(n), rhs(m);
  std::vector<char> sense(m);
  int msense = 1;
  TVKgetintattr(h, "ModelSense", &msense);
  TVKgetdblattrarray(h, "LB", 0, n, lb.data());
  TVKgetdblattrarray(h, "UB", 0, n, ub.data());
  TVKgetcharattrarray(h, "Sense", 0, m, sense.data());
  double eps = 1e-6, s = msense == -1 ? -1.0 : 1.0;
  for (int j = 0; j < n; j++) {
    double l = lb[j], u = ub[j], v = (*x)[j];
    double range = (l > -1e20 && u < 1e20) ? u - l : 1e30;
    double step = std::min(eps * (1 + std::fabs(v)), 0.25 * range);
    if (l > -1e20 && v - l <= 1e-9 * (1 + std::fabs(l))) (*x)[j] = v + step;
    else if (u < 1e20 && u - v <= 1e-9 * (1 + std::fabs(u))) (*x)[j] = v - step;
  }
  for (int i = 0; i < m; i++) {
    double y = (*pi)[i];
    if (y != 0) (*pi)[i] = y * (1 + eps);
    else if (sense[i] == '<') (*pi)[i] = -s * eps;
    else if (sense[i] == '>') (*pi)[i] = s * eps;
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : std::string("../shared/data/netlib");
  int threads = argc > 2 ? std::atoi(argv[2]) : 1;
  int quad = argc > 3 ? std::atoi(argv[3]) : 0;
  int maxrows = argc > 4 ? std::atoi(argv[4]) : 2000000000;
  TVKenv *env = nullptr;
  if (TVKemptyenv(&env) || TVKsetintparam(env, "OutputFlag", 0) || TVKstartenv(env)) return 1;
  std::vector<std::string> list = names(dir);
  std::printf("Crossover from perturbed dual simplex optima, presolve off, %d thread(s)%s\n", threads,
              quad ? ", crossover in binary128" : "");
  std::printf("%-10s %6s %6s %12s %12s %8s %8s %9s\n", "model", "rows", "cols", "status", "objerr", "iters",
              "seconds", "simplex_s");
  int matched = 0, total = 0;
  double sumcross = 0, sumsimplex = 0;
  for (const std::string &name : list) {
    TVKmodel *h = nullptr;
    if (TVKreadmodel(env, (dir + "/" + name + ".mps.gz").c_str(), &h)) continue;
    TVKenv *e = TVKgetenv(h);
    TVKsetintparam(e, "OutputFlag", 0);
    TVKsetintparam(e, "Presolve", 0);
    TVKsetintparam(e, "Threads", threads);
    TVKsetintparam(e, "Method", 1);
    int n = 0, m = 0, status = 0;
    TVKgetintattr(h, "NumVars", &n);
    TVKgetintattr(h, "NumConstrs", &m);
    if (m > maxrows) {
      TVKfreemodel(h);
      continue;
    }
    double t0 = now();
    TVKoptimize(h);
    double tsimplex = now() - t0;
    TVKgetintattr(h, "Status", &status);
    if (status != TVK_OPTIMAL) {
      std::printf("%-10s %6d %6d %12s\n", name.c_str(), m, n, "no-optimum");
      TVKfreemodel(h);
      continue;
    }
    total++;
    double ref = 0;
    TVKgetdblattr(h, "ObjVal", &ref);
    std::vector<double> x(n), pi(m);
    TVKgetdblattrarray(h, "X", 0, n, x.data());
    TVKgetdblattrarray(h, "Pi", 0, m, pi.data());
    perturb(h, n, m, &x, &pi);
    TVKreset(h, 0);
    TVKsetintparam(e, "Method", 2);
    if (quad) TVKsetintparam(e, "Quad", 1);
    TVKsetdblattrarray(h, "PStart", 0, n, x.data());
    TVKsetdblattrarray(h, "DStart", 0, m, pi.data());
    TVKupdatemodel(h);
    t0 = now();
    int rc = TVKoptimize(h);
    double tcross = now() - t0;
    double obj = NAN, iters = 0;
    TVKgetintattr(h, "Status", &status);
    TVKgetdblattr(h, "ObjVal", &obj);
    TVKgetdblattr(h, "IterCount", &iters);
    double err = std::fabs(obj - ref) / (1 + std::fabs(ref));
    bool ok = rc == 0 && status == TVK_OPTIMAL && err <= 1e-9;
    matched += ok;
    sumcross += tcross;
    sumsimplex += tsimplex;
    char st[32];
    std::snprintf(st, sizeof st, rc ? "error%d" : "%d", rc ? rc : status);
    std::printf("%-10s %6d %6d %12s %12.3e %8.0f %8.3f %9.3f%s\n", name.c_str(), m, n, st, err, iters, tcross,
                tsimplex, ok ? "" : "  MISMATCH");
    std::fflush(stdout);
    TVKfreemodel(h);
  }
  std::printf("matched %d of %d; crossover %.2f s in all, dual simplex %.2f s in all\n", matched, total, sumcross,
              sumsimplex);
  TVKfreeenv(env);
  return 0;
}

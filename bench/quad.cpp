// The binary128 simplex on the Netlib LP set: every instance of optima.tsv
// (or the names given) is solved through the simplex driver with presolve
// off and one thread, once in double (Quad 0) and once in binary128
// (Quad 1), by the dual (default) or the primal simplex. A run counts as
// solved when it ends "Optimal" with a relative objective error of at most
// 1e-9 against the published optimum and, for Quad 1, on a record whose
// precision flag is 1. The table gives both runs and the slowdown of
// binary128 over double; the summary gives the solved counts, the total
// seconds and the shifted geometric mean of the slowdowns (shift 10 ms).
// Times are wall seconds of the driver call alone.
//
// Usage: bench_quad [--dir D] [--primal] [--quadonly] [names...]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "env/env.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/model.h"
#include "runtime/vtime.h"
#include "benchlp.h"
#include "torvek_c.h"

namespace {

struct Run {
  int status = 0;
  int precision = 0;
  double obj = 0, rel = 0, iters = 0, secs = 0;
  bool ok = false;
};

using benchlp::now;

Run solve(const std::string &file, double want, int method, int quad) {
  Run r;
  TVKenv *henv = nullptr;
  TVKemptyenv(&henv);
  TVKsetintparam(henv, "OutputFlag", 0);
  TVKsetintparam(henv, "Threads", 1);
  TVKstartenv(henv);
  TVKmodel *hm = nullptr;
  if (TVKreadmodel(henv, file.c_str(), &hm) != 0) {
    TVKfreeenv(henv);
    r.status = -1;
    return r;
  }
  tvk::Model *model = reinterpret_cast<tvk::Model *>(hm);
  model->env->Presolve = 0;
  model->env->Method = method;
  model->env->Quad = quad;
  tvk::WorkCounter wc{};
  tvk::workcounterinit(&wc, 1);
  double t0 = now();
  int rc = tvk::runsimplex(model, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc);
  r.secs = now() - t0;
  r.status = rc ? -rc : model->status;
  r.precision = model->lpwork ? model->lpwork->precision : -1;
  if (model->solquality) {
    r.obj = model->solquality->objval;
    r.iters = model->solquality->itercount;
  }
  r.rel = std::fabs(r.obj - want) / std::fmax(1.0, std::fabs(want));
  r.ok = r.status == 2 && r.rel <= 1e-9 && (quad != 1 || r.precision == 1);
  TVKfreemodel(hm);
  TVKfreeenv(henv);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = "../shared/data/netlib/";
  int method = 1;
  bool quadonly = false;
  std::vector<std::string> names;
  for (int a = 1; a < argc; a++) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc) dir = std::string(argv[++a]) + "/";
    else if (s == "--primal") method = 0;
    else if (s == "--quadonly") quadonly = true;
    else names.push_back(s);
  }
  std::vector<std::pair<std::string, double>> optima = benchlp::readoptima(dir);
  if (optima.empty()) {
    std::fprintf(stderr, "no optima.tsv in %s\n", dir.c_str());
    return 2;
  }
  std::printf("%s simplex, presolve off, one thread\n", method == 1 ? "dual" : "primal");
  std::printf("%-10s %7s %9s %8s %9s | %7s %9s %8s %9s | %7s\n", "instance", "status", "relerr", "iters", "secs",
              "Q1stat", "Q1relerr", "Q1iters", "Q1secs", "slowdn");
  int okd = 0, okq = 0, count = 0;
  double td = 0, tq = 0, lsum = 0;
  int lcount = 0;
  for (auto &[name, want] : optima) {
    if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
    std::string file = dir + name + ".mps.gz";
    Run d;
    if (!quadonly) d = solve(file, want, method, 0);
    Run q = solve(file, want, method, 1);
    count++;
    okd += d.ok;
    okq += q.ok;
    td += d.secs;
    tq += q.secs;
    double ratio = quadonly ? 0 : (q.secs + 0.01) / (d.secs + 0.01);
    if (!quadonly) {
      lsum += std::log(ratio);
      lcount++;
    }
    std::printf("%-10s %7d %9.1e %8.0f %9.3f | %7d %9.1e %8.0f %9.3f | %7.2f %s\n", name.c_str(), d.status, d.rel,
                d.iters, d.secs, q.status, q.rel, q.iters, q.secs, ratio, q.ok ? "ok" : "FAIL");
    std::fflush(stdout);
  }
  std::printf("\ninstances %d; solved: double %d, binary128 %d\n", count, okd, okq);
  std::printf("seconds: double %.1f, binary128 %.1f\n", td, tq);
  if (lcount) std::printf("shifted geometric mean of the slowdown: %.2f\n", std::exp(lsum / lcount));
  return okq == count ? 0 : 1;
}

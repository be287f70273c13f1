// The primal simplex on the Netlib LPs: every instance of optima.tsv (or
// the names given) is read, solved with Method 0 and presolve off under one
// SimplexPricing value, and compared with its published optimum (relative
// error at most 1e-9 counts as solved). With --clp the peer's primal
// simplex (presolve off) solves the same files in the same run; the table
// gives the time ratios and their shifted geometric mean (shift 10 ms).
//
// Usage: bench_primal [--dir D] [--pricing P] [--switch S] [--clp] [--log] [names...]
// S sets the primal/dual hand-over parameter (TORV_PAR_PRIMDUALSWITCH).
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

struct Row {
  std::string name;
  int status = 0;
  double obj = 0, want = 0, rel = 0, iters = 0, secs = 0, clpsecs = -1;
  bool ok = false;
};

using benchlp::now;

// The peer's primal simplex with its presolve off: the solve seconds it
// reports (reading excluded, as for ours), -1 when it failed.
double runclp(const std::string &file) {
  std::string tmp = "/tmp/bench_primal_clp.mps", log = "/tmp/bench_primal_clp.log";
  std::string unz = "gzip -dc '" + file + "' > " + tmp;
  if (std::system(unz.c_str()) != 0) return -1;
  std::string cmd = "clp " + tmp + " -presolve off -primals > " + log + " 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::ifstream in(log);
  std::string line;
  double t = -1;
  while (std::getline(in, line)) {
    size_t p = line.find("iterations time ");
    if (line.rfind("Optimal objective", 0) == 0 && p != std::string::npos) t = std::atof(line.c_str() + p + 16);
  }
  return t;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = "../shared/data/netlib/";
  int pricing = -1, sw = 1;
  bool clp = false, log = false;
  std::vector<std::string> names;
  for (int a = 1; a < argc; a++) {
    std::string s = argv[a];
    if (s == "--dir" && a + 1 < argc) dir = std::string(argv[++a]) + "/";
    else if (s == "--pricing" && a + 1 < argc) pricing = std::atoi(argv[++a]);
    else if (s == "--switch" && a + 1 < argc) sw = std::atoi(argv[++a]);
    else if (s == "--clp") clp = true;
    else if (s == "--log") log = true;
    else names.push_back(s);
  }
  std::vector<std::pair<std::string, double>> optima = benchlp::readoptima(dir);
  if (optima.empty()) {
    std::fprintf(stderr, "no optima.tsv in %s\n", dir.c_str());
    return 2;
  }
  std::vector<Row> rows;
  for (auto &[name, want] : optima) {
    if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
    Row r;
    r.name = name;
    r.want = want;
    std::string file = dir + name + ".mps.gz";
    TVKenv *henv = nullptr;
    TVKemptyenv(&henv);
    TVKsetintparam(henv, "OutputFlag", log ? 1 : 0);
    TVKstartenv(henv);
    TVKmodel *hm = nullptr;
    if (TVKreadmodel(henv, file.c_str(), &hm) != 0) {
      std::printf("%-10s unreadable\n", name.c_str());
      TVKfreeenv(henv);
      continue;
    }
    tvk::Model *model = reinterpret_cast<tvk::Model *>(hm);
    model->env->SimplexPricing = pricing;
    model->env->Presolve = 0;
    model->env->Method = 0;
    model->env->TORV_PAR_PRIMDUALSWITCH = sw;
    tvk::WorkCounter wc{};
    tvk::workcounterinit(&wc, 1);
    double t0 = now();
    int rc = tvk::runsimplex(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &wc);
    r.secs = now() - t0;
    r.status = rc ? -rc : model->status;
    if (model->solquality) {
      r.obj = model->solquality->objval;
      r.iters = model->solquality->itercount;
    }
    r.rel = std::fabs(r.obj - want) / std::fmax(1.0, std::fabs(want));
    r.ok = r.status == 2 && r.rel <= 1e-9;
    TVKfreemodel(hm);
    TVKfreeenv(henv);
    if (clp) r.clpsecs = runclp(file);
    std::printf("%-10s %6d %22.12g %9.1e %8.0f %9.3f", name.c_str(), r.status, r.obj, r.rel, r.iters, r.secs);
    if (clp) std::printf(" %9.3f %7.2f", r.clpsecs, r.clpsecs > 0 ? (r.secs + 0.01) / (r.clpsecs + 0.01) : 0.0);
    std::printf(" %s\n", r.ok ? "ok" : "FAIL");
    std::fflush(stdout);
    rows.push_back(r);
  }
  int ok = 0;
  double lsum = 0;
  int lcount = 0;
  for (const Row &r : rows) {
    ok += r.ok;
    if (clp && r.clpsecs > 0) {
      lsum += std::log((r.secs + 0.01) / (r.clpsecs + 0.01));
      lcount++;
    }
  }
  std::printf("pricing %d: %d of %zu optimal within 1e-9\n", pricing, ok, rows.size());
  if (clp && lcount > 0) {
    std::printf("shifted geometric mean of time ratios (shift 10 ms): %.3f over %d instances\n",
                std::exp(lsum / lcount), lcount);
    std::vector<Row> w = rows;
    std::sort(w.begin(), w.end(), [](const Row &a, const Row &b) {
      return (a.secs + 0.01) / (a.clpsecs + 0.01) > (b.secs + 0.01) / (b.clpsecs + 0.01);
    });
    std::printf("worst:");
    for (size_t k = 0; k < w.size() && k < 5; k++)
      std::printf(" %s %.1f", w[k].name.c_str(), (w[k].secs + 0.01) / (w[k].clpsecs + 0.01));
    std::printf("\n");
  }
  return ok == static_cast<int>(rows.size()) ? 0 : 1;
}

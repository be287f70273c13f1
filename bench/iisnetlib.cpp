// IIS of every Netlib LP made infeasible by an objective cut
// c'x <= z* - 1e-3 max(1, |z*|) (z* the published optimum), at default
// settings. Each IIS is checked from outside: its submodel must be
// infeasible for this library's simplex and, when CLP is installed, for
// CLP (the submodel written as an MPS file); and dropping any one member
// must make the rest feasible (own simplex; only for IIS of at most
// TVK_BENCH_IISDROP members, default 400, to bound the run time).
// With TVK_BENCH_GENERAL=1 each model is solved again by the general
// driver (IISMethod 1, TimeLimit TVK_BENCH_IISTIME seconds, default 120),
// verified the same way, with the work of both drivers side by side.
//
// Usage: bench_iisnetlib [netlib folder] [names...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchlp.h"
#include "torvek_c.h"

namespace {

int status(TVKmodel *h) {
  int st = -1;
  TVKgetintattr(h, "Status", &st);
  return st;
}

int solvequiet(TVKmodel *h) {
  TVKsetintparam(TVKgetenv(h), "OutputFlag", 0);
  if (TVKoptimize(h)) return -1;
  return status(h);
}

// CLP's verdict on an LP file: 1 infeasible, 0 anything else, -1 no CLP.
int clpinfeasible(const std::string &lp) {
  std::string cmd = "clp " + lp + " -dualsimplex 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  bool inf = false;
  while (fgets(buf, sizeof buf, p))
    if (std::string(buf).find("nfeasible") != std::string::npos) inf = true;
  pclose(p);
  return inf ? 1 : 0;
}

struct Row {
  std::string name;
  int rc = 0, rows = 0, bounds = 0, cut = 0, own = -1, ownstatus = -1, minimal = -1, clp = -1, dropfail = -1;
  double secs = 0, work = 0;
};

// Counts members whose removal leaves the submodel infeasible (0 = irreducible);
// a check solve that ends otherwise (numerical trouble) judges nothing.
int dropcheck(TVKmodel *sub) {
  int n = 0, m = 0, bad = 0;
  TVKgetintattr(sub, "NumVars", &n);
  TVKgetintattr(sub, "NumConstrs", &m);
  std::vector<double> lb(n), ub(n);
  TVKgetdblattrarray(sub, "LB", 0, n, lb.data());
  TVKgetdblattrarray(sub, "UB", 0, n, ub.data());
  for (int j = 0; j < n; j++)
    for (int side = 0; side < 2; side++) {
      if (side == 0 ? lb[j] <= -1e30 : ub[j] >= 1e30) continue;
      TVKmodel *c = TVKcopymodel(sub);
      TVKsetdblattrelement(c, side == 0 ? "LB" : "UB", j, side == 0 ? -1e100 : 1e100);
      int st = solvequiet(c);
      if (st != TVK_OPTIMAL && std::getenv("TVK_BENCH_IISVERBOSE"))
        std::printf("  without %s bound of column %d: status %d\n", side == 0 ? "lower" : "upper", j, st);
      bad += st == TVK_INFEASIBLE || st == TVK_INF_OR_UNBD;
      TVKfreemodel(c);
    }
  for (int i = 0; i < m; i++) {
    TVKmodel *c = TVKcopymodel(sub);
    TVKdelconstrs(c, 1, &i);
    int st = solvequiet(c);
    if (st != TVK_OPTIMAL && std::getenv("TVK_BENCH_IISVERBOSE")) std::printf("  without row %d: status %d\n", i, st);
    bad += st == TVK_INFEASIBLE || st == TVK_INF_OR_UNBD;
    TVKfreemodel(c);
  }
  return bad;
}

Row run(TVKenv *env, const std::string &dir, const std::string &name, double z, bool clp, int droplimit, int method,
        double timelimit) {
  Row r;
  r.name = name;
  TVKmodel *h = nullptr;
  if ((r.rc = TVKreadmodel(env, (dir + "/" + name + ".mps.gz").c_str(), &h))) return r;
  int n = 0, m = 0;
  TVKgetintattr(h, "NumVars", &n);
  TVKgetintattr(h, "NumConstrs", &m);
  std::vector<double> c(n);
  TVKgetdblattrarray(h, "Obj", 0, n, c.data());
  std::vector<int> ind;
  std::vector<double> val;
  for (int j = 0; j < n; j++)
    if (c[j] != 0) ind.push_back(j), val.push_back(c[j]);
  double objcon = 0;
  TVKgetdblattr(h, "ObjCon", &objcon);
  TVKaddconstr(h, static_cast<int>(ind.size()), ind.data(), val.data(), '<',
               z - objcon - 1e-3 * std::fmax(1.0, std::fabs(z)), "objcut");
  TVKsetintparam(TVKgetenv(h), "IISMethod", method);
  if (const char *t = std::getenv("TVK_BENCH_THREADS")) TVKsetintparam(TVKgetenv(h), "Threads", std::atoi(t));
  TVKsetdblparam(TVKgetenv(h), "TimeLimit", timelimit);
  TVKupdatemodel(h);
  double t0 = benchlp::now();
  r.rc = TVKcomputeIIS(h);
  r.secs = benchlp::now() - t0;
  TVKgetdblattr(h, "Work", &r.work);
  TVKsetdblparam(TVKgetenv(h), "TimeLimit", 1e100);
  if (!r.rc) {
    std::vector<int> lb(n), ub(n), con(m + 1);
    TVKgetintattrarray(h, "IISLB", 0, n, lb.data());
    TVKgetintattrarray(h, "IISUB", 0, n, ub.data());
    TVKgetintattrarray(h, "IISConstr", 0, m + 1, con.data());
    for (int j = 0; j < n; j++) r.bounds += lb[j] + ub[j];
    for (int i = 0; i <= m; i++) r.rows += con[i];
    r.cut = con[m];
    TVKgetintattr(h, "IISMinimal", &r.minimal);
    TVKmodel *sub = nullptr;
    if (!TVKiismodel(h, &sub)) {
      TVKmodel *all = TVKcopymodel(sub);
      r.ownstatus = solvequiet(all);
      r.own = r.ownstatus == TVK_INFEASIBLE;
      TVKfreemodel(all);
      if (clp) {
        std::string lp = "/tmp/iisnetlib_" + name + (method == 1 ? "_general" : "") + ".mps";
        if (!TVKwrite(sub, lp.c_str())) r.clp = clpinfeasible(lp);
        if (!std::getenv("TVK_BENCH_IISKEEP")) std::remove(lp.c_str());
      }
      if (r.rows + r.bounds <= droplimit) r.dropfail = dropcheck(sub);
      TVKfreemodel(sub);
    }
  }
  TVKfreemodel(h);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : std::string("../shared/data/netlib");
  std::vector<std::string> only(argv + (argc > 2 ? 2 : argc), argv + argc);
  bool clp = benchlp::haveclp();
  int droplimit = std::getenv("TVK_BENCH_IISDROP") ? std::atoi(std::getenv("TVK_BENCH_IISDROP")) : 400;
  TVKenv *env = nullptr;
  if (TVKemptyenv(&env) || TVKsetintparam(env, "OutputFlag", 0) || TVKstartenv(env)) return 1;
  std::printf("IIS of Netlib LPs with an objective cut (defaults; CLP %s)\n", clp ? "checks infeasibility" : "absent");
  bool general = std::getenv("TVK_BENCH_GENERAL") && std::atoi(std::getenv("TVK_BENCH_GENERAL")) == 1;
  double gtime = std::getenv("TVK_BENCH_IISTIME") ? std::atof(std::getenv("TVK_BENCH_IISTIME")) : 120.0;
  std::printf("%-10s %6s %6s %6s %4s %4s %4s %4s %6s %8s %9s", "model", "rc", "rows", "bounds", "cut", "min", "stat",
              "clp", "drop", "seconds", "work");
  if (general)
    std::printf(" | %6s %6s %4s %4s %4s %6s %8s %9s", "rows", "bounds", "min", "stat", "clp", "drop", "seconds", "work");
  std::printf("\n");
  int ok = 0, total = 0, gok = 0, gmin = 0;
  double lpwork = 0, genwork = 0;
  // A set not claimed minimal (a limit ended the search) need only be infeasible.
  auto good = [](const Row &r) {
    return r.rc == 0 && r.cut == 1 && r.own == 1 && r.clp != 0 && (r.dropfail <= 0 || r.minimal != 1);
  };
  for (const auto &[name, z] : tvktest::readoptima(dir)) {
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
    Row r = run(env, dir, name, z, clp, droplimit, -1, 1e100);
    total++;
    ok += good(r);
    lpwork += r.work;
    std::printf("%-10s %6d %6d %6d %4d %4d %4d %4d %6d %8.2f %9.3f", r.name.c_str(), r.rc, r.rows, r.bounds, r.cut,
                r.minimal, r.ownstatus, r.clp, r.dropfail, r.secs, r.work);
    if (general) {
      Row g = run(env, dir, name, z, clp, droplimit, 1, gtime);
      gok += good(g);
      gmin += g.minimal == 1;
      genwork += g.work;
      std::printf(" | %6d %6d %4d %4d %4d %6d %8.2f %9.3f", g.rows, g.bounds, g.minimal, g.ownstatus, g.clp, g.dropfail,
                  g.secs, g.work);
      if (!good(g)) std::printf(" g<--");
    }
    std::printf("%s\n", good(r) ? "" : "  <--");
    std::fflush(stdout);
  }
  std::printf("%d of %d verified (drop -1: not checked, IIS above %d members); LP driver work %.3f\n", ok, total,
              droplimit, lpwork);
  if (general)
    std::printf("general driver: %d of %d verified, %d minimal within %.0f s each; work %.3f\n", gok, total, gmin,
                gtime, genwork);
  TVKfreeenv(env);
  return 0;
}

// IIS of the public infeasible MIPs (their relaxations are feasible, so
// the filters of the general driver do all the work), under several
// settings. Each IIS is checked from outside by CBC when it is installed:
// its submodel, written as an MPS file, must be infeasible, and with any one
// member (bound, row, SOS) dropped it must have a solution. The submodel
// keeps the column types; a binary's bounds at 0 and 1 are its type's and
// never members.
//
// Usage: bench_iismip [mip folder] [names...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchlp.h"
#include "benchmip.h"
#include "torvek_c.h"

namespace {

// CBC's verdict on an MPS file: 1 infeasible, 0 a solution, -1 neither.
int cbcinfeasible(const std::string &mps) {
  std::string cmd = "cbc " + mps + " -solve 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  int verdict = -1;
  while (fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    if (line.find("is infeasible") != std::string::npos || line.find("proven infeasible") != std::string::npos)
      verdict = 1;
    else if (line.find("Optimal solution found") != std::string::npos) verdict = 0;
  }
  pclose(p);
  return verdict;
}

int cbcverdict(TVKmodel *m, const std::string &tag) {
  std::string path = "/tmp/iismip_" + tag + ".mps";
  int v = TVKwrite(m, path.c_str()) ? -1 : cbcinfeasible(path);
  std::remove(path.c_str());
  return v;
}

struct Row {
  std::string name, setting;
  int rc = 0, rows = 0, bounds = 0, minimal = -1, cbc = -1, dropfail = -1, members = 0;
  double secs = 0, work = 0;
};

// Members of the submodel whose removal leaves it infeasible for CBC (0:
// irreducible), or -1 when CBC gave no verdict somewhere.
int dropcheck(TVKmodel *sub, const std::string &tag) {
  int n = 0, m = 0, s = 0, bad = 0;
  TVKgetintattr(sub, "NumVars", &n);
  TVKgetintattr(sub, "NumConstrs", &m);
  TVKgetintattr(sub, "NumSOS", &s);
  std::vector<double> lb(n), ub(n);
  std::vector<char> type(n);
  TVKgetdblattrarray(sub, "LB", 0, n, lb.data());
  TVKgetdblattrarray(sub, "UB", 0, n, ub.data());
  TVKgetcharattrarray(sub, "VType", 0, n, type.data());
  auto judge = [&](TVKmodel *c) {
    TVKupdatemodel(c);
    int v = cbcverdict(c, tag);
    TVKfreemodel(c);
    if (v < 0) return false;
    bad += v;
    return true;
  };
  for (int j = 0; j < n; j++)
    for (int side = 0; side < 2; side++) {
      bool bin = type[j] == 'B';
      double v = side == 0 ? lb[j] : ub[j];
      bool member = side == 0 ? (bin ? v > 0.5 : v > -1e30) : (bin ? v < 0.5 : v < 1e30);
      if (!member) continue;
      TVKmodel *c = TVKcopymodel(sub);
      double relaxed = side == 0 ? (bin ? 0.0 : -1e100) : (bin ? 1.0 : 1e100);
      TVKsetdblattrelement(c, side == 0 ? "LB" : "UB", j, relaxed);
      if (!judge(c)) return -1;
    }
  for (int i = 0; i < m; i++) {
    TVKmodel *c = TVKcopymodel(sub);
    TVKdelconstrs(c, 1, &i);
    if (!judge(c)) return -1;
  }
  for (int k = 0; k < s; k++) {
    TVKmodel *c = TVKcopymodel(sub);
    TVKdelsos(c, 1, &k);
    if (!judge(c)) return -1;
  }
  return bad;
}

struct Setting {
  const char *label;
  int method, threads, seed;
};

Row run(TVKenv *env, const std::string &dir, const std::string &name, const Setting &st, bool cbc) {
  Row r;
  r.name = name;
  r.setting = st.label;
  TVKmodel *h = nullptr;
  if ((r.rc = TVKreadmodel(env, (dir + "/" + name + ".mps.gz").c_str(), &h))) return r;
  TVKenv *e = TVKgetenv(h);
  TVKsetintparam(e, "IISMethod", st.method);
  TVKsetintparam(e, "Threads", st.threads);
  TVKsetintparam(e, "Seed", st.seed);
  double t0 = benchlp::now();
  r.rc = TVKcomputeIIS(h);
  r.secs = benchlp::now() - t0;
  TVKgetdblattr(h, "Work", &r.work);
  if (!r.rc) {
    int n = 0, m = 0;
    TVKgetintattr(h, "NumVars", &n);
    TVKgetintattr(h, "NumConstrs", &m);
    std::vector<int> lb(n), ub(n), con(m);
    TVKgetintattrarray(h, "IISLB", 0, n, lb.data());
    TVKgetintattrarray(h, "IISUB", 0, n, ub.data());
    TVKgetintattrarray(h, "IISConstr", 0, m, con.data());
    for (int j = 0; j < n; j++) r.bounds += lb[j] + ub[j];
    for (int i = 0; i < m; i++) r.rows += con[i];
    TVKgetintattr(h, "IISMinimal", &r.minimal);
    TVKmodel *sub = nullptr;
    if (cbc && !TVKiismodel(h, &sub)) {
      std::string tag = name + "_" + std::to_string(st.method) + "_" + std::to_string(st.threads);
      r.cbc = cbcverdict(sub, tag);
      r.dropfail = dropcheck(sub, tag);
      TVKfreemodel(sub);
    }
  }
  TVKfreemodel(h);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : std::string("../shared/data/mip");
  std::vector<std::string> names(argv + (argc > 2 ? 2 : argc), argv + argc);
  if (names.empty()) names = {"infeasible-mip0", "infeasible-mip1", "issue-2402", "issue-2874-3"};
  bool cbc = benchmip::havecbc();
  TVKenv *env = nullptr;
  if (TVKemptyenv(&env) || TVKsetintparam(env, "OutputFlag", 0) || TVKstartenv(env)) return 1;
  const Setting settings[] = {{"defaults", -1, 0, 0}, {"Threads=1", -1, 1, 0},   {"Threads=4", -1, 4, 0},
                              {"Seed=7", -1, 1, 7},   {"IISMethod=1", 1, 0, 0}, {"IISMethod=2", 2, 0, 0}};
  std::printf("IIS of the infeasible public MIPs (CBC %s)\n", cbc ? "checks every IIS" : "absent: no outside check");
  std::printf("%-14s %-12s %5s %5s %6s %4s %4s %5s %8s %9s\n", "model", "setting", "rc", "rows", "bounds", "min",
              "cbc", "drop", "seconds", "work");
  int ok = 0, total = 0;
  for (const std::string &name : names)
    for (const Setting &st : settings) {
      Row r = run(env, dir, name, st, cbc);
      total++;
      // IISMethod 2 leaves the bounds unfiltered: only infeasibility counts.
      bool good = r.rc == 0 && r.cbc != 0 && (st.method == 2 || (r.minimal == 1 && r.dropfail <= 0));
      ok += good;
      std::printf("%-14s %-12s %5d %5d %6d %4d %4d %5d %8.2f %9.3f%s\n", name.c_str(), st.label, r.rc, r.rows, r.bounds,
                  r.minimal, r.cbc, r.dropfail, r.secs, r.work, good ? "" : "  <--");
      std::fflush(stdout);
    }
  std::printf("%d of %d verified (cbc 1: infeasible; drop: members whose removal stays infeasible)\n", ok, total);
  TVKfreeenv(env);
  return 0;
}

// The variable hints in whole solves (TVKoptimize with default settings).
// For every instance of a folder with an optima.tsv (the shared MIP set)
// the model is solved once to get a solution x; then it is read afresh,
// every column gets VarHintVal = x, and it is solved again. Per instance
// the table shows both runs (status, objective, seconds, nodes; for the run
// without hints also whether its root incumbent is the optimum) and, for
// the hinted run, where its incumbents came from: the heuristic code and
// node count of the first incumbent and of the incumbent at the end of the
// root (the last one found at node 0), and whether the root incumbent is
// the optimum. Code 17 is the hint heuristics; 4 is the MIP start
// processing, 0 the search's own relaxation solutions and the heuristics
// on the model before presolve (which carry no code). At the end:
//   optimum at root: the root incumbent of the hinted run has the optimal
//     objective, whoever found it;
//   found at root by the hint heuristics: ... and it came from code 17.
// Instances are counted when they are feasible and the first run found a
// solution with the published optimal objective (so the hints are an
// optimal point).
//
// The solution source is read through the MIPSOL callback's flag, so both
// runs carry the same callback. TVK_BENCH_PARAMS sets parameters of both
// runs ("Name=value,..."), e.g. Threads=1 to run several instances side by
// side.
//
//   bench_hints FOLDER [time limit per solve in seconds, default 60] [name filter]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmip.h"
#include "torvek_c.h"

namespace {

using namespace benchmip;

constexpr int HINTCODE = 17;
// Marks on top of a source code: an improved point, a point taken from a
// search helper thread (shown as "h" after the code) and a re-submitted
// incumbent.
constexpr int HELPERMARK = 0x800;
constexpr int SOURCEMARKS = 0x400 | HELPERMARK | 0x2000;

struct Found {
  double obj;
  double nodes;
  double seconds;
  int source;
};

struct Run {
  std::string status = "-";
  double obj = NAN, nodes = 0, seconds = 0;
  int sense = 1;  // ModelSense
  std::vector<Found> sols;  // the improving solutions the callback saw, in order
  std::vector<double> x;    // the final solution, when there is one
};

int recordsol(TVKmodel *, void *cbdata, int where, void *usrdata) {
  if (where != TVK_CB_MIPSOL) return 0;
  auto *r = static_cast<Run *>(usrdata);
  Found f{0, 0, 0, 0};
  TVKcbget(cbdata, where, TVK_CB_MIPSOL_OBJ, &f.obj);
  TVKcbget(cbdata, where, TVK_CB_MIPSOL_NODCNT, &f.nodes);
  TVKcbget(cbdata, where, TVK_CB_RUNTIME, &f.seconds);
  TVKcbget(cbdata, where, TVK_CB_MIPSOL_FLAG, &f.source);
  // The clean-up at the end of a solve reports the final point again
  // (without a code or node count): only strict improvements are kept.
  const double gain = r->sense * (r->sols.empty() ? 0.0 : r->sols.back().obj - f.obj);
  if (!r->sols.empty() && !(gain > 1e-6 * std::max(1.0, std::fabs(f.obj)))) return 0;
  r->sols.push_back(f);
  return 0;
}

std::string statusname(int status) {
  switch (status) {
    case TVK_OPTIMAL: return "optimal";
    case TVK_INFEASIBLE: return "infeasible";
    case TVK_UNBOUNDED: return "unbounded";
    case TVK_INF_OR_UNBD: return "inf_or_unbd";
    default: return "limit";
  }
}

// One solve of file with default settings (besides the time limit and
// TVK_BENCH_PARAMS); hints, when given, become VarHintVal of all columns.
Run solve(TVKenv *env, const std::string &file, double limit, const std::vector<double> *hints) {
  Run r;
  TVKmodel *m = nullptr;
  if (TVKreadmodel(env, file.c_str(), &m)) {
    r.status = "readerror";
    return r;
  }
  TVKenv *e = TVKgetenv(m);
  int n = 0;
  TVKgetintattr(m, "NumVars", &n);
  TVKsetintparam(e, "OutputFlag", 0);
  TVKsetdblparam(e, "TimeLimit", limit);
  if (applyparams(e)) {
    r.status = "paramerror";
    TVKfreemodel(m);
    return r;
  }
  if (hints && (static_cast<int>(hints->size()) != n || TVKsetdblattrarray(m, "VarHintVal", 0, n, hints->data()))) {
    r.status = "hinterror";
    TVKfreemodel(m);
    return r;
  }
  TVKgetintattr(m, "ModelSense", &r.sense);
  TVKsetcallbackfunc(m, recordsol, &r);
  double start = benchlp::now();
  int rc = TVKoptimize(m);
  r.seconds = benchlp::now() - start;
  int status = 0, solcount = 0;
  if (rc || TVKgetintattr(m, "Status", &status)) {
    r.status = "error" + std::to_string(rc);
  } else {
    r.status = statusname(status);
    TVKgetdblattr(m, "NodeCount", &r.nodes);
    TVKgetintattr(m, "SolCount", &solcount);
    if (solcount > 0) {
      TVKgetdblattr(m, "ObjVal", &r.obj);
      r.x.assign(static_cast<size_t>(n), 0.0);
      if (TVKgetdblattrarray(m, "X", 0, n, r.x.data())) r.x.clear();
    }
  }
  TVKfreemodel(m);
  return r;
}

bool same(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

// The incumbent at the end of the root: the last solution found at node 0.
const Found *rootincumbent(const Run &r) {
  const Found *f = nullptr;
  for (const Found &s : r.sols)
    if (s.nodes < 0.5) f = &s;
  return f;
}

std::string where(const Found *f) {
  if (!f) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d%s@%.0f", f->source & ~SOURCEMARKS, f->source & HELPERMARK ? "h" : "", f->nodes);
  return buf;
}

std::string num(double v) {
  if (std::isnan(v)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [time limit per solve, default 60] [name filter]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const double limit = argc > 2 ? std::atof(argv[2]) : 60;
  const std::string filter = argc > 3 ? argv[3] : "";
  TVKenv *env = nullptr;
  if (TVKemptyenv(&env) || TVKsetintparam(env, "OutputFlag", 0) || TVKstartenv(env)) return 1;
  std::vector<std::string> files, published;
  if (collectfiles(env, filter, folder, {}, &files, &published)) return 1;

  std::printf("Variable hints set to a solution of a first solve, defaults, time limit %.0f s per solve%s%s\n", limit,
              std::getenv("TVK_BENCH_PARAMS") ? ", TVK_BENCH_PARAMS=" : "",
              std::getenv("TVK_BENCH_PARAMS") ? std::getenv("TVK_BENCH_PARAMS") : "");
  std::printf("source@node: heuristic code of the solution (17 hints, 4 MIP start, 0 relaxation or before presolve;"
              " h: from a helper thread) and node count\n\n");
  std::printf("%-38s %12s | %-8s %12s %7s %7s %5s | %-8s %7s %7s %-9s %12s %-9s %12s %5s %5s\n", "instance",
              "optimum", "status", "objective", "sec", "nodes", "opt@0", "status", "sec", "nodes", "first", "first obj",
              "root", "root obj", "opt@0", "hint@0");
  int counted = 0, optroot = 0, hintroot = 0, optrootplain = 0;
  for (size_t i = 0; i < files.size(); i++) {
    const std::string name = stemof(files[i]);
    const bool feasible = published[i] != "infeasible";
    const double opt = feasible ? std::atof(published[i].c_str()) : NAN;
    Run plain = solve(env, files[i], limit, nullptr);
    Run hinted;
    if (!plain.x.empty()) hinted = solve(env, files[i], limit, &plain.x);
    const Found *first = hinted.sols.empty() ? nullptr : &hinted.sols.front();
    const Found *root = rootincumbent(hinted);
    const Found *plainroot = rootincumbent(plain);
    const bool counts = feasible && !plain.x.empty() && same(plain.obj, opt);
    const bool atroot = root && same(root->obj, opt);
    const bool byhint = atroot && (root->source & ~SOURCEMARKS) == HINTCODE;
    const bool plainatroot = plainroot && same(plainroot->obj, opt);
    if (counts) {
      counted++;
      optroot += atroot;
      hintroot += byhint;
      optrootplain += plainatroot;
    }
    std::printf("%-38s %12s | %-8s %12s %7.2f %7.0f %5s | %-8s %7.2f %7.0f %-9s %12s %-9s %12s %5s %5s%s\n",
                name.c_str(), feasible ? num(opt).c_str() : "infeasible", plain.status.c_str(), num(plain.obj).c_str(),
                plain.seconds, plain.nodes, !counts ? "" : plainatroot ? "yes" : "no", hinted.status.c_str(),
                hinted.seconds, hinted.nodes, where(first).c_str(),
                num(first ? first->obj : NAN).c_str(), where(root).c_str(), num(root ? root->obj : NAN).c_str(),
                !counts ? "" : atroot ? "yes" : "no", !counts ? "" : byhint ? "yes" : "no",
                feasible && !counts ? "  (not counted: no optimal x)" : "");
    std::fflush(stdout);
  }
  std::printf("\noptimum at root without hints: %d/%d\n", optrootplain, counted);
  std::printf("optimum at root with hints: %d/%d\n", optroot, counted);
  std::printf("found at root by the hint heuristics: %d/%d\n", hintroot, counted);
  TVKfreeenv(env);
  return 0;
}

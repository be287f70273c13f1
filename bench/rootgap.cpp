// The share of the integrality gap that root processing closes, beside
// CBC's root cuts, on the MIP benchmark set (generated MIPs and the GLPK
// examples, or a folder with optima.tsv), one thread each.
//
// Per instance: the LP relaxation optimum z_lp (our simplex on the relaxed
// model), our first root bound (the LP of the presolved model) and our
// final root bound (a solve with
// NodeLimit 0 reads both from the log's "Root relaxation" line and from
// ObjBound), the optimum z* (the published value, or our own proven
// optimum), and CBC's root objective before and after its cuts
// ("Cuts at root node changed objective from A to B", run with
// preprocessing and heuristics off and zero nodes). The closed share is
// (root - z_lp) / (z* - z_lp); at the end the mean closed share of both
// and the instances where ours trails CBC's by more than 15 points.
//
// TVK_BENCH_PARAMS sets parameters of our runs ("MIRCuts=2,Cuts=0", ...)
// and TVK_BENCH_CBCCUTS replaces CBC's "-cuts on" (for example
// "-cuts off -mixed on"), so single families can be compared alone.
//
//   bench_rootgap [time limit in seconds, default 60] [name filter] [folder]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchmip.h"

namespace {

using namespace benchmip;

struct RootFigures {
  double lp = NAN;        // LP relaxation optimum
  double firstroot = NAN;  // first root bound (the root LP)
  double root = NAN;      // bound after root processing
  double opt = NAN;       // proven optimum of our full solve
  double seconds = 0;
  std::string error;
};

// The objective of the "Root relaxation: objective ..." line of a log.
double rootlineobjective(const std::string &logfile) {
  std::ifstream in(logfile);
  std::string line;
  const char *key = "Root relaxation: objective ";
  while (std::getline(in, line)) {
    size_t at = line.find(key);
    if (at != std::string::npos) return std::atof(line.c_str() + at + std::strlen(key));
  }
  return NAN;
}

int setcommon(TVKenv *e, double limit) {
  int rc = TVKsetintparam(e, "OutputFlag", 0);
  if (!rc) rc = TVKsetintparam(e, "Threads", 1);
  if (!rc) rc = TVKsetdblparam(e, "TimeLimit", limit);
  if (!rc) rc = applyparams(e);
  return rc;
}

RootFigures runours(TVKenv *env, const std::string &file, double limit, bool wantopt, const std::string &logfile) {
  RootFigures f;
  TVKmodel *m = nullptr;
  if (TVKreadmodel(env, file.c_str(), &m)) {
    f.error = "readerror";
    return f;
  }
  TVKmodel *relaxed = nullptr;
  if (TVKrelaxmodel(m, &relaxed) == 0) {
    TVKenv *r = TVKgetenv(relaxed);
    int status = 0;
    if (setcommon(r, limit) == 0 && TVKoptimize(relaxed) == 0 && TVKgetintattr(relaxed, "Status", &status) == 0 &&
        status == 2)
      TVKgetdblattr(relaxed, "ObjVal", &f.lp);
    TVKfreemodel(relaxed);
  }
  TVKenv *e = TVKgetenv(m);
  std::filesystem::remove(logfile);
  if (int rc = setcommon(e, limit)) {
    f.error = "param" + std::to_string(rc);
    TVKfreemodel(m);
    return f;
  }
  TVKsetdblparam(e, "NodeLimit", 0);
  TVKsetstrparam(e, "LogFile", logfile.c_str());
  TVKsetintparam(e, "LogToConsole", 0);
  TVKsetintparam(e, "OutputFlag", 1);
  double start = benchlp::now();
  int rc = TVKoptimize(m);
  f.seconds = benchlp::now() - start;
  TVKsetstrparam(e, "LogFile", "");
  if (rc) {
    f.error = "error" + std::to_string(rc);
  } else {
    TVKgetdblattr(m, "ObjBound", &f.root);
    f.firstroot = rootlineobjective(logfile);
  }
  if (wantopt && !rc) {
    TVKsetintparam(e, "OutputFlag", 0);
    TVKsetdblparam(e, "NodeLimit", 1e100);
    int status = 0;
    if (TVKoptimize(m) == 0 && TVKgetintattr(m, "Status", &status) == 0 && status == 2)
      TVKgetdblattr(m, "ObjVal", &f.opt);
  }
  TVKfreemodel(m);
  return f;
}

// CBC's root objective before and after its cuts; NAN when not printed.
void runcbc(const std::string &file, const std::filesystem::path &dir, double limit, double *before,
            double *after) {
  *before = *after = NAN;
  const char *cuts = std::getenv("TVK_BENCH_CBCCUTS");
  std::string out = (dir / std::filesystem::path(file).filename()).string() + ".cbcout";
  std::string cmd = "cbc " + file + " -threads 1 -sec " + std::to_string(static_cast<int>(limit)) +
                    " -preprocess off -heuristics off -maxNodes 0 " + (cuts ? cuts : "-cuts on") + " -solve > " +
                    out + " 2>&1";
  if (std::system(cmd.c_str()) != 0) return;
  std::ifstream in(out);
  std::string line;
  const char *key = "Cuts at root node changed objective from ";
  while (std::getline(in, line)) {
    size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const char *p = line.c_str() + at + std::strlen(key);
    *before = std::atof(p);
    const char *to = std::strstr(p, " to ");
    if (to) *after = std::atof(to + 4);
  }
  std::filesystem::remove(out);
}

// The closed share in percent, NAN when the gap is not known or zero.
double closed(double lp, double root, double opt) {
  if (!std::isfinite(lp) || !std::isfinite(root) || !std::isfinite(opt)) return NAN;
  double gap = opt - lp;
  if (std::fabs(gap) <= 1e-9 * std::max(1.0, std::fabs(opt))) return NAN;
  return 100.0 * (root - lp) / gap;
}

}  // namespace

int main(int argc, char **argv) {
  benchlp::onethreadblas(argv);
  BenchStart start;
  if (!startbench(argc, argv, "bench_rootgap", &start)) return 1;
  double limit = start.limit;
  const std::filesystem::path &dir = start.dir;
  TVKenv *env = start.env;
  const std::vector<std::string> &files = start.files, &published = start.published;
  bool cbc = havecbc();
  std::string logfile = (dir / "root.log").string();

  std::printf("%-26s %13s %13s %13s %13s %8s %7s   %13s %8s %7s\n", "instance", "lp", "first root", "root",
              "optimum", "closed%", "time", cbc ? "cbc root" : "(no cbc)", "closed%", "");
  int counted = 0, behind = 0, badfirst = 0, overopt = 0;
  double sumours = 0, sumcbc = 0;
  for (size_t k = 0; k < files.size(); k++) {
    const std::string &file = files[k];
    bool haveopt = !published.empty() && published[k] != "infeasible";
    RootFigures f = runours(env, file, limit, !haveopt && published.empty(), logfile);
    if (haveopt) f.opt = std::atof(published[k].c_str());
    double cb = NAN, ca = NAN;
    if (cbc) runcbc(file, dir, limit, &cb, &ca);
    // CBC prints its objective as a minimisation: a maximisation model's
    // values come negated.
    if (std::isfinite(cb) && std::isfinite(f.lp) && std::fabs(cb + f.lp) < std::fabs(cb - f.lp)) {
      cb = -cb;
      ca = -ca;
    }
    double ours = closed(f.lp, f.root, f.opt);
    double theirs = closed(f.lp, ca, f.opt);
    std::string mark;
    if (!f.error.empty()) mark += "  " + f.error;
    // The first root bound is the LP optimum of the presolved model, which
    // may be tighter than the original relaxation but never weaker; no root
    // bound passes the optimum (both read in the direction from z_lp to z*).
    double dir = f.opt < f.lp ? -1.0 : 1.0;
    if (std::isfinite(f.firstroot) && std::isfinite(f.lp) &&
        dir * (f.firstroot - f.lp) < -1e-6 * std::max(1.0, std::fabs(f.lp))) {
      badfirst++;
      mark += "  FIRSTROOT";
    }
    if (std::isfinite(ours) && ours > 100.0 + 1e-4) {
      overopt++;
      mark += "  PASTOPT";
    }
    if (std::isfinite(ours) && std::isfinite(theirs)) {
      counted++;
      sumours += std::min(ours, 100.0);
      sumcbc += std::min(theirs, 100.0);
      if (ours < theirs - 15.0) {
        behind++;
        mark += "  BEHIND";
      }
    }
    std::printf("%-26s %13.6g %13.6g %13.6g %13.6g %8.1f %6.2fs   %13.6g %8.1f%s\n", stemof(file).c_str(), f.lp,
                f.firstroot, f.root, f.opt, ours, f.seconds, ca, theirs, mark.c_str());
    std::fflush(stdout);
  }
  std::printf("\ninstances with a gap on both sides: %d; mean closed share ours %.1f%%, cbc %.1f%%\n", counted,
              counted ? sumours / counted : NAN, counted ? sumcbc / counted : NAN);
  std::printf("ours more than 15 points behind cbc: %d; first root bound weaker than the LP relaxation: %d; root bound past "
              "the optimum: %d\n",
              behind, badfirst, overopt);
  TVKfreeenv(env);
  std::filesystem::remove_all(dir);
  return 0;
}

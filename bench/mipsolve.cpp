// The MIP search on generated MIPs (fixed seeds) and on the example models
// of GLPK converted to LP format by glpsol (Debian glpk-utils), beside the
// peer CBC (Debian coinor-cbc) in one run, one thread each: CBC's default
// (`cbc FILE -solve`), or with TVK_BENCH_CBCMODE=plain its plain search
// (no preprocessing, cuts or heuristics). Per instance: status, objective
// and nodes of both and the wall times; at the end the solved counts, the
// instances where the optima differ and the shifted geometric mean (shift
// 1 s) of our time over the peer's. TVK_BENCH_PARAMS sets parameters of
// our runs ("Name=value,...").
//
// With a folder that holds an optima.tsv (the shared MIP set), that set
// is run instead, and each answer is also compared with the published
// optimum ("infeasible" for the infeasible instances). Then the time and
// node of the first solution of both solvers are printed too, with the
// primal integral over the time limit (the integral of the primal gap
// |z - z*| / max(|z|, |z*|), 1 before the first solution and for a
// solution of the other sign; 0 once the run has ended at the optimum),
// the count of instances solved before branching and the shifted
// geometric means (shift 1 s) of time to optimality and primal integral.
//
//   bench_mipsolve [time limit in seconds, default 60] [name filter] [folder]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchmip.h"
#include "torvek_c.h"

namespace {

using namespace benchmip;

struct Answer {
  std::string status = "-";  // optimal, infeasible, unbounded, limit, error
  double obj = NAN;
  double nodes = 0;
  double seconds = 0;
  // Incumbents as (seconds, objective) in the order found, and the node
  // count at the first one.
  std::vector<std::pair<double, double>> incumbents;
  double firstnode = NAN;
};

double primalgap(double z, double opt) {
  if (std::fabs(z) < 1e-9 && std::fabs(opt) < 1e-9) return 0;
  if (z * opt < 0) return 1;
  return std::min(1.0, std::fabs(z - opt) / std::max(std::fabs(z), std::fabs(opt)));
}

// The primal integral of a run over [0, limit] against the optimum opt;
// the gap counts as 0 after the end of a run that proved optimality.
double primalintegral(const Answer &a, double opt, double limit) {
  double t = 0, gap = 1, sum = 0;
  for (const auto &[at, z] : a.incumbents) {
    double s = std::min(at, limit);
    sum += gap * (s - t);
    t = s;
    gap = primalgap(z, opt);
  }
  double end = a.status == "optimal" ? std::min(a.seconds, limit) : limit;
  if (end > t) sum += gap * (end - t);
  return sum;
}

int recordincumbent(TVKmodel *, void *cbdata, int where, void *usrdata) {
  if (where != TVK_CB_MIPSOL) return 0;
  auto *a = static_cast<Answer *>(usrdata);
  double obj = 0, at = 0, nodes = 0;
  TVKcbget(cbdata, where, TVK_CB_MIPSOL_OBJ, &obj);
  TVKcbget(cbdata, where, TVK_CB_RUNTIME, &at);
  TVKcbget(cbdata, where, TVK_CB_MIPSOL_NODCNT, &nodes);
  if (a->incumbents.empty()) a->firstnode = nodes;
  if (a->incumbents.empty() || obj != a->incumbents.back().second) a->incumbents.emplace_back(at, obj);
  return 0;
}

Answer runours(TVKenv *env, const std::string &file, double limit) {
  Answer a;
  TVKmodel *m = nullptr;
  if (TVKreadmodel(env, file.c_str(), &m)) {
    a.status = "readerror";
    return a;
  }
  TVKenv *e = TVKgetenv(m);
  TVKsetintparam(e, "OutputFlag", 0);
  TVKsetintparam(e, "Threads", 1);
  TVKsetdblparam(e, "TimeLimit", limit);
  if (applyparams(e)) {
    TVKfreemodel(m);
    a.status = "paramerror";
    return a;
  }
  TVKsetcallbackfunc(m, recordincumbent, &a);
  double start = benchlp::now();
  int rc = TVKoptimize(m);
  a.seconds = benchlp::now() - start;
  int status = 0;
  if (rc || TVKgetintattr(m, "Status", &status)) {
    a.status = "error" + std::to_string(rc);
  } else {
    a.status = status == 2 ? "optimal" : status == 3 ? "infeasible" : status == 5 ? "unbounded"
               : status == 4 ? "inf_or_unbd" : "limit";
    TVKgetdblattr(m, "ObjVal", &a.obj);
    TVKgetdblattr(m, "NodeCount", &a.nodes);
  }
  TVKfreemodel(m);
  return a;
}

bool cbcplain() {
  const char *m = std::getenv("TVK_BENCH_CBCMODE");
  return m && std::string(m) == "plain";
}

Answer runcbc(const std::string &file, const std::filesystem::path &dir, double limit) {
  Answer a;
  // CBC's files go to the scratch folder, never next to the instance.
  std::string base = (dir / std::filesystem::path(file).filename()).string();
  std::string sol = base + ".cbcsol", out = base + ".cbcout";
  std::string cmd = "cbc " + file + " -threads 1 -sec " + std::to_string(static_cast<int>(limit)) +
                    (cbcplain() ? " -preprocess off -cuts off -heuristics off" : "") + " -solve -solu " + sol +
                    " > " + out + " 2>&1";
  double start = benchlp::now();
  int rc = std::system(cmd.c_str());
  a.seconds = benchlp::now() - start;
  std::ifstream in(sol);
  std::string line;
  if (rc == 0 && std::getline(in, line)) {
    if (line.find("nfeasible") != std::string::npos)
      a.status = "infeasible";
    else if (line.find("nbounded") != std::string::npos)
      a.status = "unbounded";
    else if (line.rfind("Optimal", 0) == 0)
      a.status = "optimal";
    else
      a.status = "limit";
    size_t at = line.find("objective value");
    if (at != std::string::npos) a.obj = std::atof(line.c_str() + at + 16);
  }
  std::ifstream log(out);
  while (std::getline(log, line)) {
    if (line.rfind("Enumerated nodes:", 0) == 0) a.nodes = std::atof(line.c_str() + 17);
    // "Integer solution of Z found [by H] after I iterations and N nodes (T seconds)"
    size_t at = line.find("Integer solution of ");
    size_t after = line.find(" after ", at == std::string::npos ? 0 : at);
    size_t open = line.rfind('(');
    if (at == std::string::npos || after == std::string::npos || open == std::string::npos) continue;
    double z = std::atof(line.c_str() + at + 20);
    size_t and_ = line.find(" and ", after);
    if (a.incumbents.empty() && and_ != std::string::npos) a.firstnode = std::atof(line.c_str() + and_ + 5);
    a.incumbents.emplace_back(std::atof(line.c_str() + open + 1), z);
  }
  // A model its preprocessing solves shows no incumbent line: the
  // solution is then found at the end, before any branching.
  if (a.status == "optimal" && a.incumbents.empty()) {
    a.incumbents.emplace_back(a.seconds, a.obj);
    a.firstnode = 0;
  }
  // The log shows the objective of the minimisation it solves: a
  // maximisation shows up negated.
  if (!std::isnan(a.obj) && !a.incumbents.empty() && a.incumbents.back().second * a.obj < 0)
    for (auto &inc : a.incumbents) inc.second = -inc.second;
  std::filesystem::remove(sol);
  std::filesystem::remove(out);
  return a;
}

bool sameanswer(const Answer &a, const Answer &b) {
  if (a.status != b.status) return false;
  if (a.status != "optimal") return true;
  return std::fabs(a.obj - b.obj) <= 1e-6 * std::max(1.0, std::fabs(b.obj));
}

}  // namespace

int main(int argc, char **argv) {
  benchlp::onethreadblas(argv);
  BenchStart start;
  if (!startbench(argc, argv, "bench_mipsolve", &start)) return 1;
  double limit = start.limit;
  const std::filesystem::path &dir = start.dir;
  TVKenv *env = start.env;
  const std::vector<std::string> &files = start.files, &published = start.published;
  bool cbc = havecbc();

  std::printf("%-26s %-11s %14s %9s %8s   %-11s %14s %9s %8s\n", "instance", "ours", "objective", "nodes", "time",
              cbc ? (cbcplain() ? "cbc plain" : "cbc default") : "(no cbc)", "objective", "nodes", "time");
  int oursolved = 0, cbcsolved = 0, differ = 0, compared = 0, wrong = 0;
  double logratio = 0;
  // Primal figures over the feasible instances with a published optimum.
  int feasible = 0, ourroot = 0, cbcroot = 0;
  double logtime[2] = {0, 0}, logintegral[2] = {0, 0}, logfirst[2] = {0, 0};
  std::string primal;
  for (size_t k = 0; k < files.size(); k++) {
    const std::string &file = files[k];
    Answer a = runours(env, file, limit);
    Answer b = cbc ? runcbc(file, dir, limit) : Answer{};
    bool asolved = a.status == "optimal" || a.status == "infeasible" || a.status == "unbounded";
    bool bsolved = b.status == "optimal" || b.status == "infeasible" || b.status == "unbounded";
    oursolved += asolved;
    cbcsolved += bsolved;
    const char *mark = "";
    if (!published.empty() && asolved) {
      Answer want;
      want.status = published[k] == "infeasible" ? "infeasible" : "optimal";
      want.obj = std::atof(published[k].c_str());
      if (!sameanswer(a, want)) {
        wrong++;
        mark = "  WRONG";
      }
    }
    if (cbc) {
      if (asolved && bsolved && !sameanswer(a, b)) {
        differ++;
        mark = "  DIFFERENT";
      }
      compared++;
      // An instance not solved counts with the full time limit.
      double ta = asolved ? std::min(a.seconds, limit) : limit, tb = bsolved ? std::min(b.seconds, limit) : limit;
      logratio += std::log((ta + 1) / (tb + 1));
    }
    std::string stem = stemof(file);
    if (!published.empty() && published[k] != "infeasible") {
      double opt = std::atof(published[k].c_str());
      const Answer *r[2] = {&a, &b};
      char buf[256];
      int len = std::snprintf(buf, sizeof buf, "%-26s", stem.c_str());
      for (int s = 0; s < (cbc ? 2 : 1); s++) {
        const Answer &x = *r[s];
        bool solved = x.status == "optimal";
        double first = x.incumbents.empty() ? limit : std::min(x.incumbents.front().first, limit);
        double integral = primalintegral(x, opt, limit);
        logtime[s] += std::log((solved ? std::min(x.seconds, limit) : limit) + 1);
        logintegral[s] += std::log(integral + 1);
        logfirst[s] += std::log(first + 1);
        if (!x.incumbents.empty() && x.firstnode == 0) (s ? cbcroot : ourroot)++;
        len += std::snprintf(buf + len, sizeof buf - len, "  %8.2fs %8.0f %9.3f", first,
                             x.incumbents.empty() ? NAN : x.firstnode, integral);
      }
      primal += std::string(buf) + "\n";
      feasible++;
    }
    std::printf("%-26s %-11s %14.6g %9.0f %7.2fs   %-11s %14.6g %9.0f %7.2fs%s\n", stem.c_str(), a.status.c_str(), a.obj, a.nodes, a.seconds,
                b.status.c_str(), b.obj, b.nodes, b.seconds, mark);
    std::fflush(stdout);
  }
  std::printf("\nsolved within %.0f s: ours %d of %zu", limit, oursolved, files.size());
  if (!published.empty()) std::printf(" (%d differ from the published optimum)", wrong);
  if (cbc) {
    std::printf(", cbc %s %d; different answers %d\n", cbcplain() ? "plain" : "default", cbcsolved, differ);
    std::printf("shifted geometric mean (shift 1 s) of our time over cbc's: %.3f\n",
                compared ? std::exp(logratio / compared) : NAN);
  } else {
    std::printf("\n");
  }
  if (feasible) {
    std::printf("\n%-26s  %9s %8s %9s  %9s %8s %9s\n%s", "first solution, integral", "ours 1st", "node",
                "integral", "cbc 1st", "node", "integral", primal.c_str());
    for (int s = 0; s < (cbc ? 2 : 1); s++)
      std::printf("%s: first solution before branching on %d of %d; shifted geometric means (1 s): time to "
                  "optimality %.3f s, time to first solution %.3f s, primal integral %.3f\n",
                  s ? "cbc " : "ours", s ? cbcroot : ourroot, feasible, std::exp(logtime[s] / feasible) - 1,
                  std::exp(logfirst[s] / feasible) - 1, std::exp(logintegral[s] / feasible) - 1);
  }
  TVKfreeenv(env);
  std::filesystem::remove_all(dir);
  return 0;
}

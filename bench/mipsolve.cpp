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
// optimum ("infeasible" for the infeasible instances).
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
};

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

Answer runcbc(const std::string &file, double limit) {
  Answer a;
  std::string sol = file + ".cbcsol", out = file + ".cbcout";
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
  while (std::getline(log, line))
    if (line.rfind("Enumerated nodes:", 0) == 0) a.nodes = std::atof(line.c_str() + 17);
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
  for (size_t k = 0; k < files.size(); k++) {
    const std::string &file = files[k];
    Answer a = runours(env, file, limit);
    Answer b = cbc ? runcbc(file, limit) : Answer{};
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
  TVKfreeenv(env);
  std::filesystem::remove_all(dir);
  return 0;
}

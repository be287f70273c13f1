// MIP presolve on the shared MIP set: per instance the rows and columns
// before and after TVKpresolvemodel (default parameters), the presolve
// time, and, when the peer CBC (Debian coinor-cbc) is installed, the
// optimum the peer finds for the presolved model written as MPS, beside
// the published optimum of the original. A presolve that keeps the optimum
// shows the two equal; the totals give the share of rows and columns
// removed.
//
// TVK_BENCH_PARAMS ("Name=value,...") sets parameters of the presolve.
//
//   bench_mippresolve [folder of the MIP set] [peer time limit in seconds]
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../tests/io/optima.h"
#include "benchmip.h"
#include "torvek_c.h"

namespace {

bool havepeer() { return std::system("command -v cbc > /dev/null 2>&1") == 0; }

// The peer's optimum of an MPS file, or "-" when it found none in time.
std::string peeroptimum(const std::string &file, bool maximise, int seconds) {
  std::string sol = file + ".sol";
  std::string cmd = "cbc " + file + (maximise ? " -max" : "") + " -threads 1 -sec " + std::to_string(seconds) +
                    " -solve -solu " + sol + " > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return "-";
  std::ifstream in(sol);
  std::string line;
  std::getline(in, line);
  std::filesystem::remove(sol);
  if (line.find("nfeasible") != std::string::npos) return "infeasible";
  if (line.rfind("Optimal", 0) != 0) return "-";
  size_t at = line.find("objective value");
  return at == std::string::npos ? "-" : line.substr(at + 16);
}

}  // namespace

int main(int argc, char **argv) {
  std::string folder = argc > 1 ? argv[1] : "../shared/data/mip";
  int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  std::map<std::string, std::string> optima;
  for (const auto &[name, value] : tvktest::readoptimatext(folder)) optima[name] = value;
  if (optima.empty()) {
    std::fprintf(stderr, "no optima.tsv in %s\n", folder.c_str());
    return 1;
  }
  bool peer = havepeer();
  TVKenv *env = nullptr;
  if (TVKemptyenv(&env) || TVKsetintparam(env, "OutputFlag", 0) || TVKstartenv(env)) return 1;
  std::string tmp = std::filesystem::temp_directory_path() / "bench_mippresolve.mps";
  std::printf("%-40s %7s %7s %7s %7s %8s %16s %16s\n", "instance", "rows", "cols", "rows'", "cols'", "time",
              "optimum", peer ? "peer on presolved" : "(no peer)");
  double rows = 0, cols = 0, rowsafter = 0, colsafter = 0;
  int agree = 0, compared = 0;
  for (const auto &[name, optimum] : optima) {
    std::string file = folder + "/" + name + ".mps.gz";
    TVKmodel *m = nullptr;
    if (TVKreadmodel(env, file.c_str(), &m)) continue;
    TVKsetintparam(TVKgetenv(m), "OutputFlag", 0);
    if (benchmip::applyparams(TVKgetenv(m))) {
      std::fprintf(stderr, "bad TVK_BENCH_PARAMS\n");
      return 1;
    }
    int n = 0, r = 0, sense = 1;
    TVKgetintattr(m, "NumVars", &n);
    TVKgetintattr(m, "NumConstrs", &r);
    TVKgetintattr(m, "ModelSense", &sense);
    auto start = std::chrono::steady_clock::now();
    TVKmodel *pre = nullptr;
    int rc = TVKpresolvemodel(m, &pre);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int pn = 0, pr = 0;
    std::string answer = "-";
    if (rc) {
      answer = "error " + std::to_string(rc);
    } else if (!pre) {
      // Presolve proved the model infeasible (or unbounded, which no
      // instance of the set is).
      answer = "infeasible";
    } else {
      TVKgetintattr(pre, "NumVars", &pn);
      TVKgetintattr(pre, "NumConstrs", &pr);
      if (peer && TVKwrite(pre, tmp.c_str()) == 0) answer = peeroptimum(tmp, sense == -1, seconds);
      TVKfreemodel(pre);
    }
    rows += r;
    cols += n;
    rowsafter += pr;
    colsafter += pn;
    if (peer && answer != "-") {
      compared++;
      double a = std::atof(answer.c_str()), b = std::atof(optimum.c_str());
      bool same = answer == optimum || (answer != "infeasible" && optimum != "infeasible" &&
                                        std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)));
      agree += same;
    }
    std::printf("%-40s %7d %7d %7d %7d %7.2fs %16s %16s\n", name.c_str(), r, n, pr, pn, t, optimum.c_str(),
                answer.c_str());
    TVKfreemodel(m);
  }
  std::filesystem::remove(tmp);
  std::printf("\nremoved %.1f%% of the rows and %.1f%% of the columns in total\n", 100.0 * (rows - rowsafter) / rows,
              100.0 * (cols - colsafter) / cols);
  if (peer) std::printf("peer optimum of the presolved model equals the published optimum on %d of %d\n", agree,
                        compared);
  TVKfreeenv(env);
  return 0;
}

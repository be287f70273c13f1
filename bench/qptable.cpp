// The QP simplex over the Maros-Meszaros convex QP set: for every instance
// (or the names given on the command line) status, relative objective error
// against the published optimum, iterations and seconds, each run with a
// time limit (default 60 s, TVK_QP_TIMELIMIT to change), one thread,
// presolve off, Method 0 unless TVK_QP_METHOD says otherwise. The last line
// counts the instances solved to 1e-6 relative within the limit. Run from
// the checkout (or set TVK_QP_DIR to the folder of the instances).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

// The instance folder: TVK_QP_DIR, else the shared data beside the checkout.
std::string DIR = std::getenv("TVK_QP_DIR") ? std::getenv("TVK_QP_DIR") : "../shared/data/maros-meszaros";

std::map<std::string, double> optima() {
  std::map<std::string, double> out;
  std::ifstream f(DIR + "/optima.tsv");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string name;
    double v;
    if (s >> name >> v) out[name] = v;
  }
  return out;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char **argv) {
  std::map<std::string, double> opt = optima();
  std::vector<std::string> names;
  for (int i = 1; i < argc; i++) names.push_back(argv[i]);
  if (names.empty())
    for (auto &kv : opt) names.push_back(kv.first);
  double limit = std::getenv("TVK_QP_TIMELIMIT") ? std::atof(std::getenv("TVK_QP_TIMELIMIT")) : 60.0;
  int method = std::getenv("TVK_QP_METHOD") ? std::atoi(std::getenv("TVK_QP_METHOD")) : 0;
  TVKenv *env = nullptr;
  if (TVKemptyenv(&env) || TVKsetintparam(env, "OutputFlag", 0) || TVKstartenv(env)) return 1;
  std::printf("QP simplex (Method %d), one thread, presolve off, %.0f s limit per instance\n", method, limit);
  std::printf("%-12s %8s %8s %-12s %10s %10s %8s\n", "name", "rows", "cols", "status", "relerr", "iters", "seconds");
  int solved = 0, total = 0;
  for (const std::string &name : names) {
    std::string file = DIR + "/" + name + ".qps.gz";
    TVKmodel *model = nullptr;
    if (TVKreadmodel(env, file.c_str(), &model)) {
      std::printf("%-12s unreadable\n", name.c_str());
      continue;
    }
    total++;
    TVKenv *menv = TVKgetenv(model);
    TVKsetintparam(menv, "Method", method);
    TVKsetintparam(menv, "Threads", 1);
    TVKsetintparam(menv, "Presolve", 0);
    TVKsetdblparam(menv, "TimeLimit", limit);
    // The positive semi-definiteness test belongs to the barrier, which is
    // not in the library; the set is convex.
    TVKsetintparam(menv, "TORV_PAR_QPSDCHECK", 0);
    int rows = 0, cols = 0;
    TVKgetintattr(model, "NumConstrs", &rows);
    TVKgetintattr(model, "NumVars", &cols);
    double t0 = now();
    int rc = TVKoptimize(model);
    double secs = now() - t0;
    int status = 0;
    double obj = NAN, iters = 0;
    TVKgetintattr(model, "Status", &status);
    TVKgetdblattr(model, "ObjVal", &obj);
    TVKgetdblattr(model, "IterCount", &iters);
    double err = NAN;
    if (opt.count(name) && status == TVK_OPTIMAL) err = std::fabs(obj - opt[name]) / std::max(1.0, std::fabs(opt[name]));
    bool ok = rc == 0 && status == TVK_OPTIMAL && err <= 1e-6 && secs <= limit;
    solved += ok;
    char st[32];
    if (rc) std::snprintf(st, sizeof st, "error %d", rc);
    else std::snprintf(st, sizeof st, "%d", status);
    std::printf("%-12s %8d %8d %-12s %10.2e %10.0f %8.2f%s\n", name.c_str(), rows, cols, st, err, iters, secs,
                ok ? "" : "  *");
    std::fflush(stdout);
    TVKfreemodel(model);
  }
  std::printf("solved within the limit to 1e-6 relative: %d of %d\n", solved, total);
  TVKfreeenv(env);
  return 0;
}

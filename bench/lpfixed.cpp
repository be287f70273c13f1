// The fixed cost of one TVKoptimize on small LPs: each instance is read
// once, then solved again and again from scratch (TVKreset between the
// solves), one thread, with the log on (to a callback that drops it, as a
// host that shows its log would have it) or off. Prints the mean time per
// solve, the fastest of TVK_BENCH_REPEAT rounds, for Presolve 0 and -1 and
// for Method 1 and the default method, and the iterations and Work of one
// solve so that runs can be compared without timing noise.
//
// Usage: bench_lpfixed [netlib-dir] [solves] [instance...]
//   defaults: /work/shared/data/netlib, 1000 solves, afiro sc50a kb2.
//   TVK_BENCH_LOG=0 runs with OutputFlag 0; TVK_BENCH_CONFIG=k (0 to 3) runs
//   only the k-th configuration of the table (for profiling one of them).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchlp.h"
#include "torvek_c.h"

namespace {

int droplog(char *, void *) { return 0; }

struct Figures {
  double secs = -1;  // mean seconds per solve
  int status = 0;
  double iters = 0, work = 0, obj = 0;
};

TVKenv *makeenv(int presolve, int method, bool log) {
  TVKenv *h = nullptr;
  if (TVKemptyenv(&h)) return nullptr;
  TVKsetintparam(h, "OutputFlag", log ? 1 : 0);
  TVKsetintparam(h, "LogToConsole", 0);
  TVKsetintparam(h, "Threads", 1);
  TVKsetintparam(h, "Presolve", presolve);
  TVKsetintparam(h, "Method", method);
  if (TVKstartenv(h)) {
    TVKfreeenv(h);
    return nullptr;
  }
  return h;
}

Figures run(const std::string &file, int presolve, int method, int solves, bool log) {
  Figures f;
  TVKenv *h = makeenv(presolve, method, log);
  if (!h) return f;
  TVKmodel *m = nullptr;
  if (TVKreadmodel(h, file.c_str(), &m) != 0) {
    TVKfreeenv(h);
    return f;
  }
  TVKsetlogcallbackfunc(m, droplog, nullptr);
  double best = 1e100;
  for (int r = 0; r < benchlp::repeats(); r++) {
    double t0 = benchlp::now();
    for (int k = 0; k < solves; k++) {
      TVKreset(m, 0);
      if (TVKoptimize(m) != 0) {
        TVKfreemodel(m);
        TVKfreeenv(h);
        return f;
      }
    }
    best = std::min(best, (benchlp::now() - t0) / solves);
  }
  f.secs = best;
  TVKgetintattr(m, "Status", &f.status);
  TVKgetdblattr(m, "IterCount", &f.iters);
  TVKgetdblattr(m, "Work", &f.work);
  TVKgetdblattr(m, "ObjVal", &f.obj);
  TVKfreemodel(m);
  TVKfreeenv(h);
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  benchlp::onethreadblas(argv);
  std::string dir = argc > 1 ? argv[1] : "/work/shared/data/netlib";
  int solves = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  std::vector<std::string> names;
  for (int i = 3; i < argc; i++) names.push_back(argv[i]);
  if (names.empty()) names = {"afiro", "sc50a", "kb2"};
  const char *logenv = std::getenv("TVK_BENCH_LOG");
  bool log = !logenv || std::atoi(logenv) != 0;
  struct Config {
    const char *label;
    int presolve, method;
  } configs[] = {{"Presolve 0, Method 1", 0, 1},
                 {"Presolve 0, default", 0, -1},
                 {"Presolve -1, Method 1", -1, 1},
                 {"Presolve -1, default", -1, -1}};
  std::printf("Fixed cost of TVKoptimize, one thread, log %s, %d solves per round, fastest of %d rounds\n",
              log ? "on (callback)" : "off", solves, benchlp::repeats());
  std::printf("%-10s %-24s %12s %8s %6s %18s %24s\n", "instance", "configuration", "us/solve", "status", "iters",
              "work", "objective");
  const char *only = std::getenv("TVK_BENCH_CONFIG");
  int pick = only ? std::atoi(only) : -1;
  for (const std::string &name : names) {
    std::string file = dir + "/" + name + ".mps.gz";
    for (int k = 0; k < 4; k++) {
      if (pick >= 0 && k != pick) continue;
      const Config &c = configs[k];
      Figures f = run(file, c.presolve, c.method, solves, log);
      std::printf("%-10s %-24s %12.1f %8d %6.0f %18.10e %24.16e\n", name.c_str(), c.label, f.secs * 1e6, f.status,
                  f.iters, f.work, f.obj);
    }
  }
  return 0;
}

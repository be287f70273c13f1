// LP presolve on the Netlib set: how much it removes and what it buys.
// For every instance, in one run:
// - reduction: rows and columns of the model as read and of the model our
//   presolve leaves (TVKpresolvemodel with Method 1, one thread), beside
//   the presolved size CLP's presolve reports ("Presolve R (-r) rows, C (-c)
//   columns" of `clp FILE -presolve on -dualsimplex`);
// - single-threaded solve times (Threads 1) through TVKoptimize on a fresh
//   model per run: ours with presolve off (Presolve 0, Method 1), with
//   presolve on (Presolve -1, Method 1) and with defaults (Presolve -1,
//   default Method), each with its status and relative objective error
//   against optima.tsv, and whether it logged "Extra simplex iterations
//   after uncrush"; CLP's dual simplex with presolve off and with presolve
//   on (its default), one thread.
// Times are wall seconds of the solve alone, the fastest of k runs taken in turns: ours
// measured around TVKoptimize (the file read is outside), CLP's as its run
// less a run that only reads the file. The summary gives the rows and
// columns removed in total (ours and CLP, absolute and percent), the
// shifted geometric means (shift 10 ms) of ours-on over ours-off, of
// CLP-on over CLP-off and of ours-default over CLP-default with the ten
// worst instances of the last (iterations and seconds of both), and the
// count of instances optimal within 1e-9 per configuration (CLP's
// objective as its log prints it).
// Usage: bench_presolve [netlib-dir] [instance...]; TVK_BENCH_NOCLP=1 skips
// CLP, TVK_BENCH_REPEAT=k sets the runs per time (default 3),
// TVK_BENCH_PARAMS="Name=value ..." adds parameters to all our runs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "benchlp.h"
#include "torvek_c.h"

namespace {

using benchlp::now;

constexpr double kShift = 0.01;
constexpr double kTol = 1e-9;

// One solve of one configuration: the fastest run's seconds (-1 when a
// run failed), its status and objective, and whether any run re-solved
// after uncrush.
struct Run {
  double secs = -1;
  int rc = 0, status = 0;
  double obj = 0, err = 1e100, iters = -1;
  bool extra = false;
  bool ok() const { return rc == 0 && status == 2 && err <= kTol; }
};

// A CLP run: seconds less the read-only run (-1 when absent or failed),
// whether its log says optimal, its objective.
struct ClpRun {
  double secs = -1;
  bool optimal = false;
  double obj = 0, err = 1e100, iters = -1;
  bool ok() const { return optimal && err <= kTol; }
};

struct Result {
  std::string name;
  int rows = -1, cols = -1;        // as read
  int prerows = -1, precols = -1;  // our presolved model; -1 when none
  int prerc = 0;
  int clprows = -1, clpcols = -1;  // CLP's presolved model; -1 when not logged
  Run off, on, def;
  ClpRun clpoff, clpon;
};

enum Config { OFF, ON, DEFAULT };

void extraparams(TVKenv *h) {
  const char *extra = std::getenv("TVK_BENCH_PARAMS");
  if (!extra) return;
  std::istringstream s(extra);
  std::string kv;
  while (s >> kv) {
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
    if (TVKsetintparam(h, k.c_str(), std::atoi(v.c_str())) != 0) TVKsetdblparam(h, k.c_str(), std::atof(v.c_str()));
  }
}

// An environment for one configuration; the log goes to the callback only.
TVKenv *makeenv(Config c, bool log) {
  TVKenv *h = nullptr;
  if (TVKemptyenv(&h)) return nullptr;
  TVKsetintparam(h, "OutputFlag", log ? 1 : 0);
  TVKsetintparam(h, "LogToConsole", 0);
  TVKsetintparam(h, "Threads", 1);
  TVKsetintparam(h, "Presolve", c == OFF ? 0 : -1);
  if (c != DEFAULT) TVKsetintparam(h, "Method", 1);
  extraparams(h);
  if (TVKstartenv(h)) {
    TVKfreeenv(h);
    return nullptr;
  }
  return h;
}

int uncrushline(char *msg, void *data) {
  if (std::strstr(msg, "Extra simplex iterations after uncrush")) *static_cast<bool *>(data) = true;
  return 0;
}

std::string path(const std::string &dir, const std::string &name) { return dir + "/" + name + ".mps.gz"; }

// One timed TVKoptimize on a freshly read model.
Run solveonce(const std::string &file, Config c, double optimum) {
  Run r;
  TVKenv *h = makeenv(c, true);
  if (!h) {
    r.rc = -1;
    return r;
  }
  TVKmodel *m = nullptr;
  if ((r.rc = TVKreadmodel(h, file.c_str(), &m)) != 0) {
    TVKfreeenv(h);
    return r;
  }
  TVKsetlogcallbackfunc(m, uncrushline, &r.extra);
  double t0 = now();
  r.rc = TVKoptimize(m);
  double t = now() - t0;
  if (r.rc == 0) {
    r.secs = t;
    TVKgetintattr(m, "Status", &r.status);
    TVKgetdblattr(m, "IterCount", &r.iters);
    if (r.status == 2 && TVKgetdblattr(m, "ObjVal", &r.obj) == 0)
      r.err = std::fabs(r.obj - optimum) / std::max(1.0, std::fabs(optimum));
  }
  TVKfreemodel(m);
  TVKfreeenv(h);
  return r;
}

// The fastest of reps runs of each configuration; a failing run decides
// that configuration's result. The configurations take turns run by run,
// so that a change of the machine's speed during the reps reaches them
// all alike rather than the ones that happen to run in a slow minute.
void solve(const std::string &file, double optimum, int reps, Run *out[3]) {
  const Config configs[3] = {OFF, ON, DEFAULT};
  bool extra[3] = {false, false, false}, done[3] = {false, false, false};
  for (int k = 0; k < reps; k++) {
    for (int c = 0; c < 3; c++) {
      if (done[c]) continue;
      Run r = solveonce(file, configs[c], optimum);
      extra[c] = extra[c] || r.extra;
      if (r.secs < 0) {
        *out[c] = r;
        done[c] = true;
      } else if (k == 0 || r.secs < out[c]->secs) {
        *out[c] = r;
      }
    }
  }
  for (int c = 0; c < 3; c++) out[c]->extra = extra[c];
}

// The size of the model as read and as our presolve leaves it.
void reduction(const std::string &file, Result *res) {
  TVKenv *h = makeenv(ON, false);
  if (!h) {
    res->prerc = -1;
    return;
  }
  TVKmodel *m = nullptr, *pre = nullptr;
  if ((res->prerc = TVKreadmodel(h, file.c_str(), &m)) != 0) {
    TVKfreeenv(h);
    return;
  }
  TVKgetintattr(m, "NumConstrs", &res->rows);
  TVKgetintattr(m, "NumVars", &res->cols);
  res->prerc = TVKpresolvemodel(m, &pre);
  if (res->prerc == 0 && pre) {
    TVKgetintattr(pre, "NumConstrs", &res->prerows);
    TVKgetintattr(pre, "NumVars", &res->precols);
    TVKfreemodel(pre);
  }
  TVKfreemodel(m);
  TVKfreeenv(h);
}

// Wall seconds of a shell command, its output into out (or discarded).
double wall(const std::string &cmd, const std::string &out) {
  double t0 = now();
  int rc = std::system((cmd + " > '" + (out.empty() ? std::string("/dev/null") : out) + "' 2>&1").c_str());
  return rc == 0 ? now() - t0 : -1;
}

// CLP's log: the presolved size and the final status and objective.
void readclplog(const std::string &log, double optimum, ClpRun *r, Result *res) {
  FILE *f = std::fopen(log.c_str(), "r");
  if (!f) return;
  char line[2048];
  while (std::fgets(line, sizeof line, f)) {
    int pr, pc, dr, dc;
    if (res && std::sscanf(line, "Presolve %d (%d) rows, %d (%d) columns", &pr, &dr, &pc, &dc) == 4) {
      res->clprows = pr;
      res->clpcols = pc;
    }
    const char *at = std::strstr(line, "Optimal objective ");
    if (at == line) {
      r->optimal = true;
      r->obj = std::strtod(at + std::strlen("Optimal objective "), nullptr);
      r->err = std::fabs(r->obj - optimum) / std::max(1.0, std::fabs(optimum));
      // "Optimal objective V - N iterations time T"
      if (const char *it = std::strstr(at, " - ")) r->iters = std::strtod(it + 3, nullptr);
    }
  }
  std::fclose(f);
}

// CLP's dual simplex with presolve off and on, one thread; each time the
// fastest of reps runs less the fastest read-only run.
void clpsolve(const std::string &dir, const std::string &name, double optimum, int reps, Result *res) {
  std::string tmp = "/tmp/tvk_bench_presolve_" + std::to_string(getpid()) + "_" + name;
  std::string mps = tmp + ".mps", log = tmp + ".log";
  if (std::system(("gzip -dc '" + path(dir, name) + "' > '" + mps + "'").c_str()) != 0) return;
  std::string base = "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 clp '" + mps + "'";
  std::string off = base + " -presolve off -dualsimplex -quit", on = base + " -presolve on -dualsimplex -quit";
  double toff = 1e100, ton = 1e100, tread = 1e100;
  for (int k = 0; k < reps && toff >= 0 && ton >= 0 && tread >= 0; k++) {
    double a = wall(off, k == 0 ? log : ""), b, c;
    if (k == 0) readclplog(log, optimum, &res->clpoff, nullptr);
    b = wall(on, k == 0 ? log : "");
    if (k == 0) readclplog(log, optimum, &res->clpon, res);
    c = wall(base + " -quit", "");
    toff = a < 0 ? -1 : std::min(toff, a);
    ton = b < 0 ? -1 : std::min(ton, b);
    tread = c < 0 ? -1 : std::min(tread, c);
  }
  if (tread >= 0) {
    if (toff >= 0) res->clpoff.secs = std::max(0.0, toff - tread);
    if (ton >= 0) res->clpon.secs = std::max(0.0, ton - tread);
  }
  std::remove(mps.c_str());
  std::remove(log.c_str());
}

double ratio(double a, double b) { return (a + kShift) / (b + kShift); }

// A configuration's mark in the table: '.' optimal within 1e-9, 'e'
// optimal with a larger error, 'x' any other outcome.
char mark(const Run &r) { return r.ok() ? '.' : (r.rc == 0 && r.status == 2 ? 'e' : 'x'); }
char mark(const ClpRun &r, bool clp) { return !clp ? ' ' : r.ok() ? '.' : (r.optimal ? 'e' : 'x'); }

std::string num(double v, const char *fmt, bool have) {
  if (!have) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Shifted geometric mean of a/b over the pairs where both ran.
struct Mean {
  double logsum = 0;
  int n = 0;
  void add(double a, double b) {
    if (a < 0 || b < 0) return;
    logsum += std::log(ratio(a, b));
    n++;
  }
  double value() const { return n ? std::exp(logsum / n) : 0.0; }
};

void printrow(const Result &r, bool clp) {
  bool pre = r.prerows >= 0, cp = r.clprows >= 0;
  bool both = r.on.secs >= 0 && r.off.secs >= 0;
  bool vs = r.def.secs >= 0 && r.clpon.secs >= 0;
  std::printf("%-9s %6d %6d | %6s %6s | %6s %6s | %8.3f %8.3f %8.3f | %8s %8s | %6s %6s %6s | %c%c%c%c%c %c%c %8.1e",
              r.name.c_str(), r.rows, r.cols, num(r.prerows, "%.0f", pre).c_str(),
              num(r.precols, "%.0f", pre).c_str(), num(r.clprows, "%.0f", cp).c_str(),
              num(r.clpcols, "%.0f", cp).c_str(), r.off.secs, r.on.secs, r.def.secs,
              num(r.clpoff.secs, "%.3f", r.clpoff.secs >= 0).c_str(),
              num(r.clpon.secs, "%.3f", r.clpon.secs >= 0).c_str(),
              num(ratio(r.on.secs, r.off.secs), "%.2f", both).c_str(),
              num(ratio(r.clpon.secs, r.clpoff.secs), "%.2f", r.clpon.secs >= 0 && r.clpoff.secs >= 0).c_str(),
              num(ratio(r.def.secs, r.clpon.secs), "%.2f", vs).c_str(), mark(r.off), mark(r.on), mark(r.def),
              mark(r.clpoff, clp), mark(r.clpon, clp), r.on.extra ? 'u' : '.', r.def.extra ? 'u' : '.',
              std::max({r.off.err, r.on.err, r.def.err}));
  for (const Run *x : {&r.off, &r.on, &r.def})
    if (!x->ok()) std::printf("  [%s rc %d status %d]", x == &r.off ? "off" : x == &r.on ? "on" : "def", x->rc, x->status);
  if (r.prerc) std::printf("  [presolvemodel rc %d]", r.prerc);
  std::printf("\n");
  std::fflush(stdout);
}

// Removed rows and columns, summed over the instances where both sizes
// are known.
struct Removed {
  long rows = 0, cols = 0, rowsleft = 0, colsleft = 0;
  int n = 0;
  void add(int r, int c, int pr, int pc) {
    if (pr < 0 || pc < 0) return;
    rows += r;
    cols += c;
    rowsleft += pr;
    colsleft += pc;
    n++;
  }
  void print(const char *who) const {
    long dr = rows - rowsleft, dc = cols - colsleft;
    std::printf("%-5s removed %ld of %ld rows (%.1f %%), %ld of %ld columns (%.1f %%) over %d instances\n", who, dr,
                rows, rows ? 100.0 * dr / rows : 0.0, dc, cols, cols ? 100.0 * dc / cols : 0.0, n);
  }
};

void summary(const std::vector<Result> &all, bool clp) {
  Removed ours, theirs, ourscommon;
  Mean onoff, clponoff, defclp;
  int nok[5] = {0, 0, 0, 0, 0}, extra[2] = {0, 0};
  for (const Result &r : all) {
    ours.add(r.rows, r.cols, r.prerows, r.precols);
    theirs.add(r.rows, r.cols, r.clprows, r.clpcols);
    if (r.clprows >= 0) ourscommon.add(r.rows, r.cols, r.prerows, r.precols);
    onoff.add(r.on.secs, r.off.secs);
    clponoff.add(r.clpon.secs, r.clpoff.secs);
    defclp.add(r.def.secs, r.clpon.secs);
    nok[0] += r.off.ok();
    nok[1] += r.on.ok();
    nok[2] += r.def.ok();
    nok[3] += r.clpoff.ok();
    nok[4] += r.clpon.ok();
    extra[0] += r.on.extra;
    extra[1] += r.def.extra;
  }
  std::printf("\nReduction (ours: TVKpresolvemodel, Method 1; CLP: its presolve log)\n");
  ours.print("ours");
  if (clp) {
    theirs.print("CLP");
    if (ourscommon.n != ours.n) ourscommon.print("ours*");
  }
  std::printf("\nTimes: one thread, fastest of the runs, shifted geometric means (shift 10 ms)\n");
  std::printf("ours presolve on / off (Method 1):         %.3f over %d instances\n", onoff.value(), onoff.n);
  if (clp) {
    std::printf("CLP presolve on / off (dual simplex):      %.3f over %d instances\n", clponoff.value(),
                clponoff.n);
    std::printf("ours default / CLP default dual (presolve on): %.3f over %d instances\n", defclp.value(),
                defclp.n);
    std::vector<const Result *> w;
    for (const Result &r : all)
      if (r.def.secs >= 0 && r.clpon.secs >= 0) w.push_back(&r);
    std::sort(w.begin(), w.end(), [](const Result *a, const Result *b) {
      return ratio(a->def.secs, a->clpon.secs) > ratio(b->def.secs, b->clpon.secs);
    });
    std::printf("worst ten of ours default / CLP default (iterations and seconds of each):\n");
    std::printf("  %-10s %6s %8s %9s %8s %9s\n", "instance", "ratio", "ours it", "ours s", "CLP it", "CLP s");
    for (size_t k = 0; k < w.size() && k < 10; k++)
      std::printf("  %-10s %6.2f %8.0f %9.3f %8.0f %9.3f\n", w[k]->name.c_str(),
                  ratio(w[k]->def.secs, w[k]->clpon.secs), w[k]->def.iters, w[k]->def.secs, w[k]->clpon.iters,
                  w[k]->clpon.secs);
  }
  size_t n = all.size();
  std::printf("\nOptimal within 1e-9 of optima.tsv: ours off %d, ours on %d, ours default %d", nok[0], nok[1],
              nok[2]);
  if (clp) std::printf(", CLP off %d, CLP on %d (objective as CLP prints it)", nok[3], nok[4]);
  std::printf(" of %zu\n", n);
  std::printf("\"Extra simplex iterations after uncrush\" logged: ours on %d, ours default %d of %zu\n", extra[0],
              extra[1], n);
  double tot[5] = {0, 0, 0, 0, 0};
  for (const Result &r : all) {
    tot[0] += std::max(0.0, r.off.secs);
    tot[1] += std::max(0.0, r.on.secs);
    tot[2] += std::max(0.0, r.def.secs);
    tot[3] += std::max(0.0, r.clpoff.secs);
    tot[4] += std::max(0.0, r.clpon.secs);
  }
  std::printf("total seconds: ours off %.2f, on %.2f, default %.2f", tot[0], tot[1], tot[2]);
  if (clp) std::printf(", CLP off %.2f, on %.2f", tot[3], tot[4]);
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  // One thread also inside the dense kernels.
  benchlp::onethreadblas(argv);
  std::string dir = argc > 1 ? argv[1] : "../shared/data/netlib";
  std::vector<std::pair<std::string, double>> optima = benchlp::readoptima(dir);
  if (optima.empty()) {
    std::fprintf(stderr, "no optima.tsv in %s\n", dir.c_str());
    return 2;
  }
  std::map<std::string, double> opt(optima.begin(), optima.end());
  std::vector<std::string> names;
  if (argc > 2) {
    names.assign(argv + 2, argv + argc);
  } else {
    for (auto &kv : opt) names.push_back(kv.first);
  }
  bool clp = benchlp::haveclp();
  int reps = std::getenv("TVK_BENCH_REPEAT") ? std::max(1, std::atoi(std::getenv("TVK_BENCH_REPEAT"))) : 3;
  std::printf("LP presolve on Netlib, one thread, fastest of %d runs: ours off (Presolve 0, Method 1), on (Presolve "
              "-1, Method 1), default (Presolve -1, default Method)%s\n",
              reps, clp ? "; CLP dual simplex, presolve off and on, same files" : "");
  std::printf("marks: off on def clpoff clpon ('.' optimal within 1e-9, 'e' optimal, larger error, 'x' other), "
              "then on def ('u' re-solved after uncrush); err: largest of ours\n");
  std::printf("%-9s %6s %6s | %6s %6s | %6s %6s | %8s %8s %8s | %8s %8s | %6s %6s %6s | %-8s %8s\n", "instance",
              "rows", "cols", "prerow", "precol", "clprow", "clpcol", "off s", "on s", "def s", "clpoff s", "clpon s",
              "on/off", "clpo/o", "defclp", "marks", "err");
  std::vector<Result> all;
  for (const std::string &nm : names) {
    auto it = opt.find(nm);
    double o = it == opt.end() ? 0.0 : it->second;
    std::string file = path(dir, nm);
    Result r;
    r.name = nm;
    reduction(file, &r);
    Run *runs[3] = {&r.off, &r.on, &r.def};
    solve(file, o, reps, runs);
    if (clp) clpsolve(dir, nm, o, reps, &r);
    printrow(r, clp);
    all.push_back(r);
  }
  summary(all, clp);
  bool allok = true;
  for (const Result &r : all) allok = allok && r.off.ok() && r.on.ok() && r.def.ok();
  return allok ? 0 : 1;
}

// Every QP of the Maros-Meszaros set solved twice with default settings
// (presolve on): as read, and as its epigraph QCP
//
//     min t + c0   s.t.  the same linear rows and bounds,
//                        (x'Qx)/2 + c'x - t <= 0,   t free,
//
// which (with -c, below) the presolve turns into a second-order cone model
// for the barrier. Both must reach the listed optimum. Per instance the table prints the QP's
// and the QCP's status, objective and seconds and the QCP's relative
// difference to the listed optimum; the last line counts the QCPs within
// 1e-6 relative among the instances whose QP solve reaches it. A QCP
// that misses is marked "*", one that takes over three times the QP's time
// (plus a second) "slow"; a sub-optimal or wrong QCP point gets a line with
// its largest violation and the row that holds it.
//
// The quadratic terms read back with TVKgetq are the objective's terms as
// the model holds them: a term q x_i x_j contributes q x_i x_j to the
// objective (the file's 1/2 is already applied). TVKaddqconstr takes terms
// in the same sense, so the terms go into the constraint unchanged.
//
// A lone quadratic constraint whose free column t appears in no row is
// moved back into the objective when the working model is built, so the
// plain epigraph is solved as the QP again. With -c, t also enters the
// row t - s = 0 with one more free column s of cost 0; the constraint then
// stays and goes through the second-order cone conversion.
//
// Usage: bench_qcpepigraph [-t SECONDS] [-p THREADS] [-c] [-v] [NAME...]
//   -t   time limit per solve (default 60 s)
//   -p   Threads for every solve (default 0: the solver's choice)
//   -c   keep the constraint from the move into the objective (see above)
//   -v   the solver logs of both solves
//   NAME an instance name (that one alone) or part of names (all that
//        contain it); all instances when none.
// Run from the checkout (or set TVK_QP_DIR to the folder of the instances).
#include <algorithm>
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

#include "benchio.h"
#include "torvek_c.h"

namespace {

std::string DIR = std::getenv("TVK_QP_DIR") ? std::getenv("TVK_QP_DIR") : "../shared/data/maros-meszaros";

std::map<std::string, double> optima() { return benchio::readoptima(DIR + "/optima.tsv"); }

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Turns the QP in `model` into its epigraph QCP in place. Returns the error
// code of the first call that fails.
int toepigraph(TVKmodel *model, int conepath) {
  int n = 0, qnz = 0, rc = 0;
  if ((rc = TVKgetintattr(model, "NumVars", &n))) return rc;
  std::vector<double> c(n), zero(n, 0.0);
  if ((rc = TVKgetdblattrarray(model, "Obj", 0, n, c.data()))) return rc;
  if ((rc = TVKgetq(model, &qnz, nullptr, nullptr, nullptr))) return rc;
  std::vector<int> qr(qnz + 1), qc(qnz + 1);
  std::vector<double> qv(qnz + 1);
  if ((rc = TVKgetq(model, &qnz, qr.data(), qc.data(), qv.data()))) return rc;
  std::vector<int> lind;
  std::vector<double> lval;
  for (int j = 0; j < n; j++)
    if (c[j] != 0) {
      lind.push_back(j);
      lval.push_back(c[j]);
    }
  lind.push_back(n);  // t, added below
  lval.push_back(-1.0);
  if ((rc = TVKdelq(model)) || (rc = TVKsetdblattrarray(model, "Obj", 0, n, zero.data())) ||
      (rc = TVKaddvar(model, 0, nullptr, nullptr, 1.0, -1e100, 1e100, 'C', "epi_t")) ||
      (rc = TVKupdatemodel(model)) ||
      (rc = TVKaddqconstr(model, static_cast<int>(lind.size()), lind.data(), lval.data(), qnz, qr.data(), qc.data(),
                          qv.data(), '<', 0.0, "epi")) ||
      (rc = TVKupdatemodel(model)))
    return rc;
  if (conepath) {
    const int ind[2] = {n, n + 1};
    const double val[2] = {1.0, -1.0};
    if ((rc = TVKaddvar(model, 0, nullptr, nullptr, 0.0, -1e100, 1e100, 'C', "epi_s")) ||
        (rc = TVKupdatemodel(model)) || (rc = TVKaddconstr(model, 2, ind, val, '=', 0.0, "epi_row")) ||
        (rc = TVKupdatemodel(model)))
      return rc;
  }
  return 0;
}

struct Run {
  int rc = 0, status = 0;
  double obj = NAN, secs = 0;
  std::string msg;
};

int THREADS = 0;

Run solve(TVKmodel *model, double limit) {
  Run r;
  TVKenv *menv = TVKgetenv(model);
  TVKsetdblparam(menv, "TimeLimit", limit);
  TVKsetintparam(menv, "Threads", THREADS);
  double t0 = now();
  r.rc = TVKoptimize(model);
  r.secs = now() - t0;
  if (r.rc) r.msg = TVKgeterrormsg(menv);
  TVKgetintattr(model, "Status", &r.status);
  if (!r.rc && r.status == TVK_OPTIMAL) TVKgetdblattr(model, "ObjVal", &r.obj);
  return r;
}

std::string show(const Run &r) {
  char buf[64];
  if (r.rc) std::snprintf(buf, sizeof buf, "err %d", r.rc);
  else std::snprintf(buf, sizeof buf, "%d", r.status);
  return buf;
}

double relerr(double v, double opt) { return std::fabs(v - opt) / std::max(1.0, std::fabs(opt)); }

// An argument that is an instance's name selects that instance alone;
// any other selects every instance whose name contains it.
bool wanted(const std::string &name, const std::vector<std::string> &filter, const std::map<std::string, double> &opt) {
  if (filter.empty()) return true;
  for (const std::string &f : filter)
    if (opt.count(f) ? name == f : name.find(f) != std::string::npos) return true;
  return false;
}

// The term convention on a model solved by hand: min x^2 + xy + y^2 - 3x
// has its optimum -3 at (2, -1); read with a factor 1/2 on the constraint's
// terms the epigraph would give -6 at (4, -2).
int checkconvention(TVKenv *env) {
  TVKmodel *m = nullptr;
  const double obj[2] = {-3, 0}, lb[2] = {-1e100, -1e100};
  const int qr[3] = {0, 0, 1}, qc[3] = {0, 1, 1};
  const double qv[3] = {1, 1, 1};
  if (TVKnewmodel(env, &m, "hand", 2, obj, lb, nullptr, nullptr, nullptr) || TVKaddqpterms(m, 3, qr, qc, qv) ||
      TVKupdatemodel(m))
    return 1;
  TVKmodel *e = TVKcopymodel(m);
  Run a = solve(m, 10), b = e && !toepigraph(e, 0) ? solve(e, 10) : Run{1, 0, NAN, 0, ""};
  std::printf("hand check, optimum -3: QP %s %.9g, epigraph QCP %s %.9g\n", show(a).c_str(), a.obj, show(b).c_str(),
              b.obj);
  TVKfreemodel(e);
  TVKfreemodel(m);
  return !(std::fabs(a.obj + 3) < 1e-6 && std::fabs(b.obj + 3) < 1e-6);
}

}  // namespace

int main(int argc, char **argv) {
  double limit = 60.0;
  int verbose = 0, conepath = 0;
  std::vector<std::string> filter;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "-t") && i + 1 < argc) limit = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "-p") && i + 1 < argc) THREADS = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "-v")) verbose = 1;
    else if (!std::strcmp(argv[i], "-c")) conepath = 1;
    else filter.push_back(argv[i]);
  }
  std::map<std::string, double> opt = optima();
  if (opt.empty()) {
    std::fprintf(stderr, "no optima.tsv in %s\n", DIR.c_str());
    return 1;
  }
  TVKenv *env = nullptr;
  if (TVKemptyenv(&env) || TVKsetintparam(env, "OutputFlag", 0) || TVKstartenv(env)) return 1;
  if (checkconvention(env)) std::printf("hand check failed: the terms are not carried over right\n");
  std::printf("defaults (presolve on), Threads %d, %.0f s limit per solve%s\n", THREADS, limit,
              conepath ? ", t also in the row t - s = 0, s free" : "");
  std::printf("%-12s %-9s %15s %8s | %-9s %15s %8s %10s\n", "name", "QP st", "QP obj", "QP s", "QCP st", "QCP obj",
              "QCP s", "QCP rel");
  int n = 0, k = 0;
  std::vector<std::string> notes;
  for (const auto &kv : opt) {
    const std::string &name = kv.first;
    if (!wanted(name, filter, opt)) continue;
    std::string file = DIR + "/" + name + ".qps.gz";
    TVKmodel *qp = nullptr;
    if (TVKreadmodel(env, file.c_str(), &qp)) {
      std::printf("%-12s unreadable\n", name.c_str());
      continue;
    }
    TVKsetintparam(TVKgetenv(qp), "OutputFlag", verbose);
    TVKmodel *qcp = TVKcopymodel(qp);
    int brc = qcp ? toepigraph(qcp, conepath) : TVK_ERROR_OUT_OF_MEMORY;
    Run a = solve(qp, limit);
    Run b;
    if (brc) {
      b.rc = brc;
      b.msg = qcp ? TVKgeterrormsg(TVKgetenv(qcp)) : "copy failed";
    } else {
      b = solve(qcp, limit);
    }
    const bool qpok = !a.rc && a.status == TVK_OPTIMAL && relerr(a.obj, kv.second) <= 1e-6;
    const bool qcpok = !b.rc && b.status == TVK_OPTIMAL && relerr(b.obj, kv.second) <= 1e-6;
    n += qpok;
    k += qpok && qcpok;
    double rel = b.status == TVK_OPTIMAL && !b.rc ? relerr(b.obj, kv.second) : NAN;
    const char *mark = !qpok ? "  (QP off)" : !qcpok ? "  *" : b.secs > 3 * a.secs + 1 ? "  slow" : "";
    std::printf("%-12s %-9s %15.8e %8.2f | %-9s %15.8e %8.2f %10.2e%s\n", name.c_str(), show(a).c_str(), a.obj,
                a.secs, show(b).c_str(), b.obj, b.secs, rel, mark);
    if (a.rc) notes.push_back(name + " QP: " + a.msg);
    if (b.rc) notes.push_back(name + " QCP: " + b.msg);
    if (!b.rc && (b.status == TVK_SUBOPTIMAL || (b.status == TVK_OPTIMAL && qpok && !qcpok))) {
      // Where the returned point misses: the largest violation, and the
      // row that holds it (past the linear rows: the quadratic one).
      double maxvio = NAN, cvio = NAN, obj = NAN;
      int at = -1, m = 0;
      TVKgetdblattr(qcp, "MaxVio", &maxvio);
      TVKgetdblattr(qcp, "ConstrVio", &cvio);
      TVKgetintattr(qcp, "ConstrVioIndex", &at);
      TVKgetintattr(qcp, "NumConstrs", &m);
      TVKgetdblattr(qcp, "ObjVal", &obj);
      char buf[240];
      std::snprintf(buf, sizeof buf, " QCP %s: ObjVal %.8e (rel %.2e), MaxVio %.2e, ConstrVio %.2e at %d of %d rows",
                    b.status == TVK_OPTIMAL ? "off the optimum" : "sub-optimal", obj, relerr(obj, kv.second), maxvio, cvio, at, m);
      notes.push_back(name + buf);
    }
    std::fflush(stdout);
    TVKfreemodel(qcp);
    TVKfreemodel(qp);
  }
  for (const std::string &s : notes) std::printf("%s\n", s.c_str());
  std::printf("epigraph QCPs within 1e-6 relative of the optimum: %d of %d (on the %d the QP path solves)\n", k, n,
              n);
  TVKfreeenv(env);
  return 0;
}

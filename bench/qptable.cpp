// A QP method over the Maros-Meszaros QP set: for every instance (or the
// names given on the command line) status, relative objective error against
// the published optimum, the optimality error of the returned point, the
// iterations (barrier iterations under Method 2) and seconds, each run with
// a time limit (default 60 s, TVK_QP_TIMELIMIT to change), one thread,
// presolve off, Method 0 unless TVK_QP_METHOD says otherwise. The timed
// solve runs without the library's convexity test (which may shift a
// nearly singular Q by up to PSDTol); a copy of each instance is first put
// through that test alone (NonConvex 0, barrier with no iterations), and an
// instance whose Q is not positive semi-definite (error 10020) is marked
// non-convex and left out of the count. The last lines count the instances
// solved to 1e-6 relative within the limit, and those whose objective
// differs from the table while the optimality error certifies it to 1e-9.
// Run from the checkout (or set TVK_QP_DIR to the folder of the instances).
//
// The optimality error is the largest of the relative primal violation,
// the relative dual violation (gradient of the objective minus A'pi minus
// the reduced costs, and duals of the wrong sign) and the relative gap
// between the objective and the Lagrangian dual objective built from X, Pi
// and RC. A small error certifies the objective whatever the table says.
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

// The instance folder: TVK_QP_DIR, else the shared data beside the checkout.
std::string DIR = std::getenv("TVK_QP_DIR") ? std::getenv("TVK_QP_DIR") : "../shared/data/maros-meszaros";

std::map<std::string, double> optima() { return benchio::readoptima(DIR + "/optima.tsv"); }

// Optimality error of the point the model holds (see the head comment);
// NAN when the vectors cannot be read.
double kkterror(TVKmodel *model) {
  int n = 0, m = 0, nz = 0, qnz = 0, sense = 1;
  TVKgetintattr(model, "NumVars", &n);
  TVKgetintattr(model, "NumConstrs", &m);
  TVKgetintattr(model, "ModelSense", &sense);
  std::vector<double> x(n), rc(n), lb(n), ub(n), c(n), pi(m), rhs(m);
  std::vector<char> sen(m);
  double c0 = 0;
  if (TVKgetdblattrarray(model, "X", 0, n, x.data()) || TVKgetdblattrarray(model, "RC", 0, n, rc.data()) ||
      (m > 0 && TVKgetdblattrarray(model, "Pi", 0, m, pi.data())))
    return NAN;
  TVKgetdblattrarray(model, "LB", 0, n, lb.data());
  TVKgetdblattrarray(model, "UB", 0, n, ub.data());
  TVKgetdblattrarray(model, "Obj", 0, n, c.data());
  TVKgetdblattr(model, "ObjCon", &c0);
  if (m > 0) {
    TVKgetdblattrarray(model, "RHS", 0, m, rhs.data());
    TVKgetcharattrarray(model, "Sense", 0, m, sen.data());
  }
  TVKgetvars(model, &nz, nullptr, nullptr, nullptr, 0, n);
  std::vector<int> beg(n + 1), ind(nz + 1);
  std::vector<double> val(nz + 1);
  TVKgetvars(model, &nz, beg.data(), ind.data(), val.data(), 0, n);
  beg[n] = nz;
  TVKgetq(model, &qnz, nullptr, nullptr, nullptr);
  std::vector<int> qr(qnz + 1), qc(qnz + 1);
  std::vector<double> qv(qnz + 1);
  TVKgetq(model, &qnz, qr.data(), qc.data(), qv.data());
  // Work in minimisation form: a maximisation negates objective and duals.
  const double s = sense < 0 ? -1.0 : 1.0;
  std::vector<double> g(n), ax(m, 0.0), atpi(n, 0.0);
  double quad = 0, lin = 0, scale = 1;
  for (int j = 0; j < n; j++) g[j] = s * c[j];
  for (int k = 0; k < qnz; k++) {
    const double v = s * qv[k];
    quad += v * x[qr[k]] * x[qc[k]];
    if (qr[k] == qc[k]) {
      g[qr[k]] += 2 * v * x[qr[k]];
    } else {
      g[qr[k]] += v * x[qc[k]];
      g[qc[k]] += v * x[qr[k]];
    }
  }
  for (int j = 0; j < n; j++) {
    lin += s * c[j] * x[j];
    for (int k = beg[j]; k < beg[j + 1]; k++) {
      ax[ind[k]] += val[k] * x[j];
      atpi[j] += val[k] * s * pi[ind[k]];
    }
  }
  const double pobj = quad + lin + s * c0;
  double pviol = 0, dviol = 0, dobj = s * c0 - quad;
  for (int i = 0; i < m; i++) {
    const double r = rhs[i] - ax[i], y = s * pi[i];
    const double v = sen[i] == '<' ? std::max(-r, 0.0) : sen[i] == '>' ? std::max(r, 0.0) : std::fabs(r);
    pviol = std::max(pviol, v / (1 + std::fabs(rhs[i])));
    // Duals of a minimisation: <= rows non-positive, >= rows non-negative.
    if (sen[i] == '<') dviol = std::max(dviol, y);
    if (sen[i] == '>') dviol = std::max(dviol, -y);
    dobj += rhs[i] * y;
  }
  for (int j = 0; j < n; j++) {
    const double d = s * rc[j];
    pviol = std::max(pviol, std::max(lb[j] - x[j], x[j] - ub[j]) / (1 + std::fabs(x[j])));
    scale = std::max(scale, std::fabs(g[j]));
    dviol = std::max(dviol, std::fabs(g[j] - atpi[j] - d));
    // A reduced cost pays at the bound it presses against; none is there
    // for an infinite bound, which makes the cost a dual violation.
    if (d > 0) {
      if (lb[j] > -1e30) dobj += d * lb[j];
      else dviol = std::max(dviol, d);
    } else if (d < 0) {
      if (ub[j] < 1e30) dobj += d * ub[j];
      else dviol = std::max(dviol, -d);
    }
  }
  const double gap = std::fabs(pobj - dobj) / (1 + std::fabs(pobj));
  return std::max({pviol, dviol / scale, gap});
}

// The library's convexity test alone, on a copy: 1 when Q is positive
// semi-definite (within PSDTol), 0 when the test answers 10020.
int isconvex(TVKmodel *model) {
  TVKmodel *copy = TVKcopymodel(model);
  if (!copy) return 1;
  TVKenv *cenv = TVKgetenv(copy);
  TVKsetintparam(cenv, "NonConvex", 0);
  TVKsetintparam(cenv, "Method", 2);
  TVKsetintparam(cenv, "Presolve", 0);
  TVKsetintparam(cenv, "BarIterLimit", 0);
  TVKsetintparam(cenv, "Crossover", 0);
  TVKsetintparam(cenv, "Threads", 1);
  int rc = TVKoptimize(copy);
  TVKfreemodel(copy);
  return rc != TVK_ERROR_Q_NOT_PSD;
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
  std::printf("Method %d, one thread, presolve off, %.0f s limit per instance\n", method, limit);
  std::printf("%-12s %8s %8s %-12s %10s %10s %10s %8s\n", "name", "rows", "cols", "status", "relerr", "kkterr",
              "iters", "seconds");
  int solved = 0, total = 0, nonconvex = 0, certified = 0;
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
    TVKsetintparam(menv, "TORV_PAR_QPSDCHECK", 0);
    const bool convex = isconvex(model);
    int rows = 0, cols = 0;
    TVKgetintattr(model, "NumConstrs", &rows);
    TVKgetintattr(model, "NumVars", &cols);
    double t0 = now();
    int rc = TVKoptimize(model);
    double secs = now() - t0;
    int status = 0;
    double obj = NAN, iters = 0, kkt = NAN;
    int bariters = 0;
    TVKgetintattr(model, "Status", &status);
    TVKgetdblattr(model, "ObjVal", &obj);
    TVKgetdblattr(model, "IterCount", &iters);
    if (method == 2 && TVKgetintattr(model, "BarIterCount", &bariters) == 0) iters = bariters;
    double err = NAN;
    if (opt.count(name) && status == TVK_OPTIMAL) err = std::fabs(obj - opt[name]) / std::max(1.0, std::fabs(opt[name]));
    if (rc == 0 && status == TVK_OPTIMAL) kkt = kkterror(model);
    bool ok = rc == 0 && status == TVK_OPTIMAL && err <= 1e-6 && secs <= limit;
    // Off the table yet optimal by its own certificate: the table is wrong.
    bool cert = convex && !ok && rc == 0 && status == TVK_OPTIMAL && kkt <= 1e-9 && secs <= limit;
    solved += ok && convex;
    certified += cert;
    if (!convex) {
      nonconvex++;
      total--;
    }
    char st[32];
    if (!convex) std::snprintf(st, sizeof st, "non-convex");
    else if (rc) std::snprintf(st, sizeof st, "error %d", rc);
    else std::snprintf(st, sizeof st, "%d", status);
    std::printf("%-12s %8d %8d %-12s %10.2e %10.2e %10.0f %8.2f%s\n", name.c_str(), rows, cols, st, err, kkt, iters,
                secs, ok || !convex ? "" : cert ? "  table?" : "  *");
    std::fflush(stdout);
    TVKfreemodel(model);
  }
  std::printf("solved within the limit to 1e-6 relative: %d of %d (%d non-convex, not counted)\n", solved, total,
              nonconvex);
  std::printf("off the table but optimal to 1e-9 by the optimality conditions (table?): %d\n", certified);
  TVKfreeenv(env);
  return 0;
}

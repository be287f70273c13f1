// Second-order cones by outer approximation. A private LP copy of the
// model carries, instead of the cones, one variable y_j >= 0 per cone
// member and one row -x_h + sum y_j <= 0 per cone (the split of
// x_h >= ||x|| into x_h y_j >= x_j^2 and sum y_j <= x_h). Pass after pass
// the LP is solved by the dual simplex and linear cuts that the LP point
// violates are added, until every cone holds within FeasibilityTol. The
// last LP point is left in the model's InteriorSol as the barrier leaves
// its own.
#include "barrier/socpouter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/quality.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

SocpOuterStatusHook statushook = nullptr;

// A cut row is dropped after this many passes without being tight, and
// after numeric trouble after this many.
constexpr int AGE_LIMIT = 10000;
constexpr int AGE_LIMIT_NUMERIC = 2;

double sign(double v) { return v < 0 ? -1.0 : 1.0; }

struct OuterApprox {
  Model *model;
  Env *env;
  WorkCounter *counter;
  Model *copy = nullptr;
  TVKmodel *h = nullptr;
  InteriorSol *sol = nullptr;

  int n = 0, m = 0, ncones = 0, K = 0;
  int *conebeg = nullptr;  // ncones + 1
  int *coneind = nullptr;  // K members, cone after cone, heads first
  int firstcut = 0;        // rows of the copy before the cuts: m + ncones
  int nrows = 0;           // rows of the copy now
  int *tight = nullptr;    // per row of the copy: last pass in which it was tight
  int tightcap = 0;
  int *rowbasis = nullptr;  // CBasis of the copy's rows
  int *delrows = nullptr;
  double *point = nullptr;  // the last point read, n + K columns
  int *cutind = nullptr;    // one cut row, up to the largest cone + its y
  double *cutval = nullptr;
  int cutlen = 0;

  int mode = 0;
  double tol = 0;
  bool solvedonce = false;
  double lastobj = 0;
  double b = 0, r = 0;
  double lastlog = 0;
  int passes = 0;

  ~OuterApprox() {
    freemodelinternal(&copy);
    envfreep(env, &conebeg);
    envfreep(env, &coneind);
    envfreep(env, &tight);
    envfreep(env, &rowbasis);
    envfreep(env, &delrows);
    envfreep(env, &point);
    envfreep(env, &cutind);
    envfreep(env, &cutval);
  }

  int status() const { return sol->status; }
  void setstatus(int s) { sol->status = s; }
  int cuts() const { return nrows - firstcut; }
  double elapsed() const {
    return counter && counter->start >= 0 ? std::max(0.0, getwalltime() - counter->start) : 0.0;
  }
  double workunits() const { return counter ? counter->work / WORK_UNIT : 0.0; }

  int setup();
  int growrows(int rows);
  int solve(int *lpstatus, double *iters);
  int agecuts(int pass, bool numeric, int *removed);
  int readpoint(int lpstatus);
  void measures();
  int addcut(int len, char sense = '<');
  int membercuts();
  int conecuts();
  void logoapass(bool force, int pass, int ncuts, double objective);
  int run();
  int storeresult();
  void finishlog();
};

int OuterApprox::growrows(int rows) {
  if (rows <= tightcap) return 0;
  int cap = std::max(rows, 2 * tightcap);
  if (!envresize(env, &tight, static_cast<size_t>(cap)) || !envresize(env, &rowbasis, static_cast<size_t>(cap)) ||
      !envresize(env, &delrows, static_cast<size_t>(cap)))
    return TVK_ERROR_OUT_OF_MEMORY;
  tightcap = cap;
  return 0;
}

int OuterApprox::setup() {
  if (!model->interiorsol && newinteriorsol(env, &model->interiorsol)) return TVK_ERROR_OUT_OF_MEMORY;
  sol = model->interiorsol;
  resetinteriorsol(env, sol);
  model->status = 1;
  setstatus(1);
  mode = env->TORV_PAR_SOCPOUTER;
  tol = env->FeasibilityTol;

  ProblemData *pd = model->pdata;
  n = pd->numvars;
  m = pd->numconstrs;
  ncones = pd->numcones;
  K = ncones > 0 ? pd->conebeg[ncones] : 0;
  conebeg = envalloc<int>(env, static_cast<size_t>(ncones) + 1);
  coneind = envalloc<int>(env, static_cast<size_t>(K) + 1);
  point = envzalloc<double>(env, static_cast<size_t>(n) + K + 1);
  if (!conebeg || !coneind || !point) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(conebeg, pd->conebeg, sizeof(int) * (static_cast<size_t>(ncones) + 1));
  if (K) std::memcpy(coneind, pd->coneind, sizeof(int) * static_cast<size_t>(K));
  int largest = 0;
  for (int c = 0; c < ncones; c++) largest = std::max(largest, conebeg[c + 1] - conebeg[c]);
  cutind = envalloc<int>(env, static_cast<size_t>(largest) + 2);
  cutval = envalloc<double>(env, static_cast<size_t>(largest) + 2);
  if (!cutind || !cutval) return TVK_ERROR_OUT_OF_MEMORY;

  // The copy without cones; the source's cone count is put back at once.
  pd->numcones = 0;
  int rc = dupmodel(model, nullptr, &copy);
  pd->numcones = ncones;
  if (rc) return rc;
  h = reinterpret_cast<TVKmodel *>(copy);
  Env *cenv = copy->env;
  cenv->DualReductions = 0;
  cenv->Method = 1;
  cenv->InfUnbdInfo = 1;
  cenv->OutputFlag = -1;
  cenv->FeasibilityTol = std::max(1e-9, 1e-3 * tol);

  if (K > 0) {
    rc = TVKaddvars(h, K, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!rc) rc = TVKupdatemodel(h);
    if (rc) return rc;
  }
  for (int c = 0; c < ncones && !rc; c++) {
    int len = 0;
    cutind[len] = coneind[conebeg[c]];
    cutval[len++] = -1.0;
    for (int e = conebeg[c] + 1; e < conebeg[c + 1]; e++) {
      cutind[len] = n + e;
      cutval[len++] = 1.0;
    }
    rc = TVKaddconstr(h, len, cutind, cutval, '<', 0.0, nullptr);
  }
  if (!rc) rc = TVKupdatemodel(h);
  if (rc) return rc;
  firstcut = nrows = m + ncones;
  if ((rc = growrows(nrows + 1))) return rc;
  std::fill(tight, tight + nrows, 0);
  logprintf(env, "\n");
  logprintf(env, "    Pass    Dual Objective  Primal Inf.  OA Cuts   Time\n");
  return 0;
}

int OuterApprox::solve(int *lpstatus, double *iters) {
  int rc = solvemodel(copy, counter);
  if (!rc) rc = TVKgetintattr(h, "Status", lpstatus);
  if (!rc) rc = TVKgetdblattr(h, "IterCount", iters);
  if (!rc && statushook) *lpstatus = statushook(passes, *lpstatus);
  return rc;
}

// Marks the cut rows that are tight at the LP's basis and drops those that
// have not been tight for too long. The basis of an LP that ended in
// numeric trouble may be missing; then no row counts as tight.
int OuterApprox::agecuts(int pass, bool numeric, int *removed) {
  *removed = 0;
  int rc = TVKgetintattrarray(h, "CBasis", 0, nrows, rowbasis);
  if (rc && numeric) rc = 0, std::fill(rowbasis, rowbasis + nrows, 0);
  if (rc) return rc;
  for (int i = firstcut; i < nrows; i++)
    if (rowbasis[i] != 0) tight[i] = pass;
  const int limit = pass - (numeric ? AGE_LIMIT_NUMERIC : AGE_LIMIT);
  int kept = firstcut, count = 0;
  for (int i = firstcut; i < nrows; i++) {
    if (tight[i] < limit) delrows[count++] = i;
    else tight[kept++] = tight[i];
  }
  if (count == 0) return 0;
  rc = TVKdelconstrs(h, count, delrows);
  if (!rc) rc = applypendingchanges(copy);
  if (rc) return rc;
  nrows = kept;
  *removed = count;
  return 0;
}

// The LP optimum, or for an unbounded LP its ray scaled to norm 1e5.
int OuterApprox::readpoint(int lpstatus) {
  const int cols = n + K;
  if (lpstatus == TVK_OPTIMAL) {
    int rc = TVKgetdblattrarray(h, "X", 0, cols, point);
    if (!rc) rc = TVKgetdblattr(h, "ObjVal", &lastobj);
    return rc;
  }
  int rc = TVKgetdblattrarray(h, "UnbdRay", 0, cols, point);
  if (rc) return rc;
  double norm = 0;
  for (int j = 0; j < cols; j++) norm += point[j] * point[j];
  norm = std::sqrt(norm);
  if (norm > 0)
    for (int j = 0; j < cols; j++) point[j] *= 1e5 / norm;
  lastobj = -1e100;
  return 0;
}

void OuterApprox::measures() {
  b = 0;
  r = 0;
  for (int c = 0; c < ncones; c++) {
    double x0 = point[coneind[conebeg[c]]], s = 0;
    for (int e = conebeg[c] + 1; e < conebeg[c + 1]; e++) s += point[coneind[e]] * point[coneind[e]];
    double S = s - x0 * x0;
    b = std::max(b, S);
    r = std::max(r, S / std::max({1.0, s, x0 * x0}));
  }
}

int OuterApprox::addcut(int len, char sense) { return TVKaddconstr(h, len, cutind, cutval, sense, 0.0, nullptr); }

// Per member m of a violated cone: the two-term cut |x_m| <= x_h (mode 1
// only) or a tangent of the rotated cone x_h y_m >= x_m^2 at the point.
int OuterApprox::membercuts() {
  int rc = 0;
  for (int c = 0; c < ncones && !rc; c++) {
    const int head = coneind[conebeg[c]], size = conebeg[c + 1] - conebeg[c];
    double x0 = point[head], s = 0;
    for (int e = conebeg[c] + 1; e < conebeg[c + 1]; e++) s += point[coneind[e]] * point[coneind[e]];
    if (s - x0 * x0 <= tol) continue;
    const double u = tol / size;
    for (int e = conebeg[c] + 1; e < conebeg[c + 1] && !rc; e++) {
      const int col = coneind[e], ycol = n + e;
      const double v = point[col], w = point[ycol];
      if (mode == 1 && std::fabs(v) > x0 + u) {
        const double gap = std::fabs(v) - x0;
        if (gap <= 1e-8) continue;
        const double f = std::max(1.0, 1e-4 / gap);
        cutind[0] = col;
        cutval[0] = sign(v) * f;
        cutind[1] = head;
        cutval[1] = -f;
        rc = addcut(2);
        continue;
      }
      if (v * v <= x0 * w + u) continue;
      double a = x0, bw = w;
      if (a < 1e-6 || bw < 1e-6) {
        // Shift both to a point of the cone's boundary with the same x_m.
        const double sum = bw + a;
        const double d = (std::sqrt(std::max(0.0, sum * sum - 4 * (a * bw - v * v))) - sum) / 2;
        a += d;
        bw += d;
      }
      double cm = 2 * std::sqrt(std::max(0.0, a * bw)) * sign(v), ch = -bw, cy = -a;
      const double norm = std::pow(cm * cm + ch * ch + cy * cy, -0.25);
      cm *= norm;
      ch *= norm;
      cy *= norm;
      const double vio = cm * v + ch * x0 + cy * w;
      if (!(vio > 1e-10)) continue;
      const double f = vio < 1e-4 ? 1e-4 / vio : 1.0;
      cutind[0] = col;
      cutval[0] = cm * f;
      cutind[1] = head;
      cutval[1] = ch * f;
      cutind[2] = ycol;
      cutval[2] = cy * f;
      rc = addcut(3);
    }
  }
  if (!rc) rc = applypendingchanges(copy);
  return rc;
}

// Per cone: the two-term cuts |x_m| <= x_h of the members that exceed the
// head, and the tangent of the whole cone at the point.
int OuterApprox::conecuts() {
  int rc = 0;
  for (int c = 0; c < ncones && !rc; c++) {
    const int head = coneind[conebeg[c]], size = conebeg[c + 1] - conebeg[c];
    if (size < 2) continue;
    const double x0 = point[head];
    double s = 0;
    for (int e = conebeg[c] + 1; e < conebeg[c + 1] && !rc; e++) {
      const int col = coneind[e];
      const double v = point[col];
      s += v * v;
      if (std::fabs(v) <= x0 + tol) continue;
      const double gap = std::fabs(v) - x0;
      const double f = gap <= 100 * tol ? 100 * tol / gap : 1.0;
      cutind[0] = col;
      cutval[0] = sign(v) * f;
      cutind[1] = head;
      cutval[1] = -f;
      rc = addcut(2);
    }
    if (rc || s - x0 * x0 <= tol) continue;
    const double norm = std::sqrt(s);
    int len = 0;
    cutind[len] = head;
    cutval[len++] = -norm;
    double value = -norm * x0;
    for (int e = conebeg[c] + 1; e < conebeg[c + 1]; e++) {
      const double v = std::fabs(point[coneind[e]]) <= 1e-10 ? 0.0 : point[coneind[e]];
      if (v == 0.0) continue;
      cutind[len] = coneind[e];
      cutval[len++] = v;
      value += v * point[coneind[e]];
    }
    if (value < tol && value > 0)
      for (int k = 0; k < len; k++) cutval[k] *= 100 * tol / value;
    rc = addcut(len);
  }
  if (!rc) rc = applypendingchanges(copy);
  return rc;
}

void OuterApprox::logoapass(bool force, int pass, int ncuts, double objective) {
  const double e = elapsed();
  const double period = env->DisplayInterval > 0 ? env->DisplayInterval : 1;
  if (!force && std::floor(e / period) == std::floor(lastlog / period)) return;
  lastlog = e;
  if (objective <= -1e100 || objective > 1e100) {
    logprintf(env, "%8d         unbounded              %8d %5.0fs\n", pass, ncuts, e);
  } else if (objective == 1e100) {
    logprintf(env, "%8d        infeasible              %8d %5.0fs\n", pass, ncuts, e);
  } else {
    double shown = objective * model->pdata->modelsense;
    if (env->relaxlog < 0) shown = -shown;
    logprintf(env, "%8d  %16.8e   %10.3e %8d %5.0fs\n", pass, shown, b, ncuts, e);
  }
}

int OuterApprox::run() {
  int rc = 0;
  for (int p = 0; status() == 1; p++) {
    passes = p;
    const bool seenbefore = solvedonce;
    int lpstatus = 0;
    double iters = 0;
    if ((rc = solve(&lpstatus, &iters))) return rc;
    // The LP's outcome; after cuts were dropped and the LP solved again,
    // the new outcome is judged the same way.
    for (;;) {
      const bool numeric = lpstatus == TVK_NUMERIC;
      if (lpstatus == TVK_OPTIMAL) {
        solvedonce = true;
      } else if (lpstatus == TVK_UNBOUNDED && !solvedonce) {
      } else if (lpstatus == TVK_INFEASIBLE) {
        setstatus(TVK_INFEASIBLE);
        logoapass(true, p, cuts(), 1e100);
        return 0;
      } else if (numeric) {
        logprintf(env, "Numerical failure!!\n");
        setstatus(TVK_NUMERIC);
      } else {
        setstatus(lpstatus);
        return 0;
      }
      int removed = 0;
      if ((rc = agecuts(p, numeric, &removed))) return rc;
      if (removed == 0) {
        if (numeric) return 0;
        break;
      }
      if (numeric) setstatus(1);
      double more = 0;
      if ((rc = solve(&lpstatus, &more))) return rc;
      iters += more;
    }
    if ((rc = readpoint(lpstatus))) return rc;
    measures();
    const int before = cuts();
    if (mode == 1 || mode == 3)
      if ((rc = membercuts())) return rc;
    if (mode == 2 || mode == 3) {
      measures();
      if ((rc = conecuts())) return rc;
    }
    int rows = 0;
    if ((rc = TVKgetintattr(h, "NumConstrs", &rows)) || (rc = growrows(rows))) return rc;
    std::fill(tight + nrows, tight + rows, p);
    nrows = rows;
    passes = p + 1;
    // A ray of the relaxation that satisfies the cones is a direction in
    // which the cone model's objective falls without limit.
    if (b < tol || r < tol * tol) setstatus(lpstatus == TVK_OPTIMAL ? TVK_OPTIMAL : TVK_UNBOUNDED);
    else if (iters == 0 && p > 0 && seenbefore) setstatus(TVK_SUBOPTIMAL);
    else if (int limit = checklimits(env, counter)) setstatus(limit);
    logoapass(p == 0 || status() != 1, p, before, lastobj);
  }
  return 0;
}

// X and the slacks in the internal form of the model's problem data
// (scaled, flipped columns negated, '>' rows in their stored sign), so that
// the mapping back to the user's terms treats them as a barrier point.
int OuterApprox::storeresult() {
  const ProblemData *pd = model->pdata;
  const int nq = pd->numqconstrs;
  double *x = envalloc<double>(env, static_cast<size_t>(n) + 1);
  double *slack = envzalloc<double>(env, static_cast<size_t>(m) + nq + 1);
  if (!x || !slack) {
    envfree(env, x);
    envfree(env, slack);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::copy(point, point + n, x);
  if (pd->boundstate && pd->colflipped == 1)
    for (int j = 0; j < n; j++)
      if (pd->boundstate[j] == 1) x[j] = -x[j];
  computeslack(model, x, slack, 0);
  if (nq) computeqcslack(model, point, slack + m);
  scalesol(model, x, slack, nullptr, nullptr);
  envfree(env, sol->x);
  envfree(env, sol->slack);
  sol->x = x;
  sol->slack = slack;
  sol->qcslack = slack + m;
  sol->bariter = passes;
  sol->inaccurate = 1;
  sol->objval = lastobj;
  sol->dualobj = lastobj;
  return 0;
}

void OuterApprox::finishlog() {
  logprintf(env, "\n");
  if (status() == TVK_OPTIMAL)
    logprintf(env, "Outer approximation solved model in %d passes and %.2f seconds (%.2f work units)\n", passes,
              elapsed(), workunits());
  else
    logprintf(env, "Outer approximation performed %d passes in %.2f seconds (%.2f work units)\n", passes, elapsed(),
              workunits());
  switch (status()) {
    case 2: logprintf(env, "Optimal objective %.8e\n", lastobj); break;
    case 3: logprintf(env, "Model is infeasible\n"); break;
    case 5: logprintf(env, "Model is unbounded\n"); break;
    case 6: logprintf(env, "Objective cutoff exceeded\n"); break;
    case 9: logprintf(env, "Time limit reached\n"); break;
    case 11: logprintf(env, "Optimization interrupted\n"); break;
    case 12: logprintf(env, "Numerical trouble encountered\n"); break;
    case 13: logprintf(env, "Sub-optimal termination - objective %.8e\n", lastobj); break;
    case 16: logprintf(env, "Work limit reached\n"); break;
    case 17: logprintf(env, "Memory limit reached\n"); break;
    default: logprintf(env, "Unknown status\n"); break;
  }
}

}  // namespace

void setsocpouterstatushook(SocpOuterStatusHook hook) { statushook = hook; }

int solvesocpouter(Model *model, WorkCounter *counter) {
  OuterApprox oa{model, model->env, counter};
  int rc = oa.setup();
  if (!rc) rc = oa.run();
  if (!oa.sol) return rc;
  if (!rc) oa.finishlog();
  if (!rc && oa.solvedonce) rc = oa.storeresult();
  oa.sol->method = 2;
  model->status = oa.status();
  bindbarresultattrs(model);
  return rc;
}

}  // namespace tvk

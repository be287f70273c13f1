// The start basis of the dual simplex: a given basis, or the slack basis
// with every column at the bound its cost prefers, improved by the crashes
// (free columns into the basis, cost-ratio pivots on equality rows,
// violated rows); a dual start vector turns the basic variables with
// nonzero reduced costs into the push list. A wide LP with many dual
// infeasibilities that no bound flip repairs starts instead from the
// optimal basis of the LP with the same costs and matrix but zero
// right-hand sides and bounds, presolved and solved: that basis is dual
// feasible for the LP itself.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/qualitywork.h"
#include "lp/lpwarm.h"
#include "lp/userdata.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "presolve/prepstruct.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "simplex/auxlp.h"
#include "simplex/dualwork.h"
#include "torvek_c.h"

namespace tvk {

namespace {

struct StartWork {
  Env *env;
  LpWork *lp;
  int32_t *head;
  int32_t *fresh;
  int32_t *buf = nullptr;  // 3 (n + m) ints of scratch
  char *flag = nullptr;    // n + m: unusable columns, closed rows
};

int64_t rowend(const int64_t *rowbeg, const int32_t *rowlen, int i) { return rowbeg[i] + rowlen[i]; }

// Replacement rule of the crashes: (w, a) beats the best (w*, a*) so far.
bool better(double w, double a, double wb, double ab) { return 5 * w / wb + ab / a < 6; }

void putbasic(StartWork &s, int j, int pos, int leaving) {
  LpWork *lp = s.lp;
  int v = s.head[pos];
  lp->vstat[v] = leaving;
  s.head[pos] = j;
  lp->vstat[j] = pos;
}

// The free-column crash; returns the number of columns and rows crashed.
int freecolumncrash(StartWork &s, int setting, int nfree, const int64_t *rowbeg, const int32_t *rowlen,
                    const int32_t *colind, const double *rowval) {
  LpWork *lp = s.lp;
  int n = lp->n, m = lp->m;
  int neq = 0;
  for (int i = 0; i < m; i++) neq += lp->sense[i] == '=';
  double f = nfree + (setting == 2 ? neq : 0);
  if (!(n > 100 && m > n / 8.0 && f > 0.8 * m)) return 0;
  int32_t *cols = s.buf, *rows = s.buf + n + m, *keys = s.buf + 2 * (n + m);
  int nc = 0, nr = 0;
  for (int j = 0; j < n; j++)
    if (lp->vstat[j] < 0 && inflb(lp, j) && lp->collen[j] <= 9) cols[nc++] = j;
  for (int i = 0; i < m; i++)
    if (lp->sense[i] == '=' && lp->vstat[n + i] >= 0) rows[nr++] = i;
  if (!(nc > 0.6 * m || (setting == 2 && nc + nr > 0.1 * m))) return 0;
  for (int t = 0; t < nc; t++) keys[t] = lp->collen[cols[t]];
  sortintint(nc, keys, cols);
  for (int t = 0; t < nr; t++) keys[t] = rowlen[rows[t]];
  sortintint(nr, keys, rows);
  // Class of each basis position; positions are the rows of the slack basis.
  int32_t *cls = keys;
  for (int p = 0; p < m; p++) {
    int v = s.head[p];
    if (v >= n) cls[p] = lp->sense[v - n] == '=' ? 1 : 2;
    else cls[p] = inflb(lp, v) ? 0 : 3;
  }
  int crashed = 0;
  for (int t = 0; t < nc; t++) {
    int j = cols[t];
    int best = -1;
    double wb = n + 1, ab = 0;
    for (int64_t e = lp->colbeg[j]; e < colend(lp, j); e++) {
      int p = lp->rowind[e];
      if (cls[p] == 0) continue;
      double w = rowlen[p] + (cls[p] == 1 ? 0 : 5);
      double a = std::fabs(lp->val[e]);
      if (a > 0 && better(w, a, wb, ab)) {
        best = p;
        wb = w;
        ab = a;
      }
    }
    if (best < 0) continue;
    int v = s.head[best];
    int leaving = v < n ? (inflb(lp, v) ? -2 : -1) : (lp->sense[v - n] == '=' ? -4 : -1);
    putbasic(s, j, best, leaving);
    cls[best] = 0;
    crashed++;
  }
  for (int t = 0; t < nr; t++) {
    int i = rows[t];
    if (cls[i] == 0) continue;
    int best = -1;
    double wb = m + 1, ab = 0;
    for (int64_t e = rowbeg[i]; e < rowend(rowbeg, rowlen, i); e++) {
      int j = colind[e];
      if (lp->vstat[j] >= 0 || lp->collen[j] > 9) continue;
      double a = std::fabs(rowval[e]);
      if (a > 0 && better(lp->collen[j], a, wb, ab)) {
        best = j;
        wb = lp->collen[j];
        ab = a;
      }
    }
    if (best < 0) continue;
    putbasic(s, best, i, -4);
    cls[i] = 0;
    crashed++;
  }
  return crashed;
}

// The basis of the free-column crash made sure to be nonsingular: with
// TORV_PAR_CROSSOVERLU at most 1 its basic variables are listed
// (structurals, then slacks) and made nonbasic, and the dependent-row
// finder makes basic an independent subset of them, slacks completing it;
// above 1 the basis stays as crashed and the first factorisation replaces
// its singular columns by slacks. The crashed pivots count as iterations,
// a fifth of them each.
int settlecrash(StartWork &s, int crashed, WorkCounter *work) {
  LpWork *lp = s.lp;
  Env *env = s.env;
  int n = lp->n, m = lp->m;
  double markowitz = lp->markowitztol;
  lp->markowitztol = std::max(markowitz, 0.1);
  if (lp->pricing == -1) lp->pricemode = 3;
  int lumode = env->TORV_PAR_CROSSOVERLU;
  double before = lp->runiters;
  int rc = 0;
  if (lumode <= 1) {
    int32_t *cand = s.buf;
    int nc = 0;
    for (int j = 0; j < n; j++) {
      if (lp->vstat[j] < 0) continue;
      lp->vstat[j] = inflb(lp, j) ? -2 : -1;
      cand[nc++] = j;
    }
    for (int i = 0; i < m; i++) {
      if (lp->vstat[n + i] < 0) continue;
      lp->vstat[n + i] = lp->sense[i] == '=' ? -4 : -1;
      cand[nc++] = n + i;
    }
    Model *model = lp->model;
    InitBasisRequest req{model->dualpdata ? model->dualpdata : model->pdata, lp, nc, cand, 0, lumode};
    int output = env->OutputFlag, lpoutput = lp->outputflag;
    double pivottol = lp->pivottol;
    env->OutputFlag = -1;
    lp->outputflag = -1;
    lp->pivottol = 0.1;
    rc = finddeprows(nullptr, &req, env, nullptr, 0, work, lp->workfactor);
    env->OutputFlag = output;
    lp->outputflag = lpoutput;
    lp->pivottol = pivottol;
    crashed = static_cast<int>(std::min<double>(crashed, lp->runiters));
  } else {
    lp->repairmode = 3;
  }
  lp->markowitztol = markowitz;
  lp->runiters = before + (crashed + 4) / 5;
  *s.fresh = 0;
  return rc;
}

template <class T>
void costratiocrash(StartWork &s, T *d, const int64_t *rowbeg, const int32_t *rowlen, const int32_t *colind,
                    const double *rowval) {
  LpWork *lp = s.lp;
  int n = lp->n, m = lp->m;
  char *mark = s.flag, *closed = s.flag + n;
  int32_t *rows = s.buf, *keys = s.buf + n + m;
  int nr = 0;
  for (int i = 0; i < m; i++) {
    closed[i] = 0;
    if (lp->sense[i] == '=') rows[nr++] = i;
  }
  for (int t = 0; t < nr; t++) keys[t] = rowlen[rows[t]];
  sortintint(nr, keys, rows);
  for (int j = 0; j < n; j++) {
    int st = lp->vstat[j];
    mark[j] = (st == -1 && inflb(lp, j)) || (st == -2 && infub(lp, j));
  }
  auto closecolumn = [&](int w) {
    for (int64_t e = lp->colbeg[w]; e < colend(lp, w); e++) closed[lp->rowind[e]] = 1;
  };
  // Sweep 1: the column of the smallest cost ratio on rows of positive entries.
  for (int t = 0; t < nr; t++) {
    int i = rows[t];
    if (closed[i] || lp->vstat[n + i] < 0) continue;
    bool ok = rowlen[i] > 0;
    int w = -1;
    double wr = 0, wa = 0;
    for (int64_t e = rowbeg[i]; e < rowend(rowbeg, rowlen, i) && ok; e++) {
      int j = colind[e];
      if (mark[j] || lp->vstat[j] >= 0 || rowval[e] < 0.1) {
        ok = false;
        break;
      }
      double r = dbl(d[j]) / rowval[e];
      if (w < 0 || r < wr - 1e-10 || (r <= wr + 1e-10 && lp->collen[j] < lp->collen[w])) {
        w = j;
        wr = r;
        wa = rowval[e];
      }
    }
    if (!ok || w < 0) continue;
    if (integral(lp, w)) continue;
    putbasic(s, w, lp->vstat[n + i], -4);
    *s.fresh = 0;
    T dw = d[w];
    for (int64_t e = rowbeg[i]; e < rowend(rowbeg, rowlen, i); e++) {
      int k = colind[e];
      if (k != w) d[k] -= dw * fromd<T>(rowval[e] / wa);
      mark[k] = 1;
    }
    d[w] = 0;
    closecolumn(w);
  }
  // Sweep 2: short columns of zero reduced cost or without lower bound.
  for (int t = 0; t < nr; t++) {
    int i = rows[t];
    if (closed[i] || lp->vstat[n + i] < 0) continue;
    int w = -1;
    double bs = 5, ba = 0;
    for (int64_t e = rowbeg[i]; e < rowend(rowbeg, rowlen, i); e++) {
      int j = colind[e];
      if (lp->vstat[j] >= 0 || integral(lp, j) || lp->collen[j] > 5) continue;
      bool free = inflb(lp, j);
      if (!(std::fabs(dbl(d[j])) <= 1e-10 || free)) continue;
      double a = std::fabs(rowval[e]);
      if (a < 1e-6) continue;
      double sc = free ? lp->collen[j] - 2.0 * m : lp->collen[j];
      if (sc < bs || (sc == bs && a > ba)) {
        w = j;
        bs = sc;
        ba = a;
      }
    }
    if (w < 0) continue;
    putbasic(s, w, lp->vstat[n + i], -4);
    *s.fresh = 0;
    closecolumn(w);
  }
}

template <class T>
void violatedrowcrash(StartWork &s, T *d, const int64_t *rowbeg, const int32_t *rowlen, const int32_t *colind,
                      const double *rowval) {
  LpWork *lp = s.lp;
  int n = lp->n, m = lp->m;
  for (int i = 0; i < m; i++) {
    if (lp->sense[i] == '=' || lp->vstat[n + i] < 0) continue;
    double act = 0;
    bool skip = false;
    for (int64_t e = rowbeg[i]; e < rowend(rowbeg, rowlen, i) && !skip; e++) {
      int j = colind[e], st = lp->vstat[j];
      if (st >= 0) {
        skip = true;
      } else if (st != -3) {
        double b = atlower(st) ? lp->lb[j] : lp->ub[j];
        if (std::fabs(b) >= 1e30) skip = true;
        act += rowval[e] * b;
      }
    }
    if (skip || act - lp->rhs[i] <= lp->feastol) continue;
    int pc = -1, qc = -1;
    double p = 0, q = 0;
    bool voided = false;
    for (int64_t e = rowbeg[i]; e < rowend(rowbeg, rowlen, i) && !voided; e++) {
      int j = colind[e], st = lp->vstat[j];
      double a = rowval[e], dj = dbl(d[j]);
      double b = st == -3 ? 0 : (atlower(st) ? lp->lb[j] : lp->ub[j]);
      // A zero-cost column that can only move against the row voids it
      // when it sits at a zero bound or is free: it would hold the dual
      // step at zero. One at a nonzero bound does not, and a fixed column
      // at a nonzero bound takes no part in the ratios.
      bool zeroside = st == -3 || (st != -4 && std::fabs(b) <= 1e-10);
      if (dj == 0 && zeroside && ((st == -1 && a < 0) || (st == -2 && a > 0) || st == -3)) voided = true;
      if (!(dj * a < 0)) continue;
      double r = -dj / a;
      if (st == -4 && std::fabs(b) > 1e-10) continue;
      if (std::fabs(b) > 1e-10) {
        if (qc < 0 || r > q) {
          qc = j;
          q = r;
        }
      } else if (pc < 0 || r < p) {
        pc = j;
        p = r;
      }
    }
    if (voided || (pc < 0 && qc < 0)) continue;
    int w = (pc >= 0 && (qc < 0 || p <= q)) ? pc : qc;
    double t = std::min(pc >= 0 ? p : 1e300, qc >= 0 ? q : 1e300);
    putbasic(s, w, lp->vstat[n + i], -1);
    *s.fresh = 0;
    d[w] = 0;
    d[n + i] = fromd<T>(t);
    for (int64_t e = rowbeg[i]; e < rowend(rowbeg, rowlen, i); e++) {
      int k = colind[e];
      if (k == w) continue;
      d[k] += fromd<T>(t * rowval[e]);
      int st = lp->vstat[k];
      if (st == -1 || st == -2) lp->vstat[k] = d[k] >= T(0) ? -1 : -2;
    }
  }
}

// The dual start vector: reduced costs from the given row duals, and the
// basic variables with a nonzero one listed to be pushed out first. The
// duals are brought into the record's sense and scale in a copy: the
// host's DStart stays as it was given.
template <class T> int dualstartvector(StartWork &s, T *d) {
  LpWork *lp = s.lp;
  Model *model = lp->model;
  WarmStart *ws = model->warmstart;
  int n = lp->n, m = lp->m;
  const ProblemData *pd = model->pdata;
  double *y = envalloc<double>(s.env, static_cast<size_t>(m) + 1);
  if (!y) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(s.env, y);
  const double *given = ws->start + n;
  for (int i = 0; i < m; i++) {
    double v = given[i] * lp->objsense;
    if (!(pd && negatedrow(pd, i))) v = -v;
    if (lp->rowscale) v *= lp->objscale / lp->rowscale[i];
    y[i] = v;
  }
  for (int j = 0; j < n; j++) {
    T v = fromd<T>(lp->obj[j]);
    for (int64_t e = lp->colbeg[j]; e < colend(lp, j); e++) v += fromd<T>(y[lp->rowind[e]] * lp->val[e]);
    d[j] = v;
  }
  for (int i = 0; i < m; i++) d[n + i] = fromd<T>(y[i]);
  if (!lp->pushlist && m > 0) {
    lp->pushlist = envalloc<int32_t>(s.env, static_cast<size_t>(m));
    if (!lp->pushlist) return TVK_ERROR_OUT_OF_MEMORY;
  }
  int c = 0;
  for (int j = 0; j < n + m; j++)
    if (lp->vstat[j] >= 0 && std::fabs(dbl(d[j])) > lp->opttol / 10) lp->pushlist[c++] = j;
  lp->pushcount = c;
  logprintf(s.env, "Dual warm-start: %d superbasic variables.\n", c);
  ws->startkind = 0;
  return 0;
}

// Slack i basic at position i, every structural at the bound its cost
// prefers (fixed when its range and its cost over that range are within
// fixtol); *nfree grows by the columns without lower bound.
void slackbasis(StartWork &s, int *nfree) {
  LpWork *lp = s.lp;
  int n = lp->n, m = lp->m;
  *s.fresh = 1;
  for (int j = 0; j < n; j++) {
    if (lpfixedrange(lp, j)) lp->vstat[j] = -4;
    else lp->vstat[j] = lp->obj[j] >= 0 ? -1 : -2;
    if (inflb(lp, j)) (*nfree)++;
  }
  for (int i = 0; i < m; i++) {
    lp->vstat[n + i] = i;
    s.head[i] = n + i;
  }
  lp->ntmpfix = 0;
}

// The form of the auxiliary LP: 0 none, 1 every finite bound moved to
// zero, 2 every column with a finite bound fixed at zero. It pays on wide
// LPs whose start has many columns at an infinite bound with a reduced
// cost that wants them away from it, and only when no bound is so large
// that zero bounds change the LP's numbers beyond recognition.
enum AuxForm { AUXF_NONE, AUXF_ZEROBOUNDS, AUXF_FIXEDCOLUMNS };

template <class T> AuxForm auxform(const LpWork *lp, const Env *env, int nfree, const T *d) {
  int n = lp->n, m = lp->m;
  if (lp->exactnorm > 0 || lp->pwlwork || n < 100000 || env->Presolve == 0 || env->PrePasses == 0 ||
      lp->itercount != 0)
    return AUXF_NONE;
  double bmax = 0, opttol = lp->opttol;
  int64_t boxed = 0, hugecost = 0, wrong = 0;
  for (int j = 0; j < n; j++) {
    bool lo = !inflb(lp, j), up = !infub(lp, j);
    if (lo) bmax = std::max(bmax, -lp->lb[j]);
    if (up) bmax = std::max(bmax, lp->ub[j]);
    boxed += lo && up;
    hugecost += std::fabs(lp->obj[j]) >= 1e6;
    if (lp->vstat[j] >= 0) continue;
    double dj = dbl(d[j]);
    wrong += (lo && !up && dj < -opttol) || (!lo && up && dj > opttol);
  }
  if (bmax >= 1e9 || (hugecost > 0 && bmax >= 1e6)) return AUXF_NONE;
  if (static_cast<double>(wrong) * wrong >= n && boxed > 0) return AUXF_ZEROBOUNDS;
  if (wrong > 0 && nfree > 0.1 * m + 10 && boxed < 0.3 * n) return AUXF_FIXEDCOLUMNS;
  return AUXF_NONE;
}

// The LP's bounds and right-hand sides, kept while the auxiliary LP
// replaces them and put back on every exit.
struct SavedData {
  Env *env;
  LpWork *lp;
  double *keep = nullptr;  // lb (n), ub (n), rhs (m)
  bool changed = false;

  int save() {
    int n = lp->n, m = lp->m;
    keep = envalloc<double>(env, 2 * static_cast<size_t>(n) + m + 1);
    if (!keep) return TVK_ERROR_OUT_OF_MEMORY;
    std::copy(lp->lb, lp->lb + n, keep);
    std::copy(lp->ub, lp->ub + n, keep + n);
    std::copy(lp->rhs, lp->rhs + m, keep + 2 * n);
    return 0;
  }
  void change(AuxForm form) {
    int n = lp->n, m = lp->m;
    changed = true;
    for (int j = 0; j < n; j++) {
      bool lo = !inflb(lp, j), up = !infub(lp, j);
      if (form == AUXF_FIXEDCOLUMNS && (lo || up)) {
        lp->lb[j] = lp->ub[j] = 0;
        continue;
      }
      if (lo) lp->lb[j] = 0;
      if (up) lp->ub[j] = 0;
    }
    for (int i = 0; i < m; i++) lp->rhs[i] = 0;
  }
  void restore() {
    if (!changed) return;
    int n = lp->n, m = lp->m;
    std::copy(keep, keep + n, lp->lb);
    std::copy(keep + n, keep + 2 * n, lp->ub);
    std::copy(keep + 2 * n, keep + 2 * n + m, lp->rhs);
    changed = false;
  }
  ~SavedData() {
    restore();
    envfree(env, keep);
  }
};

bool decidedstatus(int st) {
  return st == STATUS_INFEASIBLE || st == STATUS_INF_OR_UNBD || st == STATUS_UNBOUNDED;
}

bool presolvestatus(int st) {
  return decidedstatus(st) || st == STATUS_TIME_LIMIT || st == STATUS_INTERRUPTED || st == STATUS_WORK_LIMIT ||
         st == STATUS_MEM_LIMIT;
}

// The presolved auxiliary LP solved by the dual; true when it ended
// optimal. A verdict of infeasibility or unboundedness of the auxiliary
// LP, which has the LP's dual constraints, is the LP's when the sub-solve
// was sound; a limit it met is the LP's.
bool solveauxiliary(AuxLp &a, int *rc) {
  LpWork *lp = a.lp;
  if ((*rc = auxsolve(a, 1, PDKIND_DUALSTART))) return false;
  int st = a.model->presolved->status;
  if (st == STATUS_OPTIMAL) {
    auxtakeover(a, true);
    return true;
  }
  auxtakeover(a, false);
  if (st > STATUS_OPTIMAL && (!decidedstatus(st) || auxverdictholds(a))) lp->status = st;
  return false;
}

// The auxiliary LP of the start; its optimal basis, mapped back, becomes
// the start basis (*auxsolved 1). Any other outcome leaves the basis as it
// was (fresh 1), with the status it proves or the limit it met.
template <class T> int auxiliarystart(StartWork &s, int nfree, const T *d, int *auxsolved, WorkCounter *work) {
  LpWork *lp = s.lp;
  Env *env = s.env;
  Model *model = lp->model;
  AuxForm form = auxform<T>(lp, env, nfree, d);
  if (form == AUXF_NONE || !auxapplies(model, lp)) return 0;
  AuxLp a;
  if (int rc = auxbegin(a, model, work)) return rc;
  SavedData saved{env, lp};
  int rc = saved.save();
  bool mapped = false;
  if (!rc) {
    saved.change(form);
    int outcome = 0;
    rc = auxpresolve(a, &outcome);
    if (!rc && outcome == 0 && model->presolverec) {
      bool optimal = !model->presolved || solveauxiliary(a, &rc);
      if (!rc && optimal) rc = auxmapback(a, false);
      mapped = !rc && optimal;
    } else if (!rc && presolvestatus(outcome)) {
      lp->status = outcome;
    }
  }
  saved.restore();
  int rc2 = auxend(a);
  if (!rc) rc = rc2;
  if (rc || !mapped) {
    *s.fresh = 1;
    return rc;
  }
  int m = lp->m;
  if (installbasisstatus(lp, a.basis, s.head, &lp->nfreenonbasic) != m) {
    // Not a basis of the LP: the slack basis stays the start.
    int unused = 0;
    slackbasis(s, &unused);
    lp->nfreenonbasic = 0;
    return 0;
  }
  *s.fresh = 0;
  *auxsolved = 1;
  lp->auxstart |= AUX_DUALSTART;
  if (lp->pricemode == 1) lp->pricemode = 3;
  return 0;
}

}  // namespace

template <class T>
int dualstartbasis(Env *env, LpWork *lp, int m, int n, const int32_t *givenstatus, int32_t *varstatus,
                   int32_t *basishead, int32_t *fresh, double infbound, const double *lb, const double *ub,
                   T *redcost, const int64_t *rowbeg, const int32_t *rowlen, const int32_t *colind,
                   const double *rowval, int *auxsolved, WorkCounter *work) {
  (void)infbound;
  (void)lb;
  (void)ub;
  (void)varstatus;
  lp->nsuper = 0;
  *auxsolved = 0;
  Model *model = lp->model;
  WarmStart *ws = model->warmstart;
  bool dstart = ws && ws->startkind == 4 && haswarmstartvec(model);
  int nfree = 0;
  bool final = false;
  StartWork s{env, lp, basishead, fresh};
  if (givenstatus) {
    int nb = installbasisstatus(lp, givenstatus, lp->normscarried ? nullptr : basishead, &nfree);
    *fresh = 0;
    if (nb == m) {
      lp->nfreenonbasic = nfree;
      if (nfree && lp->itercount + lp->runiters <= 0) lp->weightinit = 2;
      final = true;
    }
  }
  int rc = 0;
  if (!final) {
    slackbasis(s, &nfree);
    for (int j = 0; j < n + m; j++) redcost[j] = j < n ? fromd<T>(lp->obj[j]) : T(0);
    int setting = lp->recoverycount > 0 ? 0 : (env ? env->TORV_PAR_SIMPLEXCRASH : -1);
    if (setting != 0 && rowbeg && m > 0) {
      s.buf = envalloc<int32_t>(env, 3 * (static_cast<size_t>(n) + m) + 1);
      s.flag = envzalloc<char>(env, static_cast<size_t>(n) + m + 1);
      if (!s.buf || !s.flag) rc = TVK_ERROR_OUT_OF_MEMORY;
      int crashed = 0;
      if (!rc && !lp->pwlwork && (setting == -1 || setting == 2))
        crashed = freecolumncrash(s, setting, nfree, rowbeg, rowlen, colind, rowval);
      if (crashed > 0) {
        rc = settlecrash(s, crashed, work);
        final = true;
      } else if (!rc) {
        costratiocrash<T>(s, redcost, rowbeg, rowlen, colind, rowval);
        violatedrowcrash<T>(s, redcost, rowbeg, rowlen, colind, rowval);
      }
      envfree(env, s.buf);
      envfree(env, s.flag);
      if (rc) return rc;
    }
  }
  if (dstart) {
    if ((rc = dualstartvector<T>(s, redcost))) return rc;
  } else if (!final && env) {
    if ((rc = auxiliarystart<T>(s, nfree, redcost, auxsolved, work))) return rc;
  }
  if (env && env->InfUnbdInfo == 2 && lp->status >= 3 && lp->status <= 5) lp->status = 1;
  addwork(lp, work, 2.0 * (n + m));
  return 0;
}

#define TVK_INSTANTIATE(T)                                                                                       \
  template int dualstartbasis<T>(Env *, LpWork *, int, int, const int32_t *, int32_t *, int32_t *, int32_t *,    \
                                 double, const double *, const double *, T *, const int64_t *, const int32_t *, \
                                 const int32_t *, const double *, int *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk

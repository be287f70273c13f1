// The presolve services of the general constraints: the bound step, the
// size measure, and the translation of every general constraint of a MIP
// presolve into columns, rows, SOS sets, quadratic constraints and
// nonlinear-constraint records, with the helpers the translation families
// share.
#include "model/gcpresolve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "runtime/malloc.h"
#include "model/gceval.h"
#include "model/gctranslate.h"
#include "model/genconstr.h"
#include "model/lpchg.h"
#include "model/adds.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/qconstr.h"
#include "model/sos.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlmodel.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"

namespace tvk {

int prepgenconstrbounds(PresolveModel *pm, double *lb, double *ub) { return presolvegenconstrdomains(pm, lb, ub); }

// A size measure, not a byte count: one unit per constraint plus one per operand, expression node,
// breakpoint and coefficient. A constraint with nvars 3 and the other counts 0 adds 4.
int64_t genconstrsize(const ProblemData *pd) {
  int64_t size = 0;
  for (int i = 0; i < pd->numgenconstrs; i++) {
    const GenConstr *r = pd->genconstrs[i];
    size += 1 + r->nvars + r->nnodes + r->npts + r->ncoeffs;
  }
  return size;
}

// ---- Bound helpers ------------------------------------------------------------

namespace {

// Stores new bounds of column j with the row activities, the bound counter
// and the work stacks following.
void storebounds(Env *env, PresolveModel *wm, int j, double lb, double ub) {
  // Unchanged bounds leave early, so nbndtight counts real changes only and the column is not
  // pushed for nothing.
  double oldlb = wm->lb[j], oldub = wm->ub[j];
  if (lb == oldlb && ub == oldub) return;
  // The activities are corrected by the difference between the old and new bounds, so this update
  // belongs with the store below; writing lb or ub directly elsewhere would leave the row
  // activities stale.
  prepupdateactivity(wm, j, oldlb, oldub, lb, ub, env->TORV_PAR_INFBOUND);
  wm->lb[j] = lb;
  wm->ub[j] = ub;
  wm->nbndtight++;
  if (wm->stacks) preppushcol(wm->stacks, j);
}

// Without a coltype array every column counts as continuous, and the bound helpers then do no
// integer rounding.
bool continuous(const PresolveModel *wm, int j) { return !wm->coltype || wm->coltype[j] == 'C'; }

// Infeasibility is reported through the flag, with the column kept in verdict[0]. The bound
// helpers still return 0 in that case, so callers must test the flag as well as the return code.
void setinfeasible(PresolveModel *wm, int j, int *infeasible) {
  wm->verdict[0] = j;
  *infeasible = 1;
}

}  // namespace

// Changes the type and keeps the counters in step: nintcols counts every type but 'C', nbincols
// only 'B'. Going from 'C' to 'B' raises both, from 'I' to 'B' only nbincols. Bounds are not
// touched, so the caller has to round them itself.
void gcsettype(PresolveModel *wm, int j, char type) {
  if (!wm->coltype) return;
  char old = wm->coltype[j];
  if (old == type) return;
  if (old == 'C') wm->nintcols++;
  if (type == 'C') wm->nintcols--;
  if (old == 'B') wm->nbincols--;
  if (type == 'B') wm->nbincols++;
  wm->coltype[j] = type;
  wm->ntypechg++;
  if (wm->stacks) preppushcol(wm->stacks, j);
}

// Raises the lower bound of j to value, never loosening it. A value above ub by no more than the
// tolerance is cut back to ub; beyond that the column is infeasible and its bounds stay as they
// were. On an integer column the result is rounded up: with a tolerance of 1e-6, value 2.3 gives
// 3, while 2.0000001 gives 2.
int gcraiselb(Env *env, PresolveModel *wm, int j, int *infeasible, double value) {
  double tol = env->FeasibilityTol, lb = wm->lb[j], ub = wm->ub[j];
  if (value > ub + tol) {
    setinfeasible(wm, j, infeasible);
    return 0;
  }
  bool integer = !continuous(wm, j);
  double b = std::min(value, ub);
  if (integer) b = std::ceil(b - tol);
  // Even when value brings nothing new, the existing bound of an integer column is rounded.
  if (!(b > lb)) b = integer ? std::ceil(lb - tol) : lb;
  storebounds(env, wm, j, b, ub);
  return 0;
}

// The mirror image of gcraiselb, rounding down on integer columns. Passing the column's own upper
// bound is a useful call: after a change of type to integer it turns an upper bound of 4.7 into 4.
int gclowerub(Env *env, PresolveModel *wm, int j, int *infeasible, double value) {
  double tol = env->FeasibilityTol, lb = wm->lb[j], ub = wm->ub[j];
  if (value < lb - tol) {
    setinfeasible(wm, j, infeasible);
    return 0;
  }
  bool integer = !continuous(wm, j);
  double b = std::max(value, lb);
  if (integer) b = std::floor(b + tol);
  if (!(b < ub)) b = integer ? std::floor(ub + tol) : ub;
  storebounds(env, wm, j, lb, b);
  return 0;
}

// Makes j binary by type and cuts its bounds to whole numbers within [0, 1]. Bounds [-5, 10]
// become [0, 1], and [0.3, 5] become [1, 1]. A column lying wholly below 0 or above 1, beyond the
// tolerance, sets the infeasible flag.
int gcmakebinary(Env *env, PresolveModel *wm, int j, int *infeasible) {
  double tol = env->FeasibilityTol;
  gcsettype(wm, j, 'B');
  if (wm->ub[j] + tol < 0) {
    setinfeasible(wm, j, infeasible);
    return 0;
  }
  double lb = std::ceil(std::max(wm->lb[j], 0.0) - tol);
  if (lb - tol > 1) {
    setinfeasible(wm, j, infeasible);
    return 0;
  }
  double ub = std::floor(std::min(wm->ub[j], 1.0) + tol);
  storebounds(env, wm, j, lb, ub);
  return 0;
}

// ---- Buffer helpers -----------------------------------------------------------

int gcaddrow(GcTranslate &t, int count, const int *ind, const double *val, char sense, double rhs) {
  // queueconstrs wants the number of negligible coefficients along with the row, so they are
  // counted here first. The row only enters the buffer; the working model sees it at the transfer.
  int64_t small = 0;
  for (int k = 0; k < count; k++)
    if (std::fabs(val[k]) < t.env->TORV_PAR_ZERO) small++;
  const int64_t beg = 0;
  return queueconstrs(t.env, t.model, t.cons, 1, count, small, &beg, ind, val, &sense, &rhs, nullptr);
}

// Buffers count columns and hands back the index of the first. New columns are numbered from
// ncols0 upwards in the order they are buffered, so rows and sets can name them before they exist
// in the working model. With ncols0 = 10 and 4 columns buffered, the next one is 14. Null bounds
// mean [0, 1] for 'B' and [0, 1e30] for other types.
int gcaddcols(GcTranslate &t, int count, char type, const double *lb, const double *ub, int *first) {
  if (first) *first = t.ncols0 + t.vars->count;
  if (count <= 0) return 0;
  // Taken before queuevars, which moves the count on; the loop below then fills the entries just
  // added.
  int base = t.vars->count;
  if (int rc = queuevars(t.env, t.vars, count, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         type))
    return rc;
  for (int k = 0; k < count; k++) {
    t.vars->lb[base + k] = lb ? lb[k] : 0.0;
    t.vars->ub[base + k] = ub ? ub[k] : type == 'B' ? 1.0 : 1e30;
    t.vars->obj[base + k] = 0.0;
    t.vars->vtype[base + k] = type;
  }
  return 0;
}

// Every failure comes back as -1, so the error code is lost and callers report out of memory.
int gcaddcol(GcTranslate &t, char type, double lb, double ub) {
  int j = -1;
  if (gcaddcols(t, 1, type, &lb, &ub, &j)) return -1;
  return j;
}

// Members may be columns of the working model or buffered ones, by the same numbering as in rows.
int gcaddsos(GcTranslate &t, int type, int count, const int *members) {
  const int beg = 0;
  return queuesos(t.env, t.sos, 1, count, &type, &beg, members, nullptr);
}

// Mind the argument order: queueqconstr takes rhs between the row and column indices of the
// quadratic terms.
int gcaddqconstr(GcTranslate &t, int nlin, const int *lind, const double *lval, int nquad, const int *qrow,
                 const int *qcol, const double *qval, char sense, double rhs) {
  return queueqconstr(t.env, t.model, t.qcs, nlin, lind, lval, nquad, qrow, rhs, qcol, qval, sense);
}

// Bounds and type of a column by its index, wherever it lives until the transfer: below ncols0 in
// the working model, from there on in the buffer at j - ncols0. Indexing wm directly with a
// buffered column would read past the columns that exist.
double gclb(const GcTranslate &t, int j) { return j < t.ncols0 ? t.wm->lb[j] : t.vars->lb[j - t.ncols0]; }
double gcub(const GcTranslate &t, int j) { return j < t.ncols0 ? t.wm->ub[j] : t.vars->ub[j - t.ncols0]; }
char gctype(const GcTranslate &t, int j) {
  if (j >= t.ncols0) return t.vars->vtype[j - t.ncols0];
  return t.wm->coltype ? t.wm->coltype[j] : 'C';
}

// The constraint's own FuncNonlinear wins: 1 keeps the function nonlinear, and -1 defers to the
// environment's setting. With 0 it is approximated whatever the environment says.
bool gcapproximated(const Env *env, const GenConstr *g) {
  if (!isgenfunctype(g->type)) return false;
  return !(g->FuncNonlinear == 1 || (g->FuncNonlinear == -1 && env->FuncNonlinear != 0));
}

// ---- The translation --------------------------------------------------------

namespace {

// Column locks of the working model (every column 3 without presolve or
// dual reductions).
void computelocks(Env *env, PresolveModel *wm, uint8_t *locks) {
  // A lock bit says that moving the column that way may cost objective or break a constraint:
  // GC_UPLOCK for raising, GC_DOWNLOCK for lowering. The general constraints themselves are not
  // looked at, so a resultant left unlocked on one side can have its relation written as an
  // inequality.
  int n = wm->ncols;
  if (env->Presolve == 0 || env->DualReductions == 0) {
    std::memset(locks, GC_BOTHLOCKS, static_cast<size_t>(n));
    return;
  }
  // Columns with one of these flags are locked both ways without a closer look. PCF_GENCON is left
  // out on purpose of the relaxation: a column with that flag alone keeps the locks found from its
  // other uses.
  constexpr int32_t BOTHFLAGS = PCF_SEMI | PCF_QCQUAD | PCF_QCLIN | PCF_PWL | PCF_GENCON2 | PCF_MARKED;
  int64_t walked = 0;
  for (int j = 0; j < n; j++) {
    double c = wm->obj[j], lb = wm->lb[j], ub = wm->ub[j];
    int k = c > 0 ? GC_UPLOCK : c < 0 ? GC_DOWNLOCK : 0;
    bool offdiag = wm->qcnt && wm->qcnt[j] > 0;
    // The term q x^2 grows away from zero when q > 0, so raising costs only where x can be
    // positive and lowering only where it can be negative. For q < 0 the directions swap.
    if (wm->qdiag && wm->qdiag[j] != 0) {
      double q = wm->qdiag[j];
      if (q > 0) {
        if (ub > 0) k |= GC_UPLOCK;
        if (lb < 0) k |= GC_DOWNLOCK;
      } else {
        if (ub > 0) k |= GC_DOWNLOCK;
        if (lb < 0) k |= GC_UPLOCK;
      }
    }
    // With cross terms the direction of the cost depends on other columns, so both locks are set.
    if (offdiag) k = GC_BOTHLOCKS;
    int32_t f = wm->colflags[j];
    if (f & (PCF_SOS1 | PCF_SOS2)) {
      // In an SOS, moving away from zero is what can hurt: downwards if the column can be
      // negative, upwards if it can be positive.
      if (lb < 0) k |= GC_DOWNLOCK;
      if (ub > 0) k |= GC_UPLOCK;
    }
    if (f & BOTHFLAGS) k = GC_BOTHLOCKS;
    if (k != GC_BOTHLOCKS && wm->colcnt[j] > 0) {
      for (const PresolveNz *z = wm->colhead[j]; z; z = z->nextincol) {
        if (z->col < 0) continue;
        walked++;
        if (wm->sense[z->row] == '=') {
          k = GC_BOTHLOCKS;
          break;
        }
        // Any row that is not '=' is read as <=. In 2x - 3y <= 5, x gets the up lock and y the
        // down lock. A row sense of another kind would turn these locks round.
        k |= z->value > 0 ? GC_UPLOCK : GC_DOWNLOCK;
      }
    }
    locks[j] = static_cast<uint8_t>(k);
  }
  prepcharge(wm, 2.0 * n + static_cast<double>(walked));
}

// The record of a function constraint kept nonlinear: y = f(x).
int funcrecord(GcTranslate &t, const GenConstr *g) {
  // Only the fields the type needs are filled: the coefficients for a polynomial, the parameter a
  // for the exponential, logarithm and power kinds that carry one. The rest keep their defaults.
  NlConstrArgs args;
  if (g->type == GC_POLY) {
    args.n = g->ncoeffs;
    args.coefs = g->coeffs;
  } else if (g->type == GC_EXPA || g->type == GC_LOGA || g->type == GC_POW) {
    args.a = g->a;
  }
  return appendnlconstr(t.env, t.nl, g->name, g->type, '=', g->yvar, g->xvar, args);
}

// The sense an NL record may take instead of '=' from the resultant's
// locks and bounds.
char nlsense(const GcTranslate &t, int y) {
  const Env *env = t.env;
  const PresolveModel *wm = t.wm;
  // The resultant must have been a working-model column from the start, since locks and nlcount
  // cover only those.
  if (env->PreCrush != 0 || y < 0 || y >= t.ncols0) return '=';
  int lock = t.locks ? t.locks[y] : int{GC_BOTHLOCKS};
  // An occurrence count of 1 means that y appears in NL constraints only as this one's resultant.
  // If it were also an operand somewhere, shifting it to meet f(x) could break that other
  // constraint.
  if (lock == GC_BOTHLOCKS || (wm->colflags[y] & ~(PCF_GENCON | PCF_PRIORITY)) != 0 || t.nlcount[y] != 1) return '=';
  double lb = wm->lb[y], ub = wm->ub[y];
  bool down = lock & GC_DOWNLOCK, up = lock & GC_UPLOCK;
  // Free on both sides, the one lock decides: if y is costly to raise, '>' is enough, as y can be
  // lowered onto f(x). With no lock at all the equality stays.
  if (ub >= 1e30 && lb <= -1e30) return up ? '>' : down ? '<' : '=';
  // With one side bounded, the relation is relaxed only towards the open, unlocked side. With lb =
  // -1e30, ub = 10 and only an up lock, y >= f(x) is written; a finite lb could stop y from coming
  // down to f(x), so the answer would be '='.
  if (!down && lb <= -1e30) return '>';
  if (!up && ub >= 1e30) return '<';
  return '=';
}

int nlrecord(GcTranslate &t, const GenConstr *g) {
  char sense = nlsense(t, g->resvar);
  if (sense != '=') {
    // A relaxed relation may leave y off the value of its expression, so the definition is logged
    // too. The flag tells which relation was written: 0 for >=, 1 for <=, as in the norm records.
    int flags = sense == '>' ? 0 : 1;
    if (int rc = redlogdefexpr(t.env, t.wm, g->resvar, g->nnodes, g->opcode, g->data, g->parent, flags)) return rc;
  }
  NlConstrArgs args;
  args.n = g->nnodes;
  args.opcode = g->opcode;
  args.data = g->data;
  args.parent = g->parent;
  t.wm->gchasnl = 1;
  return appendnlconstr(t.env, t.nl, g->name, GC_NL, sense, g->resvar, -1, args);
}

// One general constraint by its kind; 0, an error, or 0 with t.infeasible.
int translateone(GcTranslate &t, const GenConstr *g) {
  Env *env = t.env;
  PresolveModel *wm = t.wm;
  int *inf = &t.infeasible;
  switch (g->type) {
    case GC_MAX:
    case GC_MIN:
      return gctranslatemaxmin(t, g->resvar, g->nvars, g->vars, nullptr, g->constant, g->type == GC_MAX ? 1 : -1,
                               g->name);
    // y = |x| is written as y = max(x, -x). The constant -1e100 is there because the max form
    // takes one, and it is too low to be the maximum.
    case GC_ABS: {
      if (int rc = gcraiselb(env, wm, g->resvar, inf, 0.0)) return rc;
      if (*inf) return 0;
      const int cols[2] = {g->argvar, g->argvar};
      const double coefs[2] = {1.0, -1.0};
      return gctranslatemaxmin(t, g->resvar, 2, cols, coefs, -1e100, 1, g->name);
    }
    // On binaries AND is a minimum with constant 1 and OR a maximum with constant 0. These
    // constants are also the values without operands: an empty AND is 1, an empty OR 0. All
    // columns must be made binary first, or the minimum and maximum would not stand for the logic.
    case GC_AND:
    case GC_OR:
      if (int rc = gcmakebinary(env, wm, g->resvar, inf)) return rc;
      for (int k = 0; k < g->nvars && !*inf; k++)
        if (int rc = gcmakebinary(env, wm, g->vars[k], inf)) return rc;
      if (*inf) return 0;
      return gctranslatemaxmin(t, g->resvar, g->nvars, g->vars, nullptr, g->type == GC_AND ? 1.0 : 0.0,
                               g->type == GC_AND ? -1 : 1, g->name);
    case GC_NORM: {
      int y = g->resvar;
      // A 0-norm counts nonzeros, so its resultant is integer. The call with the column's own
      // upper bound is there for the rounding, since gcsettype leaves bounds alone.
      if (g->which == 0 && wm->coltype && wm->coltype[y] == 'C') {
        gcsettype(wm, y, 'I');
        if (int rc = gclowerub(env, wm, y, inf, wm->ub[y])) return rc;
        if (*inf) return 0;
      }
      // gctranslatenorm relies on this bound: its case without operands only lowers the upper
      // bound to 0, and its case with y among its own operands reasons from y >= 0.
      if (int rc = gcraiselb(env, wm, y, inf, 0.0)) return rc;
      if (*inf) return 0;
      double w = g->which;
      if (w == 0 || w == 1 || w == 2 || w >= 1e100) return gctranslatenorm(t, g);
      return 0;
    }
    case GC_NL:
      return nlrecord(t, g);
    case GC_INDICATOR:
      return gctranslateindicator(t, g);
    case GC_PWL:
      // The bounds of x are read now, so they include any tightening by the constraints translated
      // before this one.
      return gctranslatepwl(t, g->xvar, g->yvar, g->npts, g->xpts, g->ypts, wm->lb[g->xvar], wm->ub[g->xvar]);
    default:
      if (!isgenfunctype(g->type)) return TVK_ERROR_INVALID_ARGUMENT;
      return gcapproximated(env, g) ? gctranslatefunc(t, g) : funcrecord(t, g);
  }
}

// Moves the buffered objects into the working model.
int transfer(GcTranslate &t) {
  Env *env = t.env;
  PresolveModel *wm = t.wm;
  const PendingVars *v = t.vars;
  // Columns go first, because the rows, sets and quadratic terms below name them by index. Column
  // k of the buffer lands at n + k, which agrees with the index handed out by gcaddcols only while
  // wm->ncols still equals ncols0.
  if (v->count > 0) {
    int n = wm->ncols;
    if (int rc = prepgrowcols(env, wm, v->count)) return rc;
    for (int k = 0; k < v->count; k++) {
      int j = n + k;
      wm->lb[j] = v->lb[k];
      wm->ub[j] = v->ub[k];
      wm->obj[j] = v->obj[k];
      if (wm->coltype) {
        wm->coltype[j] = v->vtype[k];
        if (v->vtype[k] != 'C') wm->nintcols++;
        if (v->vtype[k] == 'B') wm->nbincols++;
      }
    }
  }
  const PendingConstrs *c = t.cons;
  if (c->count > 0) {
    int m = wm->nrows;
    if (int rc = prepgrowrows(env, wm, c->count)) return rc;
    for (int i = 0; i < c->count; i++) {
      int r = m + i;
      wm->rhs[r] = c->rhs[i];
      wm->sense[r] = c->sense[i];
      for (int64_t p = c->beg[i]; p < c->beg[i + 1]; p++)
        if (int rc = prepaddnz(env, wm, r, c->ind[p], nullptr, c->val[p])) return rc;
      int32_t row = r;
      // The activity is computed from the row's entries, so all of them have to be in place by
      // now.
      prepcomputeactivity(wm, env, 1, &row);
      if (wm->stacks) preppushrow(wm->stacks, r);
    }
    prepcharge(wm, 3.0 * static_cast<double>(c->nnz) + c->count);
  }
  const PendingSos *s = t.sos;
  if (s->count > 0) {
    if (int rc = prepaddsos(env, wm, s->count, s->types, s->beg, s->members)) return rc;
  }
  const PendingQConstrs *q = t.qcs;
  if (q->count > 0) {
    int first = wm->nqc;
    if (int rc = prepaddqconstrs(env, wm, q->count)) return rc;
    // New terms go behind every term in use: behind the last constraint's
    // terms and behind the room reserved after it.
    int64_t lbase = wm->qclinbeg[first], qbase = wm->qcqbeg[first];
    // For example, if the new start is 10 but the previous constraint's terms end at 14, writing
    // begins at 14 and overwrites nothing.
    if (first > 0) {
      lbase = std::max<int64_t>(lbase, wm->qclinend[first - 1]);
      qbase = std::max<int64_t>(qbase, wm->qcqend[first - 1]);
    }
    if (int rc = prepgrowqcterms(env, wm, lbase + q->lnnz, qbase + q->qnnz)) return rc;
    int64_t lp = lbase, qp = qbase;
    for (int i = 0; i < q->count; i++) {
      int k = first + i;
      wm->qclinbeg[k] = static_cast<int32_t>(lp);
      for (int32_t e = q->lbeg[i]; e < q->lbeg[i + 1]; e++, lp++) {
        wm->qclinind[lp] = q->lind[e];
        wm->qclinval[lp] = q->lval[e];
        wm->colflags[q->lind[e]] |= PCF_QCLIN;
      }
      // The end is also stored as the start of the next constraint, so the start arrays need one
      // entry beyond the last constraint.
      wm->qclinend[k] = wm->qclinbeg[k + 1] = static_cast<int32_t>(lp);
      wm->qcqbeg[k] = static_cast<int32_t>(qp);
      for (int32_t e = q->qbeg[i]; e < q->qbeg[i + 1]; e++, qp++) {
        wm->qcqrow[qp] = q->qrow[e];
        wm->qcqcol[qp] = q->qcol[e];
        wm->qcqval[qp] = q->qval[e];
        wm->colflags[q->qrow[e]] |= PCF_QCQUAD;
        wm->colflags[q->qcol[e]] |= PCF_QCQUAD;
      }
      wm->qcqend[k] = wm->qcqbeg[k + 1] = static_cast<int32_t>(qp);
      wm->qcsense[k] = q->sense[i];
      wm->qcrhs[k] = q->rhs[i];
      wm->qcorig[k] = -1;
    }
  }
  if (t.nl->count > 0) return prepaddnlconstrs(env, t.nl, wm);
  return 0;
}

// Sweep C: scratch B's length from the operand counts, and the occurrence
// counts of the NL constraints' columns.
int64_t countoperands(GcTranslate &t, const ProblemData *pd) {
  // Scratch B holds the operand list of one constraint at a time, so the longest list sets its
  // length, with 2 as the least.
  int64_t blen = 2;
  double nodes = 0;
  for (int i = 0; i < pd->numgenconstrs; i++) {
    const GenConstr *g = pd->genconstrs[i];
    switch (g->type) {
      case GC_MAX:
      case GC_MIN:
      case GC_AND:
      case GC_OR:
      case GC_NORM:
        blen = std::max<int64_t>(blen, g->nvars);
        break;
      case GC_NL:
        if (t.nlcount) {
          if (g->resvar >= 0 && g->resvar < t.ncols0) t.nlcount[g->resvar]++;
          for (int k = 0; k < g->nnodes; k++) {
            int j = static_cast<int>(g->data[k]);
            // Only a node with opcode 1 carries a column index in data; for other nodes the number
            // is something else and is not counted.
            if (g->opcode[k] == 1 && j >= 0 && j < t.ncols0) t.nlcount[j]++;
          }
        }
        nodes += g->nnodes;
        break;
      default:
        break;
    }
  }
  prepcharge(t.wm, nodes);
  return blen;
}

// Scratch A: rows of the relations and, for the approximated functions,
// the breakpoints.
bool allocscratcha(GcTranslate &t, const ProblemData *pd, bool approximated) {
  // A row over distinct columns plus a resultant or slack fits in ncols + 1 entries, and short
  // rows need up to 3. An indicator row is copied before its duplicate columns are merged, so it
  // may be longer than that and is sized by its own operand count.
  int64_t base = std::max<int64_t>(int64_t{t.wm->ncols} + 1, 3);
  for (int i = 0; i < pd->numgenconstrs; i++) {
    const GenConstr *g = pd->genconstrs[i];
    if (g->type == GC_PWL) base = std::max<int64_t>(base, int64_t{g->npts} + 1);
    if (g->type == GC_INDICATOR) base = std::max<int64_t>(base, int64_t{g->nvars} + 1);
  }
  t.ialen = t.dalen = base;
  // Needs gcmaxpieces, so the piece budget must be settled first. With at most 10 pieces and base
  // 6, the integer part gets 11 entries and the double part 31.
  if (approximated) {
    int64_t p = std::max(t.wm->gcmaxpieces, 0);
    t.ialen = std::max(p + 1, base);
    t.dalen = std::max(3 * p + 1, base);
  }
  t.ia = envalloc<int32_t>(t.env, static_cast<size_t>(t.ialen));
  t.da = envalloc<double>(t.env, static_cast<size_t>(t.dalen));
  return t.ia && t.da;
}

}  // namespace

int gcopen(GcTranslate &t, Env *env, Model *model, PresolveModel *wm) {
  // Cleared before anything can fail, so gcclose can be run on a half-opened state. With no
  // columns, locks stays null, which its readers take as locked both ways.
  std::memset(&t, 0, sizeof t);
  t.env = env;
  t.model = model;
  t.wm = wm;
  t.ncols0 = wm->ncols;
  if (wm->ncols > 0) {
    t.locks = envalloc<uint8_t>(env, static_cast<size_t>(wm->ncols));
    t.nlcount = envzalloc<int32_t>(env, static_cast<size_t>(wm->ncols));
    if (!t.locks || !t.nlcount) return TVK_ERROR_OUT_OF_MEMORY;
    // Locks are taken once, before the first constraint is translated, and are not refreshed while
    // the buffers fill.
    computelocks(env, wm, t.locks);
  }
  t.vars = newpendingvars(env, 128, 1024);
  t.cons = newpendingconstrs(env, 128, 1024);
  t.sos = newpendingsos(env, 128, 1024);
  t.qcs = newpendingqconstrs(env, 128, 1024, 1024);
  if (!t.vars || !t.cons || !t.sos || !t.qcs) return TVK_ERROR_OUT_OF_MEMORY;
  return createnlconstrlist(env, &t.nl, 128);
}

// Replaces both scratch pairs by ones of the given lengths; their old contents are lost. After a
// failure some of the arrays may be null, and gcclose still has to be called.
int gcscratch(GcTranslate &t, int64_t ialen, int64_t dalen, int64_t blen) {
  Env *env = t.env;
  envfreearray(env, t.ia);
  envfreearray(env, t.da);
  envfreearray(env, t.ib);
  envfreearray(env, t.db);
  t.ialen = ialen;
  t.dalen = dalen;
  t.blen = blen;
  t.ia = envalloc<int32_t>(env, static_cast<size_t>(ialen));
  t.da = envalloc<double>(env, static_cast<size_t>(dalen));
  t.ib = envalloc<int32_t>(env, static_cast<size_t>(blen));
  t.db = envalloc<double>(env, static_cast<size_t>(blen));
  return t.ia && t.da && t.ib && t.db ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

int gctransfer(GcTranslate &t) { return transfer(t); }

void gcclose(GcTranslate &t) {
  Env *env = t.env;
  // A null env marks a state already closed, so a second call does nothing.
  if (!env) return;
  freenlconstrlist(env, &t.nl);
  freependingvars(env, &t.vars);
  freependingconstrs(env, &t.cons);
  freependingsos(env, &t.sos);
  freependingqconstrs(env, &t.qcs);
  envfreearray(env, t.locks);
  envfreearray(env, t.nlcount);
  envfreearray(env, t.ia);
  envfreearray(env, t.da);
  envfreearray(env, t.ib);
  envfreearray(env, t.db);
  t.env = nullptr;
}

int translategenconstrs(Env *env, Model *model, PresolveModel *wm) {
  const ProblemData *pd = model->pdata;
  int m = pd->numgenconstrs;
  if (m == 0) return 0;
  GcTranslate t;
  int32_t funcpieces = env->FuncPieces;
  // Runs on every way out, errors and infeasibility included: the user's FuncPieces comes back,
  // the mode is reset and the buffers are freed. It is declared before gcopen so that a failed
  // open is cleaned up as well.
  struct Restore {
    Env *env;
    PresolveModel *wm;
    GcTranslate *t;
    int32_t funcpieces;
    ~Restore() {
      env->FuncPieces = funcpieces;
      wm->genconmode = 0;
      gcclose(*t);
    }
  } restore{env, wm, &t, funcpieces};
  int rc = gcopen(t, env, model, wm);
  if (rc) return rc;
  // The parameter is changed in the environment itself for the length of the translation, which is
  // why the old value is saved above.
  if (env->FuncPieces == 0) env->FuncPieces = -2;
  wm->genconmode = 1;
  wm->gcpiecelen = env->FuncPieceLength;
  wm->gcmaxpieces = 0;

  int counted = 0;
  // The order matters: the function bounds give the number of approximated functions, the budget
  // then sets the largest piece count, and scratch A is sized from that.
  if ((rc = gcfuncbounds(t, &counted))) return rc;
  if (counted > 0 && (rc = gcpiecebudget(t))) return rc;

  int64_t blen = countoperands(t, pd);
  if (!allocscratcha(t, pd, counted > 0)) return TVK_ERROR_OUT_OF_MEMORY;
  t.blen = blen;
  t.ib = envalloc<int32_t>(env, static_cast<size_t>(blen));
  t.db = envalloc<double>(env, static_cast<size_t>(blen));
  if (!t.ib || !t.db) return TVK_ERROR_OUT_OF_MEMORY;

  for (int i = 0; i < m; i++) {
    // Bound and type changes reach the working model at once and are seen by later constraints,
    // while new columns and rows wait in the buffers. On an error or on infeasibility (code 3) the
    // buffers are dropped, but the changes already made to the working model remain.
    if ((rc = translateone(t, pd->genconstrs[i]))) return rc;
    if (t.infeasible) return 3;
    wm->ngctranslated++;
  }
  if (t.norm0warn) {
    logprintf(env, "Warning: Greater-than sense for 0-norm general constraint may produce\n");
    logprintf(env, "         unexpected results\n");
  }
  if ((rc = transfer(t))) return rc;
  // Tested after the transfer, since only then do the counts include the new integer columns.
  if (!wm->globalopt && wm->nintcols + wm->nsos > 0) {
    logprintf(env, "\nWarning: A general constraint introduced discrete structures into the model\n");
    setmodelerror(model, 10016, 1, "Local optimization cannot be used with discrete variables or SOS constraints");
    return 10016;
  }
  // The flags are cleared only at the end because nlsense reads them during the translation.
  // Setting ngenconstrs to 0 then leaves the working model without general constraints of its own;
  // the problem data keeps its list.
  for (int j = 0; j < t.ncols0; j++) wm->colflags[j] &= ~(PCF_GENCON | PCF_GENCON2);
  wm->ngenconstrs = 0;
  return 0;
}

}  // namespace tvk

// Elementary reductions of the working model: fixing columns, keeping the
// row activities current under bound changes, implied bounds, removing
// rows and substituting columns, in the linked and the compressed form.
#include "presolve/prepred.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "env/env.h"
#include "model/model.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// A column with some other flag set cannot leave the model when it is fixed: the fixing routines
// then write no record and keep it as an empty column.
constexpr int32_t KEEPS_RECORD = PCF_QOBJ | PCF_PWL;  // flags that still let a fixed column go

bool finiteupper(double u, double inf) { return u < inf; }
bool finitelower(double l, double inf) { return l > -inf; }

// One bound's term of coefficient a moved into (add 1) or out of (add -1)
// one side of a row's record; up: the maximum side, rounded up.
void moveterm(double *rel, int32_t *cnt, double a, double bound, bool finite, int add, bool up, bool round) {
  // An infinite bound is counted, not summed, so the sum stays usable as the finite rest of the
  // row. A term must be taken out with the same bound and the same inf it was put in with, or sum
  // and count drift apart.
  if (!finite) {
    *cnt += add;
    return;
  }
  double t = add * a * bound;
  if (round)
    prepaddoutward(rel, up ? 1 : 0, t);
  else
    *rel += t;
}

// Both terms of a column with bounds [l, u] and coefficient a in row r.
void bothterms(PresolveModel *pm, int r, double a, double l, double u, double inf, int add, bool round) {
  // The sign of a decides which bound drives which side. With a = -2 and bounds [1, 4] the maximum
  // takes -2 from the lower bound and the minimum -8 from the upper one.
  bool lfin = finitelower(l, inf), ufin = finiteupper(u, inf);
  if (a > 0) {
    moveterm(&pm->maxrel[r], &pm->maxinf[r], a, u, ufin, add, true, round);
    moveterm(&pm->minrel[r], &pm->mininf[r], a, l, lfin, add, false, round);
  } else {
    moveterm(&pm->maxrel[r], &pm->maxinf[r], a, l, lfin, add, true, round);
    moveterm(&pm->minrel[r], &pm->mininf[r], a, u, ufin, add, false, round);
  }
}

// A fixed column leaves row r: its bound terms go, v a takes their place.
void leaverow(PresolveModel *pm, int r, double a, double l, double u, double v, double inf, bool round) {
  // The records hold activity minus right-hand side, and the callers lower rhs by v * a, so the
  // fixed term comes back as +v * a. For 2x + y <= 10 with x in [0, 3] and y in [0, 4], maxrel is
  // 0; fixing x at 1 gives 0 - 6 + 2 = -4, which is 4 - 8. l and u must be the bounds the record
  // was built with.
  bothterms(pm, r, a, l, u, inf, -1, round);
  double t = v * a;
  if (round) {
    prepaddoutward(&pm->maxrel[r], 1, t);
    prepaddoutward(&pm->minrel[r], 0, t);
  } else {
    pm->maxrel[r] += t;
    pm->minrel[r] += t;
  }
}

// The changed bounds of a column with coefficient a in row r.
void changeterms(PresolveModel *pm, int r, double a, double ol, double ou, double nl, double nu, double inf,
                 bool round) {
  bool lchg = ol != nl, uchg = ou != nu;
  // The lower bound feeds the minimum side when a > 0 and the maximum side when a < 0; the upper
  // bound feeds the opposite one. An unchanged bound is left alone, which spares its sum two
  // needless rounded additions.
  double *lrel = a > 0 ? &pm->minrel[r] : &pm->maxrel[r];
  int32_t *lcnt = a > 0 ? &pm->mininf[r] : &pm->maxinf[r];
  double *urel = a > 0 ? &pm->maxrel[r] : &pm->minrel[r];
  int32_t *ucnt = a > 0 ? &pm->maxinf[r] : &pm->mininf[r];
  bool lup = a < 0, uup = a > 0;
  if (lchg) {
    moveterm(lrel, lcnt, a, ol, finitelower(ol, inf), -1, lup, round);
    moveterm(lrel, lcnt, a, nl, finitelower(nl, inf), 1, lup, round);
  }
  if (uchg) {
    // The old term goes out before the new one comes in, each judged finite or not by itself. With
    // a = 2 and an upper bound going from infinite to 5, maxinf drops by one and maxrel gains 10.
    moveterm(urel, ucnt, a, ou, finiteupper(ou, inf), -1, uup, round);
    moveterm(urel, ucnt, a, nu, finiteupper(nu, inf), 1, uup, round);
  }
}

// The segment of column j's piecewise-linear cost that holds v: the first
// whose right end lies above v, else the last.
int pwlsegment(const PresolveModel *pm, int j, double v) {
  int first = pm->pwlbeg[j], last = first + pm->pwlcnt[j] - 1;
  // The test is strict, so a value exactly on a breakpoint belongs to the segment on its right:
  // with right ends 2 and 5, v = 2 gives the second segment. The last right end is not tested. The
  // column needs at least one segment.
  for (int w = first; w < last; w++)
    if (pm->pwlbrk[w] > v) return w;
  return last;
}

void droppwl(PresolveModel *pm, int j) {
  pm->pwlcnt[j] = 0;
  pm->npwlcols--;
  pm->colflags[j] &= ~PCF_PWL;
}

// The LP reading of a piecewise-linear cost at v: the holding segment's
// line becomes the column's cost.
void pwllinear(PresolveModel *pm, int j, double v, bool linkedcharge) {
  // The intercept goes into the constant here, while slope times v is added later by foldobjective
  // from obj[j]. This step therefore has to come before foldobjective.
  int w = pwlsegment(pm, j, v);
  if (linkedcharge) prepcharge(pm, w - pm->pwlbeg[j] + 3);
  pm->obj[j] = pm->pwlslope[w];
  pm->objconst += pm->pwlicept[w];
  droppwl(pm, j);
}

// The MIP reading: the smallest cost the function takes at v, looking at
// the neighbours across a breakpoint and at vertical segments. 3 when v
// lies outside the function's domain.
int pwlmipcost(PresolveModel *pm, int j, double v) {
  int first = pm->pwlbeg[j], last = first + pm->pwlcnt[j] - 1;
  int w = pwlsegment(pm, j, v);
  prepcharge(pm, w - first + 3);
  const double *s = pm->pwlslope, *t = pm->pwlicept, *x = pm->pwlbrk;
  double e = 1e30;
  // A slope of 1e30 or more marks a vertical segment, for which pwlicept is itself the cost and
  // not an intercept. Such a segment counts just when v sits at its position.
  bool vertical = s[w] >= 1e30;
  if (!vertical) e = std::min(e, s[w] * v + t[w]);
  bool atleft = w > first && std::fabs(v - x[w - 1]) <= 1e-6;
  if (vertical && (atleft || (w == first && std::fabs(v - pm->lb[j]) <= 1e-6))) e = std::min(e, t[w]);
  // At a jump both sides are tried and the cheaper one wins. With slope 1 and intercept 0 left of
  // breakpoint 2, and slope 3 and intercept -3 right of it, v = 2 costs 2 or 3, so e becomes 2.
  if (atleft && s[w - 1] < 1e30) e = std::min(e, s[w - 1] * v + t[w - 1]);
  // pwlsegment puts a v slightly below a breakpoint in the left segment, so the right neighbour is
  // tried too when v is within 1e-6 of the segment's right end.
  if (w < last && std::fabs(v - x[w]) < 1e-6) e = std::min(e, s[w + 1] >= 1e30 ? t[w + 1] : s[w + 1] * v + t[w + 1]);
  bool single = first == last;
  if ((w == first && vertical && std::fabs(v - pm->lb[j]) > 1e-6 && single) || e >= 1e30) {
    pm->verdict[0] = j;
    return 3;
  }
  // e is the whole cost at v, so the linear cost must be zero before foldobjective adds v * obj[j]
  // to the constant.
  pm->obj[j] = 0.0;
  pm->objconst += e;
  droppwl(pm, j);
  return 0;
}

// The quadratic objective of column j fixed at v folded into the linear
// costs of its partners and the constant.
void foldquadratic(PresolveModel *pm, int j, double v) {
  // The diagonal carries a factor one half, the products do not. At v = 2 a diagonal of 3 adds 6
  // to the constant, and a product entry of 5 adds 10 to the partner's linear cost.
  if (pm->qdiag && pm->qdiag[j] != 0.0) {
    pm->objconst += 0.5 * pm->qdiag[j] * v * v;
    pm->qdiag[j] = 0.0;
  }
  if (pm->qbeg && pm->qcnt[j] > 0) {
    int b = pm->qbeg[j];
    for (int e = b; e < b + pm->qcnt[j]; e++) {
      int k = pm->qind[e];
      // The partner's linear cost changes, so it is queued for another look.
      preppushcol(pm->stacks, k);
      pm->obj[k] += v * pm->qval[e];
      int kb = pm->qbeg[k], kc = pm->qcnt[k];
      // Each product is stored in the lists of both columns, so j must also leave the partner's
      // list. The later entries move up by one, which keeps the list dense and in order.
      for (int f = kb; f < kb + kc; f++) {
        if (pm->qind[f] != j) continue;
        for (int g = f; g + 1 < kb + kc; g++) {
          pm->qind[g] = pm->qind[g + 1];
          pm->qval[g] = pm->qval[g + 1];
        }
        prepcharge(pm, 2.0 * (kb + kc - 1 - f));
        pm->qcnt[k]--;
        break;
      }
    }
    pm->qcnt[j] = 0;
  }
  pm->colflags[j] &= ~PCF_QOBJ;
}

// The linear cost is read here as it stands, so a piecewise-linear cost must already have been
// turned into obj[j]. Afterwards column j has neither linear nor quadratic cost left.
void foldobjective(PresolveModel *pm, int j, double v) {
  pm->objconst += v * pm->obj[j];
  pm->obj[j] = 0.0;
  foldquadratic(pm, j, v);
}

// The type-12 record goes before the type-1 record of a fixed column with
// quadratic terms in an LP build that keeps dual information.
bool writesqterms(const PresolveModel *pm) { return pm->mode == 0 && !pm->primalonly && pm->qdiag; }

// Rows of the compressed column j (live entries) put once on the scratch
// row list; the list's marks are the model's all-zero int marks.
void listrow(PresolveModel *pm, int r, int *nlist) {
  // The mark keeps a row from being listed twice when the column has several entries in it. A
  // caller that lists rows must end with clearlistedrows, which sets the marks back to zero.
  if (pm->marks[r]) return;
  pm->marks[r] = 1;
  pm->rowint[(*nlist)++] = r;
}

// Every row-wise entry naming column j in the listed rows is cleared, and
// the marks with it.
void clearlistedrows(PresolveModel *pm, int j, int nlist) {
  for (int t = 0; t < nlist; t++) {
    int r = pm->rowint[t];
    // The mark is reset before removed rows are skipped, so that the marks are all zero again
    // whatever became of the row.
    pm->marks[r] = 0;
    if (pm->rowcnt[r] < 0) continue;
    int64_t b = pm->rowbeg[r];
    for (int64_t e = b; e < b + pm->rowlen[r]; e++)
      if (pm->rowind[e] == j) pm->rowind[e] = -1;
    prepchargeraw(pm, 2.0 * pm->rowlen[r]);
  }
  prepchargeraw(pm, 4.0 * nlist);
}

// An entry is dead when it was cleared to -1 or when its row was removed. The order of the tests
// matters, as -1 must not be used as an index into rowcnt.
bool liveentryarr(const PresolveModel *pm, int64_t e) {
  int r = pm->colind[e];
  return r != -1 && pm->rowcnt[r] >= 0;
}

double maxabsarr(PresolveModel *pm, int j) {
  double m = 0.0;
  int64_t b = pm->colbeg[j];
  for (int64_t e = b; e < b + pm->collen[j]; e++)
    if (liveentryarr(pm, e)) m = std::max(m, std::fabs(pm->colval[e]));
  prepchargeraw(pm, 3.0 * pm->collen[j]);
  return m;
}

double maxabslinked(PresolveModel *pm, int j) {
  double m = 0.0;
  int walked = 0;
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
    if (nz->col < 0) continue;
    walked++;
    m = std::max(m, std::fabs(nz->value));
  }
  prepcharge(pm, 3.0 * walked);
  return m;
}

// The value at which a nearly fixed column is fixed: 0 or the midpoint
// when its cost cannot matter, else the bound its cost prefers.
double tryfixvalue(const PresolveModel *pm, int j, double tol) {
  double l = pm->lb[j], u = pm->ub[j], c = pm->obj[j];
  // With tol = 1e-6, cost 1 and width 1e-9 the cost can move by 1e-9, less than 1e-8, so it is
  // ignored. Bounds that cross slightly also come here and may get their midpoint.
  if (0.01 * tol > std::fabs(c * (u - l))) return l <= 0.0 && 0.0 <= u ? 0.0 : 0.5 * (l + u);
  return c > 0 ? l : u;
}

}  // namespace

// ---- Fixing ----------------------------------------------------------------

int prepfixcol(Env *env, PresolveModel *pm, int j, int record, double v, double inf) {
  if (record && (pm->colflags[j] & ~KEEPS_RECORD)) record = 0;
  int rc;
  if (record) {
    // Both records are written while the column's costs and entries are still in place; the steps
    // below clear them.
    if (writesqterms(pm) && (rc = redlogqterms(env, pm, j, v))) return rc;
    if ((rc = redlogfixcol(env, pm, j, v))) return rc;
  }
  if (pm->colflags[j] & PCF_PWL) {
    if (pm->mode == 0)
      pwllinear(pm, j, v, true);
    else if ((rc = pwlmipcost(pm, j, v)))
      return rc;
  }
  foldobjective(pm, j, v);
  // The old bounds are kept for leaverow, which must take out the terms they put into the
  // activities. lb and ub are overwritten after the walk.
  double l = pm->lb[j], u = pm->ub[j];
  if (pm->colcnt[j] > 0) {
    preppushcolrows(pm->stacks, pm, j);
    int live = 0;
    for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
      if (nz->col < 0) continue;
      live++;
      int r = nz->row;
      double a = nz->value;
      // The node stays in its lists with col = -1, so the walk can go on through nextincol and
      // later walks skip it.
      nz->col = -1;
      pm->rowcnt[r]--;
      pm->rhs[r] -= v * a;
      leaverow(pm, r, a, l, u, v, inf, true);
    }
    prepcharge(pm, 7.0 * live);
  }
  // A count of -2 says the column has left the model. Without a record it stays as an empty column
  // with both bounds at v, and is queued for later treatment.
  if (record) {
    pm->colcnt[j] = -2;
  } else {
    pm->colcnt[j] = 0;
    preppushcol(pm->stacks, j);
  }
  pm->lb[j] = pm->ub[j] = v;
  return 0;
}

int prepfixcolarr(Env *env, PresolveModel *pm, int j, int record, double v, double inf) {
  if (record && (pm->colflags[j] & ~KEEPS_RECORD)) record = 0;
  if (pm->colflags[j] & PCF_PWL) pwllinear(pm, j, v, false);
  int rc;
  if (record) {
    if (writesqterms(pm) && (rc = redlogqterms(env, pm, j, v))) return rc;
    if ((rc = redlogfixcolarr(env, pm, j, v))) return rc;
  }
  foldobjective(pm, j, v);
  if (record) pm->colflags[j] = 0;
  bool stays = !record;
  double l = pm->lb[j], u = pm->ub[j];
  preppushcolrows(pm->stacks, pm, j);
  int nlist = 0;
  int64_t b = pm->colbeg[j];
  for (int64_t e = b; e < b + pm->collen[j]; e++) {
    if (!liveentryarr(pm, e)) continue;
    int r = pm->colind[e];
    double a = pm->colval[e];
    pm->colind[e] = -1;
    pm->rowcnt[r]--;
    pm->rhs[r] -= v * a;
    leaverow(pm, r, a, l, u, v, inf, false);
    // A removed column is known by its negative colcnt, so row-wise entries that name it may stay.
    // A column that stays has no such sign, and its entries must be cleared or its rows would
    // still seem to contain it.
    if (stays) listrow(pm, r, &nlist);
  }
  prepchargeraw(pm, 10.0 * pm->collen[j]);
  if (!stays) {
    pm->collen[j] = -1;
    pm->colcnt[j] = -2;
    return 0;
  }
  pm->lb[j] = pm->ub[j] = v;
  pm->collen[j] = 0;
  if (pm->colcnt[j] > 0) pm->colcnt[j] = 0;
  preppushcol(pm->stacks, j);
  clearlistedrows(pm, j, nlist);
  return 0;
}

int preptryfixcol(Env *env, PresolveModel *pm, int j, double tol) {
  double l = pm->lb[j], u = pm->ub[j];
  // Bounds that cross by more than twice the tolerance make the model infeasible: the status is 3
  // and verdict[0] names the column. A smaller crossing goes on and is fixed.
  if (l - u > 2.0 * tol) {
    pm->verdict[0] = j;
    return 3;
  }
  // The column is fixed when its remaining width cannot move a row by more than tol through one
  // entry. With tol = 1e-6 and width 1e-8 a largest coefficient of 50 gives 5e-7 and fixes it,
  // while 200 gives 2e-6 and leaves it. The return value is 0 both ways.
  if (u - l > 1e-13 && tol < (u - l) * maxabslinked(pm, j)) return 0;
  double v = tryfixvalue(pm, j, tol);
  int32_t allowed = KEEPS_RECORD;
  if (pm->hasmipwork == 1 && l < 0.5) allowed |= PCF_MARKED;
  bool qualifies = !(pm->colflags[j] & ~allowed);
  if (qualifies) {
    if (pm->colflags[j] & PCF_PWL) {
      int w = pwlsegment(pm, j, v);
      prepcharge(pm, w - pm->pwlbeg[j] + 1);
      pm->obj[j] = pm->pwlslope[w];
      pm->objconst += pm->pwlicept[w];
      droppwl(pm, j);
    }
    int rc;
    if (writesqterms(pm) && (rc = redlogqterms(env, pm, j, v))) return rc;
    if ((rc = redlogfixcol(env, pm, j, v))) return rc;
    pm->colflags[j] = 0;
  }
  foldobjective(pm, j, v);
  preppushcolrows(pm->stacks, pm, j);
  int walked = 0;
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
    if (nz->col < 0) continue;
    walked++;
    // Unlike prepfixcol, this walk moves the side without adjusting the row's activity record, so
    // the record has to be recomputed before it is used again.
    pm->rhs[nz->row] -= v * nz->value;
    pm->rowcnt[nz->row]--;
    nz->col = -1;
  }
  prepcharge(pm, 6.0 * walked);
  pm->colcnt[j] = qualifies ? -2 : 0;
  return 0;
}

int preptryfixcolarr(Env *env, PresolveModel *pm, int j, double tol) {
  double l = pm->lb[j], u = pm->ub[j];
  if (l - u > 2.0 * tol) {
    pm->verdict[0] = j;
    return 3;
  }
  // Without live entries the largest coefficient is 0, so for a tol that is not negative the
  // column is fixed however wide its bounds are.
  if (u - l > 1e-13 && tol < (u - l) * maxabsarr(pm, j)) return 0;
  double v = tryfixvalue(pm, j, tol);
  bool qualifies = !(pm->colflags[j] & ~KEEPS_RECORD);
  if (qualifies) {
    if (pm->colflags[j] & PCF_PWL) pwllinear(pm, j, v, false);
    int rc;
    if (writesqterms(pm) && (rc = redlogqterms(env, pm, j, v))) return rc;
    if ((rc = redlogfixcolarr(env, pm, j, v))) return rc;
    pm->colflags[j] = 0;
  }
  foldobjective(pm, j, v);
  preppushcolrows(pm->stacks, pm, j);
  int nlist = 0;
  int64_t b = pm->colbeg[j];
  for (int64_t e = b; e < b + pm->collen[j]; e++) {
    if (!liveentryarr(pm, e)) continue;
    int r = pm->colind[e];
    pm->rhs[r] -= v * pm->colval[e];
    pm->rowcnt[r]--;
    pm->colind[e] = -1;
    if (!qualifies) listrow(pm, r, &nlist);
  }
  prepchargeraw(pm, 6.0 * pm->collen[j]);
  if (qualifies) {
    pm->colcnt[j] = -2;
    pm->collen[j] = -1;
    return 0;
  }
  pm->colcnt[j] = 0;
  pm->collen[j] = 0;
  clearlistedrows(pm, j, nlist);
  return 0;
}

// ---- Bounds and activities -------------------------------------------------

void prepupdateactivity(PresolveModel *pm, int j, double oldlb, double oldub, double newlb, double newub,
                        double inf) {
  // The new bounds are not stored here. The caller sets lb and ub itself and must pass as old
  // bounds the ones the records contain.
  if (oldlb == newlb && oldub == newub) return;
  int walked = 0;
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
    walked++;
    if (nz->col < 0) continue;
    changeterms(pm, nz->row, nz->value, oldlb, oldub, newlb, newub, inf, true);
  }
  prepcharge(pm, 6.0 * walked);
}

void prepupdateactivityarr(PresolveModel *pm, int j, double oldlb, double oldub, double newlb, double newub,
                           double inf) {
  if (oldlb == newlb && oldub == newub) return;
  int64_t b = pm->colbeg[j];
  for (int64_t e = b; e < b + pm->collen[j]; e++)
    if (liveentryarr(pm, e)) changeterms(pm, pm->colind[e], pm->colval[e], oldlb, oldub, newlb, newub, inf, true);
  prepchargeraw(pm, 7.0 * pm->collen[j]);
}


void prepcomputeactivityarr(PresolveModel *pm, Env *, int n, const int32_t *rows) {
  // Without a row list every row is taken and n is ignored. Removed rows keep their old records.
  int count = rows ? n : pm->nrows;
  const double inf = pm->model->env->TORV_PAR_INFBOUND;
  const int32_t *rcnt = pm->rowcnt;
  const double *lbv = pm->lb, *ubv = pm->ub;
  for (int t = 0; t < count; t++) {
    int r = rows ? rows[t] : t;
    if (rcnt[r] < 0) continue;
    // The terms of bothterms, summed in locals rather than through the
    // row's activity record on every entry.
    double mx = -pm->rhs[r], mn = mx;
    // Sums start at minus the right-hand side. For x + 2y <= 8 with x in [0, 3] and y >= 1
    // unbounded above, maxrel is 3 - 8 = -5 with maxinf 1, and minrel is 2 - 8 = -6 with mininf 0.
    int32_t cx = 0, cn = 0;
    prepeachlivearr(pm, r, [&](int j, double a) { prepaddbounds<true>(a, lbv[j], ubv[j], inf, mx, cx, mn, cn); });
    pm->maxrel[r] = mx;
    pm->minrel[r] = mn;
    pm->maxinf[r] = cx;
    pm->mininf[r] = cn;
    prepchargeraw(pm, 6.0 * pm->rowlen[r]);
  }
}

void preprowactivitybotharr(PresolveModel *pm, int r, const double *lb, const double *ub, double inf, int *maxinf,
                            int *mininf, double *maxact, double *minact, PrepRowActivity *own) {
  double start = pm->rhs[r];
  double mx = -start, mn = -start, omx = -start, omn = -start;
  int32_t cx = 0, cn = 0, ocx = 0, ocn = 0;
  const double *mlb = pm->lb, *mub = pm->ub;
  const double oinf = pm->model->env->TORV_PAR_INFBOUND;
  // One walk yields two activities: one under the caller's bounds and inf, and one under the
  // model's own bounds and infinity. The row's record is not written; prepsetrowactivityarr can
  // store the second result later.
  prepeachlivearr(pm, r, [&](int j, double a) {
    prepaddbounds<false>(a, lb[j], ub[j], inf, mx, cx, mn, cn);
    prepaddbounds<true>(a, mlb[j], mub[j], oinf, omx, ocx, omn, ocn);
  });
  prepchargeraw(pm, 5.0 * pm->rowlen[r]);
  *maxinf = cx;
  *mininf = cn;
  *maxact = mx;
  *minact = mn;
  *own = PrepRowActivity{omx, omn, ocx, ocn};
}

void prepsetrowactivityarr(PresolveModel *pm, int r, const PrepRowActivity &own) {
  pm->maxrel[r] = own.maxrel;
  pm->minrel[r] = own.minrel;
  pm->maxinf[r] = own.maxinf;
  pm->mininf[r] = own.mininf;
  // The charge equals that of prepcomputeactivityarr for this row, so the work count rises as if
  // the record had been computed afresh.
  prepchargeraw(pm, 6.0 * pm->rowlen[r]);
}

void prepimpliedrowbound(const PresolveModel *pm, int r, double a, double lb, double ub, double inf, double *lo,
                         double *hi) {
  bool eq = pm->sense[r] == '=';
  if (a > 1e-9) {
    // The row demands that the minimum activity of the others plus a * x stay within the side, so
    // x <= lb - minrel / a. For 2x + y <= 8 with x, y >= 0, minrel is -8 and x <= 4. If x itself
    // is the one infinite term, minrel already excludes it; a second infinite term leaves no
    // bound.
    if (pm->mininf[r] == 0)
      *hi = std::min(*hi, lb - pm->minrel[r] / a);
    else if (pm->mininf[r] == 1 && lb <= -inf)
      *hi = std::min(*hi, -pm->minrel[r] / a);
    // An equality also bounds from the other side. For x + y = 5 with x in [0, 10] and y in [0,
    // 2], maxrel is 12 - 5 = 7, so x >= 10 - 7 = 3.
    if (eq) {
      if (pm->maxinf[r] == 0)
        *lo = std::max(*lo, ub - pm->maxrel[r] / a);
      else if (pm->maxinf[r] == 1 && ub >= inf)
        *lo = std::max(*lo, -pm->maxrel[r] / a);
    }
  } else if (a < -1e-9) {
    // Dividing by a negative coefficient turns the limit into a lower bound. For -x + y <= -3 with
    // x in [0, 10] and y in [0, 4], minrel is -10 + 3 = -7, so x >= 10 - 7 = 3.
    if (pm->mininf[r] == 0)
      *lo = std::max(*lo, ub - pm->minrel[r] / a);
    else if (pm->mininf[r] == 1 && ub >= inf)
      *lo = std::max(*lo, -pm->minrel[r] / a);
    if (eq) {
      if (pm->maxinf[r] == 0)
        *hi = std::min(*hi, lb - pm->maxrel[r] / a);
      else if (pm->maxinf[r] == 1 && lb <= -inf)
        *hi = std::min(*hi, -pm->maxrel[r] / a);
    }
  }
}

void prepimpliedbounds(PresolveModel *pm, int j, int mode, int single, int r, double a, double inf, double *lo,
                       double *hi) {
  double l = pm->lb[j], u = pm->ub[j];
  bool integer = pm->coltype && pm->coltype[j] != 'C';
  double L = -inf, U = inf;
  // Bit 1 of mode asks for bounds the rows force, from row r alone when single is set, else from
  // the whole column. Bit 2 adds dual bounds, which cut off feasible points but keep an optimal
  // one. Both may be set.
  if (mode & 1) {
    if (single) {
      prepimpliedrowbound(pm, r, a, l, u, inf, &L, &U);
      prepcharge(pm, 3);
    } else {
      int walked = 0;
      for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
        walked++;
        if (nz->col < 0) continue;
        prepimpliedrowbound(pm, nz->row, nz->value, l, u, inf, &L, &U);
      }
      prepcharge(pm, 7.0 * walked);
    }
    if (integer) {
      // The tolerance keeps a bound that misses an integer by a rounding error from jumping a
      // whole unit: 2.3 becomes 3, but 2 plus a tiny error stays 2.
      L = std::ceil(L - pm->intfeastol);
      U = std::floor(U + pm->intfeastol);
    }
  }
  int32_t flags = pm->colflags[j];
  if ((mode & 2) && !(flags & ~(PCF_SOS1 | PCF_SOS2))) {
    double c = pm->obj[j];
    // Ld is how far x may be raised at no cost, Ud how far it may be lowered. Each starts at the
    // column's own bound if the cost allows that direction, and the rows then pull it back.
    double Ld = c < 1e-10 ? u : -inf, Ud = c > -1e-10 ? l : inf;
    int walked = 0;
    for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
      walked++;
      if (nz->col < 0) continue;
      int row = nz->row;
      double v = nz->value;
      // An equality can be violated in both directions, so it ends the dual argument for this
      // column.
      if (pm->sense[row] == '=') {
        Ld = -inf;
        Ud = inf;
        break;
      }
      if (v > 1e-13) {
        if (pm->maxinf[row] > 0) {
          Ld = -inf;
        } else {
          // J is the value up to which the row holds whatever the other columns do. For 2x + y <=
          // 10 with x in [0, 6] and y in [0, 4], maxrel is 6 and J = 6 - 3 = 3, so a column that
          // gains by growing can be taken as at least 3.
          double J = u - pm->maxrel[row] / v;
          if (integer) J = std::floor(J + 1e-13);
          Ld = std::min(Ld, J);
        }
      } else if (v < -1e-13) {
        if (pm->maxinf[row] > 0) {
          Ud = inf;
        } else {
          // With a negative coefficient the row holds from J upwards. For -x + y <= 0 with x in
          // [0, 10] and y in [0, 4], maxrel is 4 and J = 4, so x need not exceed 4 for this row.
          double J = l - pm->maxrel[row] / v;
          if (integer) J = std::ceil(J - 1e-13);
          Ud = std::max(Ud, J);
        }
      }
    }
    prepcharge(pm, 4.0 * walked);
    if (flags & (PCF_SOS1 | PCF_SOS2)) {
      Ld = std::min(Ld, 0.0);
      Ud = std::max(Ud, 0.0);
    } else if (Ld > Ud) {
      // With a cost near zero both directions are free and the limits can cross; each value
      // between them is then as good. Zero is taken if it lies there, else the end nearer to zero:
      // Ud = 2 and Ld = 5 give 2 for both.
      if (Ud <= 0.0 && 0.0 <= Ld)
        Ld = Ud = 0.0;
      else
        Ld = Ud = std::fabs(Ud) < std::fabs(Ld) ? Ud : Ld;
    }
    L = std::max(L, Ld);
    U = std::min(U, Ud);
  }
  *lo = L;
  *hi = std::max(U, L);
}

void prepimpliedboundsarr(PresolveModel *pm, int j, double inf, double *lo, double *hi) {
  // These are the row bounds alone, with no integer rounding. lo and hi are returned as found and
  // may cross, while prepimpliedbounds raises hi to lo.
  double L = -inf, U = inf;
  const double l = pm->lb[j], u = pm->ub[j];
  const int32_t *cind = pm->colind, *rcnt = pm->rowcnt;
  const double *cval = pm->colval;
  const int64_t b = pm->colbeg[j], end = b + pm->collen[j];
  for (int64_t e = b; e < end; e++) {
    int r = cind[e];
    if (r != -1 && rcnt[r] >= 0) prepimpliedrowbound(pm, r, cval[e], l, u, inf, &L, &U);
  }
  prepchargeraw(pm, 8.0 * pm->collen[j]);
  *lo = L;
  *hi = U;
}

int prepqobjallowsdown(PresolveModel *pm, int j) {
  int32_t flags = pm->colflags[j];
  // With x_j and its partners nonnegative and no negative quadratic coefficient, the quadratic
  // part cannot rise when x_j is lowered. The linear cost is not looked at, so the caller has to
  // judge it.
  if (pm->lb[j] < -1e-10) return 0;
  if (flags & ~(PCF_SOS1 | PCF_SOS2 | PCF_SEMI | PCF_QOBJ | PCF_PRIORITY)) return 0;
  if ((flags & PCF_SEMI) && pm->lb[j] > 1e-13) return 0;
  if (!(flags & PCF_QOBJ)) return 1;
  if (pm->qdiag && pm->qdiag[j] < 0) return 0;
  if (!pm->qbeg) return 1;
  int b = pm->qbeg[j], passed = 0, answer = 1;
  for (int e = b; e < b + pm->qcnt[j]; e++) {
    if (pm->qval[e] < 0 || pm->lb[pm->qind[e]] < -1e-10) {
      answer = 0;
      break;
    }
    passed++;
  }
  prepcharge(pm, 3.0 * passed);
  return answer;
}

// ---- Rows and substitution -------------------------------------------------

void prepremoverowarr(PresolveModel *pm, int r) {
  int64_t b = pm->rowbeg[r];
  for (int64_t e = b; e < b + pm->rowlen[r]; e++) {
    int j = pm->rowind[e];
    // Columns already gone keep their negative count, which marks their state and must not be
    // decremented. The column-wise entries of the row are not cleared; the row count of -2 set
    // below makes liveentryarr skip them.
    if (j == -1 || pm->colcnt[j] < 0) continue;
    preppushcol(pm->stacks, j);
    pm->colcnt[j]--;
    pm->rowind[e] = -1;
  }
  pm->rowcnt[r] = -2;
  prepchargeraw(pm, 4.0 * pm->rowlen[r]);
}

int prepsubstcol(PresolveModel *pm, Env *env, int k, int j, PresolveNz **slot, int32_t *rowmarks, int *counter,
                 int *fill, double a, double b) {
  int walked = 0;
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol)
    if (nz->col >= 0) {
      // slot needs no clearing beforehand: the rows of j are reset first, then the nodes of k are
      // entered. The order matters, since a row holding both columns must end up with k's node.
      slot[nz->row] = nullptr;
      walked++;
    }
  for (PresolveNz *nz = pm->colhead[k]; nz; nz = nz->nextincol)
    if (nz->col >= 0) {
      slot[nz->row] = nz;
      walked++;
    }
  prepcharge(pm, 2.0 * walked);
  int added = 0, jnodes = 0;
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
    if (nz->col < 0) continue;
    jnodes++;
    if (slot[nz->row]) continue;
    PresolveNz *fresh = nullptr;
    // The missing entries of k are created with value 0 before a coefficient or side is changed,
    // so a failure here leaves the rows' meaning as it was.
    int rc = prepaddnz(env, pm, nz->row, k, &fresh, 0.0);
    if (rc) return rc;
    slot[nz->row] = fresh;
    added++;
  }
  prepcharge(pm, 6.0 * added + 2.0 * jnodes);
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
    if (nz->col < 0) continue;
    int r = nz->row;
    PresolveNz *kn = slot[r];
    // Column j is replaced by a * x_k + b. With a = 2 and b = 3 the row 4x_j + x_k <= 20 becomes
    // 9x_k <= 8. Rows, linear cost and constant are rewritten; bounds and quadratic terms of j are
    // not carried over to k.
    kn->value += a * nz->value;
    pm->rhs[r] -= b * nz->value;
    // Coefficients that cancel to almost nothing are dropped, so that no near-zero entry is left
    // to be divided by later.
    if (std::fabs(kn->value) < 1e-10) {
      kn->col = -1;
      pm->rowcnt[r]--;
      pm->colcnt[k]--;
    }
    nz->col = -1;
    pm->rowcnt[r]--;
    pm->colcnt[j]--;
    // With rowmarks the caller takes over recomputing the activities of the marked rows, once for
    // several substitutions. Without it the row is recomputed now, after j's node is dead and k's
    // value is final.
    if (rowmarks)
      rowmarks[r] = 1;
    else
      prepcomputeactivity(pm, env, 1, &r);
    preppushrow(pm->stacks, r);
  }
  prepcharge(pm, 6.0 * jnodes);
  pm->obj[k] += a * pm->obj[j];
  pm->objconst += b * pm->obj[j];
  pm->obj[j] = 0.0;
  // -3 marks a column substituted out, as against -2 for a fixed one; both count as gone because
  // they are negative.
  pm->colcnt[j] = -3;
  pm->ncolsdel++;
  int rc = redlogsubst1(env, pm, j, k, a, b);
  if (rc) return rc;
  preppushcol(pm->stacks, k);
  if (counter) (*counter)++;
  if (fill) *fill += added;
  return 0;
}

int preptrysubstcol(Env *env, PresolveModel *pm, int j, int k, PresolveNz **slot, int32_t *rowmarks, int *counter,
                    int *fill, double a, double b, int testonly, int *allowed) {
  *allowed = 0;
  double limit = env->TORV_PAR_AGGMULTLIMIT;
  double m = std::fabs(a);
  // Both ends of k's multiplier range, scaled by |a|, must stay within [1/limit, limit]. With a
  // limit of 1000, a low end of 0.05 and |a| = 0.01 give 0.0005, below 0.001, so the substitution
  // is refused. A refusal also returns 0, so the caller must read allowed.
  if (!(m * prepmultlo(pm, k) >= 1.0 / limit && m * prepmulthi(pm, k) <= limit)) return 0;
  if (!testonly) {
    // The callee takes k before j, the reverse of this function's own order.
    int rc = prepsubstcol(pm, env, k, j, slot, rowmarks, counter, fill, a, b);
    if (rc) return rc;
  }
  *allowed = 1;
  return 0;
}

}  // namespace tvk

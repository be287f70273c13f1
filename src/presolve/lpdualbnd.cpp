// Dual bound propagation on the compressed working model of an LP: bounds
// the rows make redundant are marked free, which turns the dual constraint
// of a column into an inequality or an equation; bounds on the row duals
// are propagated through those constraints; then a column whose reduced
// cost has one strict sign for every dual-feasible point is fixed at the
// bound that sign prefers (or the model is unbounded), and an inequality
// whose dual is bounded away from zero becomes an equation.
//
// Signs: the model minimises c x over rows a_i x <= rhs_i ('<') or = rhs_i
// ('='); y_i <= 0 for a '<' row, free for an equation; the reduced cost of
// column j is c_j - a_j y, and [dmin, dmax] encloses a_j y - c_j.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstubs.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Column states; VISIBLE marks a column that takes part (a positive count
// and no flag).
enum : char { LOWERFREE = 1, UPPERFREE = 2, VISIBLE = 4 };
// Row kinds of the implied-free marking, read from rowcode, whose byte
// before the first row stands for the index of a removed entry.
enum : uint8_t { ROWLIVE = 1, ROWEQ = 2 };

struct DualBounds {
  PresolveModel *pm;
  Env *env;
  int n, m;
  double tol, opttol, inf;
  // Per column.
  char *state = nullptr;
  char *sense = nullptr;
  char *mark = nullptr;
  double *dmin = nullptr, *dmax = nullptr;
  int32_t *dmininf = nullptr, *dmaxinf = nullptr;
  int32_t *queue = nullptr, *order = nullptr;
  // Per row.
  double *ylo = nullptr, *yhi = nullptr;
  int32_t *cmininf = nullptr, *cmaxinf = nullptr, *bucket = nullptr;
  uint8_t *rowcode = nullptr;
  uint64_t *poscount = nullptr, *negcount = nullptr;

  DualBounds(PresolveModel *p, Env *e)
      : pm(p), env(e), n(p->ncols), m(p->nrows), tol(e->FeasibilityTol), opttol(e->OptimalityTol),
        inf(e->TORV_PAR_INFBOUND) {}
  ~DualBounds() {
    void *blocks[] = {state, sense, mark, dmin, dmax, dmininf, dmaxinf, queue, order, ylo, yhi, cmininf, cmaxinf, bucket,
                      rowcode, poscount, negcount};
    for (void *b : blocks) envfree(env, b);
  }
  DualBounds(const DualBounds &) = delete;
  DualBounds &operator=(const DualBounds &) = delete;

  bool alloc();
  int run();
  void impliedfree();
  void sortbylength(int *count);
  int opencount = 0;  // columns counted into bucket for the marking
  bool settled = true;  // the propagation emptied its queue within its wraps
  int queued = 0;     // columns queued for the propagation
  bool impliedupper(int j);
  bool impliedlower(int j);
  void freebound(int j, bool upper);
  void activities();
  int propagate();
  int infeasiblecolumn(int j);
  int moverow(int i, bool lower, double bound, int *tail, int *size);
  int dominated();
  void tightrows();

  // The flagged columns stay out of the implied-free marking and of the
  // senses, as if removed.
  bool visible(int j) const { return pm->colcnt[j] > 0 && pm->colflags[j] == 0; }
  bool liveentry(int64_t e) const {
    int r = pm->colind[e];
    return r != -1 && pm->rowcnt[r] >= 0;
  }
  int64_t colend(int j) const { return pm->colbeg[j] + std::max(pm->collen[j], 0); }
  int64_t rowend(int r) const { return pm->rowbeg[r] + std::max(pm->rowlen[r], 0); }
};

bool DualBounds::alloc() {
  size_t nn = static_cast<size_t>(std::max(n, 1)), mm = static_cast<size_t>(std::max(m, 1));
  state = envzalloc<char>(env, nn);
  sense = envalloc<char>(env, nn);
  mark = envzalloc<char>(env, nn);
  dmin = envalloc<double>(env, nn);
  dmax = envalloc<double>(env, nn);
  dmininf = envalloc<int32_t>(env, nn);
  dmaxinf = envalloc<int32_t>(env, nn);
  queue = envalloc<int32_t>(env, nn);
  order = envalloc<int32_t>(env, nn);
  ylo = envalloc<double>(env, mm);
  yhi = envalloc<double>(env, mm);
  cmininf = envalloc<int32_t>(env, mm);
  cmaxinf = envalloc<int32_t>(env, mm);
  bucket = envzalloc<int32_t>(env, mm + 2);
  rowcode = envalloc<uint8_t>(env, mm + 1);
  poscount = envalloc<uint64_t>(env, mm + 1);
  negcount = envalloc<uint64_t>(env, mm + 1);
  return state && sense && mark && dmin && dmax && dmininf && dmaxinf && queue && order && ylo && yhi && cmininf &&
         cmaxinf && bucket && rowcode && poscount && negcount;
}

// The visible columns in order of increasing length (ties by index), so
// that short columns claim their rows first. A column whose bounds are
// both infinite is left out: both sweeps pass it by. The columns of each
// length were counted into bucket as their states were set.
void DualBounds::sortbylength(int *count) {
  auto open = [&](int j) { return (state[j] & VISIBLE) && (state[j] & (LOWERFREE | UPPERFREE)) != 3; };
  int k = opencount;
  int start = 0;
  for (int c = 0; c <= m + 1; c++) {
    int here = bucket[c];
    bucket[c] = start;
    start += here;
  }
  for (int j = 0; j < n; j++)
    if (open(j)) order[bucket[std::min(pm->colcnt[j], m + 1)]++] = j;
  *count = k;
  prepchargeraw(pm, 2.0 * n + m);
}

// Strictly inside: a column that can still rest on the bound may take a
// reduced cost there that the dual argument ruled out. The quotient is
// formed only where it can exceed 1.
inline double insidegap(double tol, double a) {
  double m = std::fabs(a);
  return m >= 1.0 ? tol : tol * std::max(1.0, 1.0 / m);
}

// The upper bound of j is implied when one of its rows already caps it.
//
// Only a row without infinite contributions, or with the column's own
// infinite bound as its single one, can imply the bound; its activity is
// read only then. The walk stops at the first row that implies it.
bool DualBounds::impliedupper(int j) {
  const double lb = pm->lb[j], ub = pm->ub[j];
  const int32_t *ind = pm->colind;
  const uint8_t *kind = rowcode + 1;
  const double *val = pm->colval;
  // With a finite lower bound a row must have no infinite contribution.
  const int most = lb > -inf ? 0 : 1;
  int examined = 0;
  bool implied = false;
  for (int64_t e = pm->colbeg[j], end = colend(j); e < end; e++) {
    int r = ind[e];
    unsigned k = kind[r];
    if (!k) continue;
    examined++;
    double a = val[e];
    bool maxside;
    if (a > 0) maxside = false;
    else if (a < 0 && (k & ROWEQ)) maxside = true;
    else continue;
    int cnt = maxside ? cmaxinf[r] : cmininf[r];
    if (cnt > most) continue;
    double rel = maxside ? pm->maxrel[r] : pm->minrel[r];
    double gap = insidegap(tol, a);
    if ((cnt == 0 && lb - rel / a < ub - gap) || (cnt == 1 && -rel / a < ub - gap)) {
      implied = true;
      break;
    }
  }
  prepchargeraw(pm, 8.0 * examined);
  return implied;
}

bool DualBounds::impliedlower(int j) {
  const double lb = pm->lb[j], ub = pm->ub[j];
  const int32_t *ind = pm->colind;
  const uint8_t *kind = rowcode + 1;
  const double *val = pm->colval;
  const int most = ub < inf ? 0 : 1;
  int examined = 0;
  bool implied = false;
  for (int64_t e = pm->colbeg[j], end = colend(j); e < end; e++) {
    int r = ind[e];
    unsigned k = kind[r];
    if (!k) continue;
    examined++;
    double a = val[e];
    bool maxside;
    if (a < 0) maxside = false;
    else if (a > 0 && (k & ROWEQ)) maxside = true;
    else continue;
    int cnt = maxside ? cmaxinf[r] : cmininf[r];
    if (cnt > most) continue;
    double rel = maxside ? pm->maxrel[r] : pm->minrel[r];
    double gap = insidegap(tol, a);
    if ((cnt == 0 && lb + gap < ub - rel / a) || (cnt == 1 && lb + gap < -rel / a)) {
      implied = true;
      break;
    }
  }
  prepchargeraw(pm, 8.0 * examined);
  return implied;
}

// A bound treated as free counts as infinite in the rows from then on, so
// that no other column's bound is freed on the strength of it.
void DualBounds::freebound(int j, bool upper) {
  state[j] = static_cast<char>(state[j] | (upper ? UPPERFREE : LOWERFREE));
  int updated = 0;
  for (int64_t e = pm->colbeg[j]; e < colend(j); e++) {
    if (!liveentry(e)) continue;
    updated++;
    int r = pm->colind[e];
    bool maxside = (pm->colval[e] > 0) == upper;
    (maxside ? cmaxinf : cmininf)[r]++;
  }
  prepchargeraw(pm, 4.0 * updated);
}

void DualBounds::impliedfree() {
  uint8_t *kind = rowcode + 1;
  kind[-1] = 0;
  for (int r = 0; r < m; r++) {
    cmininf[r] = pm->mininf[r];
    cmaxinf[r] = pm->maxinf[r];
    kind[r] = pm->rowcnt[r] < 0 ? 0 : pm->sense[r] == '=' ? ROWLIVE | ROWEQ : ROWLIVE;
  }
  prepchargeraw(pm, 2.0 * m);
  int count = 0;
  sortbylength(&count);
  for (int t = 0; t < count; t++) {
    int j = order[t];
    if (!(state[j] & UPPERFREE) && impliedupper(j)) freebound(j, true);
  }
  for (int t = 0; t < count; t++) {
    int j = order[t];
    if (!(state[j] & LOWERFREE) && impliedlower(j)) freebound(j, false);
  }
}

// The senses of the dual constraints from the column states, the starting
// dual bounds of the rows (y_i <= 0 for a '<' row, free for an equation, 0
// for a row without entries), every column queued for the propagation and
// [dmin, dmax] of a_j y - c_j over the dual bounds, rounded outward: all in
// one walk over the rows and one over the columns.
//
// Every dual bound is infinite or +0 at this point, so each term is either
// counted as infinite or adds a times +0: a signed zero, which no rounding
// moves and which is still added, as it can decide the sign of a zero sum.
// Each row's bounds are first read into one code byte: bits 0 and 1 say
// that the largest and the smallest term of a positive entry are infinite,
// bits 2 and 3 the same for a negative entry, bit 4 that the row is live.
// The byte before the first row stands for the index of a removed entry.
//
// A sum of such zeros with the start -c_j is -c_j itself unless c_j is +0:
// then it is +0 as soon as one +0 term (a positive entry's finite term)
// joins, and stays -0 otherwise. So each code is also spread into two
// words of counters, one for a positive and one for a negative entry, and
// a column adds one word per entry: its infinite counts, its live entries
// and its +0 terms come out of the fields. A column with an entry that is
// zero or not finite, a cost that is not a number, or more entries than a
// field holds is summed term by term instead.
void DualBounds::activities() {
  enum : uint8_t { POSHI = 1, POSLO = 2, NEGHI = 4, NEGLO = 8, LIVE = 16 };
  // Fields of the counter words, FIELD bits each.
  constexpr int FIELD = 12, MXINF = 0, MNINF = FIELD, WALK = 2 * FIELD, PZMX = 3 * FIELD, PZMN = 4 * FIELD;
  constexpr uint64_t MASK = (uint64_t{1} << FIELD) - 1;
  struct Words {
    uint64_t pos[32], neg[32];
  };
  static constexpr Words words = [] {
    Words w{};
    auto bit = [](int field) { return uint64_t{1} << field; };
    for (int c = LIVE; c < 32; c++) {
      w.pos[c] = bit(WALK) + bit(c & POSHI ? MXINF : PZMX) + bit(c & POSLO ? MNINF : PZMN);
      w.neg[c] = bit(WALK) + (c & NEGHI ? bit(MXINF) : 0) + (c & NEGLO ? bit(MNINF) : 0);
    }
    return w;
  }();
  uint8_t *code = rowcode + 1;
  uint64_t *pos = poscount + 1, *neg = negcount + 1;
  code[-1] = 0;
  pos[-1] = neg[-1] = 0;
  for (int i = 0; i < m; i++) {
    if (pm->rowcnt[i] > 0) {
      ylo[i] = -inf;
      yhi[i] = pm->sense[i] == '=' ? inf : 0.0;
    } else {
      ylo[i] = yhi[i] = 0.0;
    }
    bool loinf = std::fabs(ylo[i]) >= inf, hiinf = std::fabs(yhi[i]) >= inf;
    assert((loinf || (ylo[i] == 0.0 && !std::signbit(ylo[i]))) && (hiinf || (yhi[i] == 0.0 && !std::signbit(yhi[i]))));
    unsigned c = LIVE;
    if (hiinf) c |= POSHI | NEGLO;
    if (loinf) c |= POSLO | NEGHI;
    if (pm->rowcnt[i] < 0) c = 0;
    code[i] = static_cast<uint8_t>(c);
    pos[i] = words.pos[c];
    neg[i] = words.neg[c];
  }
  const int32_t *ind = pm->colind;
  const double *val = pm->colval;
  int64_t walked = 0;
  static const char bystate[4] = {'F', '>', '<', '='};
  for (int j = 0; j < n; j++) {
    sense[j] = (state[j] & VISIBLE) ? bystate[state[j] & 3] : 'F';
    if (pm->colcnt[j] < 0) continue;
    queue[queued++] = j;
    mark[j] = 1;
    const int64_t b = pm->colbeg[j], end = colend(j);
    double start = -pm->obj[j];
    bool bytable = end - b <= static_cast<int64_t>(MASK) && start == start;
    uint64_t acc = 0;
    // Stays zero while every entry is finite.
    double zero = 0.0;
    for (int64_t e = b; bytable && e < end; e++) {
      double a = val[e];
      int r = ind[e];
      if (a > 0)
        acc += pos[r];
      else if (a < 0)
        acc += neg[r];
      else
        bytable = false;
      zero += a * 0.0;
    }
    if (bytable && zero == 0.0) {
      double mx = start, mn = start;
      if (start == 0.0 && std::signbit(start)) {
        if ((acc >> PZMX) & MASK) mx = 0.0;
        if ((acc >> PZMN) & MASK) mn = 0.0;
      }
      dmin[j] = mn;
      dmax[j] = mx;
      dmininf[j] = static_cast<int32_t>((acc >> MNINF) & MASK);
      dmaxinf[j] = static_cast<int32_t>((acc >> MXINF) & MASK);
      walked += static_cast<int64_t>((acc >> WALK) & MASK);
      continue;
    }
    // Summed in locals: the stores through the arrays would be repeated
    // on every entry.
    double mn = start, mx = mn;
    int32_t mninf = 0, mxinf = 0;
    for (int64_t e = b; e < end; e++) {
      unsigned c = code[ind[e]];
      if (!c) continue;
      walked++;
      double a = val[e];
      // The largest term takes yhi for a positive entry and ylo for a
      // negative one; the smallest the other bound.
      if (!(a > 0)) c >>= 2;
      if (c & POSHI)
        mxinf++;
      else
        mx += a * 0.0;
      if (c & POSLO)
        mninf++;
      else
        mn += a * 0.0;
    }
    dmin[j] = mn;
    dmax[j] = mx;
    dmininf[j] = mninf;
    dmaxinf[j] = mxinf;
  }
  prepchargeraw(pm, 2.0 * n + 2.0 * m);
  prepchargeraw(pm, 7.0 * walked);
}

int DualBounds::infeasiblecolumn(int j) {
  char s = sense[j];
  bool le = s == '<' || s == '=', ge = s == '>' || s == '=';
  if ((le && dmininf[j] == 0 && dmin[j] > tol) || (ge && dmaxinf[j] == 0 && dmax[j] < -tol)) {
    pm->verdict[0] = j;
    return 3;
  }
  return 0;
}

// Moves one dual bound of row i to bound, updating the dual activities of
// the row's columns and queueing those not queued yet. 3 when the bounds
// of y_i cross.
int DualBounds::moverow(int i, bool lower, double bound, int *tail, int *size) {
  double old = lower ? ylo[i] : yhi[i];
  double other = lower ? yhi[i] : ylo[i];
  if (lower ? bound > other + tol : bound < other - tol) {
    pm->verdict[0] = pm->verdict[2] = i;
    return 3;
  }
  // From an infinite bound each term is b times the new bound and one
  // infinite term goes; from a finite one it is b times the move.
  bool wasinf = std::fabs(old) >= inf;
  const double step = wasinf ? bound : bound - old;
  const int32_t gone = wasinf ? 1 : 0;
  // The arrays and the queue's tail in locals: the mark bytes written in
  // the walk would force them to be read again on every entry.
  const int32_t *rind = pm->rowind, *ccnt = pm->colcnt;
  const double *rval = pm->rowval;
  int t = *tail, added = 0;
  for (int64_t e = pm->rowbeg[i], end = rowend(i); e < end; e++) {
    int k = rind[e];
    if (k == -1 || ccnt[k] < 0) continue;
    double b = rval[e];
    // The lower bound of y_i feeds dmin of a positive entry and dmax of a
    // negative one; the upper bound the other way round.
    if ((b > 0) == lower) {
      dmininf[k] -= gone;
      dmin[k] = prepsumdown(dmin[k], b * step);
    } else {
      dmaxinf[k] -= gone;
      dmax[k] = prepsumup(dmax[k], b * step);
    }
    if (!mark[k]) {
      mark[k] = 1;
      queue[t] = k;
      t = t + 1 == n ? 0 : t + 1;
      added++;
    }
  }
  *tail = t;
  *size += added;
  (lower ? ylo : yhi)[i] = bound;
  prepchargeraw(pm, 7.0 * pm->rowlen[i]);
  return 0;
}

int DualBounds::propagate() {
  int size = queued;
  const int32_t *ind = pm->colind, *rcnt = pm->rowcnt;
  const double *val = pm->colval;
  int head = 0, tail = size == n ? 0 : size, wraps = 0;
  while (size > 0 && wraps <= 10) {
    int j = queue[head];
    if (++head == n) head = 0, wraps++;
    size--;
    char s = sense[j];
    // A column without a dual constraint can neither be dual infeasible
    // nor bound a row's dual.
    if (s == 'F') {
      prepchargeraw(pm, 20.0 * std::max(pm->collen[j], 0));
      mark[j] = 0;
      continue;
    }
    int rc = infeasiblecolumn(j);
    if (rc) return rc;
    bool le = s == '<' || s == '=', ge = s == '>' || s == '=';
    // A side with two or more infinite contributions bounds no dual; when
    // neither side can, no row moves and the walk would change nothing.
    bool bounds = (le && dmininf[j] <= 1) || (ge && dmaxinf[j] <= 1);
    // The column's dual activities in locals, read again after a row of
    // the column moved (which changes them).
    double dn = dmin[j], dx = dmax[j];
    int32_t ni = dmininf[j], xi = dmaxinf[j];
    for (int64_t e = pm->colbeg[j], end = bounds ? colend(j) : e; e < end; e++) {
      int i = ind[e];
      if (i == -1 || rcnt[i] < 0) continue;
      double a = val[e];
      if (std::fabs(a) <= 1e-8) continue;
      double L = -inf, U = inf;
      // A candidate counts unless it is infinite on its weak side; one at
      // or past the infinity bound on its strong side (an upper bound at or
      // below -inf, a lower one at or above inf) leaves no finite y_i, as
      // when the bounds of a cycle of columns drive each other without end.
      auto take = [&](bool upper, double c) {
        if (upper && c < inf) U = std::min(U, c);
        if (!upper && c > -inf) L = std::max(L, c);
      };
      if (le) {
        // a_j y <= c_j: a y_i <= -(the rest at its minimum).
        if (ni == 0) take(a > 0, (a > 0 ? ylo[i] : yhi[i]) - std::min(dn, 0.0) / a);
        else if (ni == 1 && (a > 0 ? ylo[i] <= -inf : yhi[i] >= inf)) take(a > 0, -dn / a);
      }
      if (ge) {
        if (xi == 0) take(a < 0, (a > 0 ? yhi[i] : ylo[i]) - std::max(dx, 0.0) / a);
        else if (xi == 1 && (a > 0 ? yhi[i] >= inf : ylo[i] <= -inf)) take(a < 0, -dx / a);
      }
      if (U <= -inf || L >= inf) {
        pm->verdict[0] = pm->verdict[2] = i;
        return 3;
      }
      bool lower = L > -1e8 && L > ylo[i] + 100.0 * tol, upper = U < 1e8 && U < yhi[i] - 100.0 * tol;
      if (!lower && !upper) continue;
      if (lower && (rc = moverow(i, true, L, &tail, &size))) return rc;
      // Moving the lower bound leaves yhi_i as it was tested.
      if (upper && (rc = moverow(i, false, U, &tail, &size))) return rc;
      dn = dmin[j];
      dx = dmax[j];
      ni = dmininf[j];
      xi = dmaxinf[j];
    }
    prepchargeraw(pm, 20.0 * std::max(pm->collen[j], 0));
    mark[j] = 0;
  }
  settled = size == 0;
  return 0;
}

// Columns whose reduced cost keeps one strict sign over every dual-feasible
// point go to the bound that sign prefers.
int DualBounds::dominated() {
  bool weak = env->Presolve == 2;
  for (int j = 0; j < n; j++) {
    // Every test below needs a side without infinite contributions.
    if (pm->colcnt[j] < 1 || (dmaxinf[j] != 0 && dmininf[j] != 0) || pm->colflags[j] ||
        !(pm->ub[j] - pm->lb[j] > 1e-10))
      continue;
    double lb = pm->lb[j], ub = pm->ub[j];
    double eps = 1e-13 * std::fabs(pm->obj[j]);
    int rc = 0;
    if (weak && sense[j] == 'F') {
      if (dmaxinf[j] == 0 && dmax[j] < 1e-10 && lb > -inf)
        rc = prepfixcolarr(env, pm, j, 1, lb, inf);
      else if (dmininf[j] == 0 && dmin[j] > -1e-10 && ub < inf)
        rc = prepfixcolarr(env, pm, j, 1, ub, inf);
    } else if (dmaxinf[j] == 0 && dmax[j] < -(opttol + eps)) {
      if (lb <= -inf) {
        pm->verdict[0] = j;
        return 5;
      }
      rc = prepfixcolarr(env, pm, j, 1, lb, inf);
    } else if (dmininf[j] == 0 && dmin[j] > opttol + eps) {
      if (ub >= inf) {
        pm->verdict[0] = j;
        return 5;
      }
      rc = prepfixcolarr(env, pm, j, 1, ub, inf);
    }
    if (rc) return rc;
  }
  prepchargeraw(pm, 3.0 * n);
  return 0;
}

void DualBounds::tightrows() {
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] <= 0 || pm->sense[r] == '=') continue;
    if (ylo[r] > tol || yhi[r] < -tol) {
      pm->sense[r] = '=';
      pm->nmadeeq++;
      preppushrow(pm->stacks, r);
    }
  }
  prepchargeraw(pm, 2.0 * m);
}

int DualBounds::run() {
  if (!alloc()) return TVK_ERROR_OUT_OF_MEMORY;
  bool barrieronly = env->Method == 2 && env->Crossover != 0 && env->SolutionTarget <= 0;
  bool marking = pm->lpsolmode == 0 && !barrieronly;
  // The states, and for the marking the open columns counted by length in
  // the same walk.
  for (int j = 0; j < n; j++) {
    if (!visible(j)) continue;
    int free = (pm->lb[j] <= -inf ? LOWERFREE : 0) | (pm->ub[j] >= inf ? UPPERFREE : 0);
    state[j] = static_cast<char>(VISIBLE | free);
    if (marking && free != (LOWERFREE | UPPERFREE)) {
      bucket[std::min(pm->colcnt[j], m + 1)]++;
      opencount++;
    }
  }
  prepchargeraw(pm, 3.0 * n);
  if (marking) impliedfree();
  activities();
  int rc = propagate();
  if (!rc) rc = dominated();
  if (rc) return rc;
  // A row is an equation at every optimum when its dual is bounded away
  // from zero over the dual-feasible points; over an empty dual set (an
  // unbounded LP) every bound holds, and equations would cut off the rays.
  // Bounds still moving when the wraps ran out may be of that kind: a
  // cycle of columns driving each other without end.
  if (settled) tightrows();
  return 0;
}

}  // namespace

int prepdualbounds(PresolveModel *pm, Env *env) {
  DualBounds d(pm, env);
  return d.run();
}

}  // namespace tvk

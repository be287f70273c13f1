// Bound propagation inside a probe: the consequences of one tentative bound
// change over the linear rows, GUB rows, SOS and quadratic constraints and
// the conflict lists of the presolve clique table, on the probe's own
// bounds and activity copies.
#include <cmath>

#include "node/prop.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/probectx.h"
#include "runtime/idxstack.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

constexpr double VIOLTOL = 9.999999999999999e-05;  // the largest double below 1e-4

// The work counter is optional. Without one nothing is charged here, and budgetspent then never
// reports the budget as used up.
void charge(const ProbeContext *ctx, ProbeState *st, double k) {
  if (st->work) st->work->work += k * ctx->workscale;
}

// The work is measured from probestart, so the budget covers what has been added since then and
// not the counter's total.
bool budgetspent(const ProbeContext *ctx, const ProbeState *st) {
  return st->work && st->work->work - ctx->probestart >= ctx->workfactor * ctx->worklimit;
}

// Slot of a row in the row marks: linear rows, then quadratic
// constraints, then GUB rows.
int markslot(const ProbeContext *ctx, int row) { return row < ctx->nrows ? row : row + ctx->nqc; }

// Bit 1 of the mark says that the slot is already in rowlist, so a slot enters the list at most
// once. Bits 2, 4 and 8 carry other facts about the row, which is why the bit is tested and not
// the whole mark.
void markrow(const ProbeContext *ctx, ProbeState *st, int slot) {
  (void)ctx;
  if (!(st->rowmark[slot] & 1)) {
    st->rowmark[slot] |= 1;
    st->rowlist[st->nrowchg++] = slot;
  }
}

void markcol(ProbeState *st, int j) {
  if (!st->colmark[j]) {
    st->colmark[j] = 1;
    st->collist[st->ncolchg++] = j;
  }
}

// Queues a literal on litq; 1 when its opposite is already there.
int pushlit(ProbeContext *ctx, int lit) {
  // A literal j >= 0 stands for setting binary j to 0 and ~j for setting it to 1, so finding both
  // on the queue is a contradiction.
  if (stackcontains(ctx->litq, ~lit)) return 1;
  stackpush(ctx->litq, lit);
  return 0;
}

bool isbinary(const ProbeContext *ctx, int j) { return ctx->vtype[j] == 'B'; }

// Applies the derived upper (up = 1) or lower bound n to column j. wide:
// the push test also takes a move above 1% of the range; single: the bound
// comes from the one infinite contribution of a row.
int applybound(ProbeContext *ctx, ProbeState *st, int j, int up, double n, bool wide, bool single) {
  double l = st->lb[j], u = st->ub[j];
  bool integral = ctx->vtype[j] != 'C';
  if (up) {
    // The negated comparison also turns away a NaN, for which every comparison is false.
    if (!(n < u - 1e-6)) return 0;
    if (integral) {
      // Rounding can undo the gain, hence the second test. With u = 4, n = 3.999995 and a
      // tolerance of 1e-5, the floor gives 4 again and the column is left alone.
      n = std::floor(n + ctx->intfeastol);
      if (!(n < u - 1e-6)) return 0;
    } else if (n > l - 1e-6 && n < l) {
      // A bound that crosses the opposite one by less than 1e-6 is snapped onto it, so rounding
      // noise neither inverts the interval nor counts as infeasible.
      n = l;
    }
    // An infinite bound is replaced only by a value below 1e8. A bound from a single infinite
    // contribution must also lie above -1e8.
    if (!(u < 1e30 || n < 1e8)) return 0;
    if (single && !(n > -1e8)) return 0;
    if (n < l - 1e-6) return 1;
    double dec = u - n;
    // Without push the activities are still updated, but no row is queued. From u = 10 to n = 4
    // the move of 6 exceeds min(4, 10) and pushes. A move to 9 does so only under wide, where with
    // l = 0 the step of 1 exceeds about 0.1.
    int push = dec > std::max(std::min(std::fabs(n), std::fabs(u)), 1e-4) || (wide && dec > 0.01 * (u - l + 1e-6));
    st->ub[j] = n;
    // The new bound must be stored before this call, which reads the probe's bounds. Depth -2
    // keeps it from following the clique lists, so no other column's bounds change.
    return probefixprop(ctx, st, -2, push, j, 1, u, n);
  }
  if (!(n > l + 1e-6)) return 0;
  if (integral) {
    n = std::ceil(n - ctx->intfeastol);
    if (!(n > l + 1e-6)) return 0;
  } else if (n < u + 1e-6 && n > u) {
    n = u;
  }
  if (!(l > -1e30 || n > -1e8)) return 0;
  if (single && !(n < 1e8)) return 0;
  if (n > u + 1e-6) return 1;
  double inc = n - l;
  int push = inc > std::max(std::min(std::fabs(n), std::fabs(l)), 1e-4) || (wide && inc > 0.01 * (u - l + 1e-6));
  st->lb[j] = n;
  return probefixprop(ctx, st, -2, push, j, -1, l, n);
}

// Sets binary column j to v (0 or 1) and propagates with depth -2.
int setbinary(ProbeContext *ctx, ProbeState *st, int j, int v) {
  // Returns 1 when the column is already fixed to the other value and 0 without further work when
  // it already has the value v.
  if (v) {
    if (st->ub[j] < 0.5) return 1;
    if (st->lb[j] >= 0.5) return 0;
    double old = st->lb[j];
    st->lb[j] = 1;
    return probefixprop(ctx, st, -2, 1, j, -1, old, 1);
  }
  if (st->lb[j] > 0.5) return 1;
  if (st->ub[j] <= 0.5) return 0;
  double old = st->ub[j];
  st->ub[j] = 0;
  return probefixprop(ctx, st, -2, 1, j, 1, old, 0);
}

// Forces member j of an SOS to zero (depth -2).
int forcezero(ProbeContext *ctx, ProbeState *st, int j) {
  if (st->lb[j] < 0) {
    double old = st->lb[j];
    st->lb[j] = 0;
    if (0 > st->ub[j] + 1e-6) return 1;
    if (probefixprop(ctx, st, -2, 1, j, -1, old, 0)) return 1;
  }
  if (st->ub[j] > 0) {
    double old = st->ub[j];
    st->ub[j] = 0;
    if (st->lb[j] > 1e-6) return 1;
    if (probefixprop(ctx, st, -2, 1, j, 1, old, 0)) return 1;
  }
  return 0;
}

// Item kinds of the propagation queues.
enum { ITEM_ROW, ITEM_GUB, ITEM_SOS, ITEM_QC };

// Rows are numbered first, then SOS, then quadratic constraints, and a negative value ~r is the
// reverse side of linear row r. With nrows = 10, nrowsall = 12 and nsos = 3, item 11 is a GUB row,
// 12 the first SOS, 15 the first quadratic constraint and -1 the reverse side of row 0.
int itemkind(const ProbeContext *ctx, int v) {
  if (v < 0 || v < ctx->nrows) return ITEM_ROW;
  if (v < ctx->nrowsall) return ITEM_GUB;
  if (v < ctx->nrowsall + ctx->nsos) return ITEM_SOS;
  return ITEM_QC;
}

// 1 infeasible, 2 postponed (collect mode), else 0.
int propsos(ProbeContext *ctx, ProbeState *st, int s, int collect) {
  const PresolveModel *pm = ctx->pm;
  int b = pm->sosbeg[s], e = pm->sosend[s], type = pm->sostype[s];
  double tol = ctx->intfeastol;
  int nz0 = -1, nz1 = -1, nnz = 0;
  for (int p = b; p < e; p++) {
    int j = pm->sosind[p];
    // A member counts as nonzero once its bounds exclude zero. nz0 keeps the first such position
    // and nz1 the latest, so nz1 is the second one when there are exactly two.
    if (st->lb[j] > tol || st->ub[j] < -tol) {
      if (nnz == 0) nz0 = p - b;
      else nz1 = p - b;
      nnz++;
    }
  }
  charge(ctx, st, 3.0 * (e - b));
  if (nnz == 0) return 0;
  if (type == 1 && nnz > 1) return 1;
  if (type != 1 && (nnz > 2 || (nnz == 2 && nz1 != nz0 + 1))) return 1;
  // Members inside [lo, hi] may still be nonzero. For a type other than 1, a single nonzero at
  // position 3 leaves 2 to 4 open, while nonzeros at 3 and 4 leave only those two.
  int lo = nz0, hi = nz0;
  if (type != 1) {
    if (nnz == 2) hi = nz1;
    else {
      lo = nz0 - 1;
      hi = nz0 + 1;
    }
  }
  for (int p = b; p < e; p++) {
    int k = p - b;
    if (k >= lo && k <= hi) continue;
    int j = pm->sosind[p];
    if (st->lb[j] >= 0 && st->ub[j] <= 0) continue;
    charge(ctx, st, 4);
    if (collect) {
      // The literal queue holds binaries only, so a set that needs another kind of column forced
      // to zero waits for a call outside collect mode.
      if (!isbinary(ctx, j)) return 2;
      if (pushlit(ctx, j)) return 1;
    } else if (forcezero(ctx, st, j)) {
      return 1;
    }
  }
  return 0;
}

// One side of quadratic constraint q with the bound strengthening of the
// node propagation; its result list is applied to the probe.
int propqcside(ProbeContext *ctx, ProbeState *st, int q, double g, int collect) {
  const PresolveModel *pm = ctx->pm;
  QuadSide side;
  side.nlin = pm->qclinend[q] - pm->qclinbeg[q];
  side.lind = pm->qclinind + pm->qclinbeg[q];
  side.lval = pm->qclinval + pm->qclinbeg[q];
  side.nquad = pm->qcqend[q] - pm->qcqbeg[q];
  side.qrow = pm->qcqrow + pm->qcqbeg[q];
  side.qcol = pm->qcqcol + pm->qcqbeg[q];
  side.qval = pm->qcqval + pm->qcqbeg[q];
  QuadChangeList out{0, ctx->qclist, ctx->qcnewlb, ctx->qcnewub};
  int infeasible = 0;
  double w = 0;
  if (ctx->qcshared[q]) {
    propquadrowsimple(st->lb, st->ub, ctx->vtype, side, 1e30, ctx->intfeastol, pm->qcrhs[q], 1e101, 1e101, g, -1,
                      &infeasible, nullptr, &out, &w);
  } else {
    QuadScratch s{ctx->qcwork[0], ctx->qcwork[1], ctx->qcwork[2], ctx->qcwork[3], ctx->qcwork[4],
                  ctx->qcmark,    ctx->qcpos,     ctx->qctouched, 0};
    propquadrowpre(st->lb, st->ub, ctx->vtype, side, 1e30, ctx->intfeastol, g, pm->qcrhs[q], &s, &infeasible, nullptr,
                   &out, &w);
  }
  if (st->work) st->work->work += w;
  if (infeasible) return 1;
  charge(ctx, st, 5.0 * out.count);
  // The results sit in buffers of the context. The calls in this loop only update activities and
  // queue items and start no quadratic propagation, so the list is not overwritten while it is
  // read.
  for (int i = 0; i < out.count; i++) {
    int j = out.cols[i];
    double nl = out.lb[i], nu = out.ub[i];
    if (isbinary(ctx, j)) {
      int v = -1;
      if (nu < 0.5 && st->ub[j] > 0.5) v = 0;
      else if (nl > 0.5 && st->lb[j] < 0.5) v = 1;
      if (v < 0) continue;
      // Collect mode records the binary fixings as literals and leaves the probe's bounds
      // untouched. Bounds on other columns are skipped there, since a literal cannot express them.
      if (collect ? pushlit(ctx, v ? ~j : j) : setbinary(ctx, st, j, v)) return 1;
    } else if (!collect) {
      if (applybound(ctx, st, j, 0, nl, true, false)) return 1;
      if (applybound(ctx, st, j, 1, nu, true, false)) return 1;
    }
  }
  return 0;
}

// The first entry of a GUB row is the linked column y and the rest are its binary members. Members
// that no longer fit y's range are fixed first, then y is tightened to what the remaining ones
// allow, and a single remaining member finally decides the row.
int propgubitem(ProbeContext *ctx, ProbeState *st, int r) {
  int y = ctx->rowcol[ctx->rowbeg[r]];
  markrow(ctx, st, markslot(ctx, r));
  if (probegubprop(ctx, st, r, st->lb[y], st->ub[y])) return 1;
  double lo, hi;
  int first, last;
  probegubbounds(ctx, r, st->lb, st->ub, st->gubends, &lo, &hi, &first, &last, st->work);
  if (first == -1 || hi + 1e-6 < lo) return 1;
  bool moved = false;
  double l = st->lb[y], u = st->ub[y];
  if (lo > l + 1e-6) {
    double n = lo > u && lo < u + 1e-6 ? u : lo;
    double ch = n - l;
    int push = ch > 0.01 * (u - l - 1e-6) || ch > std::max(std::fabs(l), 1e-4);
    st->lb[y] = n;
    moved = true;
    if (probefixprop(ctx, st, -2, push, y, -1, l, n)) return 1;
  }
  // The lower bound may just have moved and is read again. The upper bound u is still current,
  // because propagation at depth -2 changes no bounds.
  l = st->lb[y];
  if (hi < u - 1e-6) {
    double n = hi < l && hi > l - 1e-6 ? l : hi;
    double ch = u - n;
    int push = ch > 0.01 * (u - l - 1e-6) || ch > std::max(std::fabs(u), 1e-4);
    st->ub[y] = n;
    moved = true;
    if (probefixprop(ctx, st, -2, push, y, 1, u, n)) return 1;
  }
  if (first != last) {
    // A narrower y can rule out further members, so they are checked once more.
    if (moved) return probegubprop(ctx, st, r, st->lb[y], st->ub[y]);
    return 0;
  }
  if (first == -2) return 0;
  // gubflag starts at the first entry of the first GUB row. The shifted pointer lets it be indexed
  // by the same entry positions as rowcol.
  const char *flag = ctx->gubflag - ctx->rowbeg[ctx->nrows];
  int j = ctx->rowcol[first];
  // An open last candidate is made true. If it is already fixed, the loop below makes the other
  // members false instead.
  if (st->ub[j] - st->lb[j] >= 0.5) return probefixgublit(ctx, st, j, flag[first], 1);
  for (int p = ctx->rowbeg[r] + 1; p < ctx->rowbeg[r + 1]; p++)
    if (p != first && probefixgublit(ctx, st, ctx->rowcol[p], flag[p], 0)) return 1;
  return 0;
}

// Re-queues the postponed items for the next call.
void requeue(ProbeContext *ctx, ProbeState *st) {
  for (int i = 0; i < ctx->npostponed; i++) {
    int v = ctx->postponed[i];
    stackunblock(ctx->tightq, v);
    stackunblock(ctx->rowq, v);
    int kind = itemkind(ctx, v);
    // Linear sides without remaining slack go to the queue that is served first, as do all GUB,
    // SOS and quadratic items. Side r looks at the minimum activity and side ~r at the maximum.
    bool tight = kind != ITEM_ROW || (v >= 0 && st->minact[v] >= -1e-10) || (v < 0 && st->maxact[~v] <= 1e-10);
    stackpush(tight ? ctx->tightq : ctx->rowq, v);
  }
  ctx->npostponed = 0;
}

}  // namespace

// Carries a bound change that the caller has already stored into the row activities, the queues
// and, from depth -1 on, the clique neighbours. direction is 1 when the upper bound came down and
// -1 when the lower bound went up. Returns 1 on a proven contradiction.
int probefixprop(ProbeContext *ctx, ProbeState *st, int depth, int push, int j, int direction, double oldb,
                 double newb) {
  markcol(st, j);
  int infeasible = 0, visited = 0;
  for (int p = ctx->colbeg[j + 1] - 1; p >= ctx->colbeg[j]; p--) {
    int r = ctx->colrow[p];
    double a = ctx->colval[p];
    visited++;
    markrow(ctx, st, markslot(ctx, r));
    if (r >= ctx->nrows) {
      int g = r - ctx->nrows;
      // The range of a GUB row depends on y and on the two end members recorded in gubends, so a
      // change of an inner member does not queue it.
      if (push && (j == ctx->rowcol[ctx->rowbeg[r]] || j == st->gubends[2 * g] || j == st->gubends[2 * g + 1]))
        stackpush(ctx->tightq, r);
      continue;
    }
    // A product below zero means the change raises the minimum activity. Raising a lower bound
    // with a = 2 does so, and so does lowering an upper bound with a = -3; in the other cases the
    // maximum activity falls.
    if (a * direction < 0) {
      probeupdminact(ctx, st->lb, st->ub, r, &st->minact[r], st->work, a, oldb, newb);
      // Activities are kept relative to the right-hand side, so a minimum above zero means that no
      // point within the bounds satisfies the row.
      if (st->minact[r] > VIOLTOL) {
        infeasible = 1;
        break;
      }
      // The row is worth a visit only if its slack is smaller than the largest range of an entry.
      // With maxrange 3, a minimum activity of -5 can tighten nothing, while -2 can.
      if (push && st->minact[r] + ctx->maxrange[r] > 1e-6)
        stackpush(st->minact[r] >= -1e-10 ? ctx->tightq : ctx->rowq, r);
    } else {
      probeupdmaxact(ctx, st->lb, st->ub, r, &st->maxact[r], st->work, a, oldb, newb);
      if (ctx->rowsense[r] == '=') {
        if (st->maxact[r] < -VIOLTOL) {
          infeasible = 1;
          break;
        }
        if (push && st->maxact[r] - ctx->maxrange[r] < -1e-6)
          stackpush(st->maxact[r] <= 1e-10 ? ctx->tightq : ctx->rowq, ~r);
      } else if (st->maxact[r] < -0.001) {
        st->rowmark[r] |= 8;
      }
    }
  }
  charge(ctx, st, visited * 6.0 + 5);
  if (infeasible) return 1;
  // An SOS is concerned only when zero leaves the column's range, as when an upper bound drops
  // from 3 to -1 or a lower bound rises from 0 to 1.
  if (push && j < ctx->ncols && ctx->nsos > 0 && direction * oldb >= 0 && direction * newb < -ctx->intfeastol)
    for (int p = ctx->sosbeg[j]; p < ctx->sosbeg[j + 1]; p++) stackpush(ctx->tightq, ctx->nrowsall + ctx->soslist[p]);
  if (ctx->nqc > 0 && j < ctx->ncols) {
    if (direction > 0) probeqcupdate(ctx, st, push, j, st->lb[j], oldb, st->lb[j], newb);
    else probeqcupdate(ctx, st, push, j, oldb, st->ub[j], newb, st->ub[j]);
  }
  const PresolveCliqueTable *t = ctx->pm->cliquetable;
  // The unsigned comparison covers two cases: depth -2 wraps to a huge number and skips the
  // cliques, and recursion ends beyond depth 999. Depth -1 becomes 0 and passes.
  if (static_cast<unsigned>(depth + 1) > 1000u || j >= ctx->ncols || !isbinary(ctx, j) || !t ||
      j >= t->ncolsbuilt || !t->litstart)
    return 0;
  // List 2j holds what follows from column j being 1 and list 2j + 1 what follows from it being 0,
  // in the same literal coding as litq.
  int64_t list = newb > 0.5 ? 2 * int64_t(j) : 2 * int64_t(j) + 1;
  int64_t b = t->litstart[list], e = t->litstart[list + 1];
  charge(ctx, st, 3.0 * (e - b));
  for (int64_t p = b; p < e; p++) {
    int c = t->litadj[p];
    int k = c >= 0 ? c : ~c;
    if (ctx->pm->colcnt[k] < 0) continue;
    if (c >= 0) {
      if (st->ub[k] <= 0.5) continue;
      if (st->lb[k] > 0.5) return 1;
    } else {
      if (st->lb[k] >= 0.5) continue;
      if (st->ub[k] < 0.5) return 1;
    }
    // At depth -1 the implied literals are only queued, so the bounds stay as they are and there
    // is no recursion.
    if (depth == -1) {
      if (pushlit(ctx, c)) return 1;
      continue;
    }
    if (c >= 0) {
      double old = st->ub[k];
      st->ub[k] = 0;
      if (probefixprop(ctx, st, depth + 1, push, k, 1, old, 0)) return 1;
    } else {
      double old = st->lb[k];
      st->lb[k] = 1;
      if (probefixprop(ctx, st, depth + 1, push, k, -1, old, 1)) return 1;
    }
  }
  return 0;
}

// Side 1 treats the row as row <= rhs and side -1 as the reverse inequality. A side that holds for
// all points within the bounds gets mark 2 or 4, and probepropagate skips it from then on.
int proberowprop(ProbeContext *ctx, ProbeState *st, int r, int collect, int side) {
  double v;
  if (side > 0) {
    if (st->maxact[r] <= 1e-6) {
      st->rowmark[r] |= 2;
      return 0;
    }
    v = -st->minact[r];
  } else {
    if (st->minact[r] >= -1e-6) {
      st->rowmark[r] |= 4;
      return 0;
    }
    v = st->maxact[r];
  }
  charge(ctx, st, 10);
  if (v < -VIOLTOL) return 1;
  int b = ctx->rowbeg[r], bin = ctx->rowbin[r], e = ctx->rowbeg[r + 1];
  double s = side;
  if (v == 2 * PROBE_INFUNIT) {
    if (collect) return 0;
    // One infinite contribution: its column takes the bound that the other
    // entries' finite part leaves.
    double sum = 0;
    int inf = -1;
    for (int p = b; p < e; p++) {
      int j = ctx->rowcol[p];
      double sa = s * ctx->rowval[p];
      double x = sa > 0 ? st->lb[j] : st->ub[j];
      if (std::fabs(x) >= 1e30) inf = p;
      else sum = prepsumdown(sum, sa * x);
    }
    charge(ctx, st, 4.0 * (bin - b) + 3.0 * (e - bin) + 7);
    if (inf < 0) return 0;
    double sa = s * ctx->rowval[inf];
    // For 2x + y <= 10 with y >= 4 and x unbounded below, sum is 4 and x gets the upper bound (10
    // - 4) / 2 = 3.
    double n = (s * ctx->rhs[r] - sum) / sa;
    return applybound(ctx, st, ctx->rowcol[inf], sa > 0, n, false, true);
  }
  if (v >= PROBE_INFUNIT) return 0;
  // A slack between -VIOLTOL and 0 is tolerated above and counted as zero, so the derived bounds
  // do not cross the opposite ones.
  v = std::max(v, 0.0);
  if (!collect) {
    int scanned = 0;
    for (int p = b; p < bin; p++) {
      int j = ctx->rowcol[p];
      double a = ctx->rowval[p], sa = s * a;
      scanned++;
      // Leaving the loop here relies on the entries being ordered by falling initial range times
      // |a|. The current range is never wider than the initial one, so later entries cannot be
      // tightened either.
      if (v >= (ctx->ub0[j] - ctx->lb0[j] - 1e-6) * std::fabs(a)) break;
      double l = st->lb[j], u = st->ub[j];
      if (!(v < (u - l - 1e-6) * std::fabs(a))) continue;
      // With x in [0, 10], a = 2 and slack 6, the upper bound becomes 3. The opposite bound, which
      // sets this side's activity, does not move, so v stays valid for the following entries.
      int rc = sa > 0 ? applybound(ctx, st, j, 1, l + v / sa, true, false)
                      : applybound(ctx, st, j, 0, u + v / sa, true, false);
      if (rc) {
        charge(ctx, st, 7.0 * scanned);
        return 1;
      }
    }
    charge(ctx, st, 7.0 * scanned);
  }
  int seen = 0, rc = 0;
  for (int p = bin; p < e && !rc; p++) {
    int j = ctx->rowcol[p];
    double a = ctx->rowval[p];
    seen++;
    // The binaries must be ordered by falling |a| for this exit. With slack 3, an entry of 5
    // cannot leave its cheapest value, which is 0 for a positive signed coefficient and 1 for a
    // negative one.
    if (std::fabs(a) < v + 1e-6) break;
    if (st->ub[j] - st->lb[j] < 0.5) continue;
    int val = s * a > 0 ? 0 : 1;
    rc = collect ? pushlit(ctx, val ? ~j : j) : setbinary(ctx, st, j, val);
  }
  charge(ctx, st, 4.0 * seen);
  return rc;
}

int probegubprop(ProbeContext *ctx, ProbeState *st, int r, double ylo, double yhi) {
  const char *flag = ctx->gubflag - ctx->rowbeg[ctx->nrows];
  double a = ctx->gubconst[r - ctx->nrows];
  int b = ctx->rowbeg[r] + 1, e = ctx->rowbeg[r + 1];
  // Member p gives y the value a + sc(p), and the members must be sorted by it. With a = 2 and sc
  // values 1, 3, 6 the values are 3, 5, 8, so a range [4, 6] rules out the first and the last.
  auto sc = [&](int p) { return flag[p] ? -ctx->rowval[p] : ctx->rowval[p]; };
  int p = b;
  for (; p < e && ylo - 1e-6 > a + sc(p); p++)
    if (probefixgublit(ctx, st, ctx->rowcol[p], flag[p], 0)) return 1;
  for (int q = e - 1; q >= p && yhi + 1e-6 < a + sc(q); q--)
    if (probefixgublit(ctx, st, ctx->rowcol[q], flag[q], 0)) return 1;
  return 0;
}

int probefixgublit(ProbeContext *ctx, ProbeState *st, int j, int comp, int maketrue) {
  // For a complemented member, being true means that its column is 0, so the two flags are
  // combined by exclusive or.
  return setbinary(ctx, st, j, (maketrue != 0) != (comp != 0) ? 1 : 0);
}

void probeqcupdate(ProbeContext *ctx, ProbeState *st, int push, int j, double oldlo, double oldup, double newlo,
                   double newup) {
  int b = ctx->qcbeg[j], e = ctx->qcbeg[j + 1];
  if (b == e) return;
  double *lb = st->lb, *ub = st->ub;
  // The term helpers read the bound arrays, so the old and the new interval are written there in
  // turn. The current bounds are kept here and put back after the loop.
  double keeplo = lb[j], keepup = ub[j];
  for (int p = b; p < e; p++) {
    int q = ctx->qccon[p], o = ctx->qcpartner[p];
    double c = ctx->qccoef[p];
    auto term = [&](double coef) {
      if (o < 0) return mintermlin(j, lb, ub, coef, 1e30);
      if (o == j) return mintermsqr(j, lb, ub, coef, 1e30);
      return mintermbilin(j, o, lb, ub, coef, 1e30);
    };
    lb[j] = oldlo;
    ub[j] = oldup;
    // The maximum of a term is the negated minimum of the term with the opposite coefficient.
    double mn0 = term(c), mx0 = -term(-c);
    lb[j] = newlo;
    ub[j] = newup;
    double mn1 = term(c), mx1 = -term(-c);
    int slot = ctx->nrows + q;
    bool inf0 = mn0 <= -1e30, inf1 = mn1 <= -1e30;
    double rise = 0, fall = 0;
    if (inf0 != inf1 || (!inf0 && std::fabs(mn1 - mn0) > 1e-13)) {
      // Infinite contributions are counted in units of PROBE_INFUNIT and not added as numbers. The
      // finite part is updated only while no such unit is held.
      if (inf0 && !inf1) st->minact[slot] += PROBE_INFUNIT;
      else if (!inf0 && inf1) st->minact[slot] -= PROBE_INFUNIT;
      else if (st->minact[slot] > -PROBE_INFUNIT) st->minact[slot] = prepsumdown(st->minact[slot], mn1 - mn0);
      rise = inf0 && !inf1 ? 1e30 : inf1 ? 0 : mn1 - mn0;
    }
    bool xinf0 = mx0 >= 1e30, xinf1 = mx1 >= 1e30;
    if (xinf0 != xinf1 || (!xinf0 && std::fabs(mx1 - mx0) > 1e-13)) {
      if (xinf0 && !xinf1) st->maxact[slot] -= PROBE_INFUNIT;
      else if (!xinf0 && xinf1) st->maxact[slot] += PROBE_INFUNIT;
      else if (st->maxact[slot] < PROBE_INFUNIT) st->maxact[slot] = prepsumup(st->maxact[slot], mx1 - mx0);
      fall = xinf0 && !xinf1 ? 1e30 : xinf1 ? 0 : mx0 - mx1;
    }
    markrow(ctx, st, slot);
    if (!push) continue;
    bool eq = ctx->pm->qcsense && ctx->pm->qcsense[q] == '=';
    if ((rise > 0.001 && st->minact[slot] + ctx->maxrange[slot] > 1e-6) ||
        (fall > 0.001 && eq && st->maxact[slot] - ctx->maxrange[slot] < -1e-6))
      stackpush(ctx->rowq, ctx->nrowsall + ctx->nsos + q);
  }
  lb[j] = keeplo;
  ub[j] = keepup;
  charge(ctx, st, 3.0 * (e - b));
}

void probeclearqueues(ProbeContext *ctx, WorkCounter *work) {
  // Postponed items are still blocked in both queues and would remain so after a clear, so they
  // are unblocked first.
  for (int i = 0; i < ctx->npostponed; i++) {
    stackunblock(ctx->tightq, ctx->postponed[i]);
    stackunblock(ctx->rowq, ctx->postponed[i]);
  }
  ctx->npostponed = 0;
  double w = 0;
  stackclear(ctx->tightq, &w);
  stackclear(ctx->rowq, &w);
  if (ctx->litq) stackclear(ctx->litq, &w);
  if (work) work->work += w * ctx->workscale;
}

// Serves the tight queue before the other until both are empty. Returning 0 means only that no
// contradiction was found, because the loop also ends when the budget is spent.
int probepropagate(ProbeContext *ctx, ProbeState *st, int collect) {
  for (;;) {
    if (stacksize(ctx->tightq) == 0 && stacksize(ctx->rowq) == 0) {
      // Postponed items are queued for a later call and not handled in this one, which lets the
      // caller leave collect mode in between.
      if (ctx->npostponed > 0 && !budgetspent(ctx, st)) requeue(ctx, st);
      return 0;
    }
    if (budgetspent(ctx, st)) return 0;
    charge(ctx, st, 2);
    int v = stacksize(ctx->tightq) ? stackpop(ctx->tightq) : stackpop(ctx->rowq);
    // The item is blocked in both queues while it is being handled, so the bound changes it causes
    // itself do not queue it again.
    stackblock(ctx->tightq, v);
    stackblock(ctx->rowq, v);
    int rc = 0;
    bool postpone = false;
    switch (itemkind(ctx, v)) {
      case ITEM_ROW: {
        int r = v >= 0 ? v : ~v, side = v >= 0 ? 1 : -1;
        if (st->rowmark[r] & (side > 0 ? 2 : 4)) break;
        rc = proberowprop(ctx, st, r, collect, side);
        // Collect mode handles the binary entries of a row only, so a row that also has other
        // columns must be visited again.
        if (!rc && collect && ctx->rowbin[r] > ctx->rowbeg[r]) postpone = true;
        break;
      }
      case ITEM_GUB:
        if (collect) postpone = true;
        else rc = propgubitem(ctx, st, v);
        break;
      case ITEM_SOS: {
        int s = propsos(ctx, st, v - ctx->nrowsall, collect);
        if (s == 2) postpone = true;
        else rc = s;
        break;
      }
      case ITEM_QC: {
        int q = v - ctx->nrowsall - ctx->nsos;
        // An equality is propagated in both senses, the second one only if the first found no
        // contradiction.
        if (ctx->pm->qcsense && ctx->pm->qcsense[q] == '=') rc = propqcside(ctx, st, q, -1.0, collect);
        if (!rc) rc = propqcside(ctx, st, q, 1.0, collect);
        break;
      }
    }
    if (postpone && !rc) {
      // stays blocked until re-queued, so it is set aside only once
      ctx->postponed[ctx->npostponed++] = v;
      continue;
    }
    stackunblock(ctx->tightq, v);
    stackunblock(ctx->rowq, v);
    if (rc) return 1;
  }
}

}  // namespace tvk

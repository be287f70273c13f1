// The aggregation row of conflict analysis: coefficient updates that keep
// the activity and the candidate heap in step, the addition of reasons
// (model rows, implications, cliques, derived bound rows, conflict rows)
// and the rounding of a reason row before it is added.
#include <algorithm>
#include <cmath>
#include <limits>

#include "env/errors.h"
#include "env/miprows.h"
#include "mip/mipwork.h"
#include "mip/relaxext.h"
#include "mip/rowstrength.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "node/conflict.h"
#include "node/conflictpriv.h"
#include "node/prop.h"
#include "runtime/heap.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// Keeps one slot's heap membership in line with whether its bound enters
// the activity.
void syncslot(ConflictRec *r, int s, bool enters) {
  // The membership test prevents double insertion. A slot with a negative head stays out even when
  // its bound enters; otherwise the head serves as the heap key.
  bool in = heapcontainsint(r->heap, s) != 0;
  if (enters && !in && r->heads[s] >= 0) heapinsertint(r->heap, s, r->heads[s]);
  else if (!enters && in) heapremoveint(r->heap, s);
}

// Slot j stands for a negative coefficient, which the activity pairs with ub[j], and slot n + j
// for a positive one, paired with lb[j]. The two tests exclude each other, and a coefficient
// within 1e-10 of zero leaves both slots out.
void syncheap(ConflictRec *r, int j) {
  double d = r->coef[j];
  syncslot(r, j, d < -1e-10);
  syncslot(r, r->n + j, d > 1e-10);
}

}  // namespace

int reasoncounts(const PropCtx *c, int *nimpl, int *ncl, int *nbound) {
  *nimpl = c->mip && c->mip->bounds ? c->mip->bounds->implcount : 0;
  *ncl = c->mip && c->mip->cliques ? c->mip->cliques->count : 0;
  *nbound = 0;
  if (c->mip) *nbound = getconssetnrows(c->mip->consset1);
  return 0;
}

// Reasons are numbered consecutively: model rows, implications, cliques, bound rows, conflict
// rows. Each block's size is subtracted until the rest falls inside a block. With m = 10, 4
// implications and 3 cliques, reason 15 becomes 5, then 1, so it is clique 1.
int readreason(const PropCtx *c, int reason, ReasonView *out) {
  *out = ReasonView{};
  out->index = reason;
  int nimpl = 0, ncl = 0, nbound = 0;
  if (int rc = reasoncounts(c, &nimpl, &ncl, &nbound)) return rc;
  int m = c->m;
  if (reason < m) {
    const MipRows *rw = c->rows;
    int64_t beg = rw->beg[reason];
    out->kind = REASON_MODELROW;
    out->len = static_cast<int>(rw->end[reason] - beg);
    out->ind = rw->ind + beg;
    out->val = rw->val + beg;
    out->rhs = c->rhs[reason];
    return 0;
  }
  reason -= m;
  if (reason < nimpl) {
    out->kind = REASON_IMPL;
    out->index = reason;
    return 0;
  }
  reason -= nimpl;
  if (reason < ncl) {
    const CliqueTable *ct = c->mip->cliques;
    out->kind = REASON_CLIQUE;
    out->index = reason;
    out->len = ct->start[reason + 1] - ct->start[reason];
    out->ind = ct->lits + ct->start[reason];
    return 0;
  }
  reason -= ncl;
  if (reason < nbound) {
    out->kind = REASON_BOUNDROW;
    out->index = reason;
    out->type = 1;
    return getconssetrow(c->mip->consset1, reason, &out->rhs, &out->len, &out->ind, &out->val, nullptr, nullptr);
  }
  reason -= nbound;
  // A conflict row reason always comes with the store it was read from.
  if (!c->store || !c->store->rows) {
    out->kind = REASON_NONE;
    return 0;
  }
  out->kind = REASON_CONFROW;
  out->index = reason;
  if (int rc = getconssetrow(c->store->rows, reason, &out->rhs, &out->len, &out->ind, &out->val, &out->type,
                             nullptr))
    return rc;
  // Rows derived from derived rows carry a safety margin.
  if (out->type > 2) out->rhs += 1e-8;
  return 0;
}

int reasontype(const PropCtx *c, int reason) {
  ReasonView v{};
  // A failed read gives type 0 and the error code is dropped.
  if (readreason(c, reason, &v)) return 0;
  return v.type;
}

void aggrclear(ConflictRec *r, WorkCounter *counter) {
  // Clearing through the list costs time in the touched columns, not in n. It relies on
  // aggraddcoef listing a column whenever its coefficient leaves exact zero.
  for (int k = 0; k < r->nlisted; k++) r->coef[r->listed[k]] = 0.0;
  addwork(counter, 2.0 * r->nlisted);
  r->nlisted = 0;
  r->nnz = 0;
  r->rhs = 0.0;
  r->hightype = 0;
  r->act = 0.0;
  heapclearint(r->heap);
  for (int k = 0; k < r->nsaved; k++) r->saved[r->savedlist[k]] = 0.0;
  r->nsaved = 0;
  r->savednnz = -1;
  // 1e101 and -1 mean that no value is saved; aggrrestore tests for them.
  r->savedrhs = r->savedact = 1e101;
  r->savedtype = -1;
}

void aggraddcoef(ConflictRec *r, const double *lb, const double *ub, int j, double delta) {
  double b = r->coef[j];
  if (r->savedtype >= 0 && r->saved[j] == 0.0) {
    // A nonzero saved entry marks the column as recorded, so a zero coefficient is stored as
    // 1e-100. Restoring that value instead of 0.0 also matters: the column remains in listed, and
    // an exact zero would get it listed a second time.
    r->saved[j] = std::fabs(b) <= 1e-10 ? 1e-100 : b;
    r->savedlist[r->nsaved++] = j;
  }
  if (b == 0.0) r->listed[r->nlisted++] = j;
  else if (std::fabs(b) > 1e-10) r->nnz--;
  double d = b + delta;
  // A cancelled coefficient becomes 1e-100, not 0. From b = 3 and delta = -3, the column leaves
  // nnz but keeps its single place in listed.
  if (std::fabs(d) <= std::max(std::fabs(delta) * 1e-13, 1e-10)) d = 1e-100;
  else r->nnz++;
  // An activity of -1e100 means minus infinity and is not updated further here, even if the
  // unbounded column cancels later; aggractivity computes it afresh. The bounds passed must be
  // those behind the current act. With b = 2, lb = 1, ub = 4 and delta = -5, act loses 2 and then
  // gains -12.
  if (r->act > -1e100) {
    if (b > 1e-10) r->act -= b * lb[j];
    else if (b < -1e-10) r->act -= b * ub[j];
    if (d > 1e-10) r->act = lb[j] <= -1e30 ? -1e100 : r->act + d * lb[j];
    else if (d < -1e-10) r->act = ub[j] >= 1e30 ? -1e100 : r->act + d * ub[j];
  }
  r->coef[j] = d;
  syncheap(r, j);
}

double aggractivity(const ConflictRec *r, const double *lb, const double *ub) {
  double a = 0.0;
  for (int k = 0; k < r->nlisted; k++) {
    int j = r->listed[k];
    double d = r->coef[j];
    if (d > 1e-10) {
      if (lb[j] <= -1e30) return -1e100;
      a += d * lb[j];
    } else if (d < -1e-10) {
      if (ub[j] >= 1e30) return -1e100;
      a += d * ub[j];
    }
  }
  return a;
}

// Undoes the updates since aggrsave. The columns listed in between stay listed with 1e-100.
// Without a snapshot the sentinels turn the call into a no-op.
void aggrrestore(ConflictRec *r) {
  for (int k = 0; k < r->nsaved; k++) {
    int j = r->savedlist[k];
    r->coef[j] = r->saved[j];
    r->saved[j] = 0.0;
    syncheap(r, j);
  }
  r->nsaved = 0;
  if (r->savednnz >= 0) r->nnz = r->savednnz;
  if (r->savedrhs < 1e101) r->rhs = r->savedrhs;
  if (r->savedtype >= 0) r->hightype = r->savedtype;
  if (r->savedact < 1e101) r->act = r->savedact;
  r->savednnz = -1;
  r->savedrhs = r->savedact = 1e101;
  r->savedtype = -1;
}

// Accepts the updates since aggrsave. Setting savedtype to -1 also stops aggraddcoef from
// recording old values.
void aggrkeep(ConflictRec *r) {
  for (int k = 0; k < r->nsaved; k++) r->saved[r->savedlist[k]] = 0.0;
  r->nsaved = 0;
  r->savednnz = -1;
  r->savedrhs = r->savedact = 1e101;
  r->savedtype = -1;
}

void aggrsave(ConflictRec *r) {
  // Old marks must go first, or columns recorded for an earlier snapshot would not be recorded
  // again. There is one snapshot level, no nesting.
  aggrkeep(r);
  r->savednnz = r->nnz;
  r->savedrhs = r->rhs;
  r->savedtype = r->hightype;
  r->savedact = r->act;
}

int aggraddreason(ConflictRec *r, const PropCtx *c, const double *lb, const double *ub, int reason,
                  WorkCounter *counter, double mult) {
  ReasonView v{};
  if (int rc = readreason(c, reason, &v)) return rc;
  switch (v.kind) {
    case REASON_IMPL: {
      int b = -1;
      double slope = 0, icpt = 0;
      getvbdfromimpl(c->mip, v.index, &b, &slope, &icpt);
      // An implication over an infinite global bound has no row form.
      if (b < 0 || std::fabs(slope) >= 1e30 || std::fabs(icpt) >= 1e30) return 0;
      int col = c->mip->bounds->impls[v.index].col;
      // The implication is added as col - slope * b <= icpt. With mult = 2, slope = 3 and icpt =
      // 1, col gains 2, b gains -6 and the rhs gains 2.
      aggraddcoef(r, lb, ub, col, mult);
      aggraddcoef(r, lb, ub, b, -mult * slope);
      r->rhs += mult * icpt;
      addwork(counter, 4.0);
      return 0;
    }
    case REASON_CLIQUE: {
      int neg = 0;
      for (int k = 0; k < v.len; k++) {
        int lit = v.ind[k];
        if (lit >= 0) {
          aggraddcoef(r, lb, ub, lit, mult);
        } else {
          // A negative literal stands for 1 - x of column ~lit. Its constant moves to the rhs: for
          // x + (1 - y) <= 1 and mult = 2 the row gains 2x - 2y and the rhs gains 2 * (1 - 1) = 0.
          aggraddcoef(r, lb, ub, ~lit, -mult);
          neg++;
        }
      }
      r->rhs += mult * (1.0 - neg);
      addwork(counter, v.len);
      return 0;
    }
    case REASON_NONE:
      return 0;
    default:
      for (int k = 0; k < v.len; k++) aggraddcoef(r, lb, ub, v.ind[k], mult * v.val[k]);
      r->rhs += mult * v.rhs;
      r->hightype = std::max(r->hightype, v.type);
      addwork(counter, 2.0 * v.len);
      return 0;
  }
}

// Divides the row, applies mixed-integer rounding and adds the result if it is no weaker at the
// snapshot bounds slb and sub. A return of 0 with *added = 0 means the aggregation is unchanged,
// though scol and sval may be overwritten.
int aggrroundrow(ConflictRec *r, MipWork *mip, const double *lb, const double *ub, int len, const int32_t *cols,
                 const double *vals, int type, double rhs, double divisor, double target, int tracked, int *added,
                 WorkCounter *counter) {
  *added = 0;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  const char *types = mip->vtype;
  const double inf = std::numeric_limits<double>::infinity();
  addwork(counter, 6.0 * len);
  // The divided row's slack at the snapshot bounds and the rhs shifted to
  // the complemented columns y = x - l (or u - x) >= 0.
  double r0 = rhs / divisor, s = r0, shifted = r0, norm = 0.0;
  for (int k = 0; k < len; k++) {
    int j = cols[k];
    double l = vals[k] / divisor;
    if (std::fabs(l) <= 1e-10) continue;
    double sb = l > 0 ? r->slb[j] : r->sub[j];
    if (std::fabs(sb) >= 1e30) s = inf;
    else if (s < inf) s -= l * sb;
    norm += l * l;
    // With both global bounds at 1e6 or beyond there is no usable bound to shift the column to.
    if (glb[j] <= -1e6 && gub[j] >= 1e6) return 0;
    // The snapshot bounds just pick the side; the shift itself uses global bounds, so the rounding
    // does not depend on local ones.
    bool upper = (gub[j] < 1e6 && ((l > 0 && r->slb[j] > glb[j] + 1e-10) || (l < 0 && r->sub[j] >= gub[j] - 1e-10))) ||
                 glb[j] <= -1e6;
    shifted -= l * (upper ? gub[j] : glb[j]);
  }
  double f0 = shifted - std::floor(shifted + 1e-10);
  // Keeping f0 away from 0 and 1 avoids rounding on noise and holds the factor 1 / (1 - f0) to at
  // most 20.
  if (!(f0 >= 0.05 && f0 <= 0.95)) return 0;
  double nr = std::floor(shifted + 1e-10);
  int n = 0;
  for (int k = 0; k < len; k++) {
    int j = cols[k];
    double l = vals[k] / divisor;
    if (std::fabs(l) <= 1e-10) continue;
    // This choice must match the first loop's, because shifted and f0 were computed under it.
    bool upper = (gub[j] < 1e6 && ((l > 0 && r->slb[j] > glb[j] + 1e-10) || (l < 0 && r->sub[j] >= gub[j] - 1e-10))) ||
                 glb[j] <= -1e6;
    double t = upper ? -l : l, nt;
    if (types[j] == 'C') {
      // As y >= 0, a positive continuous term can be dropped from an at-most row; a negative one
      // must be scaled up.
      nt = std::min(t, 0.0) / (1.0 - f0);
    } else {
      double ft = std::floor(t);
      // With f0 = 0.5, t = 1.25 rounds to 1, while t = 1.75 gives 1 + 0.25 / 0.5 = 1.5.
      nt = ft + std::max(t - ft - f0, 0.0) / (1.0 - f0);
    }
    if (std::fabs(nt) <= 1e-10) continue;
    // Back to the column: t' (x - l) or t' (u - x).
    if (upper) {
      r->scol[n] = j;
      r->sval[n++] = -nt;
      nr -= nt * gub[j];
    } else {
      r->scol[n] = j;
      r->sval[n++] = nt;
      nr += nt * glb[j];
    }
  }
  int changed = 0;
  double work = 0.0;
  if (int rc = strengthenrow(mipenv(mip), &n, r->scol, r->sval, &nr, glb, gub, types, 0, 1, &changed, &work))
    return rc;
  addwork(counter, work);
  double tc = 0.0, rnorm = 0.0, ract = 0.0;
  for (int k = 0; k < n; k++) {
    int j = r->scol[k];
    double a = r->sval[k];
    if (j == tracked) tc = a;
    rnorm += a * a;
    double sb = a > 0 ? r->slb[j] : r->sub[j];
    if (std::fabs(sb) >= 1e30) ract = -inf;
    else if (ract > -inf) ract += a * sb;
  }
  // Rounding or strengthening may have removed the tracked column, and the scaling below divides
  // by its coefficient.
  if (tracked >= 0 && std::fabs(tc) <= 1e-10) return 0;
  double rs = nr - ract;
  // Dividing by the norms makes the slacks of differently scaled rows comparable.
  double before = s / std::max(std::sqrt(norm), 1e-10), after = rs / std::max(std::sqrt(rnorm), 1e-10);
  if (!(after <= before + 1e-10)) return 0;
  // A row violated at the snapshot bounds must still be violated after rounding.
  if (!(rs < -1e-10 || s >= -1e-10)) return 0;
  // Scales the tracked coefficient to magnitude target: target = 3 and tc = -1.5 give g = 2. The
  // factor uses the absolute value, so the row's direction is kept for a positive target.
  double g = tracked >= 0 ? target / std::fabs(tc) : 1.0;
  for (int k = 0; k < n; k++) aggraddcoef(r, lb, ub, r->scol[k], g * r->sval[k]);
  r->rhs += g * nr;
  r->hightype = std::max(r->hightype, type);
  *added = 1;
  return 0;
}

}  // namespace tvk

// Activities and single bound changes of a domain store: outward-rounded
// sums, the acceptance of one bound change with its trail entry, the
// update of every activity it touches, and its clique and implication
// consequences.
#include <algorithm>
#include <cmath>

#include "env/miprows.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/domainpriv.h"
#include "presolve/prepmodel.h"
#include "runtime/idxstack.h"

namespace tvk {

namespace {

// Keeps the minimum and maximum activity of a store's rows and cuts in step with its column
// bounds. The sums are first built from all entries of a row; after that an accepted bound change
// moves just the terms it touches. domainraiselb and domainlowerub are the way in: they test the
// value, put the position on the trail, write the bound, let domainupdateact move the sums, then
// follow cliques or implications, which call the same two methods again one level deeper. Rows
// worth another look go on the queue for a later run. A return of 1 means infeasible, and changes
// made up to then stay in the store.
constexpr double EPS = 2.220446049250313e-16;
constexpr double DELTA = 9.999999999999999e-06;

bool isfinitelb(double v) { return v > -1e30; }
bool isfiniteub(double v) { return v < 1e30; }

}  // namespace

// Moves v by a relative EPS towards minus infinity, to cover the rounding error of the operation
// just done; roundup mirrors it. Zero stays zero.
double rounddown(double v) { return v < 0 ? v * (1 + EPS) : v * (1 - EPS); }
double roundup(double v) { return v > 0 ? v * (1 + EPS) : v * (1 - EPS); }

// min and mininf must be given, while max and maxinf may be null. A sum is the true bound only if
// its infinity count is 0; otherwise it covers the finite terms alone.
void linactivitybounds(const double *c, const double *lb, const double *ub, int count, double *min, int *mininf,
                       double *max, int *maxinf, double constant) {
  double lo = constant, hi = constant;
  int ilo = 0, ihi = 0;
  for (int j = 0; j < count; j++) {
    double a = c[j];
    if (a == 0) continue;
    double l = a > 0 ? lb[j] : ub[j], u = a > 0 ? ub[j] : lb[j];
    bool linf = a > 0 ? !isfinitelb(l) : !isfiniteub(l), uinf = a > 0 ? !isfiniteub(u) : !isfinitelb(u);
    if (linf) ilo++;
    else lo = rounddown(lo + a * l);
    if (uinf) ihi++;
    else hi = roundup(hi + a * u);
  }
  *min = lo;
  *mininf = ilo;
  if (max) *max = hi;
  if (maxinf) *maxinf = ihi;
}

// Keeps the activity fields of row k as they were at the last commit, so
// that an undo puts them back exactly.
void domainsaverow(DomainStore *d, int k) {
  // A row already saved since the last commit is left alone, as its fields may have moved by now
  // and a second save would overwrite the committed values.
  if (d->rowpos[k] >= 0) return;
  d->rowpos[k] = d->nchgrow;
  d->chgrow[d->nchgrow++] = k;
  d->savedminact[k] = d->minact[k];
  d->savedmaxact[k] = d->maxact[k];
  d->savedmininf[k] = d->mininf[k];
  d->savedmaxinf[k] = d->maxinf[k];
}

void domainsetslack(DomainStore *d, int s, double lo, double hi) {
  d->lb[s] = lo;
  d->ub[s] = hi;
  // A position outside the trail has no pending change, so its committed copy must follow, or an
  // undo would bring back an outdated slack bound.
  if (d->poslb[s] < 0) d->savedlb[s] = lo;
  if (d->posub[s] < 0) d->savedub[s] = hi;
}

namespace {

// Row k's activity bounds over the store's current bounds from its count
// entries (outward rounded, infinite terms counted apart), less its side
// rhs; then the bounds of its slack: an at-most row's slack lies within
// [-max activity, -min activity], any other row's is fixed at 0.
void storeactivities(DomainStore *d, int k, const int32_t *ind, const double *val, int64_t count, double rhs,
                     bool atmost, WorkCounter *counter) {
  // For 2x - y <= 3 with x in [0,1] and y in [0,4], the minimum is 0 - 4 - 3 = -7, the maximum 2 -
  // 0 - 3 = -1 and the range 4, up to the outward rounding. The slack is then cut to [1, 7].
  double mina = 0, maxa = 0, range = 0;
  int mi = 0, ma = 0;
  for (int64_t p = 0; p < count; p++) {
    double a = val[p];
    int j = ind[p];
    double l = d->lb[j], u = d->ub[j];
    double lo = a > 0 ? l : u, hi = a > 0 ? u : l;
    bool loinf = a > 0 ? !isfinitelb(l) : !isfiniteub(u), hiinf = a > 0 ? !isfiniteub(u) : !isfinitelb(l);
    if (loinf) {
      mi++;
    } else {
      double t = a * lo;
      if (std::fabs(t) > 1e-13) mina = rounddown(mina + t);
    }
    if (hiinf) {
      ma++;
    } else {
      double t = a * hi;
      if (std::fabs(t) > 1e-13) maxa = roundup(maxa + t);
    }
    // The largest swing one entry can cause. Propagation compares it with the slack of a side to
    // skip rows in which no entry can be tightened.
    range = std::max(range, std::fabs(a * (u - l)));
  }
  chargecounter(counter, 5.0 * static_cast<double>(count));
  if (std::fabs(rhs) > 1e-13) {
    mina = rounddown(mina - rhs);
    maxa = roundup(maxa - rhs);
  }
  d->minact[k] = mina;
  d->maxact[k] = maxa;
  d->mininf[k] = mi;
  d->maxinf[k] = ma;
  d->maxrange[k] = range;
  d->watchmin[k] = d->watchmax[k] = 0;
  int s = d->n + k;
  // The old slack bounds take part, so a recompute can narrow them but not widen them. An infinite
  // activity gives no limit, hence the fallbacks 0 and 1e30.
  if (atmost)
    domainsetslack(d, s, std::max(d->lb[s], ma > 0 ? 0.0 : -maxa), std::min(d->ub[s], mi > 0 ? 1e30 : -mina));
  else
    domainsetslack(d, s, 0.0, 0.0);
}

}  // namespace

void domaincomputerow(DomainStore *d, int k, WorkCounter *counter) {
  const MipRows *rw = d->rows;
  // A '>' row is held negated, so its stored form is an at-most row.
  char sense = d->rowsense[k];
  bool atmost = sense == '<' || (sense == '>' && d->model->pdata->gtmarker != 0);
  storeactivities(d, k, rw->ind + rw->beg[k], rw->val + rw->beg[k], rw->end[k] - rw->beg[k], d->rhs[k], atmost,
                  counter);
}

void domaincomputecut(DomainStore *d, int k, WorkCounter *counter) {
  const CutList *list = domaincutlist(d);
  const CutRec *cut = list ? list->cuts[k - d->m] : nullptr;
  // Without a usable cut the row is stored as empty, with zero activities, so that later reads
  // find defined values.
  if (!cut) {
    storeactivities(d, k, nullptr, nullptr, 0, 0.0, true, counter);
    return;
  }
  storeactivities(d, k, cut->indices, cut->coefs, cut->nnz, cut->rhs, cut->sense == '<', counter);
}

namespace {

// Moves one term of a sum from a*b to a*c; inf: the bound kind that makes
// a term infinite (-1 lower, +1 upper).
void moveterm(double *sum, int32_t *cnt, double a, double b, double c, int inf, bool down) {
  // b must be the bound the sum holds now, or the count and the sum drift apart. With a = 2, a
  // lower bound going from 0 to 1 takes a minimum of -5 to -3; going from -1e30 to 1 it lowers the
  // count by one and adds 2.
  bool binf = inf < 0 ? !isfinitelb(b) : !isfiniteub(b);
  bool cinf = inf < 0 ? !isfinitelb(c) : !isfiniteub(c);
  if (binf) (*cnt)--;
  else *sum = down ? rounddown(*sum - a * b) : roundup(*sum - a * b);
  if (cinf) (*cnt)++;
  else *sum = down ? rounddown(*sum + a * c) : roundup(*sum + a * c);
}

// What a column's new bound implies through the
// implications of binaries that bound it (list: the sense list to walk).
int walkimplied(DomainStore *d, int e, bool raised, double x, int mode, int depth, WorkCounter *counter) {
  BoundSet *bs = d->mip ? d->mip->bounds : nullptr;
  // The depth limit bounds the recursion through binaries and their consequences. Stopping early
  // loses tightenings but claims no infeasibility.
  if (!bs || !bs->impls || depth > 1000) return 0;
  int fail = 0;
  for (int t = raised ? bs->hlt[e] : bs->hgt[e]; t >= 0; t = bs->impls[t].nextcol) {
    const Implication &im = bs->impls[t];
    chargecounter(counter, 10.0);
    if (im.bin < 0) continue;
    // Reads an implication backwards: if b = 1 forces e <= 4 and the lower bound of e rises to 5,
    // b cannot be 1, so its upper bound drops to 0. A binary already fixed at the impossible value
    // makes that call fail.
    bool impossible = raised ? x > im.bound + DELTA : x < im.bound - DELTA;
    if (!impossible) continue;
    int b = im.bin, r = 0;
    if (im.value == 0 && d->lb[b] == 0) r = domainraiselb(d, b, mode, depth + 1, counter, 1.0);
    else if (im.value == 1 && d->ub[b] == 1) r = domainlowerub(d, b, mode, depth + 1, counter, 0.0);
    if (r) {
      fail = 1;
      if (!d->keepgoing) return 1;
    }
  }
  return fail;
}

void trailpush(int32_t *pos, int32_t *list, int32_t *count, int e) {
  // A position enters the trail once, however often its bound moves before the commit. Just the
  // position is kept here, not the old bound.
  if (pos[e] >= 0) return;
  pos[e] = *count;
  list[(*count)++] = e;
}

void nearfix(DomainStore *d, int e, bool raised) {
  if (e >= d->n) return;
  double gap = d->ub[e] - d->lb[e];
  if (gap >= 1e-10) return;
  double cmax = d->rows->colmaxabs ? d->rows->colmaxabs[e] : 0.0;
  // Closes a tiny gap by moving the bound just changed onto the other one. The gap may also be
  // slightly negative, since a bound can be accepted up to 1e-6 past its opposite: with an upper
  // bound of 3, a lower bound of 3.0000005 goes back to 3.
  if (gap < 1e-13 || d->feastol > gap * cmax) {
    if (raised) d->lb[e] = d->ub[e];
    else d->ub[e] = d->lb[e];
    d->nfixed++;
  }
}

}  // namespace

int domainraiselb(DomainStore *d, int e, int mode, int depth, WorkCounter *counter, double x) {
  if (std::fabs(x) <= 1e-13) x = 0;
  else if (x - std::floor(x) < 1e-10) x = std::floor(x);
  if (x < -1e10 || x > 1e10) return 0;
  chargecounter(counter, 2.0);
  // Checked before anything is written, so a failure here leaves the store unchanged. Failures
  // further down come after the bound and its trail entry are in place.
  if (d->ub[e] + 1e-6 < x) return 1;
  if (x <= d->lb[e] + 1e-10 || d->lb[e] == d->ub[e]) return 0;
  chargecounter(counter, 4.0);
  trailpush(d->poslb, d->chglb, &d->nchglb, e);
  double old = d->lb[e];
  d->lb[e] = x;
  nearfix(d, e, true);
  // Passes the stored bound rather than x, since nearfix may have moved it and the sums must match
  // what the store holds.
  if (domainupdateact(d, e, '>', mode, counter, old, d->lb[e])) return 1;
  if (e >= d->n) return 0;
  // A raised lower bound on a binary is taken as fixing it at 1, so callers should pass whole
  // values for such columns.
  if (d->types[e] == 'B') {
    if (domainpropcliques(d, e, 1, mode, depth, counter)) return 1;
    return domainpropimpl(d, e, 1, mode, depth, counter);
  }
  return walkimplied(d, e, true, d->lb[e], mode, depth, counter);
}

int domainlowerub(DomainStore *d, int e, int mode, int depth, WorkCounter *counter, double x) {
  if (std::fabs(x) <= 1e-13) x = 0;
  else if (std::ceil(x) - x < 1e-10) x = std::ceil(x);
  if (x < -1e10 || x > 1e10) return 0;
  chargecounter(counter, 2.0);
  if (x < d->lb[e] - 1e-6) return 1;
  if (x >= d->ub[e] - 1e-10 || d->lb[e] == d->ub[e]) return 0;
  chargecounter(counter, 4.0);
  trailpush(d->posub, d->chgub, &d->nchgub, e);
  double old = d->ub[e];
  d->ub[e] = x;
  nearfix(d, e, false);
  if (domainupdateact(d, e, '<', mode, counter, old, d->ub[e])) return 1;
  if (e >= d->n) return 0;
  if (d->types[e] == 'B') {
    if (domainpropcliques(d, e, 0, mode, depth, counter)) return 1;
    return domainpropimpl(d, e, 0, mode, depth, counter);
  }
  return walkimplied(d, e, false, d->ub[e], mode, depth, counter);
}

int domainsetbound(DomainStore *d, int e, char sense, int mode, int depth, WorkCounter *counter, double x) {
  return sense == '>' ? domainraiselb(d, e, mode, depth, counter, x) : domainlowerub(d, e, mode, depth, counter, x);
}

namespace {

void queueside(DomainStore *d, int k, int side) {
  if (side > 0) {
    // With one infinite term, that term's column can still get a bound. With none, the side pays
    // off only if some entry swings further than the slack: minimum -5 and range 4 is skipped,
    // range 6 is queued.
    if (d->mininf[k] <= 1 && (d->mininf[k] == 1 || d->minact[k] + d->maxrange[k] > 1e-6)) stackpush(d->queue, k);
  } else if (d->maxinf[k] <= 1 && (d->maxinf[k] == 1 || d->maxact[k] - d->maxrange[k] < -1e-6) &&
             d->ub[d->n + k] < 1e-10) {
    // The complement marks the far side, and works for row 0 too, where it gives -1. That side
    // binds only if the slack cannot be positive.
    stackpush(d->queue, ~k);
  }
}

// Slack bounds of row k from its activities.
int tightenslack(DomainStore *d, int k, int mode, WorkCounter *counter) {
  // The slack equals minus the activity, so this is where a row shows itself infeasible: a minimum
  // of 2 asks for a slack of at most -2, which domainlowerub rejects against a lower bound of 0.
  int s = d->n + k;
  double L = d->lb[s], U = d->ub[s];
  if (d->maxinf[k] == 0) L = std::max(L, -d->maxact[k]);
  if (d->mininf[k] == 0) U = std::min(U, -d->minact[k]);
  if (d->types[s] != 'C') {
    // A slack that is not continuous can be rounded inwards: an upper limit of 3.2 becomes 3.
    L = std::ceil(L - d->intfeastol);
    U = std::floor(U + d->intfeastol);
  }
  int fail = 0;
  if (d->lb[s] + 1e-6 < L && domainraiselb(d, s, mode, 0, counter, L)) {
    if (U < d->ub[s] - 1e-6) domainlowerub(d, s, mode, 0, counter, U);
    return 1;
  }
  if (U < d->ub[s] - 1e-6 && domainlowerub(d, s, mode, 0, counter, U)) fail = 1;
  return fail;
}

}  // namespace

namespace {

// The term of entry e in the reduced-cost row's minimum.
void movercterm(DomainStore *d, int e, char sense, double b, double c) {
  if (!d->obj || d->rcconst <= -1e100 || !d->rcvec) return;
  double f = d->rcvec[e];
  // Just the minimum is kept for this row, so a change counts only if it moves the bound at which
  // the term is smallest: the lower one for f > 0, the upper one for f < 0.
  if (f == 0 || (sense == '>') != (f > 0)) return;
  moveterm(&d->rcmin, &d->rcmininf, f, b, c, sense == '>' ? -1 : +1, true);
}

}  // namespace

int domainupdateact(DomainStore *d, int e, char sense, int mode, WorkCounter *counter, double b, double c) {
  int n = d->n;
  // A slack appears in no other row, so its change ends here. This also keeps tightenslack from
  // calling itself through the bound methods.
  if (e >= n) {
    int k = e - n;
    if (k < d->m) movercterm(d, e, sense, b, c);
    if (sense == '<' && mode > 1 && c < b && k < d->r) queueside(d, k, +1);
    return 0;
  }
  // A small change still updates sums and slacks but queues nothing, which stops long chains of
  // tiny steps. With reltol at 0.01, a lower bound going from 10 to 10.5 on a column still 100
  // wide qualifies, as 0.5 is below both 1 and 10.
  if (mode > 1 && std::min(std::fabs(b), std::fabs(c)) <= 1e30) {
    double diff = std::fabs(c - b);
    if (diff < (d->ub[e] - d->lb[e]) * d->reltol &&
        diff < std::max(std::min(std::fabs(b), std::fabs(c)), d->intfeastol))
      mode = 1;
  }
  // Bounds may also be loosened through this method. A binary set free again may lie before a
  // row's watch position, where propagation would pass it over, so the watches of its rows restart
  // at 0.
  bool relaxed = (sense == '>' && b == 1 && c == 0) || (sense == '<' && b == 0 && c == 1);
  int inf = sense == '>' ? -1 : +1;
  if (d->obj && d->obj[e] != 0) {
    double h = d->obj[e];
    if ((sense == '>') == (h > 0)) moveterm(&d->objmin, &d->objmininf, h, b, c, inf, true);
    else moveterm(&d->objmax, &d->objmaxinf, h, b, c, inf, false);
  }
  movercterm(d, e, sense, b, c);
  const ProblemData *pd = d->model->pdata;
  int fail = 0;
  for (int64_t t = pd->vbeg[e]; t < pd->vbeg[e] + pd->vlen[e]; t++) {
    int k = pd->vind[t];
    double a = pd->vval[t];
    domainsaverow(d, k);
    // A raised lower bound with a > 0, or a lowered upper bound with a < 0, moves the minimum
    // (+1); the other two cases move the maximum (-1).
    int side = (sense == '>') == (a > 0) ? +1 : -1;
    if (side > 0) moveterm(&d->minact[k], &d->mininf[k], a, b, c, inf, true);
    else moveterm(&d->maxact[k], &d->maxinf[k], a, b, c, inf, false);
    if (d->touched) stackpush(d->touched, k);
    if (relaxed) d->watchmin[k] = d->watchmax[k] = 0;
    // A failure does not end the loop: the column's bound is already written, and the sums of the
    // remaining rows must still follow it. Only the queueing stops.
    if (mode >= 1 && tightenslack(d, k, mode, counter)) fail = 1;
    if (mode > 1 && !fail) queueside(d, k, side);
    chargecounter(counter, 10.0);
  }
  if (const CutList *list = domaincutlist(d)) {
    for (int64_t t = list->colstart[e]; t < list->colstart[e + 1]; t++) {
      int k = d->m + list->colcut[t];
      double a = list->colcoef[t];
      domainsaverow(d, k);
      // Cuts follow the same rule as rows, but are queued without the range test.
      int side = (sense == '>') == (a > 0) ? +1 : -1;
      if (side > 0) moveterm(&d->minact[k], &d->mininf[k], a, b, c, inf, true);
      else moveterm(&d->maxact[k], &d->maxinf[k], a, b, c, inf, false);
      if (d->touched) stackpush(d->touched, k);
      if (mode >= 1 && tightenslack(d, k, mode, counter)) fail = 1;
      if (mode > 1 && !fail) {
        if (side > 0 && d->mininf[k] < 2) stackpush(d->queue, k);
        else if (side < 0 && d->maxinf[k] <= 1 && d->ub[d->n + k] < 1e-10) stackpush(d->queue, ~k);
      }
      chargecounter(counter, 10.0);
    }
  }
  if (mode < 2 || fail) return fail;
  // A column that became surely nonzero narrows the SOS constraints that
  // hold it.
  if (d->s > 0 && d->sosstart) {
    double tol = d->intfeastol;
    // Holds just for the change that crosses the tolerance, so further tightening of a column
    // already nonzero does not queue its SOS constraints again.
    bool nonzero = sense == '>' ? b <= tol && c > tol : b >= -tol && c < -tol;
    if (nonzero)
      for (int t = d->sosstart[e]; t < d->sosstart[e + 1]; t++) stackpush(d->queue, domainsosentry(d, d->soslist[t]));
  }
  return 0;
}

int domainpropcliques(DomainStore *d, int j, int side, int mode, int depth, WorkCounter *counter) {
  const CliqueTable *ct = d->mip ? d->mip->cliques : nullptr;
  if (!ct || depth > 1000 || j >= ct->n) return 0;
  int fail = 0, d1 = depth + 1;
  // At most one literal of a clique may be true, and a negative entry stands for the complement of
  // column ~lit. With literals 0, 2 and -4, column 0 at 1 sets column 2 to 0 and column 3 to 1.
  for (int t = side ? ct->headpos[j] : ct->headneg[j]; t >= 0; t = ct->next[t]) {
    int q = ct->clique[t];
    chargecounter(counter, 3.0 * (ct->start[q + 1] - ct->start[q]));
    for (int u = ct->start[q]; u < ct->start[q + 1]; u++) {
      int lit = ct->lits[u];
      int col = lit < 0 ? ~lit : lit;
      if (col == j) continue;
      int r = lit < 0 ? domainraiselb(d, col, mode, d1, counter, 1.0) : domainlowerub(d, col, mode, d1, counter, 0.0);
      if (r) {
        fail = 1;
        if (!d->keepgoing) return 1;
      }
    }
  }
  return fail;
}

int domainpropimpl(DomainStore *d, int j, int side, int mode, int depth, WorkCounter *counter) {
  BoundSet *bs = d->mip ? d->mip->bounds : nullptr;
  if (!bs || !bs->impls || depth > 1000) return 0;
  int fail = 0;
  // Walks the implications of the value j has just taken, the forward counterpart of walkimplied.
  // If j = 1 forces c >= 3 and the lower bound of c is 0, it rises to 3.
  for (int t = side ? bs->h1[j] : bs->h0[j]; t >= 0; t = bs->impls[t].nextbin) {
    const Implication &im = bs->impls[t];
    chargecounter(counter, 10.0);
    if (im.bin < 0) continue;
    int c = im.col, r = 0;
    if (im.sense == '>' && im.bound > d->lb[c] + 1e-10) r = domainsetbound(d, c, '>', mode, depth + 1, counter, im.bound);
    else if (im.sense == '<' && im.bound < d->ub[c] - 1e-10)
      r = domainsetbound(d, c, '<', mode, depth + 1, counter, im.bound);
    if (r) {
      fail = 1;
      if (!d->keepgoing) return 1;
    }
  }
  return fail;
}

}  // namespace tvk

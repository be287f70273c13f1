// The propagation run of a domain store: the queue of row sides is popped
// one side at a time and each side tightens the bounds its activity
// allows, within the store's work budget.
#include <algorithm>
#include <cmath>

#include "env/limits.h"
#include "env/miprows.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "model/model.h"
#include "node/domain.h"
#include "node/domainpriv.h"
#include "presolve/prepmodel.h"
#include "runtime/idxstack.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

struct SideTols {
  double tau, lam;
};

SideTols sidetols(const DomainStore *d, int k) {
  double S = d->maxact[k] - d->minact[k];
  return S > 100 ? SideTols{1e-6 * S, 1e-10 * S} : SideTols{9.999999999999999e-05, 1e-8};
}

double roundint(const DomainStore *d, int j, double v, bool upper) {
  if (d->types[j] == 'C') return v;
  return upper ? std::floor(v + d->intfeastol) : std::ceil(v - d->intfeastol);
}

// The slack dd of side sigma of row k (its at-most side for +1) that the
// entries may use, or a verdict: 1 the side cannot hold, 0 nothing to
// tighten, -1 go on with dd. other is the infinity count of the far side.
int sideslack(const DomainStore *d, int k, int sigma, int other, const SideTols &tl, double *dd) {
  double s = sigma > 0 ? -d->minact[k] : d->maxact[k];
  if (s < -tl.tau) return 1;
  if (other == 0 && (sigma > 0 ? d->maxact[k] <= 1e-6 : d->minact[k] >= -1e-6)) return 0;
  if (d->maxrange[k] - 1e-6 < s) return 0;
  if (d->submiplevel <= 1 && s <= 0) s = 0;
  *dd = s;
  return -1;
}

// The bound of column j that signed coefficient c may not move past with
// slack dd, rounded for integer columns; 1 when the change empties its
// domain.
int tightenentry(DomainStore *d, int j, double c, double dd, const SideTols &tl, WorkCounter *counter) {
  int r = 0;
  if (c > tl.lam) r = domainlowerub(d, j, d->mode, 0, counter, roundint(d, j, d->lb[j] + dd / c, true));
  else if (c < -tl.lam) r = domainraiselb(d, j, d->mode, 0, counter, roundint(d, j, d->ub[j] + dd / c, false));
  return r || d->ub[j] < d->lb[j] - tl.tau;
}

bool objectivefails(const DomainStore *d) {
  return (d->cutoff < d->objmin && d->objmininf < 1) || (d->obj && d->cutoff < d->rcmin && d->rcmininf < 1) ||
         (d->objfloor > d->objmax && d->objmaxinf < 1);
}

}  // namespace

void domainfillqueue(DomainStore *d, const DomainStore *src) {
  // A source store leaves only the cut rows to look at.
  for (int k = src ? d->m : 0; k < d->r; k++) {
    if (d->mininf[k] <= 1) stackpush(d->queue, k);
    if (d->maxinf[k] <= 1 && d->ub[d->n + k] < 1e-10) stackpush(d->queue, ~k);
  }
  if (src) return;
  int N = d->r + d->q + d->p;
  for (int i = 0; i < d->g; i++) stackpush(d->queue, N + i);
  for (int j = 0; j < d->s; j++) stackpush(d->queue, domainsosentry(d, j));
}

int domainpropsingleinf(DomainStore *d, int k, int count, const int32_t *cols, const double *vals,
                        WorkCounter *counter, int sigma) {
  int t = 0;
  for (; t < count; t++) {
    double b = sigma * vals[t];
    int j = cols[t];
    if ((b > 0 && d->lb[j] <= -1e30) || (b < 0 && d->ub[j] >= 1e30)) break;
  }
  chargecounter(counter, 4.0 * t);
  if (t == count) return 0;
  double b = sigma * vals[t];
  int j = cols[t];
  if (std::fabs(b) <= sidetols(d, k).lam) return 0;
  double e = (sigma > 0 ? -d->minact[k] : d->maxact[k]) / b;
  if (b > 0) {
    double u = d->ub[j];
    if (!(e < u - 1e-6)) return 0;
    e = roundint(d, j, e, true);
    if (!(e < u - 1e-6) || !((u < 1e30 || e < 1e8) && e > -1e8)) return 0;
    int md = u - e > std::max(std::min(std::fabs(u), std::fabs(e)), 1e-4) ? d->mode : 0;
    return domainlowerub(d, j, md, 0, counter, e);
  }
  double l = d->lb[j];
  if (!(e > l + 1e-6)) return 0;
  e = roundint(d, j, e, false);
  if (!(e > l + 1e-6) || !((l > -1e30 || e > -1e8) && e < 1e8)) return 0;
  int md = e - l > std::max(std::min(std::fabs(l), std::fabs(e)), 1e-4) ? d->mode : 0;
  return domainraiselb(d, j, md, 0, counter, e);
}

int domainproprow(DomainStore *d, int k, int sigma, WorkCounter *counter) {
  const MipRows *rw = d->rows;
  int own = sigma > 0 ? d->mininf[k] : d->maxinf[k], other = sigma > 0 ? d->maxinf[k] : d->mininf[k];
  int64_t beg = rw->beg[k], bin = rw->bin[k], end = rw->end[k];
  if (own == 1)
    return domainpropsingleinf(d, k, static_cast<int>(bin - beg), rw->ind + beg, rw->val + beg, counter, sigma);
  if (own > 1) return 0;
  chargecounter(counter, 5.0);
  SideTols tl = sidetols(d, k);
  double dd = 0;
  if (int verdict = sideslack(d, k, sigma, other, tl, &dd); verdict >= 0) return verdict;
  const double *plb = d->model->pdata->lb, *pub = d->model->pdata->ub;
  int failed = 0;
  if (!(bin - beg > 1000 && d->mode < 3 && dd > 1e-10)) {
    for (int64_t p = beg; p < bin; p++) {
      int j = rw->ind[p];
      double c = sigma * rw->val[p], ac = std::fabs(c);
      chargecounter(counter, 12.0);
      if (dd < (d->ub[j] - d->lb[j] - tl.tau) * ac) {
        if (tightenentry(d, j, c, dd, tl, counter)) {
          if (!d->keepgoing) return 1;
          failed = 1;
        }
      } else if (dd >= (pub[j] - plb[j] - tl.tau) * ac) {
        break;
      }
    }
  }
  int32_t *watch = sigma > 0 ? d->watchmin : d->watchmax;
  int64_t p = bin + watch[k];
  for (; p < end; p++) {
    int j = rw->ind[p];
    double c = sigma * rw->val[p];
    if (dd >= std::fabs(c) - tl.tau) break;
    if (d->lb[j] != d->ub[j]) {
      int r = c > 0 ? domainlowerub(d, j, d->mode, 0, counter, 0.0) : domainraiselb(d, j, d->mode, 0, counter, 1.0);
      if (r) {
        if (!d->keepgoing) return 1;
        failed = 1;
      }
    }
  }
  chargecounter(counter, 5.0 * static_cast<double>(p - bin - watch[k]));
  watch[k] = static_cast<int32_t>(p - bin);
  return failed;
}

// A cut row has no runs and no watch positions: every entry is looked at
// against the same slack.
int domainpropcut(DomainStore *d, int k, int sigma, WorkCounter *counter) {
  const CutList *list = domaincutlist(d);
  if (!list) return 0;
  const CutRec *cut = list->cuts[k - d->m];
  int own = sigma > 0 ? d->mininf[k] : d->maxinf[k], other = sigma > 0 ? d->maxinf[k] : d->mininf[k];
  if (own == 1) return domainpropsingleinf(d, k, cut->nnz, cut->indices, cut->coefs, counter, sigma);
  if (own > 1) return 0;
  chargecounter(counter, 4.0);
  SideTols tl = sidetols(d, k);
  double dd = 0;
  if (int verdict = sideslack(d, k, sigma, other, tl, &dd); verdict >= 0) return verdict;
  int failed = 0;
  for (int t = 0; t < cut->nnz; t++) {
    int j = cut->indices[t];
    double c = sigma * cut->coefs[t];
    chargecounter(counter, 10.0);
    if (!((d->ub[j] - d->lb[j] - tl.tau) * std::fabs(c) > dd)) continue;
    if (tightenentry(d, j, c, dd, tl, counter)) {
      if (!d->keepgoing) return 1;
      failed = 1;
    }
  }
  return failed;
}

void domainrunqueue(DomainStore *d, WorkCounter *counter) {
  WorkCounter local{};
  if (!counter) counter = &local;
  double start = counter->work;
  int N = d->r + d->q + d->p;
  double P = std::min(100.0 * (N + d->g + d->s), 2e9);
  auto spent = [&]() {
    if (d->budget < 0) return true;
    return d->budget > 0 && d->budget < 1e100 && counter->work - start >= d->budget;
  };
  double w0 = counter->work;
  while (stacksize(d->queue) > 0) {
    double R0 = d->rcmininf < 1 ? d->rcmin : -1e100;
    double i = 0;
    while (stacksize(d->queue) > 0 && i < P) {
      if (d->stopped || spent()) {
        d->stopped = 1;
        goto end;
      }
      if (d->infeasible && !d->keepgoing) goto end;
      // Reading the clock costs, so the solver limits are looked at only
      // every 1e9 work units.
      if (counter->work - w0 >= 1e9) {
        if (checklimits(d->model->env, counter)) {
          d->stopped = 1;
          goto end;
        }
        w0 = counter->work;
      }
      i++;
      int K = stackpop(d->queue);
      int k = K >= 0 ? K : ~K, sigma = K >= 0 ? +1 : -1;
      int v = 0;
      if (K >= N + d->g) v = domainpropsos(d, K - N - d->g, counter);
      else if (K >= N) v = domainpropfunc(d, K - N, counter);
      else if (k < d->m) v = domainproprow(d, k, sigma, counter);
      else if (k < d->r) v = domainpropcut(d, k, sigma, counter);
      else v = domainpropquad(d, k, sigma, counter);
      if (v || objectivefails(d)) d->infeasible = 1;
    }
    if (d->stopped || (d->infeasible && !d->keepgoing)) goto end;
    // A risen reduced-cost minimum may fix more binaries.
    if (d->obj && d->rcconst > -1e100 && R0 < (d->rcmininf < 1 ? d->rcmin : -1e100)) domainrcfix(d, counter);
  }
end:
  if (objectivefails(d)) d->infeasible = 1;
  double work = 0;
  stackclear(d->queue, &work);
  chargecounter(counter, work);
}

}  // namespace tvk

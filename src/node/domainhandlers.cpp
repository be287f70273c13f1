// The handlers of a domain store beyond linear rows: SOS constraints,
// quadratic and function constraints, and the tightening the objective
// allows (reduced-cost fixing inside a run, and the bounds that
// objective <= cutoff and objective >= best bound give).
#include <algorithm>
#include <cmath>

#include "env/errors.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "nonlinear/nlconstreval.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlstats.h"
#include "presolve/prepmodel.h"
#include "runtime/idxstack.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

double roundint(const DomainStore *d, int j, double v, bool upper) {
  if (d->types[j] == 'C') return v;
  return upper ? std::floor(v + d->intfeastol) : std::ceil(v - d->intfeastol);
}

void clearqueue(DomainStore *d, WorkCounter *counter) {
  double work = 0;
  stackclear(d->queue, &work);
  chargecounter(counter, work);
}

// Steps after an objective tightening: run the queue and commit a
// feasible store that is not a dive store.
int runandcommit(DomainStore *d, WorkCounter *counter) {
  domainrunqueue(d, counter);
  if ((!d->infeasible || d->keepgoing) && !d->dive) domaincommit(d);
  clearqueue(d, counter);
  return d->infeasible;
}

}  // namespace

// The store holds no quadratic or single-product constraint (q = p = 0 at
// creation), so no queue entry leads here. A handler has no error path:
// the missing rule derives nothing.
int domainpropquad(DomainStore *d, int, int, WorkCounter *) {
  unbuilt(d->model->env, "propagation of quadratic constraints in the domain store");
  return 0;
}

// The store takes no function constraint yet (g = 0 at creation), so no
// queue entry leads here; the bounds a function allows come from the
// nonlinear records.
int domainpropfunc(DomainStore *d, int i, WorkCounter *counter) {
  const ProblemData *pd = d->model->pdata;
  const NlConstr *rec = pd->nlconstrs[i];
  int y = nlconstrresvar(rec), x = nlconstrargvar(rec);
  if (x < 0 || y < 0) return 0;
  double ly = d->lb[y], uy = d->ub[y], lx = d->lb[x], ux = d->ub[x];
  int infeasible = 0;
  // A handler has no error path: a failing service derives nothing.
  if (propagatenlconstr(d->model->env, rec, d->types, &ly, &uy, &lx, &ux, &infeasible)) return 0;
  if (infeasible) return 1;
  if (lx > d->lb[x] + 1e-7 && domainraiselb(d, x, d->mode, 0, counter, lx)) return 1;
  if (ux < d->ub[x] - 1e-7 && domainlowerub(d, x, d->mode, 0, counter, ux)) return 1;
  if (ly > d->lb[y] + 1e-7 && domainraiselb(d, y, d->mode, 0, counter, ly)) return 1;
  if (uy < d->ub[y] - 1e-7 && domainlowerub(d, y, d->mode, 0, counter, uy)) return 1;
  return 0;
}

int domainpropsos(DomainStore *d, int j, WorkCounter *counter) {
  const ProblemData *pd = d->model->pdata;
  const int32_t *cols = pd->sosind + pd->sosbeg[j];
  int len = pd->sosbeg[j + 1] - pd->sosbeg[j];
  double tol = d->intfeastol;
  auto nonzero = [&](int t) { return d->lb[cols[t]] > tol || d->ub[cols[t]] < -tol; };
  chargecounter(counter, 3.0);
  int h = 0;
  while (h < len && !nonzero(h)) h++;
  chargecounter(counter, 3.0 * h);
  if (h == len) return 0;
  int l = len - 1;
  while (l > h && !nonzero(l)) l--;
  chargecounter(counter, 3.0 * (len - 1 - l));
  int lo, hi;
  if (pd->sostype[j] == 1) {
    if (l != h) return 1;
    lo = hi = h;
  } else if (pd->sostype[j] == 2) {
    if (l > h + 1) return 1;
    lo = l == h + 1 ? h : h - 1;
    hi = h + 1;
  } else {
    return 0;
  }
  for (int t = 0; t < len; t++) {
    if (t >= lo && t <= hi) continue;
    chargecounter(counter, 1.0);
    int c = cols[t];
    if (domainlowerub(d, c, d->mode, 0, counter, 0.0)) return 1;
    if (domainraiselb(d, c, d->mode, 0, counter, 0.0)) return 1;
  }
  return 0;
}

void domainrcfix(DomainStore *d, WorkCounter *counter) {
  if (!d->obj || !d->rcvec || !d->rcorder || d->rcmininf >= 1 || !(d->rcmin > -1e100) || !(d->cutoff < 1e100))
    return;
  int walked = 0;
  for (int t = 0; t < d->rccount; t++) {
    int j = d->rcorder[t];
    double f = d->rcvec[j];
    walked++;
    // rcmin moves as columns are fixed, so the room is taken afresh.
    if (std::fabs(f) < d->cutoff - d->rcmin) break;
    if (d->ub[j] - d->lb[j] != 1) continue;
    int fail = f > 0 ? domainlowerub(d, j, 2, 0, counter, d->lb[j]) : domainraiselb(d, j, 2, 0, counter, d->ub[j]);
    if (fail) {
      d->infeasible = 1;
      break;
    }
  }
  chargecounter(counter, 4.0 * walked);
}

int domaincutoffprop(DomainStore *d, WorkCounter *counter) {
  if (d->infeasible || !d->obj) {
    clearqueue(d, counter);
    return d->infeasible;
  }
  double cutoff = getcutoff(d->mip);
  if (!(cutoff < 1e100)) {
    clearqueue(d, counter);
    return d->infeasible;
  }
  d->cutoff = cutoff;
  int n = d->n;
  double F = d->objconst;
  for (int j = 0; j < n; j++) {
    double c = d->obj[j];
    if (c > 1e-10) {
      if (d->lb[j] <= -1e30) return clearqueue(d, counter), d->infeasible;
      F += c * d->lb[j];
    } else if (c < -1e-10) {
      if (d->ub[j] >= 1e30) return clearqueue(d, counter), d->infeasible;
      F += c * d->ub[j];
    }
  }
  if (F <= -1e100) return clearqueue(d, counter), d->infeasible;
  if (cutoff < F) {
    d->infeasible = 1;
    clearqueue(d, counter);
    return 1;
  }
  double room = cutoff - F;
  for (int j = 0; j < n; j++) {
    double c = d->obj[j];
    if (!(room < (d->ub[j] - d->lb[j] - 1e-6) * std::fabs(c))) continue;
    double t = room / c;
    int fail = 0;
    if (c > 1e-6) fail = domainlowerub(d, j, 2, 0, counter, roundint(d, j, d->lb[j] + t, true));
    else if (c < -1e-6) fail = domainraiselb(d, j, 2, 0, counter, roundint(d, j, d->ub[j] + t, false));
    if (fail) {
      d->infeasible = 1;
      if (!d->keepgoing) {
        clearqueue(d, counter);
        return 1;
      }
    }
  }
  chargecounter(counter, 4.0 * n);
  return runandcommit(d, counter);
}

int domainobjlbprop(DomainStore *d, WorkCounter *counter) {
  if (d->infeasible || !d->obj || hasqobj(d->model)) {
    clearqueue(d, counter);
    return d->infeasible;
  }
  double b = getbestbound(d->mip, 2);
  int n = d->n, nonzero = 0;
  double G = d->objconst;
  for (int j = 0; j < n; j++) {
    double c = d->obj[j];
    if (std::fabs(c) > 1e-10) nonzero++;
    if (c > 1e-10) {
      if (d->ub[j] >= 1e30) return clearqueue(d, counter), d->infeasible;
      G += c * d->ub[j];
    } else if (c < -1e-10) {
      if (d->lb[j] <= -1e30) return clearqueue(d, counter), d->infeasible;
      G += c * d->lb[j];
    }
  }
  if (!(b > -1e100 && b < 1e100)) return clearqueue(d, counter), d->infeasible;
  double room = G - b + 1e-6;
  if (room < -9.999999999999999e-05) {
    d->infeasible = 1;
    clearqueue(d, counter);
    return 1;
  }
  // With one objective column its bound alone is what the best bound says.
  if (nonzero >= 2) {
    for (int j = 0; j < n; j++) {
      double a = d->obj[j];
      if (!((d->ub[j] - d->lb[j] - 1e-6) * std::fabs(a) > room)) continue;
      int fail = 0;
      if (a < -1e-6) fail = domainlowerub(d, j, 2, 0, counter, roundint(d, j, d->lb[j] - room / a, true));
      else if (a > 1e-6) fail = domainraiselb(d, j, 2, 0, counter, roundint(d, j, d->ub[j] - room / a, false));
      if (fail) {
        d->infeasible = 1;
        if (!d->keepgoing) {
          clearqueue(d, counter);
          return 1;
        }
      }
    }
    chargecounter(counter, 4.0 * n);
  }
  return runandcommit(d, counter);
}

}  // namespace tvk

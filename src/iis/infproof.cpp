// The infeasibility proof of an LP found infeasible by the dual simplex,
// read from the tableau row of its infeasible basic variable. The row comes
// in the model's own terms (unscaled, flips undone), so that the proof
// needs no sign factor of its own: every value below is the user's.
#include "iis/infproof.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "lp/lp.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/sopt.h"
#include "lp/userdata.h"
#include "mip/adaptrows.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

const double *colfactors(const ProblemData *pd) { return pd->scaled ? pd->colscale : nullptr; }
const double *rowfactors(const ProblemData *pd) { return pd->scaled ? pd->rowscale : nullptr; }

// A row whose coefficients follow the bounds and whose update still waits:
// the relaxation keeps its update queue for the rows as a whole, so every
// adaptive row of a relaxation with an update set counts as waiting.
bool adaptrowpending(const MipRelax *relax, const AdaptRowMap *adapt, int row) {
  return isadaptrowpending(adapt, relax, row) != 0;
}

void resetoutputs(int *basicvar, int *direction, double *rhs, int *rank, double *violation) {
  *basicvar = -1;
  *direction = 0;
  *rhs = 0;
  if (rank) *rank = 0;
  if (violation) *violation = 0;
}

// Slack bounds of row i in the user's terms (s = b - a x).
void slackbounds(char sense, double *lo, double *hi) {
  *lo = sense == '>' ? -1e100 : 0.0;
  *hi = sense == '<' ? 1e100 : 0.0;
}

// A row multiplier must make its slack term sum_i p_i s_i push with the
// direction at every feasible slack value: p >= 0 on a '<' row (s >= 0),
// p <= 0 on a '>' row, any sign on an equation. Without that the column
// part alone would not follow from the rows.
bool rowsignok(char sense, double p, int direction) {
  double d = direction * p;
  if (sense == '<') return d >= 0;
  if (sense == '>') return d <= 0;
  return true;
}

}  // namespace

int cutrank(const CutRec *cut) {
  // Separated cuts carry their rank in the origin field; user, learned and
  // outer-approximation cuts carry 1 there.
  return cut ? std::max(cut->origin, 1) : 0;
}

int classifyproofentry(MipRelax *relax, const AdaptRowMap *adapt, int n, const int32_t *vstat, int basic,
                       double *proof, int k, double *maxdev, double sigma, double a, double tol,
                       const double *colscale, const double *rowscale) {
  double f = k < n ? (colscale ? colscale[k] : 1.0) : (rowscale ? rowscale[k - n] : 1.0);
  double mag = std::fabs(a) / std::min(1.0, f);
  if (k >= n && mag != 0 && adaptrowpending(relax, adapt, k - n)) return PROOF_ADAPTPENDING;
  if (mag > 1e7) return PROOF_UNUSABLE;
  if (mag <= tol) {
    proof[k] = 0;
    return 0;
  }
  proof[k] = a * sigma;
  if (k == basic) {
    proof[k] = 1.0;
    double dev = std::fabs(a - sigma);
    *maxdev = std::max(*maxdev, dev);
    return dev > tol ? PROOF_UNCLEAN : 0;
  }
  int s = vstat[k];
  if (s >= 0) return PROOF_UNCLEAN;
  return (s == -3 || s == -6) ? PROOF_UNCLEAN : 0;
}

int normalizeproof(Model *model, MipWork *mip, int direction, double *rhs, int *rank, double *violation,
                   double *proof, int *status, WorkCounter *counter) {
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  Env *env = model->env;
  double *lb = envalloc<double>(env, 2 * static_cast<size_t>(n) + 1);
  if (!lb) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, lb);
  double *ub = lb + n;
  getvarlbs(model, 0, n, nullptr, lb);
  getvarubs(model, 0, n, nullptr, ub);
  double act = 0, q = 0;
  bool infinite = false;
  for (int j = 0; j < n; j++) {
    double p = proof[j];
    if (p == 0) continue;
    double b = p * direction > 0 ? lb[j] : ub[j];
    if (std::fabs(b) >= 1e100) infinite = true;
    else act += p * b;
    q += p * p;
  }
  addwork(counter, (colfactors(pd) ? 4.0 : 3.0) * n);
  *status = PROOF_SMALL;
  if (q < 1e-4) return 0;
  double norm = std::sqrt(q);
  // An infinite bound lets the proof's side be reached: no violation.
  double v = infinite ? -1e100 : (act - *rhs) * direction / norm;
  if (violation) *violation = v;
  for (int k = 0; k < n + m; k++) proof[k] /= norm;
  *rhs /= norm;
  addwork(counter, n + m);
  if (rank) {
    *rank = 0;
    if (mip && mip->cutpool) {
      int m0 = mip->model->pdata->numconstrs;
      const CutList &cuts = mip->cutpool->relaxlist;
      for (int i = m0; i < m && i - m0 < cuts.count; i++)
        if (std::fabs(proof[n + i]) > 1e-10) *rank = std::max(*rank, cutrank(cuts.cuts[i - m0]));
      addwork(counter, 2.0 * std::max(m - m0, 0));
    }
  }
  *status = PROOF_OK;
  return 0;
}

namespace {

// The state of one proof build.
struct ProofCall {
  Model *model;
  Env *env;
  int n, m;
  WorkCounter *counter;
  int runs = 0;
};

// One dual simplex run; the model's status afterwards, or an error.
int dualrun(ProofCall &c, int *st) {
  c.runs++;
  if (int rc = runsimplex(c.model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, c.counter)) return rc;
  *st = c.model->status;
  return 0;
}

// An LP that ends infeasible with a factored basis and an
// infeasible basic row, or the status that says why there is no proof.
int infeasiblebasis(ProofCall &c, int maxruns, int *status) {
  *status = PROOF_UNUSABLE;
  if (maxruns < 1) return 0;
  int st = c.model->status;
  bool ran = false;
  for (;;) {
    if (ran && c.runs >= maxruns) return 0;
    if (st == TVK_OPTIMAL || st == TVK_UNBOUNDED) {
      *status = PROOF_NOTINFEASIBLE;
      return 0;
    }
    if (st == TVK_CUTOFF) return 0;
    if (st != TVK_INFEASIBLE) {
      if (ran) {
        *status = PROOF_NOTINFEASIBLE;
        return 0;
      }
      if (int rc = dualrun(c, &st)) return rc;
      ran = true;
      continue;
    }
    LpWork *lp = c.model->lpwork;
    if (lp && lp->badindex >= 0 && lp->lb[lp->badindex] - lp->ub[lp->badindex] >= c.env->FeasibilityTol) return 0;
    if (lp && getbasishead(lp) && lp->proofrow >= 0 && lp->proofrow < lp->m) {
      *status = PROOF_OK;
      return 0;
    }
    if (c.runs >= maxruns) return 0;
    if (int rc = dualrun(c, &st)) return rc;
    ran = true;
  }
}

}  // namespace

int getinfeasproof(Model *model, MipWork *mip, MipRelax *relax, const AdaptRowMap *adapt, int *basicvar,
                   int *direction, double *rhs, int *rank, double tol, double *violation, double *proof,
                   double *bounds, int maxruns, int *status, WorkCounter *counter) {
  resetoutputs(basicvar, direction, rhs, rank, violation);
  const ProblemData *pd = model->pdata;
  ProofCall c{model, model->env, pd->numvars, pd->numconstrs, counter};
  int n = c.n, m = c.m;
  Env *env = c.env;
  auto fail = [&](int rc) {
    resetoutputs(basicvar, direction, rhs, rank, violation);
    return rc;
  };
  if (int rc = infeasiblebasis(c, maxruns, status)) return fail(rc);
  if (*status != PROOF_OK) return fail(0);
  LpWork *lp = model->lpwork;
  if (lp->n != n || lp->m != m) {
    *status = PROOF_UNUSABLE;
    return fail(0);
  }
  int r = lp->proofrow;
  int v = getbasishead(lp)[r];
  size_t nm = static_cast<size_t>(n) + m;
  // One block: the tableau row's values, the user's values of every
  // variable (columns, then slacks), the column bounds and the rhs.
  double *block = envalloc<double>(env, 4 * nm + 2);
  int *ind = envalloc<int>(env, nm + 1);
  EnvGuard g1(env, block), g2(env, ind);
  if (!block || !ind) {
    *status = PROOF_UNUSABLE;
    return fail(TVK_ERROR_OUT_OF_MEMORY);
  }
  double *val = block, *xs = block + nm, *lb = xs + nm, *ub = lb + n, *b = ub + n;
  SparseVec row{0, ind, val};
  // A record without the state to read the row or the values from gives
  // no proof; that is no failure.
  int rc = computebinvarow(model, r, &row, counter);
  if (!rc) rc = getlpxslack(model, xs, xs + n);
  if (rc) {
    *status = PROOF_UNUSABLE;
    return fail(rc == TVK_ERROR_DATA_NOT_AVAILABLE ? 0 : rc);
  }
  getvarlbs(model, 0, n, nullptr, lb);
  getvarubs(model, 0, n, nullptr, ub);
  getrhs(model, 0, m, nullptr, b);
  double x = xs[v], lo = 0, hi = 0;
  if (v < n) {
    lo = lb[v];
    hi = ub[v];
  } else {
    slackbounds(pd->sense[v - n], &lo, &hi);
  }
  // The direction of the infeasibility.
  double ft = env->FeasibilityTol;
  *status = PROOF_NOTINFEASIBLE;
  if (lo - ft < x && x < hi + ft) return fail(0);
  int dir = x >= hi + ft ? -1 : 1;
  const double *cf = colfactors(pd), *rf = rowfactors(pd);
  *status = PROOF_UNUSABLE;
  if (v < n && cf && cf[v] > 1e7) return fail(0);
  if (v >= n && rf && rf[v - n] < 1e-7) return fail(0);
  // The value of every nonbasic column at its bound.
  if (bounds) {
    for (int j = 0; j < n; j++) {
      int s = lp->vstat[j];
      bounds[j] = (s == -1 || s == -2 || s == -4 || s == -5) ? xs[j] : 0.0;
    }
    for (int i = 0; i < m; i++) bounds[n + i] = 0;
    bounds[v] = x;
    addwork(counter, (cf ? 4.0 : 3.0) * n);
  }
  // The entries.
  for (size_t k = 0; k < nm; k++) proof[k] = 0;
  addwork(counter, static_cast<double>(nm));
  double maxdev = 0;
  bool ownentry = false;
  for (int t = 0; t < row.count; t++) {
    int k = row.ind[t];
    ownentry |= k == v;
    int st = classifyproofentry(relax, adapt, n, lp->vstat, v, proof, k, &maxdev, 1.0, row.val[t], tol, cf, rf);
    if (st) {
      addwork(counter, 4.0 * (t + 1));
      *status = st;
      return fail(0);
    }
  }
  addwork(counter, 4.0 * row.count);
  // The tableau row of a basic column leaves out its own unit entry.
  if (!ownentry) proof[v] = 1.0;
  for (int i = 0; i < m; i++)
    if (proof[n + i] != 0 && !rowsignok(pd->sense[i], proof[n + i], dir)) {
      *status = PROOF_UNCLEAN;
      return fail(0);
    }
  // The right-hand side.
  double s = 0;
  for (int i = 0; i < m; i++) {
    double p = proof[n + i];
    if (p == 0) continue;
    s += p * b[i];
    if (std::fabs(p) > 1000) {
      *status = PROOF_BIGMULT;
      return fail(0);
    }
  }
  addwork(counter, (rf ? 4.0 : 3.0) * m);
  // The row must reproduce the basic variable's value from the
  // nonbasic ones.
  if (bounds) {
    double d = s;
    for (size_t k = 0; k < nm; k++) d -= bounds[k] * proof[k];
    addwork(counter, 2.0 * static_cast<double>(nm));
    if (std::fabs(d / 100) > tol) {
      *status = PROOF_UNCLEAN;
      return fail(0);
    }
  }
  if (int rc = normalizeproof(model, mip, dir, &s, rank, violation, proof, status, counter)) return fail(rc);
  if (*status != PROOF_OK) return fail(0);
  *basicvar = v;
  *direction = dir;
  *rhs = s;
  return 0;
}

}  // namespace tvk

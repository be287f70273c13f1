#include "mip/obbtbigm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "lp/lpres.h"
#include "lp/scale.h"
#include "mip/adaptrows.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/obbtcols.h"
#include "mip/relax.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double INF = 1e30;
// Row class bits of the two switching-row classes: binary coefficient
// negative (the row relaxes at b = 1) and positive (it relaxes at b = 0).
constexpr int32_t BIGM_NEG = 1 << 19;
constexpr int32_t BIGM_POS = 1 << 20;
// Status the loop gives a solve that did not converge.
constexpr int NOT_CONVERGED = 12;
// Multipliers at or below this magnitude are noise.
constexpr double DUALZERO = 1e-13;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

bool isbinary(char t) { return t == 'B'; }

// The bounds a proof may use for column j: the held value for the binary,
// the global bounds for the record's columns, the LP's own for the rest.
struct ProofBounds {
  const double *glb, *gub, *llb, *lub;
  int ncols;  // the record's columns
  int bin;
  double binval;
  void get(int j, double *l, double *u) const {
    if (j == bin) {
      *l = *u = binval;
    } else if (j < ncols) {
      *l = glb[j];
      *u = gub[j];
    } else {
      *l = llb[j];
      *u = lub[j];
    }
  }
};

// Dense accumulator over the LP's columns with the list of touched ones.
struct Accum {
  MipBuf<double> h;
  MipBuf<int32_t> list;
  MipBuf<char> mark;
  int count = 0;
  explicit Accum(Env *env) : h(env), list(env), mark(env) {}
  bool alloc(int n) {
    return h.alloc(static_cast<size_t>(n), 0.0) && list.alloc(static_cast<size_t>(n), 0) &&
           mark.alloc(static_cast<size_t>(n), 0);
  }
  void add(int j, double v) {
    if (!mark[j]) {
      mark[j] = 1;
      list[count++] = j;
    }
    h[j] += v;
  }
  void clear() {
    for (int k = 0; k < count; k++) {
      h[list[k]] = 0.0;
      mark[list[k]] = 0;
    }
    count = 0;
  }
};

// Adds the multiples y_i of the LP rows with a usable sign to acc, and
// their right-hand sides to *s. Stored rows read sum <= rhs or =, so a
// multiplier must be nonnegative on an inequality; any other is left out,
// which keeps the sum a valid inequality. *scale grows by the magnitudes.
void aggregate(const BigmPhase *w, const char *sense, int m, const double *y, Accum *acc, double *s, double *scale,
               WorkCounter *counter) {
  double entries = 0;
  for (int i = 0; i < m; i++) {
    double yi = y[i];
    if (sense[i] == '=' ? !(std::fabs(yi) > DUALZERO) : !(yi > DUALZERO)) continue;
    for (int64_t k = w->rowbeg[i]; k < w->rowend[i]; k++) acc->add(w->rowind[k], yi * w->rowval[k]);
    entries += static_cast<double>(w->rowend[i] - w->rowbeg[i]);
    *s += yi * w->rhs[i];
    *scale += std::fabs(yi * w->rhs[i]);
  }
  workcounteradd(counter, 4.0 * entries + 2.0 * m);
}

// The LP rows the proof may aggregate: those the row copy holds.
int proofrows(const BigmPhase *w) { return std::min(w->nrows, w->lp->pdata->numconstrs); }

// The largest value of sum_j d_j x_j over the proof bounds, d = obj - acc
// (obj the dense objective of the row's continuous part); false when it
// needs an infinite bound.
bool maxrest(const ProofBounds &pb, const double *obj, const int32_t *objind, int nobj, Accum *acc, double *out,
             double *scale, WorkCounter *counter) {
  for (int k = 0; k < nobj; k++) acc->add(objind[k], -obj[k]);
  double total = 0.0;
  bool ok = true;
  for (int k = 0; k < acc->count && ok; k++) {
    int j = acc->list[k];
    double d = -acc->h[j];
    if (d == 0.0) continue;
    double l, u;
    pb.get(j, &l, &u);
    double b = d > 0 ? u : l;
    if (std::fabs(b) >= INF) {
      ok = std::fabs(d) <= 1e-12;
      continue;
    }
    total += d * b;
    *scale += std::fabs(d * b);
  }
  workcounteradd(counter, 5.0 * acc->count);
  *out = total;
  return ok;
}

// Row i of the candidate list with its binary and the terms the LP
// maximises.
struct BigmRow {
  int row = -1, bin = -1;
  double K = 0.0, w = 0.0;
  MipBuf<int32_t> ind;  // continuous part
  MipBuf<double> val;
  int len = 0;
  // The LP's column bounds as the user reads them (its problem data may
  // be scaled).
  MipBuf<double> lplb, lpub;
  explicit BigmRow(Env *env) : ind(env), val(env), lplb(env), lpub(env) {}
};

// The proven maximum of the row's continuous part over the LP with the
// binary held at value held, from the row duals of an optimal solve. false
// when no finite bound follows.
int provedmax(const BigmPhase *w, const BigmRow &r, double held, double *nmax, double *scale, bool *ok,
              WorkCounter *counter) {
  Env *env = mipenv(w->mip);
  Model *lp = w->lp;
  int n = lp->pdata->numvars, m = lp->pdata->numconstrs;
  MipBuf<double> pi(env);
  Accum acc(env);
  if (!pi.alloc(static_cast<size_t>(m), 0.0) || !acc.alloc(n)) return OOM;
  if (m > 0)
    if (int rc = TVKgetdblattrarray(handle(lp), "Pi", 0, m, pi.p)) return rc;
  // A user '<' row's dual is at most 0 in a minimisation; the stored row of
  // a '>' row is negated, so its multiple is the dual itself.
  const char *sense = lp->pdata->sense;
  for (int i = 0; i < m; i++) pi[i] = sense[i] == '>' ? pi[i] : -pi[i];
  double s = 0.0, rest = 0.0;
  aggregate(w, sense, proofrows(w), pi.p, &acc, &s, scale, counter);
  ProofBounds pb{getgloballb(w->mip), getglobalub(w->mip), r.lplb.p, r.lpub.p,
                 w->mip->model->pdata->numvars, r.bin, held};
  *ok = maxrest(pb, r.val.p, r.ind.p, r.len, &acc, &rest, scale, counter);
  *nmax = s + rest;
  return 0;
}

// Whether the Farkas dual of an infeasible solve proves that no point
// within the proof bounds meets the LP rows: some sign of it aggregates the
// rows into one whose least activity exceeds its right-hand side.
int provedinfeasible(const BigmPhase *w, const BigmRow &r, double held, bool *proved, WorkCounter *counter) {
  *proved = false;
  Env *env = mipenv(w->mip);
  Model *lp = w->lp;
  int n = lp->pdata->numvars, m = lp->pdata->numconstrs;
  if (m == 0) return 0;
  MipBuf<double> lam(env), y(env);
  Accum acc(env);
  if (!lam.alloc(static_cast<size_t>(m), 0.0) || !y.alloc(static_cast<size_t>(m), 0.0) || !acc.alloc(n))
    return OOM;
  if (TVKgetdblattrarray(handle(lp), "FarkasDual", 0, m, lam.p)) return 0;
  const char *sense = lp->pdata->sense;
  ProofBounds pb{getgloballb(w->mip), getglobalub(w->mip), r.lplb.p, r.lpub.p,
                 w->mip->model->pdata->numvars, r.bin, held};
  for (double sign : {1.0, -1.0}) {
    for (int i = 0; i < m; i++) y[i] = sign * (sense[i] == '>' ? -lam[i] : lam[i]);
    double s = 0.0, scale = 0.0, least = 0.0;
    aggregate(w, sense, proofrows(w), y.p, &acc, &s, &scale, counter);
    bool finite = true;
    for (int k = 0; k < acc.count && finite; k++) {
      int j = acc.list[k];
      double a = acc.h[j];
      if (a == 0.0) continue;
      double l, u;
      pb.get(j, &l, &u);
      double b = a > 0 ? l : u;
      if (std::fabs(b) >= INF) {
        finite = false;
        break;
      }
      least += a * b;
      scale += std::fabs(a * b);
    }
    workcounteradd(counter, 3.0 * acc.count);
    acc.clear();
    if (finite && least > s + 1e-6 * (1.0 + scale)) {
      *proved = true;
      return 0;
    }
  }
  return 0;
}

// Reads row i of the list: its binary, the other entries and the
// bound-based maximum S of those. *usable false when the binary is fixed,
// missing or the maximum is infinite.
void readrow(const BigmPhase *w, int i, BigmRow *r, double *S, bool *usable, WorkCounter *counter) {
  const double *glb = getgloballb(w->mip), *gub = getglobalub(w->mip);
  const char *vt = w->mip->vtype;
  int ncols = w->mip->model->pdata->numvars;
  r->row = i;
  r->bin = -1;
  r->len = 0;
  r->w = w->rhs[i];
  *S = 0.0;
  *usable = true;
  for (int64_t k = w->rowbeg[i]; k < w->rowend[i]; k++) {
    int j = w->rowind[k];
    double a = w->rowval[k];
    if (j < ncols && isbinary(vt[j]) && r->bin < 0) {
      r->bin = j;
      r->K = a;
      if (gub[j] - glb[j] <= 1e-5) *usable = false;
      continue;
    }
    double b = a > 0 ? (j < ncols ? gub[j] : r->lpub[j]) : (j < ncols ? glb[j] : r->lplb[j]);
    if (std::fabs(b) >= INF) *usable = false;
    *S += a * b;
    r->ind[r->len] = j;
    r->val[r->len++] = a;
  }
  if (r->bin < 0 || r->K == 0.0) *usable = false;
  workcounteradd(counter, 4.0 * static_cast<double>(w->rowend[i] - w->rowbeg[i]));
}

int setobj(Model *lp, const BigmRow &r, double factor) {
  for (int k = 0; k < r.len; k++)
    if (int rc = TVKsetdblattrelement(handle(lp), "Obj", r.ind[k], factor * r.val[k])) return rc;
  return 0;
}

int solveonce(BigmPhase *w, int *st, WorkCounter *counter) {
  Model *lp = w->lp;
  Env *le = lp->env;
  if (int rc = applypendingchanges(lp)) return rc;
  // An infeasible solve is trusted only with its Farkas certificate.
  int keep = le->TORV_PAR_WARMBASIS, keepinfo = le->InfUnbdInfo;
  if (w->warmbasis) le->TORV_PAR_WARMBASIS = 3;
  le->InfUnbdInfo = 1;
  int rc = solvemodel(lp, counter);
  le->TORV_PAR_WARMBASIS = keep;
  le->InfUnbdInfo = keepinfo;
  w->warmbasis = 0;
  if (rc) return rc;
  *st = 0;
  if (TVKgetintattr(handle(lp), "Status", st)) *st = 0;
  if (lpnotconverged(lp)) *st = NOT_CONVERGED;
  return 0;
}

// Buffers the new form of a tightened row: its binary coefficient nk and
// right-hand side nr; the phase buffer gets what changes in the LP, the
// record's buffer the whole row.
int bufferrow(Env *env, const BigmRow &r, double nk, double nr, bool rhschanges, AdaptCons *phase, AdaptCons *keep) {
  if (int rc = addadaptcoef(env, phase, r.row, r.bin, nk)) return rc;
  if (int rc = addadaptcoef(env, keep, r.row, r.bin, nk)) return rc;
  if (rhschanges)
    if (int rc = addadaptrhs(env, phase, r.row, nr)) return rc;
  if (int rc = addadaptrhs(env, keep, r.row, nr)) return rc;
  for (int k = 0; k < r.len; k++)
    if (int rc = addadaptcoef(env, keep, r.row, r.ind[k], r.val[k])) return rc;
  return 0;
}

// Outcome of one row.
struct RowResult {
  double ratio = 0.0;
  bool skipped = false, tightened = false, cutoff = false;
};

int processrow(BigmPhase *w, const double *xroot, int i, BigmRow *r, RowResult *out, AdaptCons *phase,
               WorkCounter *counter) {
  *out = RowResult{};
  Env *env = mipenv(w->mip);
  Model *lp = w->lp;
  double S = 0.0;
  bool usable = false;
  readrow(w, i, r, &S, &usable, counter);
  out->skipped = !usable;
  if (!usable) return 0;
  // Hold the binary at the value that relaxes the row.
  const bool pos = r->K > 0;
  const double held = pos ? 0.0 : 1.0;
  const double T = pos ? r->w - r->K : r->w;
  const double oldlb = r->lplb[r->bin], oldub = r->lpub[r->bin];
  if (int rc = setobj(lp, *r, -1.0)) return rc;
  if (int rc = TVKsetdblattrelement(handle(lp), pos ? "UB" : "LB", r->bin, held)) return rc;
  int st = 0;
  if (int rc = solveonce(w, &st, counter)) return rc;
  double lbafter = oldlb, ubafter = oldub;
  if (st == TVK_OPTIMAL) {
    double nd = 0.0, scale = 0.0;
    bool ok = false;
    if (int rc = provedmax(w, *r, held, &nd, &scale, &ok, counter)) return rc;
    if (ok) {
      double N = std::min(nd, S);
      out->ratio = S > 1e-10 ? (S - N) / std::fabs(S) : std::min(S - N, 1.0);
      if (out->ratio > 0.05) {
        out->tightened = true;
        // The proof is exact up to rounding in sums of this magnitude.
        N += 0.01 + 1e-7 * scale;
        double nk = pos ? N - T : r->w - N;
        if (std::fabs(nk) <= 1e-10) nk = 0.0;
        double nr = pos ? N : r->w;
        if (int rc = bufferrow(env, *r, nk, nr, pos, phase, w->mip->adaptcons)) return rc;
        if (xroot) {
          double act = nk * xroot[r->bin];
          for (int k = 0; k < r->len; k++) act += r->val[k] * xroot[r->ind[k]];
          out->cutoff = act > nr + 0.01;
        }
      }
    } else {
      out->ratio = 0.0;
    }
  } else if (st == TVK_INFEASIBLE) {
    bool proved = false;
    if (int rc = provedinfeasible(w, *r, held, &proved, counter)) return rc;
    if (proved) {
      int success = 0;
      double share = 0.0;
      if (int rc = obbtsetbound(w->node, r->bin, pos ? '>' : '<', w->mip->vtype[r->bin], &success, &share, counter,
                                pos ? 1.0 : 0.0))
        return rc;
      if (pos) lbafter = 1.0;
      else ubafter = 0.0;
      out->cutoff = true;
    }
  }
  r->lplb[r->bin] = lbafter;
  r->lpub[r->bin] = ubafter;
  if (int rc = TVKsetdblattrelement(handle(lp), "LB", r->bin, lbafter)) return rc;
  if (int rc = TVKsetdblattrelement(handle(lp), "UB", r->bin, ubafter)) return rc;
  if (int rc = setobj(lp, *r, 0.0)) return rc;
  workcounteradd(counter, r->len);
  return 0;
}

void storeratio(BigmPhase *w, double ratio) {
  if (w->window < 1 || !w->ratios) return;
  if (w->ringfill == w->window) {
    if (w->ratios[w->ringpos] == 0.0) w->ringzeros--;
  } else {
    w->ringfill++;
  }
  w->ratios[w->ringpos] = ratio;
  if (ratio == 0.0) w->ringzeros++;
  w->ringpos = (w->ringpos + 1) % w->window;
}

// The mean ratio over the filled slots (whole: over the whole window).
double meanratio(const BigmPhase *w, bool whole) {
  int over = whole ? w->window : w->ringfill;
  if (over < 1 || w->ringfill < 1) return 0.0;
  double s = 0.0;
  for (int k = 0; k < w->ringfill; k++) s += w->ratios[k];
  return s / over;
}

}  // namespace

int selectbigmrows(MipWork *mip, MipRelax *root, Model *lp, int32_t **rows, double **scores, int *count,
                   WorkCounter *counter) {
  *rows = nullptr;
  *scores = nullptr;
  *count = 0;
  Env *env = mipenv(mip);
  if (env->OBBT == 1 || !mip->rowclass) return 0;
  ProblemData *pd = lp->pdata;
  int m = std::min(pd->numconstrs, mip->model->pdata->numconstrs);
  int ncols = mip->model->pdata->numvars;
  if (m < 1) return 0;
  RelaxView v{};
  if (root)
    if (int rc = viewrelaxsolution(env, root, &v)) return rc;
  const int rescale = pd->colscale ? 1 : (pd->colflipped == 1 ? 0 : -1);
  if (rescale >= 0)
    if (int rc = unscalemodel(lp, 1)) return rc;
  MipBuf<int32_t> list(env);
  MipBuf<double> score(env);
  const RowMatrix *rm = nullptr;
  int rc = getrowmatrix(env, lp->pdata, &rm);
  if (!rc && !rm) rc = OOM;
  if (!rc && (!list.alloc(static_cast<size_t>(m), 0) || !score.alloc(static_cast<size_t>(m), 0.0))) rc = OOM;
  int found = 0;
  const double eps = env->FeasibilityTol;
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  for (int i = 0; i < m && !rc; i++) {
    int32_t cls = mip->rowclass[i];
    int64_t b0 = rm->rowbeg[i], b1 = rm->rowend[i];
    // Rows are read as sum <= rhs: a '>' row the problem data keeps negated
    // already reads so, one it keeps as given is negated here.
    if (pd->sense[i] == '=' || b1 - b0 <= 2 || !(cls & (BIGM_NEG | BIGM_POS))) continue;
    const double sg = pd->sense[i] == '>' && pd->gtmarker == 0 ? -1.0 : 1.0;
    int bin = -1;
    double K = 0.0, A = 0.0;
    bool reject = false;
    for (int64_t k = b0; k < b1 && !reject; k++) {
      int j = rm->rowind[k];
      double a = sg * rm->rowval[k];
      if (j < ncols && isbinary(mip->vtype[j])) {
        reject = bin >= 0 || !(lb[j] <= 0.5 && 0.5 <= ub[j]);
        bin = j;
        K = a;
      } else {
        A += a * (a > 0 ? (j < ncols ? ub[j] : pd->ub[j]) : (j < ncols ? lb[j] : pd->lb[j]));
      }
    }
    if (reject || bin < 0 || K == 0.0) continue;
    double w = sg * pd->rhs[i];
    double R = K > 0 ? w : w - K, T = K > 0 ? w - K : w;
    if (A < T - eps || R - A < -eps || R - T <= 0.01 || std::fabs(R) < 100) continue;
    if (v.x && v.slack && std::fabs(v.slack[i]) <= 1e-6) {
      double xb = v.x[bin];
      if (((cls & BIGM_POS) && xb <= 1e-6) || ((cls & BIGM_NEG) && xb >= 0.999999)) continue;
    }
    if (T >= 0 ? R < 2 * (T + 1e-6) : R < 0.5 * (T - 1e-6)) continue;
    list[found] = i;
    score[found++] = R - T;
  }
  workcounteradd(counter, 6.0 * m);
  if (rescale >= 0) {
    int rc2 = scalemodel(lp, rescale);
    if (!rc) rc = rc2;
  }
  if (rc) return rc;
  int inequalities = mip->model->pdata->numconstrs - mip->eqrows;
  if (found < 11 || found < 0.01 * inequalities) return 0;
  sortdblintdesc(found, score.p, list.p);
  *rows = list.p;
  *scores = score.p;
  list.p = nullptr;
  score.p = nullptr;
  *count = found;
  return 0;
}

int obbtbigmrows(MipRelax *root, BigmPhase *w, int *remaining, const int32_t *rows, int *tightened, int *cutoff,
                 int *processed, int *status, AdaptCons *phase, WorkCounter *counter) {
  Env *env = mipenv(w->mip);
  if (!w->mip->adaptcons)
    if (int rc = newadaptflags(env, &w->mip->adaptcons, std::max(w->ncand, 1))) return rc;
  RelaxView v{};
  if (root)
    if (int rc = viewrelaxsolution(env, root, &v)) return rc;
  BigmRow r(env);
  int n = w->lp->pdata->numvars;
  if (!r.ind.alloc(static_cast<size_t>(n), 0) || !r.val.alloc(static_cast<size_t>(n), 0.0) ||
      !r.lplb.alloc(static_cast<size_t>(n), 0.0) || !r.lpub.alloc(static_cast<size_t>(n), 0.0))
    return OOM;
  if (int rc = applypendingchanges(w->lp)) return rc;
  if (n > 0) {
    if (int rc = TVKgetdblattrarray(handle(w->lp), "LB", 0, n, r.lplb.p)) return rc;
    if (int rc = TVKgetdblattrarray(handle(w->lp), "UB", 0, n, r.lpub.p)) return rc;
  }
  int tight = 0, cut = 0, done = 0, st = 0;
  int p = std::max(0, w->ncand - *remaining);
  const int zerostop = static_cast<int>(std::ceil(0.6 * w->window));
  while (p < w->ncand) {
    RowResult res;
    if (int rc = processrow(w, v.x, rows[p], &r, &res, phase, counter)) return rc;
    p++;
    if (res.skipped) continue;
    done++;
    tight += res.tightened;
    cut += res.cutoff;
    storeratio(w, res.tightened ? res.ratio : 0.0);
    double work = worktimerwork(w->timer, counter);
    if (w->level <= 2 && work > w->mark && (w->ringzeros >= zerostop || done >= env->SubMIPNodes) &&
        meanratio(w, false) < 1.5 * w->frac) {
      st = 3;
      break;
    }
    if (worktimerbudgetspent(w->timer, counter)) {
      st = 2;
      break;
    }
    if (done >= w->window && work > w->mark && (meanratio(w, true) < w->frac || tight == 0)) {
      st = 3;
      break;
    }
    if (int rc = pollcallback(env, nullptr)) return rc;
    if (checkmiplimits(w->mip, counter) != 1) {
      *remaining = w->ncand - p;
      *status = 4;
      return 0;
    }
  }
  *remaining = w->ncand - p;
  *tightened = tight;
  *cutoff = cut;
  *processed = done;
  *status = st;
  return 0;
}

}  // namespace tvk

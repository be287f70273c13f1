// The presolved model and the presolve record: what is left of a working
// model after its reductions becomes a model of its own, and the record
// keeps the maps and the log that postsolve and crush replay.
//
// Presolved columns: kept columns in original order, split-row slack
// columns, equality slack columns, indicator columns of semi-continuous
// columns. Presolved rows: kept rows in original order, then the rows of
// the indicators in the order of their columns.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "lp/pwapi.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "nonlinear/nlcopy.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstruct.h"
#include "presolve/prepquad.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "presolve/trimpwlobj.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Frees a half-built record and presolved model on every failure path.
struct BuildGuard {
  Env *env;
  PresolveRec *rec = nullptr;
  Model *pre = nullptr;
  ~BuildGuard() {
    freepresolverec(env, &rec);
    freemodelinternal(&pre);
  }
};

struct Indicator {
  int col;      // working column
  int ind;      // presolved indicator column
  bool tworow;  // x - u z <= 0, -x + l z <= 0; else -x - l z <= -l with an SOS
  int row;      // first presolved row
};

// Live entries of column j in kept rows, in stored order.
template <class F> void eachkeptentry(const PresolveModel *pm, int j, F f) {
  if (pm->compressed) {
    int64_t b = pm->colbeg[j], e = b + std::max(pm->collen[j], 0);
    for (int64_t k = b; k < e; k++) {
      int r = pm->colind[k];
      if (r >= 0 && pm->rowcnt[r] >= 0) f(r, pm->colval[k]);
    }
    return;
  }
  for (const PresolveNz *z = pm->colhead ? pm->colhead[j] : nullptr; z; z = z->nextincol)
    if (z->col != -1 && pm->rowcnt[z->row] >= 0) f(z->row, z->value);
}

bool keptcol(const PresolveModel *pm, int j) { return pm->colcnt[j] >= 0; }
bool keptrow(const PresolveModel *pm, int r) { return pm->rowcnt[r] >= 0; }

int32_t *ensuremap(Env *env, int32_t **map, int n) {
  if (!*map) *map = envalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  return *map;
}

struct Sizes {
  int kept = 0;       // K
  int keptrows = 0;
  int h = 0;          // split-row slacks
  int q = 0;          // equality slacks
  int nind = 0;       // indicators
  int ntwo = 0;       // of them two-row
  int64_t nnz = 0;
};

// Rows that the equality conversion may turn: kept, not equalities, with
// entries; and, for the relaxation rule, basic there with a value away from
// zero.
int eqslackrows(Model *model, PresolveModel *pm, MipWork *mipwork, const ProblemData *src, int32_t *pick,
                int *q) {
  Env *env = model->env;
  *q = 0;
  auto candidate = [&](int r) { return keptrow(pm, r) && pm->rowcnt[r] > 0 && pm->sense[r] != '='; };
  double f = env->TORV_PAR_PREMAKEEQ;
  if (f > 0 && pm->mode == 1) {
    int cand = 0;
    for (int r = 0; r < pm->nrows; r++) cand += candidate(r);
    int want = static_cast<int>(std::floor(f * cand));
    for (int r = 0; r < pm->nrows && *q < want; r++)
      if (candidate(r)) pick[(*q)++] = r;
    return 0;
  }
  if (f < 0 && mipwork && pm->ncols == src->numvars) {
    const int *status = nullptr;
    const double *values = nullptr;
    int rc = relaxrowbasis(env, mipwork, &status, &values);
    if (rc) return rc;
    if (!status || !values) return 0;
    for (int r = 0; r < pm->nrows; r++)
      if (candidate(r) && status[r] >= 0 && std::fabs(values[r]) > 0.001) pick[(*q)++] = r;
  }
  return 0;
}

// The arrays of the presolved problem data, laid out as a loaded model's:
// a slot per column and per row in every per-column array.
int allocpdata(Env *env, ProblemData *pd, int cols, int rows, int64_t nz) {
  int slots = cols + rows;
  size_t s = static_cast<size_t>(std::max(slots, 1)), r = static_cast<size_t>(std::max(rows, 1));
  size_t z = static_cast<size_t>(std::max<int64_t>(nz, 1));
  pd->obj = envzalloc<double>(env, s);
  pd->lb = envzalloc<double>(env, s);
  pd->ub = envzalloc<double>(env, s);
  pd->vbeg = envzalloc<int64_t>(env, s + 1);
  pd->vlen = envzalloc<int32_t>(env, s);
  pd->vind = envalloc<int32_t>(env, z);
  pd->vval = envalloc<double>(env, z);
  pd->rhs = envzalloc<double>(env, r);
  pd->sense = envzalloc<char>(env, r);
  pd->boundstate = envzalloc<char>(env, s);
  pd->vtype = envzalloc<char>(env, s);
  pd->varnames = envzalloc<char *>(env, s);
  pd->constrnames = envzalloc<char *>(env, r);
  if (!pd->obj || !pd->lb || !pd->ub || !pd->vbeg || !pd->vlen || !pd->vind || !pd->vval || !pd->rhs ||
      !pd->sense || !pd->boundstate || !pd->vtype || !pd->varnames || !pd->constrnames)
    return OOM;
  pd->colcap = slots;
  pd->rowcap = rows;
  pd->nzcap = nz;
  return 0;
}

// SOS of the working model (members mapped, weights 1, 2, ...) and one of
// type 1 per one-row indicator.
int copysos(Env *env, const PresolveModel *pm, ProblemData *pd, const Indicator *inds, int nind) {
  int nsos = 0, members = 0;
  for (int s = 0; s < pm->nsos; s++) {
    if (pm->sostype[s] <= 0) continue;
    nsos++;
    for (int k = pm->sosbeg[s]; k < pm->sosend[s]; k++) members += pm->colmap[pm->sosind[k]] >= 0;
  }
  for (int i = 0; i < nind; i++)
    if (!inds[i].tworow) nsos++, members += 2;
  if (nsos == 0) return 0;
  pd->sostype = envalloc<int32_t>(env, static_cast<size_t>(nsos));
  pd->sosbeg = envalloc<int32_t>(env, static_cast<size_t>(nsos) + 1);
  pd->sosind = envalloc<int32_t>(env, static_cast<size_t>(std::max(members, 1)));
  pd->soswt = envalloc<double>(env, static_cast<size_t>(std::max(members, 1)));
  pd->sosaux1 = envzalloc<int32_t>(env, static_cast<size_t>(nsos));
  pd->sosaux2 = envzalloc<int32_t>(env, static_cast<size_t>(nsos));
  if (!pd->sostype || !pd->sosbeg || !pd->sosind || !pd->soswt || !pd->sosaux1 || !pd->sosaux2) return OOM;
  int t = 0, k = 0;
  auto open = [&](int type) {
    pd->sostype[t] = type;
    pd->sosbeg[t++] = k;
  };
  for (int s = 0; s < pm->nsos; s++) {
    if (pm->sostype[s] <= 0) continue;
    open(pm->sostype[s]);
    double w = 1.0;
    for (int e = pm->sosbeg[s]; e < pm->sosend[s]; e++) {
      int c = pm->colmap[pm->sosind[e]];
      if (c < 0) continue;
      pd->sosind[k] = c;
      pd->soswt[k++] = w;
      w += 1.0;
    }
  }
  for (int i = 0; i < nind; i++) {
    if (inds[i].tworow) continue;
    open(1);
    pd->sosind[k] = pm->colmap[inds[i].col];
    pd->soswt[k++] = 1.0;
    pd->sosind[k] = inds[i].ind;
    pd->soswt[k++] = 2.0;
  }
  pd->sosbeg[t] = k;
  pd->numsos = nsos;
  pd->soscap = nsos;
  pd->sosmemcap = members;
  return 0;
}

// The quadratic objective: kept diagonal entries and every off-diagonal pair
// once, at twice its working value.
int copyqobj(Env *env, const PresolveModel *pm, ProblemData *pd) {
  if (!pm->qdiag) return 0;
  auto keepdiag = [](double q) { return !((q > -1e-10 && q < 0.0) || (q >= 0.0 && q <= 1e-13)); };
  int count = 0;
  for (int j = 0; j < pm->ncols; j++) {
    if (pm->colmap[j] < 0) continue;
    count += keepdiag(pm->qdiag[j]);
    for (int e = 0; pm->qbeg && e < pm->qcnt[j]; e++) {
      int k = pm->qind[pm->qbeg[j] + e];
      count += j < k && pm->colmap[k] >= 0;
    }
  }
  if (count == 0) return 0;
  pd->qrow = envalloc<int32_t>(env, static_cast<size_t>(count));
  pd->qcol = envalloc<int32_t>(env, static_cast<size_t>(count));
  pd->qval = envalloc<double>(env, static_cast<size_t>(count));
  if (!pd->qrow || !pd->qcol || !pd->qval) return OOM;
  int t = 0;
  for (int j = 0; j < pm->ncols; j++) {
    int cj = pm->colmap[j];
    if (cj < 0) continue;
    if (keepdiag(pm->qdiag[j])) {
      pd->qrow[t] = pd->qcol[t] = cj;
      pd->qval[t++] = pm->qdiag[j];
    }
    for (int e = 0; pm->qbeg && e < pm->qcnt[j]; e++) {
      int k = pm->qind[pm->qbeg[j] + e];
      if (!(j < k) || pm->colmap[k] < 0) continue;
      pd->qrow[t] = cj;
      pd->qcol[t] = pm->colmap[k];
      pd->qval[t++] = 2.0 * pm->qval[pm->qbeg[j] + e];
    }
  }
  pd->numqnz = count;
  pd->qcap = count;
  return 0;
}

// Quadratic constraints with their columns mapped.
int copyqconstrs(Env *env, const PresolveModel *pm, ProblemData *pd) {
  int nq = pm->nqc;
  if (nq <= 0) return 0;
  int lin = 0, quad = 0;
  for (int k = 0; k < nq; k++) {
    lin += pm->qclinend[k] - pm->qclinbeg[k];
    quad += pm->qcqend[k] - pm->qcqbeg[k];
  }
  size_t q = static_cast<size_t>(nq);
  pd->qclbeg = envalloc<int32_t>(env, q + 1);
  pd->qcqbeg = envalloc<int32_t>(env, q + 1);
  pd->qcsense = envalloc<char>(env, q);
  pd->qcrhs = envalloc<double>(env, q);
  pd->qclind = envalloc<int32_t>(env, static_cast<size_t>(std::max(lin, 1)));
  pd->qclval = envalloc<double>(env, static_cast<size_t>(std::max(lin, 1)));
  pd->qcqrow = envalloc<int32_t>(env, static_cast<size_t>(std::max(quad, 1)));
  pd->qcqcol = envalloc<int32_t>(env, static_cast<size_t>(std::max(quad, 1)));
  pd->qcqval = envalloc<double>(env, static_cast<size_t>(std::max(quad, 1)));
  if (!pd->qclbeg || !pd->qcqbeg || !pd->qcsense || !pd->qcrhs || !pd->qclind || !pd->qclval || !pd->qcqrow ||
      !pd->qcqcol || !pd->qcqval)
    return OOM;
  int l = 0, t = 0;
  for (int k = 0; k < nq; k++) {
    pd->qclbeg[k] = l;
    pd->qcqbeg[k] = t;
    pd->qcsense[k] = pm->qcsense[k];
    pd->qcrhs[k] = pm->qcrhs[k];
    for (int e = pm->qclinbeg[k]; e < pm->qclinend[k]; e++) {
      pd->qclind[l] = pm->colmap[pm->qclinind[e]];
      pd->qclval[l++] = pm->qclinval[e];
    }
    for (int e = pm->qcqbeg[k]; e < pm->qcqend[k]; e++) {
      pd->qcqrow[t] = pm->colmap[pm->qcqrow[e]];
      pd->qcqcol[t] = pm->colmap[pm->qcqcol[e]];
      pd->qcqval[t++] = pm->qcqval[e];
    }
  }
  pd->qclbeg[nq] = l;
  pd->qcqbeg[nq] = t;
  pd->numqconstrs = nq;
  pd->qccap = nq;
  pd->qclcap = lin;
  pd->qcqcap = quad;
  pd->qcnumnz = lin + quad;
  return 0;
}

// The piecewise-linear objective of the kept columns, trimmed to their
// bounds; columns left linear get the slope as their cost.
int loadpieces(Env *env, PresolveModel *pm, Model *pre, double *objconst) {
  if (pm->npwlcols <= 0 || !pm->pwlcnt) return 0;
  ProblemData *pd = pre->pdata;
  int n = pd->numvars;
  int32_t *beg = envzalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  int32_t *cnt = envzalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  EnvGuard gb(env, beg), gc(env, cnt);
  if (!beg || !cnt) return OOM;
  int pieced = 0;
  for (int j = 0; j < pm->ncols; j++) {
    int c = pm->colmap[j];
    if (c < 0 || pm->pwlcnt[j] <= 0) continue;
    double slope = 0.0;
    trimpwlobj(pm, env, j, &slope, objconst);
    if (pm->pwlcnt[j] <= 0) {
      pd->obj[c] = slope;
      continue;
    }
    beg[c] = pm->pwlbeg[j];
    cnt[c] = pm->pwlcnt[j];
    pieced++;
  }
  if (pieced == 0) return 0;
  return loadpwlobj(pre, beg, cnt, pm->pwlslope, pm->pwlicept, pm->pwlbrk, pm->mode == 1 ? 1 : 0);
}

void setcolumn(ProblemData *pd, int c, double obj, double lb, double ub, char type) {
  pd->obj[c] = obj;
  pd->lb[c] = lb;
  pd->ub[c] = ub;
  pd->vtype[c] = type;
}

// Types, integral bounds and the infinite-bound flags of every column.
void finishcolumns(Env *env, ProblemData *pd) {
  double tol = env->IntFeasTol, inf = env->TORV_PAR_INFBOUND;
  pd->numint = pd->numbin = 0;
  for (int c = 0; c < pd->numvars; c++) {
    char &t = pd->vtype[c];
    if (t != 'C') {
      pd->lb[c] = std::ceil(pd->lb[c] - tol);
      pd->ub[c] = std::floor(pd->ub[c] + tol);
      if (t == 'I' && pd->lb[c] == 0.0 && pd->ub[c] == 1.0) t = 'B';
      pd->numint++;
      if (t == 'B') pd->numbin++;
    }
    pd->boundstate[c] = static_cast<char>((pd->lb[c] <= -inf ? 1 : 0) | (pd->ub[c] >= inf ? 2 : 0));
  }
}

// The marked column range of the source, as the first kept column in it
// and the number of kept columns in it.
void carrymarkedrange(const PresolveModel *pm, const ProblemData *src, ProblemData *pd) {
  int first = std::max(src->markbeg, 0), end = std::min(src->markbeg + src->marklen, pm->ncols);
  pd->markbeg = pd->marklen = 0;
  for (int j = first; j < end; j++) {
    int c = pm->colmap[j];
    if (c < 0) continue;
    if (pd->marklen == 0) pd->markbeg = c;
    pd->marklen++;
  }
}

// The model's start values (PStart then DStart) for the source problem data,
// when it has them: kept columns and rows take theirs, the columns and rows
// the build adds start at 0. The search's root relaxation starts from them.
int carrystarts(Model *model, const PresolveModel *pm, const ProblemData *src, Model *pre) {
  const WarmStart *ws = model->warmstart;
  int n = src->numvars, m = src->numconstrs;
  if (!ws || !ws->start || ws->count != n + m || ws->startkind < 2 || ws->startkind > 4) return 0;
  const ProblemData *pd = pre->pdata;
  int C = pd->numvars, R = pd->numconstrs;
  if (int rc = preparewarmstart(pre)) return rc;
  WarmStart *pw = pre->warmstart;
  envfreep(pre->env, &pw->start);
  pw->start = envalloc<double>(pre->env, static_cast<size_t>(C) + R + 1);
  if (!pw->start) return OOM;
  std::fill(pw->start, pw->start + C + R, 0.0);
  for (int j = 0; j < pm->ncols && j < n; j++)
    if (pm->colmap[j] >= 0) pw->start[pm->colmap[j]] = ws->start[j];
  for (int r = 0; r < pm->nrows && r < m; r++)
    if (pm->rowmap[r] >= 0) pw->start[C + pm->rowmap[r]] = ws->start[n + r];
  pw->count = C + R;
  pw->startkind = ws->startkind;
  return 0;
}

// Fills the presolved problem data from the working model (steps after the
// maps are made).
int fillpresolved(Model *model, PresolveModel *pm, PresolveRec *rec, Model *pre, const ProblemData *src,
                  const Sizes &sz, const int32_t *eqrows, const Indicator *inds) {
  Env *env = model->env, *penv = pre->env;
  ProblemData *pd = pre->pdata;
  int K = sz.kept, h = sz.h, q = sz.q, nind = sz.nind;
  int R = sz.keptrows + 2 * sz.ntwo + (nind - sz.ntwo);
  int C = K + h + q + nind;
  int64_t nz = sz.nnz + 2 * (nind - sz.ntwo) + 4 * sz.ntwo;
  int rc = allocpdata(penv, pd, C, R, nz);
  if (rc) return rc;
  if ((rc = copysos(penv, pm, pd, inds, nind)) || (rc = copyqobj(penv, pm, pd)) ||
      (rc = copyqconstrs(penv, pm, pd)))
    return rc;
  if (pm->mode == 0 && pm->matclass > 0) {
    pd->classword = pm->matclass;
    model->pdata->classword = pm->matclass;
  }
  pd->modelsense = src->modelsense;
  pd->numconstrs = R;
  pd->numvars = C;
  pd->numnz = nz;
  pd->objcon = pm->objconst;
  pd->objgran = pm->objgran;
  pd->objgranoff = pm->objgranoff;
  pd->gtmarker = -1;
  // Kept rows.
  for (int r = 0; r < pm->nrows; r++) {
    int i = pm->rowmap[r];
    if (i < 0) continue;
    pd->rhs[i] = pm->rhs[r];
    pd->sense[i] = pm->sense[r];
  }
  // The indicator of each semi-continuous working column, by column.
  int32_t *indof = nullptr;
  if (nind > 0) {
    indof = envalloc<int32_t>(env, static_cast<size_t>(pm->ncols));
    if (!indof) return OOM;
    for (int j = 0; j < pm->ncols; j++) indof[j] = -1;
    for (int i = 0; i < nind; i++) indof[inds[i].col] = i;
  }
  EnvGuard gi(env, indof);
  int64_t pos = 0;
  for (int j = 0; j < pm->ncols; j++) {
    int c = pm->colmap[j];
    if (c < 0) continue;
    char type = pm->coltype ? pm->coltype[j] : 'C';
    setcolumn(pd, c, pm->obj[j], pm->lb[j], pm->ub[j], type);
    pd->vbeg[c] = pos;
    eachkeptentry(pm, j, [&](int r, double a) {
      pd->vind[pos] = pm->rowmap[r];
      pd->vval[pos++] = a;
    });
    if (indof && indof[j] >= 0) {
      const Indicator *ind = &inds[indof[j]];
      pd->vind[pos] = ind->row;
      pd->vval[pos++] = ind->tworow ? 1.0 : -1.0;
      if (ind->tworow) {
        pd->vind[pos] = ind->row + 1;
        pd->vval[pos++] = -1.0;
      }
    }
    pd->vlen[c] = static_cast<int32_t>(pos - pd->vbeg[c]);
  }
  // Split-row slack columns: the row's activity ranges over [low, rhs].
  for (int t = 0; t < h; t++) {
    int c = K + t, r = pm->splitrow[t];
    setcolumn(pd, c, 0.0, 0.0, pm->rhs[r] - pm->splitlow[t], 'C');
    pd->vbeg[c] = pos;
    pd->vind[pos] = pm->rowmap[r];
    pd->vval[pos++] = 1.0;
    pd->vlen[c] = 1;
  }
  // Equality slack columns.
  for (int t = 0; t < q; t++) {
    int c = K + h + t, r = eqrows[t];
    if ((rc = redlogmakeeqslack(env, rec, pm, c, r))) return rc;
    setcolumn(pd, c, 0.0, 0.0, 1e30, 'C');
    pd->vbeg[c] = pos;
    pd->vind[pos] = pm->rowmap[r];
    pd->vval[pos++] = 1.0;
    pd->vlen[c] = 1;
    pd->sense[pm->rowmap[r]] = '=';
  }
  // Indicator columns and their rows.
  for (int t = 0; t < nind; t++) {
    const Indicator &ind = inds[t];
    int c = ind.ind, j = ind.col;
    double l = pm->semibound[j], u = pm->ub[j];
    setcolumn(pd, c, 0.0, 0.0, 1.0, 'B');
    pd->vbeg[c] = pos;
    if (ind.tworow) {
      pd->vind[pos] = ind.row;
      pd->vval[pos++] = -u;
      pd->vind[pos] = ind.row + 1;
      pd->vval[pos++] = l;
      pd->rhs[ind.row] = pd->rhs[ind.row + 1] = 0.0;
      pd->sense[ind.row] = pd->sense[ind.row + 1] = '<';
    } else {
      pd->vind[pos] = ind.row;
      pd->vval[pos++] = -l;
      pd->rhs[ind.row] = -l;
      pd->sense[ind.row] = '<';
    }
    pd->vlen[c] = static_cast<int32_t>(pos - pd->vbeg[c]);
  }
  for (int c = C; c <= C + R; c++) pd->vbeg[c] = pos;
  pd->numnz = pos;
  double objconst = pm->objconst;
  if ((rc = loadpieces(penv, pm, pre, &objconst))) return rc;
  pd->objcon = objconst;
  rec->objconst = objconst;
  finishcolumns(env, pd);
  carrymarkedrange(pm, src, pd);
  setmodelseed(pre, pd->numnz * 23 + static_cast<int64_t>(R) * 7 + static_cast<int64_t>(C) * 13, nullptr);
  if ((rc = buildattrindex(pre))) return rc;
  if (pm->nnlconstrs > 0 && (rc = addnlconstrcopies(pre, pm->nnlconstrs, pm->nlconstrs, pm->colmap))) return rc;
  if ((rc = applypendingchanges(pre))) return rc;
  if (pm->coltype) {
    if ((rc = buildrowmatrix(pre)) || (rc = sortmodelrows(pre, pd->vtype, pm->workcounter))) return rc;
  }
  // The LP drivers carry their starts through crush (with the user's
  // warm-start settings); a MIP search takes them from the presolved model.
  if (pm->mode == 1 && (rc = carrystarts(model, pm, src, pre))) return rc;
  rec->precols = C;
  rec->prerows = R;
  return 0;
}

}  // namespace

int prepkeepsplitrows(Env *env, const PresolveModel *pm) {
  if (pm->nsplit <= 0 || env->TORV_PAR_PRESPLITROWS == 0 || env->subsolve != 0) return 0;
  return pm->mode == 0 || env->TORV_PAR_PRESPLITROWS >= 1 || pm->splitthresh < pm->ncols ? 1 : 0;
}

int buildpresolvedmodel(Model *model, PresolveModel *pm, MipWork *mipwork) {
  Env *env = model->env;
  const ProblemData *src = currentpdata(model);
  int rc = 0;
  int n = pm->ncols, m = pm->nrows;
  // 1. Columns bounded above by zero and below by a negative value enter the
  // quadratic constraints negated.
  if (pm->nqc > 0 && (pm->mode == 0 || env->Presolve != 0)) {
    int32_t *mark = envzalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
    if (!mark) return OOM;
    EnvGuard g(env, mark);
    int any = 0;
    for (int j = 0; j < n; j++)
      if (keptcol(pm, j) && pm->lb[j] < 0.0 && pm->ub[j] <= 1e-10 && (pm->colflags[j] & ~0xfb) == 0)
        mark[j] = 1, any = 1;
    prepcharge(pm, 0.5 * n);
    if (any && (rc = prepnegatecols(env, pm, mark, pm->workcounter))) return rc;
  }
  // 2. Fresh record and presolved model; nothing partial stays on the model.
  freepresolverec(env, &model->presolverec);
  freemodelinternal(&model->presolved);
  BuildGuard g{env};
  g.rec = envzalloc<PresolveRec>(env, 1);
  if (!g.rec) return OOM;
  g.rec->nred = -1;
  g.pre = allocmodel(env, 1, 1);
  if (!g.pre) return OOM;
  Model *pre = g.pre;
  pre->status = 1;
  pre->env->TORV_PAR_LAZYATTR = env->TORV_PAR_LAZYATTR;
  pre->env->OptimalityTarget = env->OptimalityTarget;
  if ((rc = newproblemdata(pre->env, &pre->pdata))) return rc;
  // 3, 4. Split rows.
  Sizes sz;
  if (prepkeepsplitrows(env, pm)) {
    if ((rc = prepparallel(pm, env, nullptr, 2, 0, 0))) return rc;
    sz.h = pm->nsplit;
  }
  // 5. Maps.
  if (!ensuremap(env, &pm->colmap, pm->colcap) || !ensuremap(env, &pm->rowmap, pm->rowcap)) return OOM;
  for (int r = 0; r < m; r++) pm->rowmap[r] = keptrow(pm, r) ? sz.keptrows++ : pm->rowcnt[r];
  for (int j = 0; j < n; j++) {
    if (!keptcol(pm, j)) {
      pm->colmap[j] = pm->colcnt[j];
      continue;
    }
    pm->colmap[j] = sz.kept++;
    eachkeptentry(pm, j, [&](int, double) { sz.nnz++; });
  }
  sz.nnz += sz.h;
  // 6. Equality conversion.
  int32_t *eqrows = envalloc<int32_t>(env, static_cast<size_t>(std::max(m, 1)));
  if (!eqrows) return OOM;
  EnvGuard geq(env, eqrows);
  if ((rc = eqslackrows(model, pm, mipwork, src, eqrows, &sz.q))) return rc;
  sz.nnz += sz.q;
  // 7. Indicators of semi-continuous columns.
  Indicator *inds = envalloc<Indicator>(env, static_cast<size_t>(std::max(pm->nsemi, 1)));
  if (!inds) return OOM;
  EnvGuard gind(env, inds);
  double bigm = env->PreSOS1BigM > 0 ? env->PreSOS1BigM : 1e5;
  int nextrow = sz.keptrows;
  for (int s = 0; s < pm->nsemi; s++) {
    int j = pm->semicols[s];
    if (!keptcol(pm, j) || pm->semibound[j] <= env->IntFeasTol) continue;
    Indicator &ind = inds[sz.nind];
    ind.col = j;
    ind.ind = sz.kept + sz.h + sz.q + sz.nind;
    ind.tworow = pm->ub[j] < bigm;
    ind.row = nextrow;
    nextrow += ind.tworow ? 2 : 1;
    sz.ntwo += ind.tworow;
    if ((rc = redlogsemiind(env, pm, j, ind.ind))) return rc;
    sz.nind++;
  }
  // 8. The record takes the log, its arena and the maps.
  PresolveRec *rec = g.rec;
  rec->origcols = pm->ncols0;
  rec->origrows = pm->nrows0;
  rec->mapcols = n;
  rec->maprows = m;
  rec->quadflag = isquadratic(model);
  rec->markbeg = src->markbeg;
  rec->marklen = src->marklen;
  int32_t counters[5] = {pm->nbndtight, pm->ncoefmod, pm->nmadeeq, pm->nrowsdel, pm->ncolsdel};
  std::memcpy(rec->counters, counters, sizeof counters);
  rec->keptcols = sz.kept;
  rec->totalcols = sz.kept + sz.h + sz.q + sz.nind;
  rec->nsemi = pm->nsemi;
  rec->nsplit = sz.h;
  rec->neqslack = sz.q;
  rec->rewrittenrows = pm->rewrittenrows;
  rec->defobjterms = pm->defobjterms;
  rec->maxfixrange = pm->maxfixrange;
  rec->maxexprlen = pm->maxexprlen;
  rec->objconst = pm->objconst;
  rec->infinity = env->TORV_PAR_INFBOUND;
  rec->arena = pm->logarena;
  rec->head = pm->loghead;
  rec->rowmap = pm->rowmap;
  rec->colmap = pm->colmap;
  pm->logarena = nullptr;
  pm->loghead = nullptr;
  pm->rowmap = nullptr;
  pm->colmap = nullptr;
  // 9. Nothing left: the record alone rebuilds every column.
  if (sz.kept == 0 && sz.keptrows == 0 && pm->nqc == 0) {
    model->presolverec = g.rec;
    g.rec = nullptr;
    return 0;
  }
  if (env->TORV_PAR_DISTRIBUTED > 1 && pm->nqc > 0 && (rc = prepqcfinal(env, pm, 1))) return rc;
  // The maps are the record's now; the fill reads them there.
  pm->colmap = rec->colmap;
  pm->rowmap = rec->rowmap;
  rc = fillpresolved(model, pm, rec, pre, src, sz, eqrows, inds);
  pm->colmap = nullptr;
  pm->rowmap = nullptr;
  if (rc) return rc;
  model->presolverec = g.rec;
  g.pre->submipdepth = model->submipdepth;
  model->presolved = g.pre;
  g.rec = nullptr;
  g.pre = nullptr;
  return 0;
}

void freepresolverec(Env *env, PresolveRec **prec) {
  if (!prec || !*prec) return;
  PresolveRec *rec = *prec;
  arenafree(env, &rec->arena);
  void *arrays[] = {rec->rowmap,     rec->colmap,     rec->invcolmap,  rec->crushcolstat, rec->nlcolmap,
                    rec->redtype,    rec->redpayload, rec->chainhead,  rec->chainnext,   rec->rowqueue,
                    rec->scratchint, rec->scratchdbl, rec->scratchacc};
  for (void *a : arrays) envfree(env, a);
  envfree(env, rec);
  *prec = nullptr;
}

bool largeforrelease(double nnz, double ncols, double nrows) { return nnz + ncols + nrows >= 250000.0; }

bool largeforrelease(const ProblemData *pd) {
  return pd && largeforrelease(static_cast<double>(pd->numnz), pd->numvars, pd->numconstrs);
}

double presolveobjconst(Env *, const PresolveRec *rec) { return rec ? rec->objconst : 0.0; }

int buildpresolvearrays(Env *env, PresolveRec *rec) {
  if (!rec || rec->nred >= 0) return 0;
  int n = redlogcount(rec->head);
  if (n == 0) {
    rec->nred = 0;
    return 0;
  }
  int32_t *types = envalloc<int32_t>(env, static_cast<size_t>(n));
  void **payloads = envalloc<void *>(env, static_cast<size_t>(n));
  if (!types || !payloads) {
    envfree(env, types);
    envfree(env, payloads);
    return OOM;
  }
  int i = n - 1;
  for (const ReductionRec *r = rec->head; r; r = r->next, i--) {
    types[i] = r->type;
    payloads[i] = r->payload;
  }
  rec->redtype = types;
  rec->redpayload = payloads;
  rec->nred = n;
  return 0;
}

int expandpresolvedpwl(Model *model) {
  Model *pre = model->presolved;
  Model *copy = nullptr;
  int rc = expandpwlobj(pre, &copy);
  if (rc || !copy) return rc;
  if (model->presolverec) model->presolverec->nexpand = copy->pdata->numvars - pre->pdata->numvars;
  // A presolved model that stands for itself hands that role to its
  // expansion, which outlives it.
  copy->usermodel = pre->usermodel == pre ? copy : pre->usermodel;
  copy->submipdepth = pre->submipdepth;
  freemodelinternal(&model->presolved);
  model->presolved = copy;
  return 0;
}

}  // namespace tvk

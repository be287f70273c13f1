// The detection graph: its working model (the MIP model, or the "symm"
// copy with SOS, quadratic and bilinear parts encoded as rows), the
// initial colours of columns and rows, the edge classes, and the
// partitions and scratch of refinement.
#include "symmetry/symmgraph.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "symmetry/symmdetect.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace tvk {

int newsymmpart(Env *env, int n, bool wanttouched, SymmPart *p) {
  *p = SymmPart{};
  p->n = n;
  const size_t sz = static_cast<size_t>(std::max(n, 1));
  p->order = envalloc<int32_t>(env, sz);
  p->cell = envzalloc<int32_t>(env, sz);
  p->flags = envzalloc<int32_t>(env, sz);
  p->saved = envzalloc<int32_t>(env, sz);
  p->changed = envalloc<int32_t>(env, sz);
  if (wanttouched) p->touched = envalloc<int32_t>(env, sz);
  if (!p->order || !p->cell || !p->flags || !p->saved || !p->changed || (wanttouched && !p->touched)) {
    freesymmpart(env, p);
    return 10001;
  }
  std::iota(p->order, p->order + n, 0);
  p->ncells = n > 0 ? 1 : 0;
  return 0;
}

void freesymmpart(Env *env, SymmPart *p) {
  if (!p) return;
  envfree(env, p->order);
  envfree(env, p->cell);
  envfree(env, p->flags);
  envfree(env, p->saved);
  envfree(env, p->changed);
  envfree(env, p->touched);
  *p = SymmPart{};
}

void copysymmpart(const SymmPart *src, SymmPart *dst) {
  const int32_t n = src->n;
  std::copy(src->order, src->order + n, dst->order);
  std::copy(src->cell, src->cell + n, dst->cell);
  for (int32_t i = 0; i < n; i++) dst->flags[i] = src->flags[i] & ~SYMMF_TOUCHED;
  dst->ncells = src->ncells;
  dst->nchanged = 0;
  dst->ntouched = 0;
}

int newsymmscratch(Env *env, int size, SymmScratch *s) {
  *s = SymmScratch{};
  const size_t sz = static_cast<size_t>(std::max(size, 1));
  s->hash = envalloc<int32_t>(env, sz);
  s->sortbuf = envalloc<int32_t>(env, sz);
  s->queue = envalloc<int32_t>(env, sz);
  s->changed = envalloc<int32_t>(env, sz);
  if (!s->hash || !s->sortbuf || !s->queue || !s->changed) {
    freesymmscratch(env, s);
    return 10001;
  }
  return 0;
}

void freesymmscratch(Env *env, SymmScratch *s) {
  if (!s) return;
  envfree(env, s->hash);
  envfree(env, s->sortbuf);
  envfree(env, s->queue);
  envfree(env, s->changed);
  *s = SymmScratch{};
}

namespace {

constexpr double SYMMTOL = 1e-9;
constexpr int64_t SYMMMAXNZ = 2000000000;

// -1, 0 or 1; values within the tolerance count as equal.
inline int cmptol(double a, double b) {
  if (a < b - SYMMTOL) return -1;
  if (a > b + SYMMTOL) return 1;
  return 0;
}

inline double nlog2(double n) { return n > 1.0 ? n * std::log2(n) : 0.0; }

// Shell sort with gaps n/2, then gap/2.2 rounded down (2 followed by 1);
// weight per element of each gap round.
template <class Less> void shellsort(int32_t *a, int32_t n, Less less, double weight, double *work) {
  for (int32_t gap = n / 2; gap > 0; gap = gap == 2 ? 1 : static_cast<int32_t>(gap / 2.2)) {
    for (int32_t i = gap; i < n; i++) {
      const int32_t v = a[i];
      int32_t j = i;
      for (; j >= gap && less(v, a[j - gap]); j -= gap) a[j] = a[j - gap];
      a[j] = v;
    }
    *work += weight * (n - gap);
  }
}

inline bool binarylike(char t, double lb, double ub) { return t != 'C' && t != 'S' && lb >= 0.0 && ub <= 1.0; }

// The rows the "symm" copy gains, gathered before they are added.
struct AddedRows {
  Env *env;
  TVKmodel *h;
  MipBuf<int> ind;
  MipBuf<double> val;
  int cap = 0;
  explicit AddedRows(Env *e, TVKmodel *model) : env(e), h(model), ind(e), val(e) {}
  bool reserve(int k) {
    if (k <= cap) return true;
    cap = std::max(k, 2 * cap);
    return ind.alloc(static_cast<size_t>(cap), 0) && val.alloc(static_cast<size_t>(cap), 0.0);
  }
  int add(int k, double rhs) {
    if (k == 0) return 0;
    return TVKaddconstr(h, k, ind.p, val.p, '<', rhs, nullptr);
  }
};

struct Build {
  MipWork *mip;
  Env *env;
  SymmGraph *g;
  SymmPart *cols, *rows;
  WorkTimer *timer;
  WorkCounter *counter;
  double work = 0.0;

  void charge() {
    workcounteradd(counter, work);
    work = 0.0;
  }
  // Sets the budget for what is left after `done` more estimated work; true
  // when it is spent.
  bool spent(double done) {
    charge();
    g->remaining = std::max(0.0, g->remaining - done);
    return symmgraphbudget(g, cols, rows, g->remaining, timer, counter);
  }
};

// The SOS rows: SOS1 members with weight 1 (rhs 2M), SOS2 members with
// 1..k and k..1 (rhs 3M); continuous members become 'S'.
int encodesos(AddedRows &r, const ProblemData *pd, double M, int *nrows, double *work) {
  *nrows = 0;
  for (int s = 0; s < pd->numsos; s++) {
    const int beg = pd->sosbeg[s], k = pd->sosbeg[s + 1] - beg;
    if (k == 0) continue;
    *nrows += pd->sostype[s] == 2 ? 2 : 1;
    if (!r.reserve(k)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int p = 0; p < k; p++) r.ind[p] = pd->sosind[beg + p];
    for (int p = 0; p < k; p++) r.val[p] = pd->sostype[s] == 2 ? p + 1.0 : 1.0;
    if (int rc = r.add(k, (pd->sostype[s] == 2 ? 3.0 : 2.0) * M)) return rc;
    if (pd->sostype[s] == 2) {
      for (int p = 0; p < k; p++) r.val[p] = static_cast<double>(k - p);
      if (int rc = r.add(k, 3.0 * M)) return rc;
    }
    for (int p = 0; p < k; p++) {
      const int j = pd->sosind[beg + p];
      if (pd->vtype[j] == 'C')
        if (int rc = TVKsetcharattrelement(r.h, "VType", j, 'S')) return rc;
    }
    *work += 20.0 * k;
  }
  return 0;
}

// The quadratic objective: binary squares fold into the linear objective,
// other squares share one row (rhs (e+1)M), each product gets its own row
// (rhs eM).
int encodeqobj(AddedRows &r, const ProblemData *pd, double M, double e, double *work) {
  const int n = pd->numvars;
  MipBuf<double> obj(r.env);
  bool objchanged = false;
  int ndiag = 0;
  for (int t = 0; t < pd->numqnz; t++) {
    const int i = pd->qrow[t], j = pd->qcol[t];
    const double q = pd->qval[t];
    if (i == j && binarylike(pd->vtype[i], pd->lb[i], pd->ub[i])) {
      if (!objchanged) {
        if (!obj.alloc(static_cast<size_t>(n), 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
        std::copy(pd->obj, pd->obj + n, obj.p);
        objchanged = true;
      }
      obj[i] += 0.5 * q;
    } else if (i != j) {
      if (!r.reserve(2)) return TVK_ERROR_OUT_OF_MEMORY;
      r.ind[0] = i;
      r.ind[1] = j;
      r.val[0] = r.val[1] = q;
      if (int rc = r.add(2, e * M)) return rc;
    } else {
      ndiag++;
    }
  }
  *work += 20.0 * pd->numqnz;
  if (objchanged)
    if (int rc = TVKsetdblattrarray(r.h, "Obj", 0, n, obj.p)) return rc;
  if (ndiag == 0) return 0;
  if (!r.reserve(ndiag)) return TVK_ERROR_OUT_OF_MEMORY;
  int k = 0;
  for (int t = 0; t < pd->numqnz; t++) {
    const int i = pd->qrow[t];
    if (i != pd->qcol[t] || binarylike(pd->vtype[i], pd->lb[i], pd->ub[i])) continue;
    r.ind[k] = i;
    r.val[k++] = pd->qval[t];
  }
  return r.add(k, (e + 1.0) * M);
}

// Each quadratic constraint: its linear part (rhs eM), its squares in one
// row ((e+1)M), each product in a row of its own ((e+2)M); then e += 3.
int encodeqconstrs(AddedRows &r, const ProblemData *pd, double M, double *e, double *work) {
  for (int c = 0; c < pd->numqconstrs; c++) {
    const int lb = pd->qclbeg[c], lk = pd->qclbeg[c + 1] - lb;
    const int qb = pd->qcqbeg[c], qk = pd->qcqbeg[c + 1] - qb;
    if (!r.reserve(std::max(lk, qk) + 2)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int p = 0; p < lk; p++) {
      r.ind[p] = pd->qclind[lb + p];
      r.val[p] = pd->qclval[lb + p];
    }
    if (int rc = r.add(lk, *e * M)) return rc;
    int k = 0;
    for (int p = qb; p < qb + qk; p++) {
      if (pd->qcqrow[p] != pd->qcqcol[p]) continue;
      r.ind[k] = pd->qcqrow[p];
      r.val[k++] = pd->qcqval[p];
    }
    if (int rc = r.add(k, (*e + 1.0) * M)) return rc;
    for (int p = qb; p < qb + qk; p++) {
      if (pd->qcqrow[p] == pd->qcqcol[p]) continue;
      r.ind[0] = pd->qcqrow[p];
      r.ind[1] = pd->qcqcol[p];
      r.val[0] = r.val[1] = pd->qcqval[p];
      if (int rc = r.add(2, (*e + 2.0) * M)) return rc;
    }
    *work += 20.0 * (lk + qk);
    *e += 3.0;
  }
  return 0;
}

// Each bilinear constraint: its linear part (rhs eM) and its product
// ((e+1)M, one entry for a square); continuous factors become 'S'.
int encodebilinear(AddedRows &r, const ProblemData *pd, double M, double *e, double *work) {
  for (int c = 0; c < pd->numbilinear; c++) {
    const int lb = pd->bilinbeg[c], lk = pd->bilinbeg[c + 1] - lb;
    if (!r.reserve(std::max(lk, 2))) return TVK_ERROR_OUT_OF_MEMORY;
    for (int p = 0; p < lk; p++) {
      r.ind[p] = pd->bilinind[lb + p];
      r.val[p] = pd->bilinval[lb + p];
    }
    if (int rc = r.add(lk, *e * M)) return rc;
    const int i = pd->bilinvar1[c], j = pd->bilinvar2[c];
    r.ind[0] = i;
    r.ind[1] = j;
    r.val[0] = r.val[1] = pd->bilincoef[c];
    if (int rc = r.add(i == j ? 1 : 2, (*e + 1.0) * M)) return rc;
    for (int f : {i, j})
      if (pd->vtype[f] == 'C')
        if (int rc = TVKsetcharattrelement(r.h, "VType", f, 'S')) return rc;
    *work += 6.0 + 4.0 * lk;
    *e += 2.0;
  }
  return 0;
}

// The "symm" copy of the MIP model with its SOS, quadratic and bilinear
// parts added as '<' rows whose right-hand sides are multiples of M above
// every ordinary one, so that no added row shares a colour with an
// ordinary row or with an added row of another role.
int buildsymmcopy(Build &b, Model **out) {
  Model *src = b.mip->model;
  const ProblemData *pd = src->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  MipBuf<char> sense(b.env);
  if (!sense.alloc(static_cast<size_t>(m), '<')) return TVK_ERROR_OUT_OF_MEMORY;
  // '>' rows are stored negated, so as stored they read '<'.
  double M = 1.0;
  for (int i = 0; i < m; i++) {
    if (pd->sense[i] == '=') sense[i] = '=';
    M = std::max(M, std::fabs(pd->rhs[i]));
  }
  Model *copy = nullptr;
  int rc = loadmodelinternal(b.env, &copy, 1, 1, "symm", n, m, 1, pd->objcon, pd->obj, sense.p, pd->rhs, pd->vbeg,
                             pd->vlen, pd->vind, pd->vval, pd->lb, pd->ub, pd->vtype, 0, nullptr, nullptr, nullptr,
                             nullptr, nullptr, 0);
  if (rc) return rc;
  *out = copy;
  b.work += 10.0 * static_cast<double>(pd->numnz) + 20.0 * (m + n);
  copy->env->TORV_PAR_DUMP = 0;
  AddedRows r(b.env, reinterpret_cast<TVKmodel *>(copy));
  double e = pd->numsos > 0 ? 4.0 : 2.0;
  int sosrows = 0;
  if ((rc = encodesos(r, pd, M, &sosrows, &b.work))) return rc;
  b.g->firstqrow = m + sosrows;
  if ((rc = encodeqobj(r, pd, M, e, &b.work))) return rc;
  e += 2.0;
  if ((rc = encodeqconstrs(r, pd, M, &e, &b.work))) return rc;
  if ((rc = encodebilinear(r, pd, M, &e, &b.work))) return rc;
  if ((rc = applypendingchanges(copy))) return rc;
  copy->pdata->markbeg = pd->markbeg;
  copy->pdata->marklen = pd->marklen;
  if (copy->pdata->numnz > SYMMMAXNZ) return 0;
  if ((rc = buildrowmatrix(copy))) return rc;
  return sortmodelrows(copy, copy->pdata->vtype, b.counter);
}

int allocgraph(Build &b) {
  SymmGraph *g = b.g;
  const size_t n = static_cast<size_t>(g->n), m = static_cast<size_t>(g->m);
  const size_t z = static_cast<size_t>(std::max<int64_t>(g->nz, 1));
  g->colbeg = envalloc<int64_t>(b.env, n + 1);
  g->collen = envalloc<int32_t>(b.env, n + 1);
  g->colrow = envalloc<int32_t>(b.env, z);
  g->colcls = envalloc<int32_t>(b.env, z);
  g->rowbeg = envalloc<int64_t>(b.env, m + 1);
  g->rowlen = envzalloc<int32_t>(b.env, m + 1);
  g->rowcol = envalloc<int32_t>(b.env, z);
  g->rowcls = envalloc<int32_t>(b.env, z);
  g->rowsize = envalloc<int32_t>(b.env, m + 1);
  if (!g->colbeg || !g->collen || !g->colrow || !g->colcls || !g->rowbeg || !g->rowlen || !g->rowcol || !g->rowcls ||
      !g->rowsize)
    return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = newsymmpart(b.env, g->n, true, b.cols)) return rc;
  return newsymmpart(b.env, g->m, true, b.rows);
}

bool isscen(const SymmGraph *g, int32_t j) { return j >= g->scenfirst && j < g->scenfirst + g->scencount; }

// Gives a partition the cells of its order: a new cell begins where
// newcell(previous, this) holds.
template <class NewCell> void cellsfromorder(SymmPart *p, NewCell newcell) {
  p->ncells = 0;
  for (int32_t q = 0; q < p->n; q++) {
    const int32_t e = p->order[q];
    if (q == 0 || newcell(p->order[q - 1], e)) {
      p->cell[e] = q;
      p->ncells++;
    } else {
      p->cell[e] = p->cell[p->order[q - 1]];
    }
  }
}

// Columns by (type, length, objective, bounds), scenario indicators alone.
void colourcolumns(Build &b) {
  SymmGraph *g = b.g;
  const ProblemData *pd = g->work->pdata;
  const char *type = pd->vtype;
  const int32_t *len = pd->vlen;
  const double *obj = pd->obj, *lb = g->lb, *ub = g->ub;
  auto key = [&](int32_t a, int32_t c) {
    const unsigned char ta = static_cast<unsigned char>(type[a]), tc = static_cast<unsigned char>(type[c]);
    if (ta != tc) return ta < tc ? -1 : 1;
    if (len[a] != len[c]) return len[a] < len[c] ? -1 : 1;
    if (int d = cmptol(obj[a], obj[c])) return d;
    if (int d = cmptol(lb[a], lb[c])) return d;
    return cmptol(ub[a], ub[c]);
  };
  shellsort(b.cols->order, g->n, [&](int32_t a, int32_t c) { return key(a, c) < 0; }, 12.0, &b.work);
  cellsfromorder(b.cols, [&](int32_t a, int32_t c) { return isscen(g, a) || isscen(g, c) || key(a, c) != 0; });
  b.work += 12.0 * g->n;
}

// Columns from the stored orbits, each orbit split where the caller's bound
// rises; an orbit led by a scenario indicator falls apart.
int colourfromorbits(Build &b, const SymmetryRec *rec, const double *bound) {
  SymmGraph *g = b.g;
  SymmPart *p = b.cols;
  std::copy(rec->orbitcols, rec->orbitcols + g->n, p->order);
  p->ncells = 0;
  for (int32_t q0 = 0; q0 < g->n;) {
    int32_t q1 = q0 + 1;
    while (q1 < g->n && rec->orbitstart[p->order[q1]] != q1) q1++;
    const bool apart = isscen(g, p->order[q0]);
    if (!apart && q1 - q0 > 1)
      std::stable_sort(p->order + q0, p->order + q1, [bound](int32_t a, int32_t c) { return bound[a] < bound[c]; });
    for (int32_t q = q0; q < q1; q++) {
      const int32_t e = p->order[q];
      if (q == q0 || apart || bound[e] > bound[p->order[q - 1]] + SYMMTOL) {
        p->cell[e] = q;
        p->ncells++;
      } else {
        p->cell[e] = p->cell[p->order[q - 1]];
      }
    }
    b.work += 4.0 * (q1 - q0) + nlog2(q1 - q0);
    q0 = q1;
  }
  return 0;
}

void colourrows(Build &b) {
  SymmGraph *g = b.g;
  const ProblemData *pd = g->work->pdata;
  const char *sense = pd->sense;
  const double *rhs = pd->rhs;
  const int32_t *len = g->rowsize;
  auto key = [&](int32_t a, int32_t c) {
    const unsigned char sa = static_cast<unsigned char>(sense[a]), sc = static_cast<unsigned char>(sense[c]);
    if (sa != sc) return sa < sc ? -1 : 1;
    if (len[a] != len[c]) return len[a] < len[c] ? -1 : 1;
    return cmptol(rhs[a], rhs[c]);
  };
  shellsort(b.rows->order, g->m, [&](int32_t a, int32_t c) { return key(a, c) < 0; }, 8.0, &b.work);
}

void rowcells(Build &b) {
  SymmGraph *g = b.g;
  const ProblemData *pd = g->work->pdata;
  cellsfromorder(b.rows, [&](int32_t a, int32_t c) {
    return g->rowsize[a] != g->rowsize[c] || pd->sense[a] != pd->sense[c] || cmptol(pd->rhs[a], pd->rhs[c]) != 0;
  });
  b.work += 8.0 * g->m;
}

// Both adjacency lists: the column lists packed from the column-wise
// matrix, the row lists by transposing them.
void buildadjacency(Build &b) {
  SymmGraph *g = b.g;
  const ProblemData *pd = g->work->pdata;
  int64_t z = 0;
  for (int32_t j = 0; j < g->n; j++) {
    g->colbeg[j] = z;
    g->collen[j] = pd->vlen[j];
    std::copy(pd->vind + pd->vbeg[j], pd->vind + pd->vbeg[j] + pd->vlen[j], g->colrow + z);
    z += pd->vlen[j];
  }
  g->colbeg[g->n] = z;
  std::fill(g->rowlen, g->rowlen + g->m, 0);
  for (int64_t t = 0; t < z; t++) g->rowlen[g->colrow[t]]++;
  int64_t r = 0;
  for (int32_t i = 0; i < g->m; i++) {
    g->rowbeg[i] = r;
    r += g->rowlen[i];
  }
  g->rowbeg[g->m] = r;
  std::fill(g->rowlen, g->rowlen + g->m, 0);
  for (int32_t j = 0; j < g->n; j++)
    for (int64_t t = g->colbeg[j]; t < g->colbeg[j] + g->collen[j]; t++) {
      const int32_t i = g->colrow[t];
      g->rowcol[g->rowbeg[i] + g->rowlen[i]++] = j;
    }
  b.work += 9.0 * g->n + 6.0 * g->m + 7.0 * static_cast<double>(z);
}

// Edge classes: the nonzeros by value, largest first; the class rises where
// a value lies more than the tolerance below its predecessor.
int edgeclasses(Build &b) {
  SymmGraph *g = b.g;
  const ProblemData *pd = g->work->pdata;
  const int64_t z = g->nz;
  MipBuf<double> val(b.env);
  MipBuf<int32_t> idx(b.env);
  if (!val.alloc(static_cast<size_t>(std::max<int64_t>(z, 1)), 0.0) ||
      !idx.alloc(static_cast<size_t>(std::max<int64_t>(z, 1)), 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int32_t j = 0; j < g->n; j++)
    for (int32_t t = 0; t < g->collen[j]; t++) val[static_cast<size_t>(g->colbeg[j] + t)] = pd->vval[pd->vbeg[j] + t];
  std::iota(idx.p, idx.p + z, 0);
  std::sort(idx.p, idx.p + z, [&val](int32_t a, int32_t c) { return val[a] != val[c] ? val[a] > val[c] : a < c; });
  int32_t cls = 0;
  for (int64_t t = 0; t < z; t++) {
    if (t == 0 || val[idx[t]] < val[idx[t - 1]] - SYMMTOL) cls++;
    g->colcls[idx[t]] = cls;
  }
  g->nclasses = cls;
  // The row lists follow the column lists in column order.
  std::fill(g->rowlen, g->rowlen + g->m, 0);
  for (int32_t j = 0; j < g->n; j++)
    for (int64_t t = g->colbeg[j]; t < g->colbeg[j] + g->collen[j]; t++) {
      const int32_t i = g->colrow[t];
      g->rowcls[g->rowbeg[i] + g->rowlen[i]++] = g->colcls[t];
    }
  b.work += 3.0 * static_cast<double>(z) + 2.0 * nlog2(static_cast<double>(z));
  return 0;
}

int rowlengths(Build &b) {
  SymmGraph *g = b.g;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(g->work->env, g->work->pdata, &rm)) return rc;
  if (!rm) return TVK_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < g->m; i++) g->rowsize[i] = static_cast<int32_t>(rm->rowend[i] - rm->rowbeg[i]);
  b.work += 4.0 * g->m;
  return 0;
}

// The graph up to the early ends; *status as for buildsymmgraph, with -1
// while the graph stands.
int buildgraph(Build &b, const double *lb, const double *ub, const SymmetryRec *rec, int *status) {
  SymmGraph *g = b.g;
  MipWork *mip = b.mip;
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  // General and nonlinear constraints have no encoding in the graph, so a
  // permutation it finds need not keep them.
  if (pd->numgenconstrs > 0 || hasnlconstr(model)) {
    *status = 1;
    return 0;
  }
  const bool needcopy = pd->numsos > 0 || pd->numqnz > 0 || isqp(model) || hasqcornl(model);
  if (needcopy) {
    Model *copy = nullptr;
    int rc = buildsymmcopy(b, &copy);
    g->work = copy;
    g->owned = copy != nullptr;
    b.charge();
    if (rc) return rc;
    if (copy->pdata->numnz > SYMMMAXNZ) {
      *status = 1;
      return 0;
    }
  } else {
    g->work = model;
    g->owned = false;
  }
  const ProblemData *wd = g->work->pdata;
  g->n = wd->numvars;
  g->m = wd->numconstrs;
  g->nz = wd->numnz;
  if (!needcopy) g->firstqrow = g->m;
  g->scenfirst = wd->marklen > 0 ? wd->markbeg : 0;
  g->scencount = wd->marklen > 0 ? wd->marklen : 0;
  if (g->m == 0) {
    *status = 1;
    return 0;
  }
  // The budget of the whole run, before any of it is done.
  const double n = g->n, m = g->m, z = static_cast<double>(g->nz);
  g->remaining = 22.0 * m + 8.0 * nlog2(m) + 12.0 * nlog2(n) + 22.0 * n + 18.0 * z;
  g->allbinary = true;
  for (int32_t j = 0; j < g->n && g->allbinary; j++)
    g->allbinary = binarylike(wd->vtype[j], wd->lb[j], wd->ub[j]) && wd->vtype[j] != 'N';
  if (b.spent(0.0)) {
    *status = 1;
    return 0;
  }
  if (g->nz < 10) {
    *status = 0;
    return 0;
  }
  if (g->setting == -1 && n > 1000.0 * m) {
    *status = 2;
    return 0;
  }
  g->lb = lb ? lb : (mip->symmfixrounds ? getgloballb(mip) : wd->lb);
  g->ub = ub ? ub : (mip->symmfixrounds ? getglobalub(mip) : wd->ub);
  if (int rc = allocgraph(b)) return rc;

  if (rec && rec->ncols == g->n) {
    if (int rc = colourfromorbits(b, rec, lb ? lb : (ub ? ub : g->lb))) return rc;
  } else {
    colourcolumns(b);
  }
  if (b.cols->ncells == g->n) {
    *status = 0;
    return 0;
  }
  if (b.spent(12.0 * nlog2(n) + 12.0 * n)) {
    *status = 1;
    return 0;
  }
  if (int rc = rowlengths(b)) return rc;
  if (b.spent(4.0 * m)) {
    *status = 1;
    return 0;
  }
  colourrows(b);
  if (b.spent(8.0 * nlog2(m))) {
    *status = 1;
    return 0;
  }
  // Rows that are all alone in their cells still leave the columns free to
  // move (x0 and x1 in the one row x0 + x1 <= 1): that case goes on to the
  // refinement, which ends the run when it leaves every column alone.
  rowcells(b);
  if (b.spent(8.0 * m)) {
    *status = 1;
    return 0;
  }
  buildadjacency(b);
  if (b.spent(9.0 * n + 6.0 * m + 7.0 * z)) {
    *status = 1;
    return 0;
  }
  if (int rc = edgeclasses(b)) return rc;
  if (b.spent(3.0 * z)) {
    *status = 1;
    return 0;
  }
  *status = -1;
  return 0;
}

}  // namespace

bool symmgraphbudget(const SymmGraph *g, const SymmPart *cols, const SymmPart *rows, double remaining,
                     WorkTimer *timer, WorkCounter *counter) {
  if (!timer || !g->mip || g->setting >= 0) return false;
  const int a = cols && cols->ncells > 0 ? cols->ncells : 1;
  const int b = rows && rows->ncells > 0 ? rows->ncells : 1;
  const int c = g->nclasses > 0 ? g->nclasses : 1;
  symmsetbudget(g->work ? g->work->env : mipenv(g->mip), g->mip, g->quick, g->allbinary ? 1 : 0, a, b, c, timer,
                remaining);
  return worktimerbudgetspent(timer, counter) != 0;
}

int buildsymmgraph(MipWork *mip, const double *lb, const double *ub, const SymmetryRec *rec, int setting, int quick,
                   WorkTimer *timer, SymmGraph *g, SymmPart *cols, SymmPart *rows, int *status,
                   WorkCounter *counter) {
  *g = SymmGraph{};
  *cols = SymmPart{};
  *rows = SymmPart{};
  g->env = mipenv(mip);
  g->mip = mip;
  g->setting = setting;
  g->quick = quick;
  Build b{mip, g->env, g, cols, rows, timer, counter};
  int st = -1;
  const int rc = buildgraph(b, lb, ub, rec, &st);
  b.charge();
  if (rc || st >= 0) {
    freesymmgraph(g, cols, rows);
    *status = rc ? 1 : st;
    return rc;
  }
  *status = 0;
  return 0;
}

void freesymmgraph(SymmGraph *g, SymmPart *cols, SymmPart *rows) {
  Env *env = g->env;
  if (env) {
    envfree(env, g->colbeg);
    envfree(env, g->collen);
    envfree(env, g->colrow);
    envfree(env, g->colcls);
    envfree(env, g->rowbeg);
    envfree(env, g->rowlen);
    envfree(env, g->rowcol);
    envfree(env, g->rowcls);
    envfree(env, g->rowsize);
    if (cols) freesymmpart(env, cols);
    if (rows) freesymmpart(env, rows);
  }
  if (g->owned && g->work) freemodelinternal(&g->work);
  *g = SymmGraph{};
  g->env = env;
}

}  // namespace tvk

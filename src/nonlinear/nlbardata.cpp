/*
 * Converts a nonlinear model into the data of a barrier solver, whose variables have a lower bound
 * or are free and whose rows are equalities or '<='. newnlpoutline reads the model's shape,
 * newnlpdata and newnlpevalwork create the containers, and buildnlpdata fills them. Its steps
 * depend on each other: classes give the counts, counts the array sizes, and the maps placed next
 * are needed to merge the derivative patterns and to scale. The entry maps it leaves behind tie
 * each model entry to its merged position and sign.
 */
#include "nonlinear/nlbardata.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "nonlinear/nlpform.h"
#include "nonlinear/nlpvec.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// A bound at or beyond this magnitude counts as absent.
constexpr double INF = 1e30;
constexpr int64_t MAX_DIMENSION = 2000000000;
constexpr double MIN_SCALE = 1e-4;

// The order is the order of the barrier variables: placecolumns loops from COL_LOWER to COL_FREE,
// and COL_FIXED stays last because fixed columns get no variable. countcolumns indexes its
// counters by these values.
enum ColClass : int32_t { COL_LOWER, COL_UPPER, COL_BOXED, COL_FREE, COL_FIXED };
// placerows loops from ROW_EQ to ROW_GE, which puts the equalities first. ROW_OTHER covers free
// rows and true ranges, which classifyrows rejects.
enum RowClass : int32_t { ROW_EQ, ROW_LE, ROW_GE, ROW_OTHER };

template <class T> bool allocarray(Env *env, T **p, int64_t n) {
  // An empty array is a null pointer and still a success, so callers test the returned bool and
  // not the pointer.
  if (n <= 0) return (*p = nullptr), true;
  *p = envalloc<T>(env, static_cast<size_t>(n));
  return *p != nullptr;
}

template <class T> bool zallocarray(Env *env, T **p, int64_t n) {
  if (n <= 0) return (*p = nullptr), true;
  *p = envzalloc<T>(env, static_cast<size_t>(n));
  return *p != nullptr;
}

int32_t colclass(double lb, double ub, double fixtol) {
  if (lb > -INF && ub >= INF) return COL_LOWER;
  if (lb <= -INF && ub < INF) return COL_UPPER;
  if (lb > -INF && ub < INF) return std::fabs(ub - lb) <= fixtol ? COL_FIXED : COL_BOXED;
  return COL_FREE;
}

int32_t rowclass(double rl, double ru, double feastol) {
  if (rl > -INF && ru >= INF) return ROW_GE;
  if (rl <= -INF && ru < INF) return ROW_LE;
  if (rl > -INF && ru < INF && ru - rl <= feastol) return ROW_EQ;
  return ROW_OTHER;
}

int allocdataarrays(Env *env, NlpData *d, int64_t nfixed) {
  // nvars must already be set by countcolumns. If one allocation fails, the earlier arrays stay in
  // the struct, where freenlpdata finds them. The two entry maps are zeroed because 0 marks an
  // entry that was dropped.
  int n = d->nvars, N = d->ncols, m = d->nrows;
  bool ok = allocarray(env, &d->lb, n) && allocarray(env, &d->ub, n) && allocarray(env, &d->start, n) &&
            allocarray(env, &d->fixedval, nfixed) && allocarray(env, &d->rhs, m) &&
            allocarray(env, &d->colmap, N) && allocarray(env, &d->varmap, n) && allocarray(env, &d->rowmap, m) &&
            allocarray(env, &d->barrowmap, m) && allocarray(env, &d->colsign, N) &&
            allocarray(env, &d->rowsign, m) && zallocarray(env, &d->jacmap, d->jacnnz) &&
            zallocarray(env, &d->hessmap, d->hessnnz);
  return ok ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void countcolumns(NlpData *d, const int32_t *cls) {
  int32_t c[5] = {0, 0, 0, 0, 0};
  for (int j = 0; j < d->ncols; j++) c[cls[j]]++;
  d->numonesided = c[COL_LOWER] + c[COL_UPPER];
  d->numboxed = c[COL_BOXED];
  d->numfree = c[COL_FREE];
  d->numfixed = c[COL_FIXED];
  // Lower, upper and boxed columns are placed first, so variables 0 to numlower - 1 are exactly
  // those with a lower bound once the upper-only ones are negated.
  d->numlower = d->numonesided + d->numboxed;
  d->nvars = d->ncols - d->numfixed;
}

// Maps, signs, bounds and start of the columns; an upper-only column
// becomes its negation so that it has a lower bound.
void placecolumns(NlpData *d, const NlpOutline *o, const int32_t *cls) {
  int k = 0, f = 0;
  for (int32_t c = COL_LOWER; c <= COL_FREE; c++)
    for (int j = 0; j < d->ncols; j++)
      if (cls[j] == c) d->varmap[k] = j, d->colmap[j] = k++;
  for (int j = 0; j < d->ncols; j++) {
    d->colsign[j] = cls[j] == COL_UPPER ? -1.0 : 1.0;
    // A fixed column takes the midpoint of its bounds, and its map entry is the complement of its
    // index in fixedval: the first fixed column gets -1, the second -2. A negative colmap value
    // thus means that there is no variable.
    if (cls[j] == COL_FIXED) d->fixedval[f] = (o->collb[j] + o->colub[j]) / 2, d->colmap[j] = ~f++;
  }
  for (k = 0; k < d->nvars; k++) {
    int j = d->varmap[k];
    bool neg = cls[j] == COL_UPPER;
    // Negation swaps the bounds: a column with x <= 5 and no lower bound becomes a variable with
    // lower bound -5 and an infinite upper bound, and a start of 3 becomes -3.
    d->lb[k] = neg ? -o->colub[j] : o->collb[j];
    d->ub[k] = neg ? -o->collb[j] : o->colub[j];
    d->start[k] = neg ? -o->start[j] : o->start[j];
  }
}

// Row maps, signs and right-hand sides; a '>=' row is negated into '<='.
void placerows(NlpData *d, const NlpOutline *o, const int32_t *cls) {
  int b = 0;
  for (int32_t c = ROW_EQ; c <= ROW_GE; c++)
    for (int i = 0; i < d->nrows; i++)
      if (cls[i] == c) d->barrowmap[b] = i, d->rowmap[i] = b++;
  d->numeq = 0;
  for (int i = 0; i < d->nrows; i++) {
    double rl = o->rowlo[i], ru = o->rowup[i];
    d->rowsign[i] = cls[i] == ROW_GE ? -1.0 : 1.0;
    // rowmap has to be complete before this loop. A row >= 2 is stored with sign -1 and right-hand
    // side -2; an equality whose sides differ within the tolerance uses their midpoint.
    d->rhs[d->rowmap[i]] = cls[i] == ROW_EQ ? (rl + ru) / 2 : cls[i] == ROW_LE ? ru : -rl;
    d->numeq += cls[i] == ROW_EQ;
  }
  d->numineq = d->nrows - d->numeq;
  // One complementarity pair per finite bound and per inequality: 3 one-sided columns, 2 boxed
  // ones and 4 inequalities give 3 + 4 + 4 = 11. The sum is done in 64 bits.
  d->numcompl = int64_t{d->numonesided} + 2 * int64_t{d->numboxed} + d->numineq;
}

int classifyrows(const NlpOutline *o, double feastol, int32_t *cls) {
  for (int i = 0; i < o->nrows; i++)
    if ((cls[i] = rowclass(o->rowlo[i], o->rowup[i], feastol)) == ROW_OTHER) return TVK_ERROR_INVALID_ARGUMENT;
  return 0;
}

double colsignofvar(const NlpData *d, int32_t k) { return d->colsign[d->varmap[k]]; }

// Merges the kept entries (k of them, with their NLP indices in tag),
// fills the entry map and folds the sign of each merged entry into it.
int64_t mergeentries(const NlpData *d, int64_t k, int32_t *rows, int32_t *cols, int64_t *tag, int64_t *map,
                     int64_t total, bool hessian) {
  int64_t count = sortpairsunique(k, rows, cols, tag, map);
  for (int64_t e = 0; e < total; e++) {
    if (map[e] == 0) continue;
    // Positions in the map start at 1, which leaves 0 for dropped entries and lets the sign of the
    // number carry the sign of the entry. Position 0 with a negated column is stored as -1.
    int64_t p = map[e] - 1;
    // A Jacobian entry changes sign with its column and with its row, a Hessian entry with both of
    // its columns. Two negated columns cancel, so their mixed second derivative keeps its sign.
    double s = colsignofvar(d, cols[p]) * (hessian ? colsignofvar(d, rows[p]) : d->rowsign[d->barrowmap[rows[p]]]);
    if (s < 0) map[e] = -map[e];
  }
  return count;
}

int64_t mergejacobian(const NlpData *d, NlpEvalWork *w, int64_t *tag) {
  int64_t k = 0;
  for (int64_t e = 0; e < d->jacnnz; e++) {
    int32_t v = d->colmap[w->jaccols[e]];
    // Entries of fixed columns are skipped and keep map value 0. The kept ones are compacted in
    // place, which works because k never passes e; tag remembers where each came from.
    if (v < 0) continue;
    w->jacrows[k] = d->rowmap[w->jacrows[e]], w->jaccols[k] = v, tag[k++] = e;
  }
  return mergeentries(d, k, w->jacrows, w->jaccols, tag, d->jacmap, d->jacnnz, false);
}

int64_t mergehessian(const NlpData *d, NlpEvalWork *w, int64_t *tag) {
  int64_t k = 0;
  for (int64_t e = 0; e < d->hessnnz; e++) {
    int32_t a = d->colmap[w->hessrows[e]], b = d->colmap[w->hesscols[e]];
    if (a < 0 || b < 0) continue;
    // Renumbering can move an entry across the diagonal. Larger index as row brings it back to the
    // lower triangle, so that (2, 5) and (5, 2) merge into one.
    w->hessrows[k] = std::max(a, b), w->hesscols[k] = std::min(a, b), tag[k++] = e;
  }
  return mergeentries(d, k, w->hessrows, w->hesscols, tag, d->hessmap, d->hessnnz, true);
}

int shrinkmerged(Env *env, NlpEvalWork *w) {
  // The arrays were sized for the unmerged entries. entryscratch is not shrunk and keeps its
  // original length.
  size_t j = static_cast<size_t>(w->jaccount), h = static_cast<size_t>(w->hesscount);
  bool ok = envresize(env, &w->jacrows, j) && envresize(env, &w->jaccols, j) && envresize(env, &w->jacvals, j) &&
            envresize(env, &w->hessrows, h) && envresize(env, &w->hesscols, h) && envresize(env, &w->hessvals, h);
  return ok ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void scaleobjective(NlpData *d, Model *model, NlpEvalWork *w, double thresh, WorkCounter *work) {
  nlpobjgrad(model, d->ncols, w->point, w->scratch, work);
  // The gradient arrives by model column in scratch and is turned into barrier variables here,
  // with the sign of negated columns.
  for (int k = 0; k < d->nvars; k++) w->grad[k] = d->objscale * colsignofvar(d, k) * w->scratch[d->varmap[k]];
  double gmax = vecnorm(d->nvars, w->grad, VECNORM_INF);
  // Scaling only ever reduces: with a threshold of 100, a largest entry of 1000 gives 0.1, while
  // 1e7 would give 1e-5 and is held at MIN_SCALE.
  if (gmax > thresh) d->objscale = std::max(thresh / gmax, MIN_SCALE);
}

// Row factors from the largest merged Jacobian value of each barrier row;
// none unless some row exceeds the threshold.
int scalerows(Env *env, NlpData *d, NlpEvalWork *w, double thresh) {
  // scratch has max(ncols, nrows) entries, so it can hold one value per row; the gradient that
  // scaleobjective left there is no longer needed.
  double *big = w->scratch, hmax = 0;
  std::fill(big, big + d->nrows, 0.0);
  for (int64_t p = 0; p < w->jaccount; p++)
    big[w->jacrows[p]] = std::max(big[w->jacrows[p]], std::fabs(w->jacvals[p]));
  for (int b = 0; b < d->nrows; b++) hmax = std::max(hmax, big[b]);
  // rowscale stays null in this case, and the right-hand sides are untouched.
  if (!(hmax > thresh)) return 0;
  if (!allocarray(env, &d->rowscale, d->nrows)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int b = 0; b < d->nrows; b++) {
    // The zero test comes first to avoid dividing by an empty row's 0. With a threshold of 100, a
    // row maximum of 400 gives 0.25 and one of 50 gives 1.0, never a factor above 1.
    double f = big[b] == 0 || thresh / big[b] > 1 ? 1.0 : std::max(thresh / big[b], MIN_SCALE);
    d->rowscale[b] = f;
    d->rhs[b] *= f;
  }
  return 0;
}

int scaleproblem(Env *env, Model *model, NlpData *d, NlpEvalWork *w) {
  WorkCounter swork{};
  double thresh = env->TORV_PAR_NLBARSCALETHRESH;
  // Scaling is measured at the start point, brought back to model columns first because the
  // model's derivatives are evaluated there. The work spent goes to a local counter and is not
  // reported.
  nlpdatatoorig(d, d->start, w->point);
  scaleobjective(d, model, w, thresh, &swork);
  nlpdatajacvals(model, d, w->point, w->jacrows, w->entryscratch, w->jaccount, w->jacvals, &swork);
  return d->nrows > 0 ? scalerows(env, d, w, thresh) : 0;
}

int buildderivatives(Model *model, NlpData *d, NlpEvalWork *w, int64_t *tag) {
  WorkCounter jwork{};
  // Only the pattern is requested, without point or values. It goes into the arrays of w, and
  // mergejacobian then overwrites it with the merged pattern.
  if (d->jacnnz > 0) nlpjacobian(model, d->ncols, nullptr, w->jacrows, w->jaccols, nullptr, &jwork);
  w->jaccount = mergejacobian(d, w, tag);
  if (d->hessnnz > 0)
    nlphessian(model, nullptr, nullptr, d->hessnnz, w->hessrows, w->hesscols, 1.0, nullptr, nullptr);
  // Tested before merging, so the Hessian pattern is not used after a change of status.
  if (model->status != STATUS_LOADED) return 1;
  w->hesscount = mergehessian(d, w, tag);
  return 0;
}

}  // namespace

void freenlpoutline(Env *env, NlpOutline **outline) {
  NlpOutline *o = *outline;
  if (!o) return;
  envfreearray(env, o->collb);
  envfreearray(env, o->colub);
  envfreearray(env, o->rowlo);
  envfreearray(env, o->rowup);
  envfreearray(env, o->start);
  envfreep(env, outline);
}

int newnlpoutline(Model *model, NlpOutline **outline) {
  Env *env = model->env;
  NlpOutline *o = *outline = envzalloc<NlpOutline>(env, 1);
  if (!o) return TVK_ERROR_OUT_OF_MEMORY;
  // The first call asks for sizes only; the second, once the arrays exist, fills in bounds, sides
  // and start.
  nlpgetshape(model, &o->ncols, nullptr, nullptr, nullptr, &o->nrows, nullptr, nullptr, &o->jacnnz, &o->hessnnz,
              nullptr);
  // The sum is formed in 64 bits, since two int32 dimensions could overflow. Exceeding the limit
  // is reported with the same code as a failed allocation.
  bool ok = int64_t{o->ncols} + o->nrows <= MAX_DIMENSION && allocarray(env, &o->collb, o->ncols) &&
            allocarray(env, &o->colub, o->ncols) && allocarray(env, &o->start, o->ncols) &&
            allocarray(env, &o->rowlo, o->nrows) && allocarray(env, &o->rowup, o->nrows);
  if (!ok) {
    freenlpoutline(env, outline);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  nlpgetshape(model, &o->ncols, o->collb, o->colub, o->start, &o->nrows, o->rowlo, o->rowup, &o->jacnnz,
              &o->hessnnz, &o->sense);
  return 0;
}

int newnlpdata(Env *env, int32_t ncols, int32_t nrows, int64_t jacnnz, int64_t hessnnz, NlpData **data) {
  NlpData *d = *data = envzalloc<NlpData>(env, 1);
  if (!d) return TVK_ERROR_OUT_OF_MEMORY;
  d->ncols = ncols, d->nrows = nrows, d->jacnnz = jacnnz, d->hessnnz = hessnnz;
  // Marks the struct as not built yet; countcolumns stores the real number.
  d->nvars = -1;
  d->objscale = 1.0;
  return 0;
}

void freenlpdata(Env *env, NlpData **data) {
  NlpData *d = *data;
  if (!d) return;
  envfreearray(env, d->lb);
  envfreearray(env, d->ub);
  envfreearray(env, d->start);
  envfreearray(env, d->fixedval);
  envfreearray(env, d->rhs);
  envfreearray(env, d->colmap);
  envfreearray(env, d->varmap);
  envfreearray(env, d->rowmap);
  envfreearray(env, d->barrowmap);
  envfreearray(env, d->colsign);
  envfreearray(env, d->rowsign);
  envfreearray(env, d->jacmap);
  envfreearray(env, d->hessmap);
  envfreearray(env, d->rowscale);
  envfreep(env, data);
}

void freenlpevalwork(Env *env, NlpEvalWork **work) {
  NlpEvalWork *w = *work;
  if (!w) return;
  for (double *a : {w->point, w->scratch, w->grad, w->rowvals, w->trialrowvals, w->entryscratch, w->jacvals,
                    w->hessvals})
    envfreearray(env, a);
  for (int32_t *a : {w->jacrows, w->jaccols, w->hessrows, w->hesscols}) envfreearray(env, a);
  envfreep(env, work);
}

int newnlpevalwork(Env *env, int32_t ncols, int32_t nrows, int64_t jacnnz, int64_t hessnnz, NlpEvalWork **work) {
  NlpEvalWork *w = *work = envzalloc<NlpEvalWork>(env, 1);
  if (!w) return TVK_ERROR_OUT_OF_MEMORY;
  w->ncols = ncols, w->nrows = nrows, w->jaccount = jacnnz, w->hesscount = hessnnz;
  // point and scratch serve for columns as well as rows, so they get the larger of the two
  // dimensions.
  int64_t nm = std::max(ncols, nrows);
  bool ok = allocarray(env, &w->point, nm) && allocarray(env, &w->scratch, nm) && allocarray(env, &w->grad, ncols) &&
            allocarray(env, &w->rowvals, nrows) && allocarray(env, &w->trialrowvals, nrows) &&
            allocarray(env, &w->entryscratch, std::max(jacnnz, hessnnz)) && allocarray(env, &w->jacrows, jacnnz) &&
            allocarray(env, &w->jaccols, jacnnz) && allocarray(env, &w->jacvals, jacnnz) &&
            allocarray(env, &w->hessrows, hessnnz) && allocarray(env, &w->hesscols, hessnnz) &&
            allocarray(env, &w->hessvals, hessnnz);
  if (ok) return 0;
  freenlpevalwork(env, work);
  return TVK_ERROR_OUT_OF_MEMORY;
}

int buildnlpdata(Model *model, const NlpOutline *outline, NlpData *data, NlpEvalWork *work) {
  Env *env = model->env;
  int64_t nm = std::max(outline->ncols, outline->nrows);
  int32_t *colcls = nm > 0 ? envalloc<int32_t>(env, static_cast<size_t>(nm)) : nullptr;
  int32_t *rowcls = nm > 0 ? envalloc<int32_t>(env, static_cast<size_t>(nm)) : nullptr;
  int64_t ne = std::max(outline->jacnnz, outline->hessnnz);
  int64_t *tag = ne > 0 ? envalloc<int64_t>(env, static_cast<size_t>(ne)) : nullptr;
  // From here on the temporary arrays are released on every return path.
  EnvArrayGuard<int32_t> g1(env, colcls), g2(env, rowcls);
  EnvArrayGuard<int64_t> g3(env, tag);
  if ((nm > 0 && (!colcls || !rowcls)) || (ne > 0 && !tag)) return TVK_ERROR_OUT_OF_MEMORY;
  double fixtol = env->TORV_PAR_NLBARFIXTOL;
  for (int j = 0; j < data->ncols; j++) colcls[j] = colclass(outline->collb[j], outline->colub[j], fixtol);
  if (int st = classifyrows(outline, env->FeasibilityTol, rowcls)) return st;
  countcolumns(data, colcls);
  data->sense = outline->sense;
  if (int st = allocdataarrays(env, data, data->numfixed)) return st;
  placecolumns(data, outline, colcls);
  placerows(data, outline, rowcls);
  // The return value stays 0 here, although shrinking and scaling are skipped; the reason is found
  // in model->status.
  if (buildderivatives(model, data, work, tag)) return 0;
  if (int st = shrinkmerged(env, work)) return st;
  return env->TORV_PAR_NLBARSCALING == 1 ? scaleproblem(env, model, data, work) : 0;
}

}  // namespace tvk

// Second-order cones in the barrier: cone blocks, their row structure,
// Nesterov-Todd scaling and its updates, products and solves with the
// scaling and the cone block, complementarity right-hand sides and steps
// to the cone boundary. Scaling quantities are binary128 with compensated
// sums; iterates and directions stay double.
#include "barrier/cones.h"

#include <algorithm>
#include <cmath>

#include "barrier/barwork.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

// Maintains one scaling per second-order cone, a scalar eta in conescal and a vector f in conew,
// and applies it to vectors, to the normal matrix and to step lengths. setupcones allocates the
// arrays and ends in buildconerows, which maps cones to matrix rows and back. initconescaling
// derives eta, f and the scaled point from x and z; updateconescaling then moves them on from
// conepnew and conednew. conerankone turns the scaling and conediaginv into the weights and values
// that addconerows reads, so it must run first. conework1 is shared scratch of updateconescaling
// and applyconescale, so nothing may be kept there across calls.
constexpr int OUT_OF_MEMORY = 10001;

// Compensated accumulation in binary128.
struct Kahan {
  // comp holds the rounding error of the last addition, which the next term takes back out, so
  // many small terms are not lost against a large sum.
  quad sum = 0, comp = 0;
  void add(quad x) {
    quad y = x - comp;
    quad t = sum + y;
    comp = (t - sum) - y;
    sum = t;
  }
};

const quad SQRT2 = sqrtq(static_cast<quad>(2));

// Half of det v. The square of the head goes in first and the tail squares are subtracted in the
// same compensated sum, because near the cone boundary the two parts nearly cancel. For v = (5, 3)
// the result is (25 - 9) / 2 = 8.
quad halfdetq(int size, const quad *v) {
  if (size == 1) return v[0] * v[0] / 2;
  Kahan k;
  k.add(v[0] * v[0]);
  for (int j = 1; j < size; j++) k.add(-v[j] * v[j]);
  return k.sum / 2;
}

quad dotq(int n, const quad *a, const double *b) {
  Kahan k;
  for (int j = 0; j < n; j++) k.add(a[j] * b[j]);
  return k.sum;
}

// u = W v (mode +1) on one cone, binary128 in and out (u may alias v).
void scaleq(int size, quad eta, const quad *f, const quad *v, quad *u) {
  // The products are formed before any write and u[0] is set last, which is what lets u alias v.
  quad fv = kahandotqq(size, f, v);
  // The tail of W v needs v0 + fbar'vbar / (1 + f0) times fbar; with fbar'vbar = fv - f0 v0 this
  // collapses to one quotient. For eta = 1, f = (1.25, 0.75) and v = (1, 0), fv is 1.25, coef is
  // 2.25 / 2.25 = 1 and u is (1.25, 0.75).
  quad coef = (fv + v[0]) / (1 + f[0]);
  quad head = fv;
  for (int j = 1; j < size; j++) u[j] = eta * (v[j] + coef * f[j]);
  u[0] = eta * head;
}

// u = W^-1 v on one cone (u may alias v): eta^-1 J Wbar J v.
void unscaleq(int size, quad eta, const quad *f, const quad *v, quad *u) {
  Kahan k;
  // Same steps as scaleq with the tail signs flipped by J, so fw is f'Jv. Feeding back (1.25,
  // 0.75) from the example there gives fw = 1.5625 - 0.5625 = 1, coef = 1 and u = (1, 0).
  k.add(f[0] * v[0]);
  for (int j = 1; j < size; j++) k.add(-f[j] * v[j]);
  quad fw = k.sum;
  quad coef = (fw + v[0]) / (1 + f[0]);
  for (int j = 1; j < size; j++) u[j] = -(-v[j] + coef * f[j]) / eta;
  u[0] = fw / eta;
}

void pushq(int size, quad *v) { pushheadintoconeq(size, v); }

}  // namespace

quad kahandotqq(int n, const quad *a, const quad *b) {
  Kahan k;
  for (int j = 0; j < n; j++) k.add(a[j] * b[j]);
  return k.sum;
}

// Each entry is widened before it is multiplied: the square of a double is exact in binary128, so
// the cancellation between head and tail works on exact terms.
quad conehalfdet(int size, const double *v) {
  if (size == 1) return static_cast<quad>(v[0]) * v[0] / 2;
  Kahan k;
  k.add(static_cast<quad>(v[0]) * v[0]);
  for (int j = 1; j < size; j++) k.add(-static_cast<quad>(v[j]) * v[j]);
  return k.sum / 2;
}

// Raises the head until det v exceeds 1e-30 and leaves the tail alone; a vector that already
// passes is returned unchanged. At most three passes are made, since the raised head is rounded to
// double and may need another push.
void pushheadintocone(int size, double *v) {
  for (int it = 0; it < 3; it++) {
    if (2 * conehalfdet(size, v) > static_cast<quad>(1e-30)) return;
    double t = 0;
    for (int j = 1; j < size; j++) t += v[j] * v[j];
    double h = std::sqrt(t + 1e-30);
    // The factors slightly above 1 carry the head past the norm, not just onto it: for v = (0, 0),
    // h is 1e-15 and the new head squares to about 1.002e-30, above the threshold. The second
    // argument of max acts when h - v[0] vanishes: (1, 1) gets a head of about 1 + 1e-13.
    v[0] = v[0] + std::max((h - v[0]) * 1.001 * 1.00001, 1e-13 * v[0]);
  }
}

// Binary128 counterpart of pushheadintocone, with a compensated tail norm and a smaller overshoot.
// The scaling code runs it on f and lambda before it divides by them or takes roots of their
// determinant.
void pushheadintoconeq(int size, quad *v) {
  for (int it = 0; it < 3; it++) {
    if (2 * halfdetq(size, v) > static_cast<quad>(1e-30)) return;
    Kahan k;
    for (int j = 1; j < size; j++) k.add(v[j] * v[j]);
    quad h = sqrtq(k.sum + static_cast<quad>(1e-30));
    quad a = (h - v[0]) * static_cast<quad>(1.00001), b = static_cast<quad>(1e-13) * v[0];
    v[0] = v[0] + (a > b ? a : b);
  }
}

// Returns 0, the out-of-memory code, or the code from unbuilt when the cone members are not
// columns 0 to K-1. The check comes before the arrays are made because later loops index x, z and
// the directions directly by cone position.
int setupcones(Model *model, BarrierWork *w) {
  Env *env = model->env;
  const ProblemData *pd = currentpdata(model);
  const int C = pd->numcones, n = pd->numvars;
  const int K = C > 0 ? pd->conebeg[C] : 0;
  // The iteration keeps the cone members as the leading columns, cone by
  // cone; a model laid out otherwise would be read out of bounds.
  for (int e = 0; e < K; e++)
    if (pd->coneind[e] != e) return unbuilt(env, "second-order cones whose members are not the leading columns");
  w->ncones = C;
  w->nconecols = K;
  w->conebeg = envalloc<int>(env, static_cast<size_t>(C) + 1);
  w->coneof = envalloc<int>(env, static_cast<size_t>(std::max(n, 1)));
  if (!w->conebeg || !w->coneof) return OUT_OF_MEMORY;
  // -1 marks a column outside the cones; coneneighbours and solveconeblock skip such columns.
  std::fill(w->coneof, w->coneof + std::max(n, 1), -1);
  for (int c = 0; c < C; c++) {
    // An empty cone at the end begins at K, one past the last entry of coneind, so that index is
    // not read and K is stored directly.
    w->conebeg[c] = pd->conebeg[c] < K ? pd->coneind[pd->conebeg[c]] : K;
    for (int e = pd->conebeg[c]; e < pd->conebeg[c + 1]; e++) w->coneof[pd->coneind[e]] = c;
  }
  w->conebeg[C] = K;
  const size_t k = static_cast<size_t>(std::max(K, 1));
  w->conepnew = envzalloc<double>(env, k);
  w->conednew = envzalloc<double>(env, k);
  w->conelambda = envzalloc<quad>(env, k);
  w->conew = envzalloc<quad>(env, k);
  w->conediag = envzalloc<quad>(env, k);
  w->conediaginv = envzalloc<quad>(env, k);
  w->conework1 = envzalloc<quad>(env, k);
  w->conework2 = envzalloc<quad>(env, k);
  w->conework3 = envzalloc<quad>(env, k);
  w->conework4 = envzalloc<quad>(env, k);
  w->conework5 = envzalloc<quad>(env, k);
  w->conescratch = envzalloc<double>(env, k);
  w->conescal = envzalloc<quad>(env, static_cast<size_t>(std::max(C, 1)));
  w->conepos = envalloc<int>(env, static_cast<size_t>(std::max(C, 1)));
  w->conedx = envzalloc<double>(env, k);
  w->conedxc = envzalloc<double>(env, k);
  w->conedz = envzalloc<double>(env, k);
  w->conedzc = envzalloc<double>(env, k);
  if (!w->conepnew || !w->conednew || !w->conelambda || !w->conew || !w->conediag || !w->conediaginv ||
      !w->conework1 || !w->conework2 || !w->conework3 || !w->conework4 || !w->conework5 || !w->conescratch ||
      !w->conescal || !w->conepos || !w->conedx || !w->conedxc || !w->conedz || !w->conedzc)
    return OUT_OF_MEMORY;
  // Scale 1 is a placeholder until initconescaling runs. Position -1 says that the cone is kept in
  // the sparse product; a value of 0 or more is its place among the dense items. buildconerows
  // reads conepos, so this must precede it.
  for (int c = 0; c < C; c++) {
    w->conescal[c] = 1;
    w->conepos[c] = -1;
  }
  return buildconerows(model, w);
}

// Builds three structures. conerows1 and conerows2 give each cone its distinct rows in ascending
// order; conerows4 to conerows6 are the transpose, giving for each row its cones and its position
// within them; conerows7 to conerows9 are shortened lists made only for many long cones. conerows3
// and conerows10 are just allocated here and get their numbers in conerankone. The old arrays go
// first, so the function can be called again.
int buildconerows(Model *model, BarrierWork *w) {
  Env *env = model->env;
  const ProblemData *pd = currentpdata(model);
  const int C = w->ncones, m = pd->numconstrs;
  envfreep(env, &w->conerows1);
  envfreep(env, &w->conerows2);
  envfreep(env, &w->conerows3);
  envfreep(env, &w->conerows4);
  envfreep(env, &w->conerows5);
  envfreep(env, &w->conerows6);
  envfreep(env, &w->conerows7);
  envfreep(env, &w->conerows8);
  envfreep(env, &w->conerows9);
  envfreep(env, &w->conerows10);
  int *mark = envalloc<int>(env, static_cast<size_t>(std::max(m, 1)));
  EnvArrayGuard<int> markguard(env, mark);
  w->conerows1 = envzalloc<int>(env, static_cast<size_t>(C) + 1);
  if (!mark || !w->conerows1) return OUT_OF_MEMORY;
  std::fill(mark, mark + std::max(m, 1), -1);
  // The first pass counts and stores the cone ends, the second fills the rows into an array of
  // that size.
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) {
      // Without this reset the marks of the first pass would survive; with a single cone every row
      // would still carry mark 0 and the second pass would store nothing.
      std::fill(mark, mark + std::max(m, 1), -1);
      w->conerows2 = envalloc<int>(env, static_cast<size_t>(std::max(w->conerows1[C], 1)));
      if (!w->conerows2) return OUT_OF_MEMORY;
    }
    int total = 0;
    for (int c = 0; c < C; c++) {
      int start = total;
      for (int j = w->conebeg[c]; j < w->conebeg[c + 1]; j++)
        for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
          int r = pd->vind[e];
          // A row hit by several columns of the cone is taken once.
          if (mark[r] == c) continue;
          mark[r] = c;
          if (pass == 1) w->conerows2[total] = r;
          total++;
        }
      if (pass == 0) w->conerows1[c + 1] = total;
      else sortint(total - start, w->conerows2 + start);
    }
  }
  const int total = w->conerows1[C];
  int largest = -1;
  double sumsq = 0;
  for (int c = 0; c < C; c++) {
    int cnt = w->conerows1[c + 1] - w->conerows1[c];
    sumsq += static_cast<double>(cnt) * cnt;
    // Only cones outside the dense items compete, and on a tie the first one wins. The choice
    // depends on conepos at this moment: if the chosen cone becomes dense later, the lists must be
    // rebuilt, because the shortened lists of the other cones rely on it to supply its rows.
    if (w->conepos[c] == -1 && (largest < 0 || cnt > w->conerows1[largest + 1] - w->conerows1[largest])) largest = c;
  }
  w->conerows3 = envzalloc<double>(env, static_cast<size_t>(std::max(total, 1)));
  w->conerows10 = envzalloc<double>(env, static_cast<size_t>(std::max(C, 1)));
  w->conerows4 = envzalloc<int>(env, static_cast<size_t>(m) + 1);
  w->conerows5 = envalloc<int>(env, static_cast<size_t>(std::max(total, 1)));
  w->conerows6 = envalloc<int>(env, static_cast<size_t>(std::max(total, 1)));
  if (!w->conerows3 || !w->conerows10 || !w->conerows4 || !w->conerows5 || !w->conerows6) return OUT_OF_MEMORY;
  for (int e = 0; e < total; e++) w->conerows4[w->conerows2[e] + 1]++;
  for (int i = 0; i < m; i++) w->conerows4[i + 1] += w->conerows4[i];
  // mark now serves as the insertion cursor of each row. With cone 0 on rows 1 and 4, cone 1 on
  // row 4 and m = 5, conerows4 is 0, 0, 1, 1, 1, 3, and row 4 gets the pairs (cone 0, position 1)
  // and (cone 1, position 0).
  std::copy(w->conerows4, w->conerows4 + m, mark);
  for (int c = 0; c < C; c++)
    for (int e = w->conerows1[c]; e < w->conerows1[c + 1]; e++) {
      int r = w->conerows2[e];
      w->conerows5[mark[r]] = c;
      w->conerows6[mark[r]++] = e - w->conerows1[c];
    }
  // sumsq / total is the cone length seen by an average entry. Eleven cones of 101 rows pass, as
  // 112211 > 111100; with 100 rows each the two sides are equal and the short lists are not built.
  if (C > 10 && sumsq > 100.0 * total && largest >= 0) {
    w->conerows7 = envalloc<int>(env, static_cast<size_t>(std::max(m, 1)));
    w->conerows8 = envzalloc<int>(env, static_cast<size_t>(C) + 1);
    if (!w->conerows7 || !w->conerows8) return OUT_OF_MEMORY;
    std::fill(w->conerows7, w->conerows7 + std::max(m, 1), -1);
    for (int e = w->conerows1[largest]; e < w->conerows1[largest + 1]; e++) w->conerows7[w->conerows2[e]] = largest;
    for (int pass = 0; pass < 2; pass++) {
      int cnt = 0;
      if (pass == 1) {
        w->conerows9 = envalloc<int>(env, static_cast<size_t>(std::max(w->conerows8[C], 1)));
        if (!w->conerows9) return OUT_OF_MEMORY;
      }
      for (int c = 0; c < C; c++) {
        for (int e = w->conerows1[c]; e < w->conerows1[c + 1]; e++) {
          int r = w->conerows2[e];
          // A row of the largest cone already reaches these rows through that cone, so the other
          // cones can leave them out. The largest cone keeps its full list.
          if (c != largest && w->conerows7[r] == largest) continue;
          if (pass == 1) w->conerows9[cnt] = r;
          cnt++;
        }
        if (pass == 0) w->conerows8[c + 1] = cnt;
      }
    }
  }
  return 0;
}

// Visits each cone touching row once. Neighbours are appended at *count and flagged in marks,
// which stays set for the caller to clear; entries already flagged on input are not added again.
// conemarks must be zero on entry and is zero again on exit. Nothing happens without a row matrix
// or before buildconerows.
void coneneighbours(Model *model, BarrierWork *w, int row, const int *perm, const int *rowmap, int all, int *marks,
                    int *conemarks, int *list, int *count) {
  const ProblemData *pd = currentpdata(model);
  const RowMatrix *rm = pd->rowmatrix;
  if (!rm || !w->conerows1) return;
  auto map = [&](int r) {
    int p = rowmap ? rowmap[r] : r;
    return perm ? perm[p] : p;
  };
  const int self = map(row);
  // Upper bound on the length of list, counting what it already holds, so take cannot append past
  // the number of possible neighbours.
  const int room = all ? w->rows + w->ndense - 1 : w->rows + w->ndense - self;
  const int large = w->conerows7 ? w->conerows7[row] : -1;
  auto take = [&](int p) {
    if (*count >= room) return;
    if (!all && p <= self) return;
    if (p == self || marks[p]) return;
    marks[p] = 1;
    list[(*count)++] = p;
  };
  for (int64_t e = rm->rowbeg[row]; e < rm->rowend[row]; e++) {
    int c = w->coneof[rm->rowind[e]];
    if (c < 0 || conemarks[c]) continue;
    conemarks[c] = 1;
    // A dense cone has a row of its own after the base rows, and that row is the only neighbour it
    // contributes.
    if (w->conepos[c] >= 0) {
      int ext = w->baserows + w->conepos[c];
      take(perm ? perm[ext] : ext);
    } else if (large >= 0 && w->conerows8) {
      // Rows in the largest cone use the shortened lists, which saves walking the same long
      // overlap once per cone.
      for (int k = w->conerows8[c]; k < w->conerows8[c + 1]; k++) take(map(w->conerows9[k]));
    } else {
      for (int k = w->conerows1[c]; k < w->conerows1[c + 1]; k++) take(map(w->conerows2[k]));
    }
  }
  // Clearing by a second walk over the row costs its length, not the number of cones.
  for (int64_t e = rm->rowbeg[row]; e < rm->rowend[row]; e++) {
    int c = w->coneof[rm->rowind[e]];
    if (c >= 0) conemarks[c] = 0;
  }
}

void addconerows(BarrierWork *w, BarrierFactor *, int row, double *acc) {
  if (!w->conerows4) return;
  for (int e = w->conerows4[row]; e < w->conerows4[row + 1]; e++) {
    int c = w->conerows5[e];
    double val = w->conerows3[w->conerows1[c] + w->conerows6[e]];
    if (w->conepos[c] < 0) {
      // The row's own value times the weight of the cone scales the whole value list. With weight
      // -0.5 and values 2 and 4 on rows 1 and 4, row 4 has s = -2 and adds -4 at row 1 and -8 at
      // row 4.
      double s = val * w->conerows10[c];
      for (int k = w->conerows1[c]; k < w->conerows1[c + 1]; k++) acc[w->conerows2[k]] += s * w->conerows3[k];
    } else {
      acc[w->baserows + w->conepos[c]] += val;
    }
  }
}

void clearconeupper(BarrierWork *w, int row, double *acc) {
  if (!w->conerows4) return;
  for (int e = w->conerows4[row]; e < w->conerows4[row + 1]; e++) {
    const int c = w->conerows5[e];
    // A dense cone put its value at its extended row, not at its member rows, so there is nothing
    // to clear.
    if (w->conepos[c] >= 0) continue;
    // The cone's rows are sorted, so those before row come first.
    for (int k = w->conerows1[c]; k < w->conerows1[c] + w->conerows6[e]; k++) acc[w->conerows2[k]] = 0;
  }
}

// Uses the inverse of D + 2 eta^2 f f', which is D^-1 minus a rank-one term. conescal, conew and
// conediaginv must belong to the same iteration.
void conerankone(Model *model, BarrierWork *w) {
  const ProblemData *pd = currentpdata(model);
  for (int c = 0; c < w->ncones; c++) {
    const int b = w->conebeg[c], e = w->conebeg[c + 1];
    Kahan s;
    for (int j = b; j < e; j++) s.add(w->conew[j] * w->conew[j] * w->conediaginv[j]);
    quad eta2 = w->conescal[c] * w->conescal[c];
    // s.sum is f'D^-1 f. With eta = 1 and s = 0.5 the weight is -2 / (1 + 1) = -1.
    w->conerows10[c] = static_cast<double>(-2 * eta2 / (1 + 2 * eta2 * s.sum));
    for (int k = w->conerows1[c]; k < w->conerows1[c + 1]; k++) w->conerows3[k] = 0;
    for (int j = b; j < e; j++) {
      double coef = static_cast<double>(w->conediaginv[j] * w->conew[j]);
      for (int64_t t = pd->vbeg[j]; t < pd->vbeg[j] + pd->vlen[j]; t++) {
        int r = pd->vind[t];
        // Finds where row r sits in this cone through the row's own cone list. The cone occurs
        // there once, hence the break; columns that share the row add up in one value.
        for (int q = w->conerows4[r]; q < w->conerows4[r + 1]; q++)
          if (w->conerows5[q] == c) {
            w->conerows3[w->conerows1[c] + w->conerows6[q]] += pd->vval[t] * coef;
            break;
          }
      }
    }
  }
}

// Computes the scaling for which W x and W^-1 z are the same vector lambda. x and z must lie
// inside the cone, since dx is a divisor and the roots need positive arguments. For size 1 with x
// = 1 and z = 16: dx = 0.5, dz = 128, eta = 256^(1/4) = 4, f = 8 / 8 = 1 and lambda = 4.
void initconescaling(BarrierWork *w) {
  for (int c = 0; c < w->ncones; c++) {
    const int b = w->conebeg[c], size = w->conebeg[c + 1] - b;
    const double *x = w->x + b, *z = w->z + b;
    quad dx = conehalfdet(size, x), dz = conehalfdet(size, z);
    Kahan rho;
    for (int j = 0; j < size; j++) rho.add(static_cast<quad>(x[j]) * z[j]);
    quad eta = sqrtq(sqrtq(dz / dx));
    quad gamma = sqrtq(2 * sqrtq(dx * dz) + rho.sum);
    quad *f = w->conew + b;
    for (int j = 0; j < size; j++) {
      quad jx = j == 0 ? static_cast<quad>(x[j]) : -static_cast<quad>(x[j]);
      f[j] = (z[j] / eta + eta * jx) / (SQRT2 * gamma);
    }
    // Rounding may leave f on the boundary, so its head is pushed before scaleq uses it.
    pushq(size, f);
    w->conescal[c] = eta;
    quad *lam = w->conelambda + b;
    for (int j = 0; j < size; j++) lam[j] = x[j];
    scaleq(size, eta, f, lam, lam);
    pushq(size, lam);
    // At the scaled point primal and dual coincide, so both start from lambda.
    for (int j = 0; j < size; j++) w->conepnew[b + j] = w->conednew[b + j] = static_cast<double>(lam[j]);
  }
}

// Moves eta, f and lambda to the new point without going back to x and z: conepnew and conednew
// hold the new primal and dual in the old scaling, and both must be inside the cone. For size 1
// with eta = 4, f = 1, xt = 2 and zt = 1: dx = 2, dz = 0.5, gamma = 2, the new eta is 4 / sqrt 2,
// f stays 1 and lambda is sqrt 2, the root of xt zt.
void updateconescaling(BarrierWork *w) {
  for (int c = 0; c < w->ncones; c++) {
    const int b = w->conebeg[c], size = w->conebeg[c + 1] - b;
    quad *xt = w->conework1 + b, *zt = w->conework2 + b, *l = w->conework3 + b, *a = w->conework4 + b,
         *ap = w->conework5 + b;
    for (int j = 0; j < size; j++) {
      xt[j] = w->conepnew[b + j];
      zt[j] = w->conednew[b + j];
    }
    quad dx = halfdetq(size, xt), dz = halfdetq(size, zt), e = sqrtq(dx * dz);
    quad rho = kahandotqq(size, xt, zt);
    quad gamma = sqrtq(2 * e + rho);
    const quad eta = w->conescal[c];
    quad *f = w->conew + b;
    quad etanew = eta * sqrtq(sqrtq(dz / dx));
    // l is taken from the old f before f is overwritten; its half determinant is 1 / eta^2 when
    // det f = 1.
    for (int j = 0; j < size; j++) l[j] = SQRT2 * (j == 0 ? f[j] : -f[j]) / eta;
    pushq(size, l);
    quad p = sqrtq(halfdetq(size, l));
    quad k = e / dz;
    for (int j = 0; j < size; j++) {
      quad jz = j == 0 ? zt[j] : -zt[j];
      // Dividing by gamma gives a the half determinant k. unscaleq divides that by eta^2, so g has
      // k / eta^2.
      a[j] = (xt[j] + k * jz) / gamma;
      ap[j] = xt[j] - k * jz;
    }
    // g = W^-1 a with the old scaling, kept in xt.
    quad *g = xt;
    unscaleq(size, eta, f, a, g);
    pushq(size, g);
    quad s = halfdetq(size, g);
    quad U = kahandotqq(size, ap, l) / (2 * sqrtq(s) + SQRT2 * g[0]);
    // c = (a' - U a) / (2 sqrt k), kept in zt.
    quad *cv = zt;
    quad twosk = 2 * sqrtq(k);
    for (int j = 0; j < size; j++) cv[j] = (ap[j] - U * a[j]) / twosk;
    quad V = (SQRT2 * cv[0] + U) / (2 * p + SQRT2 * l[0]);
    // etanew^2 is eta^2 / k, which brings det f back to 1. f may be overwritten only here, after
    // unscaleq and l have read the old one.
    for (int j = 0; j < size; j++) f[j] = etanew * (j == 0 ? g[j] : -g[j]) / SQRT2;
    pushq(size, f);
    // The head follows directly from gamma, as lambda0^2 = (2e + rho) / 2. Only the tail needs the
    // combination of l and c.
    quad *lam = w->conelambda + b;
    lam[0] = gamma / SQRT2;
    for (int j = 1; j < size; j++) lam[j] = V * l[j] + cv[j];
    pushq(size, lam);
    w->conescal[c] = etanew;
  }
}

void applyconescale(BarrierWork *w, int mode, double *vec) {
  for (int c = 0; c < w->ncones; c++) {
    const int b = w->conebeg[c], size = w->conebeg[c + 1] - b;
    const quad eta = w->conescal[c];
    const quad *f = w->conew + b;
    double *v = vec + b;
    quad *u = w->conework1 + b;
    // The result is built in binary128 in conework1 and rounded to double once at the end. Entries
    // of vec after the cone columns are not touched.
    if (mode == 1 || mode == -1) {
      for (int j = 0; j < size; j++) u[j] = v[j];
      if (mode == 1) scaleq(size, eta, f, u, u);
      else unscaleq(size, eta, f, u, u);
    } else if (mode == 2) {
      // W^2 is eta^2 (2 f f' - J), so one dot product is enough. For eta = 2, f = (1.25, 0.75) and
      // v = (1, 0), t is 1.25 and the result is (8.5, 7.5).
      quad t = dotq(size, f, v), e2 = eta * eta;
      u[0] = e2 * (2 * f[0] * t - v[0]);
      for (int j = 1; j < size; j++) u[j] = e2 * (2 * f[j] * t + v[j]);
    } else {
      // Reached by any mode other than 1, -1 and 2. W^-2 is the same form with f replaced by Jf
      // and eta^2 by its inverse.
      Kahan k;
      k.add(f[0] * v[0]);
      for (int j = 1; j < size; j++) k.add(-f[j] * v[j]);
      quad t = k.sum, e2 = eta * eta;
      u[0] = (2 * f[0] * t - v[0]) / e2;
      for (int j = 1; j < size; j++) u[j] = (v[j] - 2 * f[j] * t) / e2;
    }
    for (int j = 0; j < size; j++) v[j] = static_cast<double>(u[j]);
  }
}

void applyconeblock(BarrierWork *w, double *vec) {
  for (int c = 0; c < w->ncones; c++) {
    const int b = w->conebeg[c], size = w->conebeg[c + 1] - b;
    const quad *f = w->conew + b;
    // The dot product must see the whole old vector, so it is finished before the loop overwrites
    // vec.
    quad t = dotq(size, f, vec + b);
    quad s = 2 * w->conescal[c] * w->conescal[c] * t;
    for (int j = 0; j < size; j++) vec[b + j] = static_cast<double>(vec[b + j] * w->conediag[b + j] + s * f[j]);
  }
}

// Applies the rank-one inverse formula to each cone. Columns outside cones are passed over
// unchanged. The sums run only over members within the range, so a range that ends inside a cone
// solves with that part of the block alone.
void solveconeblock(BarrierWork *w, int first, int end, double *vec) {
  for (int j = first; j < end;) {
    const int c = w->coneof[j];
    if (c < 0) {
      j++;
      continue;
    }
    const int stop = std::min(end, w->conebeg[c + 1]);
    Kahan s, t;
    for (int i = j; i < stop; i++) {
      s.add(w->conew[i] * w->conew[i] * w->conediaginv[i]);
      t.add(w->conediaginv[i] * w->conew[i] * vec[i]);
    }
    quad eta2 = 2 * w->conescal[c] * w->conescal[c];
    quad tau = 1 + eta2 * s.sum;
    // The minus sign of the formula sits in the divisor, and a vanishing tau is replaced so that
    // the division stays finite. For one member with d = 1, f = 1, eta = 1 and vec = 6: tau = 3, g
    // = 12 / -3 = -4 and the result is 2, matching 6 / (1 + 2).
    quad divisor = fabsq(tau) < static_cast<quad>(1e-30) ? static_cast<quad>(1e-30) : -tau;
    quad g = eta2 * t.sum / divisor;
    for (int i = j; i < stop; i++) vec[i] = static_cast<double>((vec[i] + g * w->conew[i]) * w->conediaginv[i]);
    j = stop;
  }
}

// Solves lambda'u = v0 and lambda0 uj + u0 lambdaj = vj by eliminating the tail. lambda must be
// inside the cone, as both its head and its determinant are divisors. For lambda = (2, 1) and v =
// (5, 4): delta = 3, u0 = (10 - 4) / 3 = 2, coef = -1 and u1 = 4 / 2 - 1 = 1.
void conearrowsolve(BarrierWork *w, const quad *lambda, double *vec) {
  for (int c = 0; c < w->ncones; c++) {
    const int b = w->conebeg[c], size = w->conebeg[c + 1] - b;
    const quad *lam = lambda + b;
    double *v = vec + b;
    const quad head = lam[0];
    if (size == 1) {
      v[0] = static_cast<double>(v[0] / head);
      continue;
    }
    quad delta = 2 * halfdetq(size, lam);
    Kahan h;
    for (int j = 1; j < size; j++) h.add(lam[j] * v[j]);
    quad v0 = v[0];
    quad u0 = (head * v0 - h.sum) / delta;
    quad coef = h.sum / (head * delta) - v0 / delta;
    for (int j = 1; j < size; j++) v[j] = static_cast<double>(v[j] / head + lam[j] * coef);
    v[0] = static_cast<double>(u0);
  }
}

void conecomplrhs(BarrierWork *w, int corrector, double *out, double mu) {
  for (int c = 0; c < w->ncones; c++) {
    const int b = w->conebeg[c], size = w->conebeg[c + 1] - b;
    const quad *lam = w->conelambda + b;
    double *g = out + b;
    Kahan k;
    // The predictor side is -lambda o lambda, so the solve at the end returns -lambda up to
    // rounding; mu is not used. The corrector side is mu e - dx o dz and needs conedx and conedz
    // already filled.
    if (!corrector) {
      for (int j = 0; j < size; j++) k.add(lam[j] * lam[j]);
      g[0] = static_cast<double>(-k.sum);
      for (int j = 1; j < size; j++) g[j] = static_cast<double>(-2 * lam[0] * lam[j]);
    } else {
      const double *dx = w->conedx + b, *dz = w->conedz + b;
      for (int j = 0; j < size; j++) k.add(static_cast<quad>(dx[j]) * dz[j]);
      g[0] = static_cast<double>(static_cast<quad>(mu) - k.sum);
      for (int j = 1; j < size; j++) g[j] = -(dx[0] * dz[j] + dz[0] * dx[j]);
    }
  }
  conearrowsolve(w, w->conelambda, out);
}

// Treats det(lambda + alpha d) as a alpha^2 + b alpha + c and looks for the first positive root.
// For lambda = (1, 0) and d = (0, 2): c = 1, b = 0, a = -4, D = 16 and alpha = -4 / -8 = 0.5.
double conesteplength(int size, const quad *lambda, const double *first, const double *second, double weight) {
  auto d = [&](int j) { return first[j] + (second ? weight * second[j] : 0.0); };
  double c, b, a;
  {
    double cc = static_cast<double>(lambda[0] * lambda[0]), bb = static_cast<double>(2 * lambda[0] * d(0));
    for (int j = 1; j < size; j++) {
      cc = static_cast<double>(static_cast<quad>(cc) - lambda[j] * lambda[j]);
      bb = static_cast<double>(static_cast<quad>(bb) - 2 * lambda[j] * d(j));
    }
    c = cc;
    b = bb;
    a = d(0) * d(0);
    for (int j = 1; j < size; j++) a -= d(j) * d(j);
  }
  if (std::fabs(a) < 1e-13 * std::fabs(c) && std::fabs(b) < 1e-13 * std::fabs(c)) return 1.001;
  // Rounding can make the discriminant slightly negative when the two roots nearly coincide.
  const double D = std::max(b * b - 4 * a * c, 0.0);
  double alpha;
  if (b >= 0) {
    // A determinant that does not fall for positive steps puts no limit on the step.
    if (std::fabs(a) < 1e-13 * b || (a >= 0 && b > 0)) return 1.001;
    alpha = (-b - std::sqrt(D)) / (2 * a);
  } else if (std::fabs(a) < 1e-13 * std::fabs(b)) {
    alpha = -c / b;
  } else {
    alpha = (-b - std::sqrt(D)) / (2 * a);
  }
  if (alpha >= 1.001) return 1.001;
  alpha = std::max(alpha, 0.0);
  // The root is computed in double, so the point just short of it is tested directly and alpha is
  // cut until its determinant is positive. The cuts get coarser: 0.99 once, 0.9 nine times, then
  // 0.5 ten times, after which alpha is returned as it stands.
  for (int red = 0;; red++) {
    const double beta = 0.999999 * alpha;
    double p0 = static_cast<double>(lambda[0] + static_cast<quad>(beta) * d(0));
    double det = p0 * p0;
    for (int j = 1; j < size; j++) {
      double pj = static_cast<double>(lambda[j] + static_cast<quad>(beta) * d(j));
      det -= pj * pj;
    }
    if (det > 0) return alpha;
    if (red >= 20) return alpha;
    alpha *= red == 0 ? 0.99 : red < 10 ? 0.9 : 0.5;
  }
}

// palpha and dalpha are inputs as well: they carry the limits found so far and can only be lowered
// here.
void conesteplimit(BarrierWork *w, double *palpha, double *dalpha, double weight) {
  for (int c = 0; c < w->ncones; c++) {
    const int b = w->conebeg[c], size = w->conebeg[c + 1] - b;
    const quad l0 = w->conelambda[b];
    auto headlimit = [&](double *alpha, const double *d1, const double *d2) {
      quad dir = static_cast<quad>(d1[b]) + static_cast<quad>(weight) * d2[b];
      // Limits the step where the head would turn negative. With l0 = 1, combined direction -2 and
      // alpha = 1, the head would be -1, so alpha becomes 0.5.
      if (l0 + static_cast<quad>(*alpha) * dir < 0) *alpha = static_cast<double>(-(l0 - static_cast<quad>(1e-30)) / dir);
    };
    headlimit(palpha, w->conedx, w->conedxc);
    headlimit(dalpha, w->conedz, w->conedzc);
    *palpha = std::min(*palpha, conesteplength(size, w->conelambda + b, w->conedx + b, w->conedxc + b, weight));
    *dalpha = std::min(*dalpha, conesteplength(size, w->conelambda + b, w->conedz + b, w->conedzc + b, weight));
  }
}

}  // namespace tvk

// The learned choice between the barrier alone and the concurrent race for
// an LP whose solution need not be basic: twelve structural features of the
// model go through two boosted regression trees; a negative score runs the
// barrier alone.
#include <algorithm>
#include <cmath>

#include "barrier/barrier.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/plpcon.h"
#include "lp/userdata.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"

namespace tvk {

const char *const learnedfeaturenames[LEARNED_FEATURES] = {
    "density",    "nz_per_cols", "nz_per_rows", "rel_equality", "rel_dense8",  "ub_relinf",
    "obj_relmax", "obj_relsame", "rhs_relmax",  "rhs_relsame",  "coef_relmax", "coef_relgunk"};

namespace {

enum Feature {
  F_DENSITY, F_NZPERCOL, F_NZPERROW, F_RELEQ, F_RELDENSE8, F_UBRELINF,
  F_OBJMAX, F_OBJSAME, F_RHSMAX, F_RHSSAME, F_COEFMAX, F_COEFGUNK,
};

// A split (feature >= 0: left when the feature is at most value) or a leaf
// (feature -1: value is what the tree adds).
struct TreeNode {
  int32_t feature;
  double value;
  const TreeNode *left;
  const TreeNode *right;
};

struct BoostedTrees {
  int32_t features;
  int32_t trees;
  double base;
  double step;
  const char *const *names;
  const TreeNode *const *roots;
};

constexpr int32_t LEAF = -1;

// Our own hand-set trees, not a fitted model. Both start by splitting on
// the share of equality rows; below that they favour the barrier on sparse
// models with clean (few near-equal) coefficients and the race elsewhere.
extern const TreeNode tree0[];
extern const TreeNode tree1[];
const TreeNode tree0[] = {
    {F_RELEQ, 0.7546359896659851, &tree0[1], &tree0[2]},
    {F_DENSITY, 0.0006155255250632763, &tree0[3], &tree0[4]},
    {F_COEFGUNK, 8.43719499243889e-06, &tree0[5], &tree0[6]},
    {F_NZPERCOL, 6.0, &tree0[7], &tree0[8]},
    {F_RELDENSE8, 0.002, &tree0[9], &tree0[10]},
    {F_UBRELINF, 0.5, &tree0[11], &tree0[12]},
    {LEAF, 1.3817125066134068, nullptr, nullptr},
    {LEAF, -0.8, nullptr, nullptr},
    {LEAF, -3.6197726893260715, nullptr, nullptr},
    {LEAF, 0.9, nullptr, nullptr},
    {LEAF, -1.2, nullptr, nullptr},
    {LEAF, 0.6, nullptr, nullptr},
    {LEAF, -2.1, nullptr, nullptr},
};
const TreeNode tree1[] = {
    {F_RELEQ, 0.5833659768104553, &tree1[1], &tree1[2]},
    {F_COEFMAX, 13.468400001525879, &tree1[3], &tree1[4]},
    {F_COEFGUNK, 8.43719499243889e-06, &tree1[5], &tree1[6]},
    {F_OBJSAME, 0.5, &tree1[7], &tree1[8]},
    {F_NZPERROW, 12.0, &tree1[9], &tree1[10]},
    {F_RHSMAX, 50.0, &tree1[11], &tree1[12]},
    {F_OBJMAX, 9521.8896484375, &tree1[13], &tree1[14]},
    {LEAF, 1.1, nullptr, nullptr},
    {LEAF, 4.341877519060206, nullptr, nullptr},
    {LEAF, 0.4, nullptr, nullptr},
    {LEAF, -2.5, nullptr, nullptr},
    {LEAF, -6.84032745105004, nullptr, nullptr},
    {LEAF, -1.9, nullptr, nullptr},
    {LEAF, 2.7, nullptr, nullptr},
    {LEAF, 0.3, nullptr, nullptr},
};
const TreeNode *const dtn[] = {tree0, tree1};
const BoostedTrees gbt = {LEARNED_FEATURES, 2, 0.9630875542099469, 0.6, learnedfeaturenames, dtn};

double leafof(const TreeNode *node, const double *f) {
  while (node->feature != LEAF) node = f[node->feature] <= node->value ? node->left : node->right;
  return node->value;
}

// The matrix coefficients in the user's scale (signs do not matter here),
// in one array: the stored values themselves when they are unscaled and
// without gaps. Null when memory runs out; *owned tells whether the caller
// frees them.
const double *usercoefs(Env *env, const ProblemData *pd, int64_t nz, bool *owned) {
  *owned = false;
  bool scaled = pd->scaled && (pd->rowscale || pd->colscale);
  bool packed = true;
  for (int64_t j = 0, next = 0; j < pd->numvars && packed; next += pd->vlen[j], j++) packed = pd->vbeg[j] == next;
  if (!scaled && packed) return pd->vval;
  double *v = envalloc<double>(env, static_cast<size_t>(nz) + 1);
  if (!v) return nullptr;
  *owned = true;
  int64_t k = 0;
  for (int j = 0; j < pd->numvars; j++) {
    double c = scaled && pd->colscale ? pd->colscale[j] : 1.0;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      double r = scaled && pd->rowscale ? pd->rowscale[pd->vind[e]] : 1.0;
      v[k++] = pd->vval[e] / (r * c);
    }
  }
  return v;
}

}  // namespace

int valuestats(Env *env, const double *values, int64_t n, double *ratio, double *repeat, double *nearrepeat) {
  *ratio = 0.0;
  if (repeat) *repeat = 0.0;
  if (nearrepeat) *nearrepeat = 0.0;
  if (n <= 0) return 0;
  double *a = envalloc<double>(env, static_cast<size_t>(n));
  if (!a) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t k = 0;
  double sum = 0.0, big = 0.0;
  for (int64_t i = 0; i < n; i++) {
    double v = std::fabs(values[i]);
    if (!(v > 0.0)) continue;
    a[k++] = v;
    sum += v;
    big = std::max(big, v);
  }
  if (k > 0) *ratio = big / (sum / k);
  if (k > 0 && (repeat || nearrepeat)) {
    sortdbl(k, a);
    // A group is anchored at its first value: values creeping up in small
    // steps stay in it only while they stay within the anchor's tolerance.
    double t1 = -1.0, t2 = -1.0;
    int64_t repeats = 0, nears = 0;
    for (int64_t i = 0; i < k; i++) {
      double v = a[i];
      if (v <= t1)
        repeats++;
      else
        t1 = v + (v + 1.0) * 1e-12;
      if (v <= t2)
        nears++;
      else
        t2 = v + (v + 1.0) * 1e-8;
    }
    if (repeat) *repeat = static_cast<double>(repeats) / n;
    if (nearrepeat) *nearrepeat = static_cast<double>(nears - repeats) / k;
  }
  envfree(env, a);
  return 0;
}

int learnedfeatures(Model *model, double *f) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int m = pd->numconstrs, n = pd->numvars;
  std::fill(f, f + LEARNED_FEATURES, 0.0);
  int64_t z = 0;
  for (int j = 0; j < n; j++) z += pd->vlen[j];
  double dz = static_cast<double>(z);
  f[F_DENSITY] = dz / m / n;
  f[F_NZPERCOL] = dz / n;
  f[F_NZPERROW] = dz / m;
  int equalities = 0, dense = 0, unbounded = 0;
  for (int i = 0; i < m; i++) equalities += pd->sense[i] == '=';
  for (int j = 0; j < n; j++) dense += pd->vlen[j] >= 8.0 * dz / n;
  f[F_RELEQ] = static_cast<double>(equalities) / m;
  f[F_RELDENSE8] = static_cast<double>(dense) / n;
  double *buf = envalloc<double>(env, static_cast<size_t>(std::max(n, m)));
  if (!buf) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard guard(env, buf);
  getvarubs(model, 0, -1, nullptr, buf);
  for (int j = 0; j < n; j++) unbounded += buf[j] >= env->TORV_PAR_INFBOUND;
  f[F_UBRELINF] = static_cast<double>(unbounded) / n;
  getobjcoeffs(model, 0, -1, nullptr, buf);
  int rc = valuestats(env, buf, n, &f[F_OBJMAX], &f[F_OBJSAME], nullptr);
  if (rc) return rc;
  getrhs(model, 0, -1, nullptr, buf);
  if ((rc = valuestats(env, buf, m, &f[F_RHSMAX], &f[F_RHSSAME], nullptr))) return rc;
  bool owned = false;
  const double *coefs = usercoefs(env, pd, z, &owned);
  if (!coefs) return TVK_ERROR_OUT_OF_MEMORY;
  rc = valuestats(env, coefs, z, &f[F_COEFMAX], nullptr, &f[F_COEFGUNK]);
  if (owned) envfree(env, const_cast<double *>(coefs));
  return rc;
}

double learnedscore(const double *features) {
  double s = gbt.base;
  for (int t = 0; t < gbt.trees; t++) s += gbt.step * leafof(gbt.roots[t], features);
  return s;
}

int learnedmethodchoice(Model *model, int *choice) {
  *choice = 0;
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  // Without the interior-point method there is nothing to choose.
  if (!BARRIER_AVAILABLE || env->SolutionTarget != 1 || env->TORV_PAR_MLALGSELECTION == 0) return 0;
  if (pd->numvars <= 0 || pd->numconstrs <= 0) return 0;
  double f[LEARNED_FEATURES];
  int rc = learnedfeatures(model, f);
  if (rc) return rc;
  *choice = learnedscore(f) < 0.0 ? 1 : 0;
  return 0;
}

}  // namespace tvk

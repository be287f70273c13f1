// Exact factor sizes of an ordering: the elimination tree with its
// postorder, and the column counts of L by the skeleton-graph method
// (first descendants, previous leaves and least common ancestors found by
// union-find), without forming L.
#include <cstring>

#include "barrier/ordering.h"
#include "env/env.h"
#include "env/log.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"

namespace tvk {

int elimtree(Env *env, int n, const int64_t *begins, const int *indices, int *parent, int *post) {
  if (n <= 0) return 0;
  size_t un = static_cast<size_t>(n);
  int *ancestor = envalloc<int>(env, un);
  EnvArrayGuard<int> ga(env, ancestor);
  if (!ancestor) return 10001;
  for (int k = 0; k < n; k++) {
    parent[k] = -1;
    ancestor[k] = -1;
    for (int64_t q = begins[k]; q < begins[k + 1]; q++) {
      int i = indices[q];
      // Climb from i to the root of its current subtree, pointing the path at k.
      while (i != -1 && i < k) {
        int inext = ancestor[i];
        ancestor[i] = k;
        if (inext == -1) parent[i] = k;
        i = inext;
      }
    }
  }
  if (!post) return 0;
  int *head = envalloc<int>(env, un);
  int *next = envalloc<int>(env, un);
  int *stack = envalloc<int>(env, un);
  EnvArrayGuard<int> gh(env, head), gn(env, next), gs(env, stack);
  if (!head || !next || !stack) return 10001;
  for (int j = 0; j < n; j++) head[j] = -1;
  // Child lists in increasing order.
  for (int j = n - 1; j >= 0; j--) {
    if (parent[j] == -1) continue;
    next[j] = head[parent[j]];
    head[parent[j]] = j;
  }
  int k = 0;
  for (int r = 0; r < n; r++) {
    if (parent[r] != -1) continue;
    int top = 0;
    stack[0] = r;
    while (top >= 0) {
      int p = stack[top];
      int child = head[p];
      if (child == -1) {
        top--;
        post[k++] = p;
      } else {
        head[p] = next[child];
        stack[++top] = child;
      }
    }
  }
  return 0;
}

namespace {

// The subtree walk of the skeleton method: returns the least common
// ancestor of j and the previous leaf of row i's subtree, or -1 when j is
// no leaf of that subtree; *jleaf is 1 for the first leaf, 2 for later ones.
int skeletonleaf(int i, int j, const int *first, int *maxfirst, int *prevleaf, int *ancestor, int *jleaf) {
  *jleaf = 0;
  if (i <= j || first[j] <= maxfirst[i]) return -1;
  maxfirst[i] = first[j];
  int jprev = prevleaf[i];
  prevleaf[i] = j;
  if (jprev == -1) {
    *jleaf = 1;
    return i;
  }
  *jleaf = 2;
  int q = jprev;
  while (q != ancestor[q]) q = ancestor[q];
  for (int s = jprev; s != q;) {
    int sp = ancestor[s];
    ancestor[s] = q;
    s = sp;
  }
  return q;
}

}  // namespace

int factorcolcounts(Env *env, int n, const int64_t *begins, const int *indices, const int *pos, int64_t *nz,
                    double *ops) {
  *nz = 0;
  *ops = 0.0;
  if (n <= 0) return 0;
  size_t un = static_cast<size_t>(n);
  int64_t nnz = begins[n];
  // 1. The pattern in elimination order.
  int64_t *pb = envalloc<int64_t>(env, un + 1);
  int *pi = envalloc<int>(env, nnz > 0 ? static_cast<size_t>(nnz) : 1);
  int *ints = envalloc<int>(env, un * 8);
  EnvArrayGuard<int64_t> g1(env, pb);
  EnvArrayGuard<int> g2(env, pi), g3(env, ints);
  if (!pb || !pi || !ints) return 10001;
  int *parent = ints, *post = ints + un, *first = ints + 2 * un, *maxfirst = ints + 3 * un;
  int *prevleaf = ints + 4 * un, *ancestor = ints + 5 * un, *delta = ints + 6 * un, *inv = ints + 7 * un;
  for (int v = 0; v < n; v++) inv[pos[v]] = v;
  pb[0] = 0;
  for (int k = 0; k < n; k++) {
    int v = inv[k];
    int64_t q = pb[k];
    for (int64_t t = begins[v]; t < begins[v + 1]; t++) pi[q++] = pos[indices[t]];
    pb[k + 1] = q;
  }
  // 2. Tree, postorder and counts.
  int rc = elimtree(env, n, pb, pi, parent, post);
  if (rc) return rc;
  for (int k = 0; k < n; k++) first[k] = -1;
  for (int k = 0; k < n; k++) {
    int j = post[k];
    delta[j] = first[j] == -1 ? 1 : 0;
    for (; j != -1 && first[j] == -1; j = parent[j]) first[j] = k;
  }
  for (int i = 0; i < n; i++) {
    ancestor[i] = i;
    maxfirst[i] = -1;
    prevleaf[i] = -1;
  }
  for (int k = 0; k < n; k++) {
    int j = post[k];
    if (parent[j] != -1) delta[parent[j]]--;
    for (int64_t q = pb[j]; q < pb[j + 1]; q++) {
      int jleaf;
      int lca = skeletonleaf(pi[q], j, first, maxfirst, prevleaf, ancestor, &jleaf);
      if (jleaf >= 1) delta[j]++;
      if (jleaf == 2) delta[lca]--;
    }
    if (parent[j] != -1) ancestor[j] = parent[j];
  }
  for (int k = 0; k < n; k++) {
    int j = post[k];
    if (parent[j] != -1) delta[parent[j]] += delta[j];
  }
  // 3. Totals.
  int64_t total = 0;
  double sq = 0.0;
  for (int j = 0; j < n; j++) {
    total += delta[j];
    sq += static_cast<double>(delta[j]) * delta[j];
  }
  *nz = total;
  *ops = sq;
  return 0;
}

void orderprogress(Env *env, WorkTimer *timer, double *lastreport, WorkCounter *counter) {
  if (env && timer && lastreport && *lastreport < 1e100) {
    double interval = env->DisplayInterval > 0 ? env->DisplayInterval : 1;
    double t = worktimerwall(timer, counter);
    if (static_cast<long long>(t / interval) > static_cast<long long>(*lastreport / interval)) {
      logprintf(env, "Elapsed ordering time = %.0fs\n", t);
      *lastreport = t;
    }
  }
  pollcallback(env, nullptr);
}

}  // namespace tvk

// Minimum-degree ordering on the quotient graph: eliminated vertices become
// elements, indistinguishable variables merge into supervariables, variables
// covered by one element are eliminated with it, and degrees are the usual
// approximate external degrees. Vertices carry a class; every class is
// eliminated completely before the next one starts.
#include <cmath>
#include <cstring>

#include "barrier/ordering.h"
#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

constexpr double WORK_RATE = 0.75;

struct MinDegree {
  Env *env;
  int n;
  int *lists;      // list storage
  int64_t cap;     // its capacity
  int64_t used;    // first free slot
  int64_t *begin;  // list start per vertex
  int *len;
  int *elen;
  int *degree;
  int *weight;
  int *parent;
  int *head;       // degree lists
  int *next;
  int *prev;
  int *where;      // degree list holding the variable, -1 none
  int *mark;
  int *stamp;      // second mark array of the supervariable test
  double *hash;
  int *lme;
  double *sortbuf;
  int *order;
  WorkCounter *counter;
};

void addwork(MinDegree &s, double units) {
  if (s.counter) s.counter->work += units * WORK_RATE;
}

void unlinkdegree(MinDegree &s, int v) {
  int d = s.where[v];
  if (d < 0) return;
  if (s.prev[v] >= 0) s.next[s.prev[v]] = s.next[v];
  else s.head[d] = s.next[v];
  if (s.next[v] >= 0) s.prev[s.next[v]] = s.prev[v];
  s.where[v] = -1;
}

void linkdegree(MinDegree &s, int v, int *mindeg) {
  int d = s.degree[v];
  if (d < 0) d = 0;
  if (d > s.n - 1) d = s.n - 1;
  s.next[v] = s.head[d];
  s.prev[v] = -1;
  if (s.head[d] >= 0) s.prev[s.head[d]] = v;
  s.head[d] = v;
  s.where[v] = d;
  if (d < *mindeg) *mindeg = d;
}

// A variable still waiting for its position (not deferred, not positioned).
bool iswaiting(const MinDegree &s, int v) { return s.order[v] < 0; }

// Moves every live list to the lowest free place, in storage order.
int compactlists(MinDegree &s) {
  int n = s.n;
  int *ids = envalloc<int>(s.env, n > 0 ? n : 1);
  if (!ids) return 10001;
  EnvArrayGuard<int> g(s.env, ids);
  int count = 0;
  for (int v = 0; v < n; v++)
    if (s.len[v] > 0) ids[count++] = v;
  // Storage order: sort the live lists by their start.
  double *keys = envalloc<double>(s.env, n > 0 ? n : 1);
  if (!keys) return 10001;
  EnvArrayGuard<double> gk(s.env, keys);
  for (int i = 0; i < count; i++) keys[ids[i]] = static_cast<double>(s.begin[ids[i]]);
  sortidxdblbuf(count, keys, ids, s.sortbuf);
  int64_t pos = 0;
  for (int i = 0; i < count; i++) {
    int v = ids[i];
    if (s.begin[v] != pos) std::memmove(s.lists + pos, s.lists + s.begin[v], sizeof(int) * s.len[v]);
    s.begin[v] = pos;
    pos += s.len[v];
  }
  s.used = pos;
  return 0;
}

// Room for extra entries at the end of the storage.
int reserve(MinDegree &s, int64_t extra) {
  if (s.used + extra <= s.cap) return 0;
  int rc = compactlists(s);
  if (rc) return rc;
  if (s.used + extra <= s.cap) return 0;
  int64_t cap = s.used + extra + s.n;
  if (!envresize(s.env, &s.lists, static_cast<size_t>(cap))) return 10001;
  s.cap = cap;
  return 0;
}

// Merges indistinguishable variables among the first count entries of lme;
// returns the new count.
int findsupervariables(MinDegree &s, int count) {
  if (count < 2) return count;
  sortidxdblbuf(count, s.hash, s.lme, s.sortbuf);
  int *lme = s.lme;
  for (int a = 0; a < count;) {
    int b = a + 1;
    while (b < count && s.hash[lme[b]] == s.hash[lme[a]]) b++;
    for (int x = a; x < b; x++) {
      int i = lme[x];
      if (s.weight[i] == 0) continue;
      bool stamped = false;
      for (int y = x + 1; y < b; y++) {
        int j = lme[y];
        if (s.weight[j] == 0) continue;
        if (s.order[i] != s.order[j] || s.len[i] != s.len[j] || s.elen[i] != s.elen[j]) continue;
        if (!stamped) {
          for (int k = 0; k < s.len[i]; k++) s.stamp[s.lists[s.begin[i] + k]] = i;
          stamped = true;
        }
        bool same = true;
        for (int k = 0; k < s.len[j] && same; k++) same = s.stamp[s.lists[s.begin[j] + k]] == i;
        addwork(s, s.len[j]);
        if (!same) continue;
        s.weight[i] += s.weight[j];
        s.degree[i] -= s.weight[j];
        if (s.degree[i] < 0) s.degree[i] = 0;
        s.weight[j] = 0;
        s.parent[j] = i;
        s.len[j] = -1;
      }
      // Clear the stamps so that a later i of another run cannot collide.
      if (stamped)
        for (int k = 0; k < s.len[i]; k++) s.stamp[s.lists[s.begin[i] + k]] = -1;
    }
    a = b;
  }
  int kept = 0;
  for (int x = 0; x < count; x++)
    if (s.weight[lme[x]] > 0) lme[kept++] = lme[x];
  return kept;
}

}  // namespace

int mindegreeorder(Env *env, Model *model, int n, const int64_t *begins, const int *adjacency, int *scratch,
                   int *order, int64_t *nzout, double oplimit, double *opsout, RandState *rand, int thread,
                   WorkTimer *timer, double *lastreport, WorkCounter *counter) {
  int64_t nz = 0;
  double ops = 0.0;
  if (nzout) *nzout = 0;
  if (opsout) *opsout = 0.0;
  if (n <= 0) return 0;
  if (!env && model) env = model->env;
  int64_t nnz = begins[n];

  MinDegree s{};
  s.env = env;
  s.n = n;
  s.order = order;
  s.counter = counter;
  s.cap = nnz + 2 * static_cast<int64_t>(n);
  size_t un = static_cast<size_t>(n);
  s.lists = envalloc<int>(env, static_cast<size_t>(s.cap));
  s.begin = envalloc<int64_t>(env, un);
  int *ints = envalloc<int>(env, un * 12);
  s.hash = envalloc<double>(env, un);
  s.sortbuf = envalloc<double>(env, un);
  int *ownmark = scratch ? nullptr : envalloc<int>(env, un);
  EnvArrayGuard<int> g1(env, s.lists), g3(env, ints), g5(env, ownmark);
  EnvArrayGuard<int64_t> g2(env, s.begin);
  EnvArrayGuard<double> g4(env, s.hash), g6(env, s.sortbuf);
  if (!s.lists || !s.begin || !ints || !s.hash || !s.sortbuf || (!scratch && !ownmark)) return 10001;
  s.len = ints;
  s.elen = ints + un;
  s.degree = ints + 2 * un;
  s.weight = ints + 3 * un;
  s.parent = ints + 4 * un;
  s.head = ints + 5 * un;
  s.next = ints + 6 * un;
  s.prev = ints + 7 * un;
  s.where = ints + 8 * un;
  s.stamp = ints + 9 * un;
  s.lme = ints + 10 * un;
  int *perm = ints + 11 * un;  // insertion order of the degree lists
  s.mark = scratch ? scratch : ownmark;

  // 1. Working copy of the pattern.
  if (nnz > 0) std::memcpy(s.lists, adjacency, sizeof(int) * static_cast<size_t>(nnz));
  s.used = nnz;
  for (int v = 0; v < n; v++) {
    s.begin[v] = begins[v];
    s.len[v] = static_cast<int>(begins[v + 1] - begins[v]);
    s.elen[v] = 0;
    s.degree[v] = s.len[v];
    s.weight[v] = 1;
    s.parent[v] = v;
    s.mark[v] = -1;
    s.stamp[v] = -1;
    s.where[v] = -1;
    s.head[v] = -1;
  }
  addwork(s, 2.0 * static_cast<double>(nnz) + 10.0 * n);

  // 2. Very long lists are deferred to the end of their class.
  int t = static_cast<int>(50.0 * static_cast<double>(nnz) / n);
  double root = 10.0 * std::sqrt(static_cast<double>(n));
  if (t >= root) t = static_cast<int>(root);
  if (t < 100) t = 100;
  bool anydeferred = false;
  for (int v = 0; v < n; v++) {
    if (s.len[v] > t && order[v] < 0) {
      order[v] = n - order[v];
      s.len[v] = -1;
      anydeferred = true;
    }
  }
  if (anydeferred) {
    for (int v = 0; v < n; v++) {
      if (s.len[v] <= 0) continue;
      int64_t b = s.begin[v];
      int k = 0;
      for (int i = 0; i < s.len[v]; i++) {
        int u = s.lists[b + i];
        if (order[u] < n) s.lists[b + k++] = u;
      }
      s.len[v] = k;
    }
    addwork(s, static_cast<double>(nnz));
  }

  // 3. Isolated normal vertices come first.
  int K = 0;
  for (int v = 0; v < n; v++) {
    if (order[v] == ORDER_CLASS_NORMAL && s.len[v] == 0) {
      order[v] = K++;
      s.len[v] = -1;
      s.weight[v] = 0;
      ops += 1.0;
    }
  }

  bool randomised = rand && model && model->env && model->env->Seed != 0;
  int *lme = s.lme;
  // 4. One class at a time.
  while (K < n) {
    int L = 1000000;
    for (int v = 0; v < n; v++) {
      if (s.weight[v] <= 0) continue;
      int c = order[v] < 0 ? -order[v] : (order[v] > n ? order[v] - n : 1000000);
      if (c < L) L = c;
    }
    if (L == 1000000) break;

    int M = n;
    for (int k = 0; k < n; k++) perm[k] = k;
    if (randomised) {
      for (int k = 0; k < n; k++) {
        int r = randint(rand) % n;
        int tmp = perm[k];
        perm[k] = perm[r];
        perm[r] = tmp;
      }
      for (int k = 0; k < n; k++) {
        int v = perm[k];
        if (s.weight[v] > 0 && order[v] == -L) linkdegree(s, v, &M);
      }
    } else {
      for (int v = n - 1; v >= 0; v--)
        if (s.weight[v] > 0 && order[v] == -L) linkdegree(s, v, &M);
    }
    addwork(s, 3.0 * n);

    for (;;) {
      if (model) {
        if (thread == 0) orderprogress(env, timer, lastreport, counter);
        int status = checklimits(env, counter);
        if (status) {
          setorderstatus(model, status);
          return 0;
        }
      }
      while (M < n && s.head[M] < 0) M++;
      if (M >= n) break;
      int p = s.head[M];
      unlinkdegree(s, p);
      order[p] = K;
      s.mark[p] = p;

      // 3. The new element: the waiting variables reachable from p.
      int count = 0;
      int S = 0;
      int64_t pb = s.begin[p];
      int plen = s.len[p];
      for (int i = 0; i < plen; i++) {
        int e = s.lists[pb + i];
        bool iselement = i < s.elen[p];
        if (iselement) {
          if (s.len[e] < 0) continue;
          int64_t eb = s.begin[e];
          for (int k = 0; k < s.len[e]; k++) {
            int v = s.lists[eb + k];
            if (s.mark[v] != p && s.weight[v] > 0 && iswaiting(s, v)) {
              lme[count++] = v;
              s.mark[v] = p;
              S += s.weight[v];
            }
          }
          addwork(s, s.len[e]);
          s.len[e] = -1;
          s.elen[e] = -1;
        } else {
          int v = e;
          if (s.mark[v] != p && s.weight[v] > 0 && iswaiting(s, v)) {
            lme[count++] = v;
            s.mark[v] = p;
            S += s.weight[v];
          }
        }
      }
      addwork(s, plen);

      // 4. Weight of every touched element outside the new one.
      for (int x = 0; x < count; x++) {
        int v = lme[x];
        int64_t vb = s.begin[v];
        for (int k = 0; k < s.elen[v]; k++) {
          int e = s.lists[vb + k];
          if (s.len[e] > 0) s.degree[e] = s.weight[e];
        }
      }
      for (int x = 0; x < count; x++) {
        int v = lme[x];
        int64_t vb = s.begin[v];
        for (int k = 0; k < s.elen[v]; k++) {
          int e = s.lists[vb + k];
          if (s.len[e] > 0) {
            s.degree[e] -= s.weight[v];
            if (s.degree[e] <= 0) s.len[e] = 0;
          }
        }
        addwork(s, 7.0 * s.elen[v]);
      }

      // 5. The new element's variables leave the degree lists.
      for (int x = 0; x < count; x++)
        if (order[lme[x]] == -L) unlinkdegree(s, lme[x]);

      // 6. Rebuild the variables' lists and degrees.
      for (int x = 0; x < count; x++) {
        int v = lme[x];
        int64_t vb = s.begin[v];
        int oldlen = s.len[v];
        int ke = 0;
        int64_t sum = 0;
        double h = 0.0;
        for (int k = 0; k < s.elen[v]; k++) {
          int e = s.lists[vb + k];
          if (s.len[e] > 0) {
            s.lists[vb + ke++] = e;
            sum += s.degree[e];
            h += e;
          }
        }
        int kv = 0;
        for (int k = s.elen[v]; k < oldlen; k++) {
          int u = s.lists[vb + k];
          if (s.mark[u] != p && s.weight[u] > 0 && (order[u] < 0 || order[u] >= n)) {
            s.lists[vb + ke + kv++] = u;
            sum += s.weight[u];
            h += u;
          }
        }
        // p goes between the elements and the variables. On a symmetric
        // pattern one entry of the old list (p itself or an element absorbed
        // into p) always went; otherwise the list moves to the end.
        if (ke + 1 + kv > oldlen) {
          s.len[v] = ke + kv;
          int rc = reserve(s, ke + 1 + kv);
          if (rc) return rc;
          int64_t nb = s.used;
          std::memcpy(s.lists + nb, s.lists + s.begin[v], sizeof(int) * ke);
          std::memcpy(s.lists + nb + ke + 1, s.lists + s.begin[v] + ke, sizeof(int) * kv);
          s.begin[v] = vb = nb;
          s.used += ke + 1 + kv;
        } else if (kv > 0) {
          std::memmove(s.lists + vb + ke + 1, s.lists + vb + ke, sizeof(int) * kv);
        }
        s.lists[vb + ke] = p;
        h += p;
        s.elen[v] = ke + 1;
        s.len[v] = ke + 1 + kv;
        int bound = s.degree[v];
        s.degree[v] = sum < bound ? static_cast<int>(sum) : bound;
        s.hash[v] = static_cast<double>(n) * order[v] + h;
        addwork(s, 5.0 * oldlen);
        if (5.0 * (n - K) < static_cast<double>(sum) + s.weight[v]) {
          order[v] = n - order[v];
          s.len[v] = -1;
        }
      }

      // 7. Mass elimination of the variables covered by p alone.
      int R = 0;
      for (int x = 0; x < count; x++) {
        int v = lme[x];
        if (order[v] >= n) {
          S -= s.weight[v];  // deferred: no longer part of the element
          continue;
        }
        if (order[v] == -L && s.len[v] == 1) {
          s.weight[p] += s.weight[v];
          S -= s.weight[v];
          s.weight[v] = 0;
          s.parent[v] = p;
          s.len[v] = -1;
          continue;
        }
        lme[R++] = v;
      }

      // 8. Counts of the eliminated columns.
      double U = s.weight[p];
      double V = U + S;
      nz += static_cast<int64_t>(U * (U - 1) / 2 + U * S);
      ops += U * V * V - V * U * (U - 1) + (2 * U - 1) * U * (U - 1) / 6;
      if (ops > oplimit) {
        if (nzout) *nzout = nz;
        if (opsout) *opsout = -1.0;
        return 0;
      }

      // 9. p becomes an element.
      s.weight[p] = S;
      K += static_cast<int>(U);
      for (int x = 0; x < R; x++) {
        int v = lme[x];
        int d = S - s.weight[v] + s.degree[v];
        s.degree[v] = d < n - 1 ? d : n - 1;
      }
      addwork(s, 20.0 * R);

      // 10. The element's list.
      if (s.len[p] < R) {
        s.len[p] = 0;  // the old list is dead; compaction need not keep it
        int rc = reserve(s, R);
        if (rc) return rc;
        s.begin[p] = s.used;
        s.used += R;
      }
      for (int x = 0; x < R; x++) s.lists[s.begin[p] + x] = lme[x];
      s.elen[p] = 0;
      s.len[p] = R;

      // 11. Supervariables among the element's variables.
      int kept = findsupervariables(s, R);
      if (kept != R) {
        for (int x = 0; x < kept; x++) s.lists[s.begin[p] + x] = lme[x];
        s.len[p] = kept;
      }

      // 12. Back into the degree lists.
      for (int x = 0; x < kept; x++)
        if (order[lme[x]] == -L) linkdegree(s, lme[x], &M);
      if (s.len[p] == 0) s.len[p] = -1;
    }

    // Deferred variables of the class end it, in vertex order.
    for (int v = 0; v < n; v++) {
      if (order[v] == n + L && s.weight[v] > 0) {
        order[v] = K;
        s.len[v] = -1;
        K += s.weight[v];
        s.weight[v] = 0;
        nz += n - 1;
      }
    }
  }

  // 5. Merged variables take consecutive positions before their representative.
  for (int v = 0; v < n; v++) {
    if (order[v] >= 0) continue;
    int r = s.parent[v];
    while (s.parent[r] != r) r = s.parent[r];
    // Shorten the path for the next members.
    int u = v;
    while (s.parent[u] != r) {
      int nx = s.parent[u];
      s.parent[u] = r;
      u = nx;
    }
    order[v] = order[r];
    order[r] += 1;
  }
  if (nzout) *nzout = nz;
  if (opsout) *opsout = ops;
  return 0;
}

}  // namespace tvk

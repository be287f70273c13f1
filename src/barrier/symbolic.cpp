// Symbolic factorisation: from the ordering in perm to the supernodal
// structure of L with its panels, update lists, subtree tasks, dense-item
// lists and cost estimates.
#include "barrier/symbolic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/cones.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/osutil.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

// Builds column structures along the given order, groups columns into supernodes, and lays out the
// work for the numeric factorisation. symbolicfactor drives the path: buildcolumns finds the row
// list of each column, buildtree groups equal columns, amalgamate merges supernodes where the
// padding is cheap, and a postorder renumbers the columns before layoutpanels cuts panels and
// tasks. Operation counts must be in place before layoutpanels, and estimatefactorcost must run
// again after a change of thread count. permutebarrierrows then carries rows to a new numbering,
// after which buildrowpositions restores the sorted order and the entry map.
constexpr int OUT_OF_MEMORY = 10001;

// Sum of squares 1..x.
double sumsq(double x) { return x * (x + 1) * (2 * x + 1) / 6; }

// Scratch arrays freed on every return path.
struct Scratch {
  Env *env;
  // Each successful take uses one of these 64 slots, and the destructor frees them all, so a block
  // that must outlive the function has to come from envalloc directly.
  void *blocks[64] = {};
  int count = 0;
  explicit Scratch(Env *e) : env(e) {}
  // A request for zero elements still allocates one, so a null result means that the allocation
  // failed and not that n was 0. Failed requests are not recorded.
  template <class T> T *take(size_t n, bool zero = false) {
    T *p = zero ? envzalloc<T>(env, n ? n : 1) : envalloc<T>(env, n ? n : 1);
    if (p) blocks[count++] = p;
    return p;
  }
  ~Scratch() {
    for (int i = 0; i < count; i++) envfree(env, blocks[i]);
  }
};

// The column structures of L in ordering positions (first step of the
// symbolic factorisation): counts in factor->colcount, lists in
// factor->indices at offsets off[k], elimination-tree parents in parent.
struct ColumnLists {
  // Each list is sorted and starts with the column itself. Neighbouring columns may share storage,
  // so off[k + 1] - off[k] is not the length of list k; use colcount[k].
  int64_t *off = nullptr;
  int *parent = nullptr;
};

// With a mode other than 0 and no row count given, every vertex counts as a row, so no vertex is
// taken for a dense one.
int effectiverows(const BarrierFactor *f) { return (f->mode != 0 && f->nrows <= 0) ? f->n : f->nrows; }

// Works in ascending position: the list of column k is the union of its children's lists without
// their diagonals and of the matrix entries of vertex invp[k]. A column's children all have
// smaller positions, so their lists are complete when k is reached. The arrays handed back in out
// belong to s and die with it.
int buildcolumns(Model *model, BarrierWork *work, BarrierFactor *f, Scratch &s, ColumnLists *out) {
  Env *env = model->env;
  const int n = f->n;
  const int nrows = effectiverows(f);
  int *invp = s.take<int>(n);
  int *childhead = s.take<int>(n);
  int *childnext = s.take<int>(n);
  int *mark = s.take<int>(n);
  int *list = s.take<int>(n);
  int64_t *off = s.take<int64_t>(n);
  int *parent = s.take<int>(n);
  if (!invp || !childhead || !childnext || !mark || !list || !off || !parent) return OUT_OF_MEMORY;
  for (int v = 0; v < n; v++) invp[f->perm[v]] = v;
  std::fill(childhead, childhead + n, -1);
  std::fill(mark, mark + n, -1);
  envfreep(env, &f->indices);
  f->indexcap = std::max<int64_t>(5 * int64_t{n}, 1);
  f->indices = envalloc<int>(env, static_cast<size_t>(f->indexcap));
  if (!f->indices) return OUT_OF_MEMORY;
  int64_t used = 0;

  const ProblemData *pd = f->mode == 0 ? currentpdata(model) : nullptr;
  const RowMatrix *rm = nullptr;
  if (pd && pd->numconstrs > 0) {
    if (!pd->rowmatrix) {
      int err = buildrowmatrix(model);
      if (err) return err;
    }
    rm = pd->rowmatrix;
  }
  const int ndense = work ? work->ndense : 0;
  int *conemarks = nullptr;
  int *conelist = nullptr;
  int *conetaken = nullptr;
  const bool cones = work && work->ncones > 0 && work->conerows1;
  if (cones) {
    conemarks = s.take<int>(work->ncones, true);
    conelist = s.take<int>(n);
    conetaken = s.take<int>(n, true);
    if (!conemarks || !conelist || !conetaken) return OUT_OF_MEMORY;
  }

  for (int k = 0; k < n; k++) {
    int len = 0;
    list[len++] = k;
    mark[k] = k;
    for (int c = childhead[k]; c >= 0; c = childnext[c]) {
      // The pointer is taken afresh for each child because f->indices may move when it grows
      // further down.
      const int *cl = f->indices + off[c];
      for (int i = 1; i < f->colcount[c]; i++) {
        int r = cl[i];
        if (r > k && mark[r] != k) {
          mark[r] = k;
          list[len++] = r;
        }
      }
    }
    const int v = invp[k];
    // With n - k entries the list already holds every position from k on, so the matrix need not
    // be scanned.
    if (len < n - k) {
      if (f->mode != 0) {
        if (f->matbeg) {
          for (int64_t e = f->matbeg[v]; e < f->matbeg[v + 1]; e++) {
            int p = f->perm[f->matind[e]];
            if (p > k && mark[p] != k) {
              mark[p] = k;
              list[len++] = p;
            }
          }
        }
      } else if (v < nrows && pd) {
        // Counts the row positions from k on plus the dense vertices. Once the list is that long
        // the remaining columns of the row are skipped; the test is made between columns, not
        // inside one.
        const int64_t limit = int64_t{nrows - k} + ndense;
        if (cones) {
          int cnt = 0;
          coneneighbours(model, work, v, f->perm, nullptr, 0, conetaken, conemarks, conelist, &cnt);
          for (int i = 0; i < cnt; i++) {
            int p = conelist[i];
            // Clearing only the listed positions readies conetaken for the next row without
            // touching all n entries.
            conetaken[p] = 0;
            if (p > k && mark[p] != k) {
              mark[p] = k;
              list[len++] = p;
            }
          }
        }
        if (rm) {
          for (int64_t e = rm->rowbeg[v]; e < rm->rowend[v] && len < limit; e++) {
            int j = rm->rowind[e];
            // A dense column does not link all its rows with each other, which would fill the
            // factor. The row gets one entry for the vertex nrows + densecol[j] instead.
            if (work && work->densecol && work->densecol[j] >= 0) {
              int p = f->perm[nrows + work->densecol[j]];
              if (p > k && mark[p] != k) {
                mark[p] = k;
                list[len++] = p;
              }
              continue;
            }
            const int32_t *ri = pd->vind + pd->vbeg[j];
            for (int32_t t = 0; t < pd->vlen[j]; t++) {
              int r = ri[t];
              if (r >= nrows) continue;
              int p = f->perm[r];
              if (p > k && mark[p] != k) {
                mark[p] = k;
                list[len++] = p;
              }
            }
          }
        }
      }
    }
    f->colcount[k] = len;
    // If column k - 1 is a child of k, its list without the diagonal is contained in k's, so equal
    // lengths mean equal lists and k can reuse the tail. With {3, 4, 7} for column 3 and {4, 7}
    // for column 4, off[4] is off[3] + 1 and nothing is stored.
    if (k > 0 && f->colcount[k - 1] == len + 1 && f->indices[off[k - 1] + 1] == k) {
      off[k] = off[k - 1] + 1;
    } else {
      // No list is longer than n, so room for n more entries is enough for the copy below.
      if (f->indexcap - used < n) {
        int64_t cap = std::max<int64_t>(static_cast<int64_t>(1.2 * static_cast<double>(f->indexcap)), used + n);
        if (!envresize(env, &f->indices, static_cast<size_t>(cap))) return OUT_OF_MEMORY;
        f->indexcap = cap;
      }
      sortint(len, list);
      std::memcpy(f->indices + used, list, sizeof(int) * static_cast<size_t>(len));
      off[k] = used;
      used += len;
    }
    parent[k] = -1;
    if (len > 1) {
      // The list is sorted, so its second entry is the smallest row below the diagonal, which is
      // the parent in the elimination tree.
      int p = f->indices[off[k] + 1];
      parent[k] = p;
      childnext[k] = childhead[p];
      childhead[p] = k;
    }
  }
  out->off = off;
  out->parent = parent;
  return 0;
}

// The supernode tree kept while supernodes are amalgamated.
struct Tree {
  int ns = 0;
  int *first, *size, *count, *parent;  // per supernode; count is the first column's count
  int *side;                           // 1 when the supernode holds dense vertices
  int *chead, *cnext, *cprev;          // child lists (index ns is the list of roots)
  int *colhead, *colnext, *coltail;    // column lists
  int *top;                            // column of the supernode that comes last in the ordering
  int *alive;
};

// Unlinks s from its sibling list. parent[s] must still name the list that s is in, since the head
// of that list changes when s comes first.
void detach(Tree &t, int s) {
  int p = t.parent[s] >= 0 ? t.parent[s] : t.ns;
  if (t.cprev[s] >= 0) t.cnext[t.cprev[s]] = t.cnext[s];
  else t.chead[p] = t.cnext[s];
  if (t.cnext[s] >= 0) t.cprev[t.cnext[s]] = t.cprev[s];
  t.cnext[s] = t.cprev[s] = -1;
}

// Links s in front of p's children, with p = -1 standing for the root list in slot ns. It
// overwrites the sibling links of s without unlinking them, so s must be in no list that is still
// needed.
void attachhead(Tree &t, int p, int s) {
  int slot = p >= 0 ? p : t.ns;
  t.parent[s] = p;
  t.cprev[s] = -1;
  t.cnext[s] = t.chead[slot];
  if (t.chead[slot] >= 0) t.cprev[t.chead[slot]] = s;
  t.chead[slot] = s;
}

// Moves the children of s to the head of p's child list, one by one.
void movechildren(Tree &t, int s, int p) {
  for (int c = t.chead[s]; c >= 0;) {
    // The successor is read first because attachhead overwrites cnext[c]. The children arrive in
    // reverse order.
    int next = t.cnext[c];
    attachhead(t, p, c);
    c = next;
  }
  t.chead[s] = -1;
}

// Pushes the columns of s onto the front of p's column list one at a time.
void movecolumns(Tree &t, int s, int p) {
  // Pushing one at a time reverses the moved part: {6, 5} pushed onto {9, 8} gives {5, 6, 9, 8},
  // and the columns are later numbered in that order.
  for (int c = t.colhead[s]; c >= 0;) {
    int next = t.colnext[c];
    t.colnext[c] = t.colhead[p];
    t.colhead[p] = c;
    c = next;
  }
  t.colhead[s] = -1;
}

}  // namespace

// Runs the column step alone and copies out counts and parents by ordering position; either output
// may be null. factor->colcount is overwritten, and the row lists are freed again.
int eliminationcounts(Model *model, BarrierWork *work, BarrierFactor *factor, int *counts, int *parents) {
  Scratch s(model->env);
  ColumnLists cl;
  int err = buildcolumns(model, work, factor, s, &cl);
  if (err) return err;
  for (int k = 0; k < factor->n; k++) {
    if (counts) counts[k] = factor->colcount[k];
    if (parents) parents[k] = cl.parent[k];
  }
  envfreep(model->env, &factor->indices);
  factor->indexcap = 0;
  return 0;
}

namespace {

// Scans the columns once, extending the last supernode or opening a new one, then links each
// supernode to the one that holds its first row below. Arrays have n + 1 entries because slot ns
// serves as the root list.
int buildtree(BarrierFactor *f, const ColumnLists &cl, const int *invp, int nrows, Scratch &s, Tree &t) {
  const int n = f->n;
  int *snof = s.take<int>(n);
  t.first = s.take<int>(n + 1);
  t.size = s.take<int>(n + 1);
  t.count = s.take<int>(n + 1);
  t.parent = s.take<int>(n + 1);
  t.side = s.take<int>(n + 1);
  t.chead = s.take<int>(n + 1);
  t.cnext = s.take<int>(n + 1);
  t.cprev = s.take<int>(n + 1);
  t.colhead = s.take<int>(n + 1);
  t.colnext = s.take<int>(n + 1);
  t.top = s.take<int>(n + 1);
  t.alive = s.take<int>(n + 1);
  if (!snof || !t.first || !t.size || !t.count || !t.parent || !t.side || !t.chead || !t.cnext || !t.cprev ||
      !t.colhead || !t.colnext || !t.top || !t.alive)
    return OUT_OF_MEMORY;
  int ns = 0;
  for (int k = 0; k < n; k++) {
    const int sidek = invp[k] >= nrows;
    if (ns > 0) {
      // Column k joins when it is entry d of the first column's list and its own list is exactly d
      // shorter. If column 5 has {5, 6, 7, 9}, column 6 gives d = 1 and needs a count of 3. Row
      // and dense vertices are kept apart.
      int sn = ns - 1, fc = t.first[sn], d = k - fc;
      if (d < f->colcount[fc] && f->indices[cl.off[fc] + d] == k && f->colcount[k] == f->colcount[fc] - d &&
          t.side[sn] == sidek) {
        t.size[sn]++;
        snof[k] = sn;
        continue;
      }
    }
    t.first[ns] = k;
    t.size[ns] = 1;
    t.count[ns] = f->colcount[k];
    t.side[ns] = sidek;
    snof[k] = ns++;
  }
  t.ns = ns;
  std::fill(t.chead, t.chead + ns + 1, -1);
  for (int sn = 0; sn < ns; sn++) {
    t.cnext[sn] = t.cprev[sn] = -1;
    t.alive[sn] = 1;
    t.top[sn] = t.first[sn] + t.size[sn] - 1;
    int p = -1;
    // The first size entries of the first column's list are the supernode's own columns, so the
    // next entry lies in the parent. Without such an entry the supernode is a root.
    if (t.count[sn] > t.size[sn]) p = snof[f->indices[cl.off[t.first[sn]] + t.size[sn]]];
    attachhead(t, p, sn);
    // Column list in decreasing position.
    t.colhead[sn] = -1;
    for (int k = t.first[sn]; k < t.first[sn] + t.size[sn]; k++) {
      t.colnext[k] = t.colhead[sn];
      t.colhead[sn] = k;
    }
  }
  return 0;
}

// Merges children into parents in ascending order, so a supernode has absorbed its own children
// before it is weighed against its parent. Merged supernodes stay in the arrays with alive set to
// 0.
void amalgamate(BarrierFactor *f, const ColumnLists &cl, Tree &t) {
  for (int sn = 0; sn < t.ns; sn++) {
    if (!t.alive[sn]) continue;
    int p = t.parent[sn];
    if (p < 0 || t.side[p] != t.side[sn]) continue;
    double z = t.size[sn], tt = t.count[sn], d = tt - z, a = t.count[p];
    if (tt < 2) continue;
    double c = z < 192 ? 3.0 : 0.1;
    // Compares squared column lengths after and before the merge. With z = 2, tt = 5 and a = 3
    // both sides are 55 - 14 = 41, so nothing is padded. With z = 1, tt = 3 and a = 3 it is 16 - 9
    // = 7, which is accepted since the bound is at least 1000.
    double extra = (sumsq(z + a) - sumsq(a)) - (sumsq(tt) - sumsq(d));
    if (!(extra < c * d * d + 1000)) continue;
    movecolumns(t, sn, p);
    // The children must move before sn is detached and marked dead, or their subtrees would drop
    // out of the postorder.
    movechildren(t, sn, p);
    detach(t, sn);
    t.count[p] = t.count[p] + t.size[sn];
    t.size[p] += t.size[sn];
    // The list of the last column gives the rows below the whole merged supernode, and
    // symbolicfactor reads it through top.
    t.top[p] = std::max(t.top[p], t.top[sn]);
    t.alive[sn] = 0;
  }
  // Siblings with one column and equal lists below the diagonal.
  for (int sn = 0; sn < t.ns; sn++) {
    if (!t.alive[sn]) continue;
    for (int c = t.chead[sn]; c >= 0; c = t.cnext[c]) {
      // Only single columns with more than 24 entries start a group, and a group stops at 24
      // columns. For a pair of equal lists the cost is one padded entry, where one column meets
      // the other.
      if (t.size[c] != 1 || t.count[c] <= 24) continue;
      const int cc = t.count[c];
      const int *clist = f->indices + cl.off[t.first[c]];
      for (int d = t.cnext[c]; d >= 0 && t.size[c] < 24;) {
        int next = t.cnext[d];
        if (t.size[d] == 1 && t.count[d] == cc && t.side[d] == t.side[c]) {
          const int *dlist = f->indices + cl.off[t.first[d]];
          // Entry 0 is the column itself and differs between siblings, so the comparison starts at
          // entry 1.
          if (std::equal(clist + 1, clist + cc, dlist + 1)) {
            movecolumns(t, d, c);
            movechildren(t, d, c);
            detach(t, d);
            t.size[c]++;
            t.count[c]++;
            t.top[c] = std::max(t.top[c], t.top[d]);
            t.alive[d] = 0;
          }
        }
        d = next;
      }
    }
  }
}

// Whether the factor's threads are worth their cost: each needs a share of
// the work that outweighs starting it and the hand-overs of the parallel
// sweeps (on a machine shared with other processes a hand-over waits for a
// time slice now and then), and together they must at least halve the
// predicted time, which the serialised dense kernels bound from below.
bool threadspay(const BarrierFactor *f) {
  // With 4 threads and 50 tasks the sequential estimate must reach max(4e6, 5e5) = 4e6, and the
  // parallel one may be at most half of it.
  return f->seqtime >= std::max(1e6 * f->nthreads, 1e4 * f->ntasks) && f->partime <= 0.5 * f->seqtime;
}

// Panels, update lists and subtree tasks for the factor's thread count.
// Run again whenever the thread count is lowered, so that a factor that
// ends up on one thread has the structure, and so the rounding, of a
// factor made for one thread.
int layoutpanels(Env *env, BarrierFactor *f) {
  const int n = f->n;
  const int nrows = effectiverows(f);
  Scratch s(env);
  // Panel width cap.
  double cap = 2000000000.0;
  if (f->nthreads >= 2 && n > 0) {
    // Estimates the cost of the longest chain of columns that must wait for each other. Each
    // supernode passes its cost on to its first row below, or to slot n if it is a root.
    double *path = s.take<double>(n + 1, true);
    if (!path) return OUT_OF_MEMORY;
    for (int fc = 0; fc < n; fc += f->supernode[fc]) {
      const int z = f->supernode[fc], last = fc + z - 1;
      double R = path[fc];
      for (int k = fc; k < last; k++) {
        path[k] = R + f->colcount[k];
        R = path[k] + 2.0 * f->colcount[k];
        path[k + 1] = R;
      }
      int slot = f->colcount[fc] > z ? f->colrows[fc][z] : n;
      double cand = 2.0 * f->colcount[last] + path[last];
      if (cand > path[slot]) path[slot] = cand;
    }
    double g = path[n] > 0 ? f->factorops / path[n] / f->nthreads * 0.5 : 0;
    // Turns the work available per thread along that chain into a width that is a multiple of 24
    // and at least 48, so g = 100 gives 96.
    double G = g > 2e9 ? 1999999992.0 : (g > 48 ? std::floor(g / 24) * 24 : 48.0);
    // The second bound uses integer division: n = 10000 on 4 threads gives 250. The floor of 8
    // also keeps the width above zero, without which the panel loop would not advance.
    cap = std::max(8.0, std::min(G, static_cast<double>((n / f->nthreads) / 10)));
  }
  if (f->factorops < 2 * f->formops) cap = std::min(cap, 24.0);

  // Panels.
  envfreep(env, &f->panel);
  f->panel = envalloc<int>(env, static_cast<size_t>(std::max(n, 1)));
  if (!f->panel) return OUT_OF_MEMORY;
  for (int fc = 0; fc < n; fc += f->supernode[fc]) {
    const int end = fc + f->supernode[fc];
    for (int j = fc; j < end;) {
      int w = static_cast<int>(std::min<double>(cap, end - j));
      // Holds even when the cap is unlimited, so a wide supernode is split into panels of at most
      // 192 or, for long columns, 240 columns.
      w = std::min(w, f->colcount[j] < 1920 ? 192 : 240);
      f->panel[j] = w;
      // The first column of a panel stores the width and the others their negative distance to it,
      // so a panel of 3 at column 10 reads 3, -1, -2. The supernode array uses the same form, and
      // loops that add the stored value must stand on a first column.
      for (int i = 1; i < w; i++) f->panel[j + i] = -i;
      j += w;
    }
  }

  // Update lists.
  envfreep(env, &f->updbeg);
  envfreep(env, &f->updsrc);
  envfreep(env, &f->updpos);
  f->updbeg = envzalloc<int>(env, static_cast<size_t>(n) + 1);
  if (!f->updbeg) return OUT_OF_MEMORY;
  auto panelof = [&](int r) { return f->panel[r] < 0 ? r + f->panel[r] : r; };
  // The first pass counts the updates per target panel, one slot ahead, so that the running sum
  // turns the counts into start offsets. The second pass fills the lists.
  for (int pass = 0; pass < 2; pass++) {
    int *fill = nullptr;
    if (pass == 1) {
      for (int j = 0; j < n; j++) f->updbeg[j + 1] += f->updbeg[j];
      int total = f->updbeg[n];
      f->updsrc = envalloc<int>(env, static_cast<size_t>(std::max(total, 1)));
      f->updpos = envalloc<int>(env, static_cast<size_t>(std::max(total, 1)));
      fill = s.take<int>(n + 1);
      if (!f->updsrc || !f->updpos || !fill) return OUT_OF_MEMORY;
      std::memcpy(fill, f->updbeg, sizeof(int) * (static_cast<size_t>(n) + 1));
    }
    for (int fc = 0; fc < n; fc += f->supernode[fc]) {
      const int z = f->supernode[fc];
      const int *lst = f->colrows[fc];
      int prev = -1;
      for (int i = z; i < f->colcount[fc]; i++) {
        int tp = panelof(lst[i]);
        // Rows are sorted, so rows of one panel are adjacent and one entry per panel is enough.
        // With rows 10, 12, 15 and panels starting at 10 and 13, the entries point at the first
        // and the third row.
        if (tp == prev) continue;
        prev = tp;
        if (pass == 0) {
          f->updbeg[tp + 1]++;
        } else {
          f->updsrc[fill[tp]] = fc;
          f->updpos[fill[tp]++] = i;
        }
      }
    }
  }

  // Subtree tasks.
  {
    double *W = s.take<double>(n + 1, true);
    int *tstart = s.take<int>(n + 1);
    int *tend = s.take<int>(n + 1);
    char *ref = s.take<char>(n + 1, true);
    int *snfirstof = s.take<int>(n + 1);
    if (!W || !tstart || !tend || !ref || !snfirstof) return OUT_OF_MEMORY;
    for (int j = 0; j < n; j++) {
      const int cc = f->colcount[j];
      W[j] += cc;
      // Charges the update work to the column that receives it, not to the one that causes it.
      for (int i = 1; i < cc; i++) W[f->colrows[j][i]] += 2.0 * (cc - i);
    }
    // Adds each column's total to its parent. Ascending order makes W[j] the work of the whole
    // subtree by the time it is passed on, and W[n] collects the roots.
    for (int j = 0; j < n; j++) {
      if (f->colcount[j] >= 2) W[f->colrows[j][1]] += W[j];
      else W[n] += W[j];
    }
    for (int fc = 0; fc < n; fc += f->supernode[fc])
      for (int k = 0; k < f->supernode[fc]; k++) snfirstof[fc + k] = fc;
    const int T = std::max(f->nthreads, 1);
    // A subtree task may hold a tenth of one thread's share: a total of 8e8 on 4 threads gives
    // 2e7. The floor of 1e6 keeps tasks from getting too small.
    const double theta = std::max(1e6, W[n] / T / 10);
    int nt = 0;
    auto addpanels = [&](int fc, int end) {
      for (int j = fc; j < end; j += f->panel[j]) {
        tstart[nt] = j;
        tend[nt++] = j + f->panel[j];
      }
    };
    int fc = 0;
    while (fc < n && fc < nrows) {
      const int end = fc + f->supernode[fc];
      const int last = end - 1;
      if (f->colcount[last] < 2) {
        addpanels(fc, end);
        fc = end;
        continue;
      }
      int topend = -1;
      int cur = fc;
      while (true) {
        int curlast = cur + f->supernode[cur] - 1;
        if (f->colcount[curlast] < 2) break;
        int pfirst = snfirstof[f->colrows[curlast][1]];
        int plast = pfirst + f->supernode[pfirst] - 1;
        // Climbs from fc while the parent's whole subtree fits in theta and is still among the
        // rows. The postorder keeps a subtree's columns contiguous, so the range from fc to topend
        // can be one task.
        if (!(W[plast] <= theta && pfirst < nrows)) break;
        topend = plast + 1;
        cur = pfirst;
        if (!(topend < nrows && f->colcount[plast] >= 2)) break;
      }
      if (topend > 0) {
        tstart[nt] = fc;
        tend[nt++] = topend;
        fc = topend;
      } else {
        // No ancestor could be taken in, so the supernode is split into one task per panel.
        addpanels(fc, end);
        fc = end;
      }
    }
    for (; fc < n; fc += f->supernode[fc]) addpanels(fc, fc + f->supernode[fc]);
    for (int i = 0; i < nt; i++) {
      int last = tend[i] - 1;
      // Marks the columns that a task's last column updates. A task with no marked column waits
      // for no other task.
      for (int r = 1; r < f->colcount[last]; r++) ref[f->colrows[last][r]] = 1;
    }
    auto referenced = [&](int i) {
      for (int j = tstart[i]; j < tend[i]; j++)
        if (ref[j]) return true;
      return false;
    };
    int kept = 0;
    for (int i = 0; i < nt;) {
      int st = tstart[i], en = tend[i];
      int j = i + 1;
      if (!referenced(i)) {
        double sum = W[tend[i] - 1];
        // Joins neighbouring tasks that wait for nothing while their work stays within 1e6. For
        // 4e5, 5e5 and 3e5 the first two join at 9e5 and the third starts a new task.
        while (j < nt && !referenced(j) && sum + W[tend[j] - 1] <= 1e6) {
          sum += W[tend[j] - 1];
          en = tend[j];
          j++;
        }
      }
      tstart[kept] = st;
      tend[kept++] = en;
      i = j;
    }
    envfreep(env, &f->taskstart);
    envfreep(env, &f->taskend);
    f->ntasks = kept;
    f->taskstart = envalloc<int>(env, static_cast<size_t>(std::max(kept, 1)));
    f->taskend = envalloc<int>(env, static_cast<size_t>(std::max(kept, 1)));
    if (!f->taskstart || !f->taskend) return OUT_OF_MEMORY;
    std::memcpy(f->taskstart, tstart, sizeof(int) * static_cast<size_t>(kept));
    std::memcpy(f->taskend, tend, sizeof(int) * static_cast<size_t>(kept));
  }

  return 0;
}

}  // namespace

// Replaces the row lists and counts of f by those of the new numbering and turns perm into vertex
// to final column. A return of 0 can also mean that a limit was hit, so the caller has to look at
// model->status as well.
int symbolicfactor(Model *model, BarrierWork *work, BarrierFactor *f, WorkCounter *counter) {
  Env *env = model->env;
  const int n = f->n;
  const int nrows = effectiverows(f);
  Scratch s(env);
  ColumnLists cl;
  int err = buildcolumns(model, work, f, s, &cl);
  if (err) return err;
  int *invp = s.take<int>(n);
  if (!invp) return OUT_OF_MEMORY;
  for (int v = 0; v < n; v++) invp[f->perm[v]] = v;

  Tree t;
  if ((err = buildtree(f, cl, invp, nrows, s, t))) return err;
  amalgamate(f, cl, t);

  // Postorder of the remaining supernodes, row supernodes first.
  const int ns = t.ns;
  int *order = s.take<int>(ns + 1);
  int *stack = s.take<int>(ns + 1);
  int *iter = s.take<int>(ns + 1);
  int *newnum = s.take<int>(n);
  if (!order || !stack || !iter || !newnum) return OUT_OF_MEMORY;
  int no = 0;
  {
    int sp = 0;
    // Walks the tree with an explicit stack, so deep trees do not exhaust the call stack. A
    // supernode is written only after all its children.
    for (int r = t.chead[ns]; r >= 0; r = t.cnext[r]) {
      stack[sp] = r;
      iter[sp++] = t.chead[r];
      while (sp > 0) {
        int c = iter[sp - 1];
        if (c >= 0) {
          iter[sp - 1] = t.cnext[c];
          stack[sp] = c;
          iter[sp++] = t.chead[c];
        } else {
          order[no++] = stack[--sp];
        }
      }
    }
  }
  // Moves supernodes of dense vertices behind the rows and keeps the postorder within each group.
  // Later loops rely on this when they take a position of nrows or more for a dense vertex.
  std::stable_partition(order, order + no, [&](int sn) { return t.side[sn] == 0; });
  int *newfirst = s.take<int>(ns + 1);
  if (!newfirst) return OUT_OF_MEMORY;
  int next = 0;
  for (int i = 0; i < no; i++) {
    int sn = order[i];
    newfirst[sn] = next;
    // Numbers the columns of a supernode consecutively, which lets one row list serve them all.
    for (int c = t.colhead[sn]; c >= 0; c = t.colnext[c]) newnum[c] = next++;
  }

  // Final row lists.
  int64_t indexlen = 0;
  for (int i = 0; i < no; i++) {
    int sn = order[i];
    indexlen += t.size[sn] + (f->colcount[t.top[sn]] - 1);
  }
  int *indices = envalloc<int>(env, static_cast<size_t>(std::max<int64_t>(indexlen, 1)));
  int *colcount = envalloc<int>(env, static_cast<size_t>(std::max(n, 1)));
  int *supernode = envalloc<int>(env, static_cast<size_t>(std::max(n, 1)));
  if (!indices || !colcount || !supernode) {
    envfree(env, indices);
    envfree(env, colcount);
    envfree(env, supernode);
    return OUT_OF_MEMORY;
  }
  int64_t pos = 0;
  unsigned __int128 nz = 0;
  double ops = 0, small = 0;
  for (int i = 0; i < no; i++) {
    int sn = order[i];
    const int fc = newfirst[sn], z = t.size[sn];
    int *lst = indices + pos;
    for (int k = 0; k < z; k++) lst[k] = fc + k;
    // Still the list in the old numbering, so f->indices and f->colcount must live until this loop
    // is done. Entry 0 is the diagonal and is skipped when copying.
    const int *below = f->indices + cl.off[t.top[sn]];
    const int nb = f->colcount[t.top[sn]] - 1;
    for (int k = 0; k < nb; k++) lst[z + k] = newnum[below[k + 1]];
    sortint(z + nb, lst);
    const int r = z + nb;
    for (int k = 0; k < z; k++) {
      colcount[fc + k] = r - k;
      // Column k of the supernode uses the shared list from entry k on. These pointers lead into
      // indices, which must not be moved or freed while colrows is in use.
      f->colrows[fc + k] = lst + k;
      supernode[fc + k] = k == 0 ? z : -k;
    }
    // Entries of a trapezoid: r = 5 and z = 2 give 10 - 1 = 9, that is 5 + 4. The sum is kept in
    // 128 bits so that the test against INT64_MAX below sees the true value.
    nz += static_cast<unsigned __int128>(r) * static_cast<unsigned>(z) - static_cast<uint64_t>(z) * (z - 1) / 2;
    // Sums the squared column lengths, for r = 5 and z = 2 as 55 - 14 = 41 = 25 + 16.
    double o = sumsq(r) - sumsq(r - z);
    ops += o;
    if (z <= 4) small += o;
    pos += r;
  }
  envfree(env, f->indices);
  f->indices = indices;
  f->indexcap = indexlen;
  f->indexlen = indexlen;
  envfree(env, f->colcount);
  f->colcount = colcount;
  envfreep(env, &f->supernode);
  f->supernode = supernode;
  if (nz > static_cast<unsigned __int128>(INT64_MAX)) return OUT_OF_MEMORY;
  f->factornz = static_cast<int64_t>(nz);
  f->factorops = ops;
  f->smallops = small;
  f->formops = 0;
  if (f->mode == 0 && work) {
    const ProblemData *pd = currentpdata(model);
    double form = 0;
    for (int j = 0; j < pd->numvars; j++) {
      // Dense columns stay out of the matrix product, so they add nothing to the cost of forming
      // it. Cones with a dense position are left out below for the same reason.
      if (work->densecol && work->densecol[j] >= 0) continue;
      form += static_cast<double>(pd->vlen[j]) * pd->vlen[j];
    }
    if (work->conerows1)
      for (int c = 0; c < work->ncones; c++) {
        if (work->conepos && work->conepos[c] >= 0) continue;
        double r = work->conerows1[c + 1] - work->conerows1[c];
        form += r * r;
      }
    f->formops = form;
  }

  // Needs the final row lists as well as factorops and formops, which steer the panel width.
  if ((err = layoutpanels(env, f))) return err;

  // Dense-row and dense-column lists.
  if (f->densecols && work && work->ndense > 0) {
    const int k = work->ndense;
    envfreep(env, &f->densebeg);
    envfreep(env, &f->densesn);
    envfreep(env, &f->densepos);
    f->densebeg = envzalloc<int64_t>(env, static_cast<size_t>(k) + 1);
    if (!f->densebeg) return OUT_OF_MEMORY;
    for (int pass = 0; pass < 2; pass++) {
      int64_t *fill = nullptr;
      if (pass == 1) {
        for (int u = 0; u < k; u++) f->densebeg[u + 1] += f->densebeg[u];
        size_t total = static_cast<size_t>(std::max<int64_t>(f->densebeg[k], 1));
        f->densesn = envalloc<int>(env, total);
        f->densepos = envalloc<int64_t>(env, total);
        fill = s.take<int64_t>(static_cast<size_t>(k) + 1);
        if (!f->densesn || !f->densepos || !fill) return OUT_OF_MEMORY;
        std::memcpy(fill, f->densebeg, sizeof(int64_t) * (static_cast<size_t>(k) + 1));
      }
      // Lists for each dense vertex the row supernodes whose rows include it, with the place in
      // the row list. Counting and filling use the same two passes as the update lists.
      for (int fc = 0; fc < n && fc < nrows; fc += f->supernode[fc]) {
        for (int i = f->supernode[fc]; i < f->colcount[fc]; i++) {
          int r = f->colrows[fc][i];
          if (r < nrows) continue;
          int u = r - nrows;
          if (u >= k) continue;
          if (pass == 0) f->densebeg[u + 1]++;
          else {
            f->densesn[fill[u]] = fc;
            f->densepos[fill[u]++] = i;
          }
        }
      }
    }
    // Column lists of the product-form updates.
    envfreep(env, &f->densecolbeg);
    envfreep(env, &f->densecollist);
    envfreep(env, &f->densebeta);
    envfreep(env, &f->denseh);
    f->densecolbeg = envzalloc<int64_t>(env, static_cast<size_t>(k) + 1);
    char *in = s.take<char>(n, true);
    int *cur = s.take<int>(n);
    if (!f->densecolbeg || !in || !cur) return OUT_OF_MEMORY;
    int64_t cap = 0, used = 0;
    double dense = 0;
    for (int u = 0; u < k; u++) {
      int len = 0;
      for (int64_t e = f->densebeg[u]; e < f->densebeg[u + 1]; e++) {
        int fc = f->densesn[e];
        for (int c = fc; c < fc + f->supernode[fc]; c++)
          if (!in[c]) {
            in[c] = 1;
            cur[len++] = c;
          }
      }
      for (int up = 0; up < u; up++) {
        const int *ul = f->densecollist + f->densecolbeg[up];
        const int64_t ulen = f->densecolbeg[up + 1] - f->densecolbeg[up];
        // If an earlier list shares a column with this one, all its columns after the first shared
        // one are added. With {2, 5, 8} earlier and {5, 6} now, the result is {5, 6, 8}; column 2
        // lies before the shared 5 and stays out. This needs sorted lists.
        int64_t firstcommon = -1;
        for (int64_t e = 0; e < ulen; e++)
          if (in[ul[e]]) {
            firstcommon = e;
            break;
          }
        if (firstcommon < 0) continue;
        for (int64_t e = firstcommon + 1; e < ulen; e++)
          if (!in[ul[e]]) {
            in[ul[e]] = 1;
            cur[len++] = ul[e];
          }
        // Limits are checked only once the work has grown large. On a stop the function returns 0
        // with the reason in model->status, before perm is brought to the new numbering.
        if (static_cast<double>(u + 1) * len > 1e9) {
          if (int st = checklimits(env, counter)) {
            model->status = st;
            return 0;
          }
        }
      }
      sortint(len, cur);
      if (used + len > cap) {
        int64_t ncap = std::max<int64_t>(used + len, 2 * cap + 16);
        if (!envresize(env, &f->densecollist, static_cast<size_t>(ncap))) return OUT_OF_MEMORY;
        cap = ncap;
      }
      std::memcpy(f->densecollist + used, cur, sizeof(int) * static_cast<size_t>(len));
      // Resets only the marks that were set, so that the next list starts from an empty set.
      for (int i = 0; i < len; i++) in[cur[i]] = 0;
      used += len;
      f->densecolbeg[u + 1] = used;
      // Each entry costs a fixed 10 plus 3 for every dense item still to come: 4 entries with k =
      // 3 and u = 0 count 4 * 16 = 64.
      dense += static_cast<double>(len) * (10 + 3.0 * (k - 1 - u));
    }
    f->densebeta = envzalloc<double>(env, static_cast<size_t>(std::max<int64_t>(used, 1)));
    f->denseh = envzalloc<double>(env, static_cast<size_t>(std::max<int64_t>(used, 1)));
    if (!f->densebeta || !f->denseh) return OUT_OF_MEMORY;
    f->denseops = dense;
  }

  // Final permutation: vertex -> new column.
  for (int v = 0; v < n; v++) f->perm[v] = newnum[f->perm[v]];

  if (model->status == 1) {
    estimatefactorcost(model, work, f);
    if (f->nthreads > 1 && !threadspay(f)) return singlethreadfactor(model, work, f);
  }
  return 0;
}

// The panels and tasks depend on the thread count, so both the layout and the estimates are redone
// after lowering it.
int singlethreadfactor(Model *model, BarrierWork *work, BarrierFactor *f) {
  if (f->nthreads <= 1) return 0;
  f->nthreads = 1;
  if (int err = layoutpanels(model->env, f)) return err;
  estimatefactorcost(model, work, f);
  return 0;
}

// Derives the predicted times from the counts of symbolicfactor and the current thread count. With
// work present it also sets ncorr and ntrialweights, from the cost of a solve relative to that of
// a factorisation.
void estimatefactorcost(Model *model, BarrierWork *work, BarrierFactor *f) {
  const double nz = static_cast<double>(f->factornz), ops = f->factorops, small = f->smallops;
  const double form = f->formops, frac = f->blockformfrac, dense = f->denseops;
  const double T = std::max(f->nthreads, 1);
  f->solveops = 2 * nz;
  const int isa = getvectorisa();
  const double D = isa == 512 ? 50 : isa == 2 ? 30 : isa == 1 ? 18 : 10;
  // The dense kernels (dgemm_, dtrsm_) of all threads run one at a time:
  // the serial OpenBLAS is not safe for concurrent calls, so every call
  // takes the process-wide BLAS lock. Only the rest of the work shrinks
  // with the thread count.
  const double kernels = (ops - small + form * frac) / D;
  const double base = 8 * nz + small / 5 + 2 * form * (1 - frac) + kernels;
  // Only the part outside the kernels shrinks with the threads: for T = 8 the factor is about
  // 0.15. The dense part and the charge per column stay as they are.
  f->partime = kernels + (base - kernels) * std::pow(T, -0.9) + dense + 75.0 * f->n;
  f->seqtime = base + dense + 75.0 * f->n;
  if (!work) return;
  const ProblemData *pd = currentpdata(model);
  const double anz = pd ? static_cast<double>(pd->numnz) : 0;
  work->matvecwork = 2 * anz;
  // An empty factor has no predicted time, and the ratio below would divide by zero.
  if (f->n == 0) {
    work->ncorr = 1;
    work->ntrialweights = 3;
    return;
  }
  double o = (4 * anz + f->solveops) / f->partime;
  double q = 0.1 / o;
  // The cheaper a solve is relative to a factorisation, the larger ncorr gets, within 1 to 20. A
  // ratio of 0.03 gives q = 3.33, hence 3, and 5 trial weights.
  work->ncorr = q >= 20 ? 20 : q <= 1 ? 1 : static_cast<int>(std::floor(q));
  work->ntrialweights = o <= 0.2 ? 5 : 3;
}

// Rounds to the coarsest power of ten that changes x by less than a tenth. 960 becomes 1000; 1234
// becomes 1200, because 1000 would be off by 234. Expects x >= 0, and small values come back
// unrounded.
double roundsignificant(double x) {
  if (x == 0) x = 1e-10;
  int p = static_cast<int>(std::trunc(std::log(x) / std::log(10.0))) + 1;
  if (p <= 0) return x;
  for (int k = p; k >= 1; k--) {
    double scale = std::pow(10.0, k);
    double r = std::floor(x / scale + 0.5) * scale;
    if (std::fabs(r - x) < 0.1 * x) return r;
  }
  return x;
}

int printbarstats(Model *model, BarrierWork *work, BarrierFactor *f) {
  Env *env = model->env;
  // Silent unless the log goes somewhere: OutputFlag 0 still forwards to a
  // parent's callback or, in a worker process, to the client.
  const Env *root = env->master ? env->master : env;
  const bool forwarded = env->OutputFlag == 0 && (hasactivecallback(env) || root->remoterole < 0);
  // Leaves before the cost probe, so a silent run does not pay for it.
  if (env->OutputFlag < 1 && !forwarded) return 0;
  double bytes = 0, seconds = 0;
  int err = probefactorcost(model, work, f, &bytes, &seconds);
  if (err) return err;
  logprintf(env, "\n");
  logprintf(env, f->mode == 1 ? "Q statistics:\n" : "Barrier statistics:\n");
  if (work && work->ndense) logprintf(env, " Dense cols : %d\n", work->ndense);
  if (work && work->nfree) logprintf(env, " Free vars  : %d\n", work->nfree);
  if (f->mode == 1) {
    double qnz = (f->matbeg && work) ? static_cast<double>(f->matbeg[work->cols]) : 0;
    logprintf(env, " Q NZ       : %.3e\n", qnz);
  } else {
    logprintf(env, " AA' NZ     : %.3e\n", work ? static_cast<double>(work->nepnz) / 2 : 0.0);
  }
  // Memory in whole megabytes after rounding: 1234 MB becomes 1200 and is printed as 1.2 GB. A
  // value of 0 drops the memory remark.
  const double M = std::floor(roundsignificant(bytes / 1e6) + 0.5);
  const double fnz = static_cast<double>(f->factornz);
  if (M >= 1000) logprintf(env, " Factor NZ  : %.3e (roughly %.1f %s of memory)\n", fnz, M / 1000, "GB");
  else if (M >= 1) logprintf(env, " Factor NZ  : %.3e (roughly %.0f %s of memory)\n", fnz, M, "MB");
  else logprintf(env, " Factor NZ  : %.3e\n", fnz);
  const double S = roundsignificant(seconds);
  if (f->mode == 1 || (work && work->gpu)) {
    logprintf(env, " Factor Ops : %.3e\n", f->factorops);
  } else {
    const double S1 = std::floor(S + 0.5);
    if (S1 == 0) logprintf(env, " Factor Ops : %.3e (less than 1 second per iteration)\n", f->factorops);
    else if (S1 == 1) logprintf(env, " Factor Ops : %.3e (roughly %.0f second per iteration)\n", f->factorops, 1.0);
    else logprintf(env, " Factor Ops : %.3e (roughly %.0f seconds per iteration)\n", f->factorops, S1);
  }
  logprintf(env, " Threads    : %d\n", f->nthreads);
  return 0;
}

// Applies pos, which maps old to new row numbers, to the matrix and to every array held per row.
// scratch needs room for the larger of the row count and the number of dense items. Column entries
// keep their places, so their row indices may end up unsorted until buildrowpositions sorts them.
void permutebarrierrows(Model *model, BarrierWork *work, const int *pos, double *scratch) {
  Env *env = model->env;
  ProblemData *pd = currentpdata(model);
  const int m = pd->numconstrs, n = pd->numvars;
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) pd->vind[e] = pos[pd->vind[e]];
  auto permute = [&](double *a) {
    if (!a) return;
    for (int i = 0; i < m; i++) scratch[pos[i]] = a[i];
    std::memcpy(a, scratch, sizeof(double) * static_cast<size_t>(m));
  };
  // The sense characters travel through the double buffer, which holds such small integers
  // exactly, so no second buffer is needed.
  for (int i = 0; i < m; i++) scratch[pos[i]] = static_cast<unsigned char>(pd->sense[i]);
  for (int i = 0; i < m; i++) pd->sense[i] = static_cast<char>(static_cast<int>(scratch[i]));
  permute(pd->rhs);
  if (work) {
    permute(work->rhs);
    if (work->x) permute(work->x + n);
    if (work->z) permute(work->z + n);
    permute(work->y);
    if (work->ndense > 0 && work->denselist) {
      const int k = work->ndense;
      // Dense items have the vertices from m on, and pos must map that range onto itself;
      // subtracting m gives the new slot.
      for (int i = 0; i < k; i++) scratch[pos[m + i] - m] = work->denselist[i];
      for (int j = 0; j < k; j++) {
        int c = static_cast<int>(scratch[j]);
        work->denselist[j] = c;
        // Rebuilds the inverse maps to match the reordered list. Values below cols are columns,
        // and the others are cones offset by cols.
        if (c < work->cols) work->densecol[c] = j;
        else if (work->conepos) work->conepos[c - work->cols] = j;
      }
    }
  }
  // The row-wise copy no longer matches; the caller rebuilds it.
  freerowmatrix(env, &pd->rowmatrix);
}

// Builds nepmap, which gives for each entry of the row-wise matrix its place in the column-wise
// storage. work owns the map, and the previous one is freed. Cone rows are rebuilt afterwards if
// there are cones.
int buildrowpositions(Model *model, BarrierWork *work) {
  Env *env = model->env;
  ProblemData *pd = currentpdata(model);
  const int m = pd->numconstrs, n = pd->numvars;
  // The cursors below rely on ascending rows within each column.
  for (int j = 0; j < n; j++) sortintdbl(pd->vlen[j], pd->vind + pd->vbeg[j], pd->vval + pd->vbeg[j]);
  const RowMatrix *rm = pd->rowmatrix;
  if (!rm && m > 0) {
    if (int err = buildrowmatrix(model)) return err;
    rm = pd->rowmatrix;
  }
  const int64_t slots = n > 0 ? pd->vbeg[n - 1] + pd->vlen[n - 1] : 0;
  int64_t *cursor = envalloc<int64_t>(env, static_cast<size_t>(std::max(n, 1)));
  int64_t *map = envalloc<int64_t>(env, static_cast<size_t>(std::max<int64_t>(slots, 1)));
  if (!cursor || !map) {
    envfree(env, cursor);
    envfree(env, map);
    return OUT_OF_MEMORY;
  }
  for (int j = 0; j < n; j++) cursor[j] = pd->vbeg[j];
  // Visiting rows in ascending order meets the entries of a column in storage order, so each
  // cursor just moves on by one. A column starting at 4 with rows 1 and 3 maps them to 4 and 5.
  for (int i = 0; i < m; i++)
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) map[e] = cursor[rm->rowind[e]]++;
  envfree(env, cursor);
  envfreep(env, &work->nepmap);
  work->nepmap = map;
  if (work->ncones > 0) return buildconerows(model, work);
  return 0;
}

// Decides by shape first: more than 5 rows per variable gives 1, fewer than 2 gives 0. Only
// between these are equality rows and free variables counted.
int choosedualform(const ProblemData *pd) {
  const int m = pd->numconstrs, n = pd->numvars;
  if (m < 1) return n < 1 ? 1 : 0;
  // The products are formed in 64 bits, so a large n cannot overflow them.
  if (m > 5 * static_cast<int64_t>(n)) return 1;
  if (m < 2 * static_cast<int64_t>(n)) return 0;
  int e = 0, fr = 0;
  for (int i = 0; i < m; i++)
    if (pd->sense[i] == '=') e++;
  for (int j = 0; j < n; j++)
    if (pd->lb[j] <= -1e30 && pd->ub[j] >= 1e30) fr++;
  // With 300 rows, 100 variables, 30 equalities and 20 free variables the test 30 < 40 gives 1;
  // with 15 free variables 30 < 30 fails and gives 0.
  return (e == 0 || (fr > 0 && e < 2 * fr)) ? 1 : 0;
}

}  // namespace tvk

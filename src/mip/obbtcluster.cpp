/*
 * Groups candidate columns that share rows, then measures how far a bound change in a group
 * spreads. Two candidates tied to the two values of one binary are merged into a single item.
 * Items then meet a set of centroids in random order, pass after pass: an item joins the closest
 * centroid when it is similar enough and otherwise tries to open a new cluster. The row marks that
 * profile building and similarity share must be all zero between two items. Scoring is a separate
 * step that takes the finished cluster numbers and probes members in a global domain, undoing each
 * probe.
 */
#include "mip/obbtcluster.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int MAXCLUSTERS = 100;

// A sparse centroid: rows ascending with their weights.
struct Centroid {
  int32_t *row = nullptr;
  double *wt = nullptr;
  int64_t count = 0;
  int64_t cap = 0;
  // The last pass in which an item joined, and how many joined in that pass; together they decide
  // which clusters are stale when the slots run out.
  int32_t sweep = 0;
  int32_t items = 0;
};

// Makes room for need entries in both arrays, by doubling: an empty centroid asked for 5 gets 21,
// raised to 128. The new capacity is recorded after both arrays have grown, so a failure in
// between leaves cap true for both. False means no memory or more than 1e9 entries.
bool growcentroid(Env *env, Centroid *c, int64_t need) {
  if (need <= c->cap) return true;
  int64_t cap = c->cap ? c->cap : need + 16;
  while (cap < need) cap *= 2;
  cap = std::max<int64_t>(cap, 128);
  cap = std::min<int64_t>(cap, 1000000000);
  if (cap < need) return false;
  if (!envresize(env, &c->row, static_cast<size_t>(cap)) || !envresize(env, &c->wt, static_cast<size_t>(cap)))
    return false;
  c->cap = cap;
  return true;
}

void freecentroid(Env *env, Centroid *c) {
  envfreep(env, &c->row);
  envfreep(env, &c->wt);
  c->count = c->cap = 0;
}

// An integer column counts as binary when each of its global bounds is 0 or 1, so a column fixed
// at either value qualifies too.
bool isbinary(const MipWork *mip, int j, const double *lb, const double *ub) {
  char t = mip->vtype[j];
  return t == 'B' || (t == 'I' && (lb[j] == 0 || lb[j] == 1) && (ub[j] == 0 || ub[j] == 1));
}

// Ties x <= u b, y <= u' (1 - b): marks -3 (first kind) and -4 (second
// kind) while a binary's two rows are looked at; a tie leaves the second
// side holding the first side and the first side -(second) - 5.
void findties(MipWork *mip, const ProblemData *pd, const RowMatrix *rm, int32_t *mark, WorkCounter *counter) {
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  const int n = pd->numvars;
  double work = 0;
  for (int b = 0; b < n; b++) {
    // A binary with exactly two entries has no role besides the two rows looked at here.
    if (pd->vlen[b] != 2 || !isbinary(mip, b, lb, ub)) continue;
    int side[2] = {-1, -1}, kind[2] = {0, 0};
    for (int q = 0; q < 2; q++) {
      int64_t p = pd->vbeg[b] + q;
      int i = pd->vind[p];
      double cb = pd->vval[p];
      work += 4;
      if (rm->rowend[i] - rm->rowbeg[i] != 2) continue;
      int64_t r0 = rm->rowbeg[i];
      int other = rm->rowind[r0] == b ? rm->rowind[r0 + 1] : rm->rowind[r0];
      double v = rm->rowind[r0] == b ? rm->rowval[r0 + 1] : rm->rowval[r0];
      // The other column must be a candidate no tie has claimed yet. Marking it below also stops
      // the binary's second row from naming the same column again.
      if (other == b || mark[other] != -2 || isbinary(mip, other, lb, ub) || v < 1e-10) continue;
      double r = pd->rhs[i], t = cb / v;
      if (pd->sense[i] == '=') continue;
      // With v = 1, the row x - 10 b <= 0 gives r = 0 and t = -10, the first kind; y + 8 b <= 8
      // gives r = t = 8, the second kind. Then b = 0 forces x <= 0 and b = 1 forces y <= 0.
      if (std::fabs(r) <= 1e-10 && t < -1e-10) kind[q] = 1;
      else if (std::fabs(r - t) <= 1e-10) kind[q] = 2;
      else continue;
      side[q] = other;
      mark[other] = kind[q] == 1 ? -3 : -4;
    }
    int first = -1, second = -1;
    if (kind[0] == 1 && kind[1] == 2) first = side[0], second = side[1];
    if (kind[0] == 2 && kind[1] == 1) first = side[1], second = side[0];
    if (first >= 0 && second >= 0 && first != second) {
      mark[second] = first;
      // The offset keeps the value clear of the codes -1 to -4: with first 7 and second 3, mark[3]
      // = 7 and mark[7] = -8. A mark of -5 or less keeps the first side from becoming an item of
      // its own; it follows its partner.
      mark[first] = -second - 5;
    } else {
      // Without a full tie the temporary marks go back to -2, so the columns remain plain
      // candidates and can still be tied through a later binary.
      for (int q = 0; q < 2; q++)
        if (side[q] >= 0 && (mark[side[q]] == -3 || mark[side[q]] == -4)) mark[side[q]] = -2;
    }
  }
  workcounteradd(counter, work);
}

// Owns the centroids; the destructor goes over all slots, live or not, so an early return on lack
// of memory releases them as well.
struct Clustering {
  Env *env = nullptr;
  Centroid cl[MAXCLUSTERS];
  int live = 0;
  ~Clustering() {
    for (int k = 0; k < MAXCLUSTERS; k++) freecentroid(env, &cl[k]);
  }
};

// Cosine of the centroid, which has length 1, and the 0/1 profile, whose length is sqrt(size). A
// centroid of four rows at 0.5 that shares three with a profile of four gives 1.5 / 2 = 0.75. Two
// empty vectors count as equal.
double similarity(const Centroid &c, const unsigned char *marks, int size, double *work) {
  if (size == 0 && c.count == 0) return 1.0;
  if (size == 0 || c.count == 0) return 0.0;
  double s = 0;
  for (int64_t k = 0; k < c.count; k++)
    if (marks[c.row[k]]) s += c.wt[k];
  *work += 3.0 * c.count + 1;
  return std::min(1.0, s / std::sqrt(static_cast<double>(size)));
}

// Adds eta / sqrt(n) on the profile's rows, drops small weights and
// normalises.
bool absorb(Env *env, Centroid *c, const int32_t *profile, int size, const unsigned char *marks, double eta) {
  // With eta 0.5 and a profile of four rows, each gets 0.25. Four centroid rows at 0.5, three of
  // them shared, become 0.75 three times and 0.5, plus 0.25 for the new row; the length is
  // sqrt(2), so the weights end at about 0.53, 0.35 and 0.18.
  double add = eta / std::sqrt(static_cast<double>(size));
  int64_t appended = 0;
  // Rows of the profile the centroid already has get the weight in place.
  for (int64_t k = 0; k < c->count; k++)
    if (marks[c->row[k]]) c->wt[k] += add;
  int64_t base = c->count;
  for (int q = 0; q < size; q++) {
    int r = profile[q];
    // The search covers just the old, sorted part. Appended rows need no check because the profile
    // names a row once.
    bool have = std::binary_search(c->row, c->row + base, r);
    if (have) continue;
    if (!growcentroid(env, c, c->count + 1)) return false;
    c->row[c->count] = r;
    c->wt[c->count++] = add;
    appended++;
  }
  // The order must be restored before returning, since the next binary search relies on it.
  if (appended) {
    // Sort by row: an insertion pass over pairs.
    for (int64_t a = 1; a < c->count; a++) {
      int32_t r = c->row[a];
      double v = c->wt[a];
      int64_t b = a;
      for (; b > 0 && c->row[b - 1] > r; b--) {
        c->row[b] = c->row[b - 1];
        c->wt[b] = c->wt[b - 1];
      }
      c->row[b] = r;
      c->wt[b] = v;
    }
  }
  int64_t k2 = 0;
  double norm = 0;
  for (int64_t k = 0; k < c->count; k++)
    if (c->wt[k] > 0.01) {
      c->row[k2] = c->row[k];
      c->wt[k2++] = c->wt[k];
      norm += c->wt[k] * c->wt[k];
    }
  c->count = k2;
  norm = std::sqrt(norm);
  if (norm > 0)
    for (int64_t k = 0; k < c->count; k++) c->wt[k] /= norm;
  return true;
}

}  // namespace

// The marks double as the duplicate test, so a row shared by column and partner is listed once. A
// second call with value 0 walks the same rows and resets them, which spares clearing the whole
// array; it also overwrites the profile.
void candrowprofile(int column, unsigned char *marks, int *size, int32_t *profile, const int64_t *colbeg,
                    const int32_t *collen, const int32_t *rowind, int partner, unsigned char value,
                    WorkCounter *counter) {
  int listed = 0;
  int cols[2] = {column, partner};
  for (int q = 0; q < 2; q++) {
    int c = cols[q];
    if (c < 0) continue;
    for (int64_t p = colbeg[c]; p < colbeg[c] + collen[c]; p++) {
      int r = rowind[p];
      if (marks[r] == value) continue;
      marks[r] = value;
      profile[listed++] = r;
    }
    workcounteradd(counter, 2.0 * collen[c]);
  }
  *size = value ? listed : 0;
}

int clusterobbtcands(MipWork *mip, int ncand, const int32_t *cands, int32_t *cluster, int *count,
                     WorkCounter *counter) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  *count = 0;
  // The early returns below rely on this: too few candidates, rows or items is no error, just a
  // result without clusters.
  for (int j = 0; j < n; j++) cluster[j] = -1;
  if (ncand <= 10 || m <= 4) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  MipBuf<int32_t> mark(env), items(env), partner(env), profile(env), assign(env);
  MipBuf<unsigned char> marks(env);
  if (!mark.alloc(static_cast<size_t>(n), -1) || !items.alloc(static_cast<size_t>(ncand) + 1, -1) ||
      !partner.alloc(static_cast<size_t>(ncand) + 1, -1) || !profile.alloc(static_cast<size_t>(m) + 1, 0) ||
      !assign.alloc(static_cast<size_t>(ncand) + 1, -1) || !marks.alloc(static_cast<size_t>(m), 0))
    return OOM;
  for (int k = 0; k < ncand; k++) mark[cands[k]] = -2;
  findties(mip, pd, rm, mark.p, counter);

  int nitems = 0;
  for (int k = 0; k < ncand; k++) {
    int c = cands[k];
    // An item needs more than 4 rows, in itself or in its partner; shorter profiles would say
    // little about shared structure.
    if (mark[c] == -2 && pd->vlen[c] > 4) items[nitems++] = c;
    else if (mark[c] >= 0 && (pd->vlen[c] > 4 || pd->vlen[mark[c]] > 4)) items[nitems++] = c;
  }
  workcounteradd(counter, 2.0 * (nitems + std::max(1, ncand)));
  if (nitems < 10) return 0;
  for (int k = 0; k < nitems; k++) partner[k] = mark[items[k]] >= 0 ? mark[items[k]] : -1;

  RandState rs{3 * static_cast<uint64_t>(mip->model->randstate) + 20041221ULL};
  Clustering C;
  C.env = env;
  double theta = 0.5, eta = 0.5, work = 0;
  int thirdfull = 0;
  for (int p = 0; p < 50; p++) {
    double minbest = 1.0;
    int maxitems = 0;
    bool dropped = false;
    for (int i = 0; i < nitems; i++) {
      // One step of a random shuffle, done as the pass goes along. The three arrays move together
      // so that slot i keeps describing one item.
      int sw = i + randint(&rs) % (nitems - i);
      std::swap(items[i], items[sw]);
      std::swap(partner[i], partner[sw]);
      std::swap(assign[i], assign[sw]);
      int size = 0;
      candrowprofile(items[i], marks.p, &size, profile.p, pd->vbeg, pd->vlen, pd->vind, partner[i], 1, counter);
      int best = -1;
      double bs = -1.0;
      for (int k = 0; k < C.live; k++) {
        double s = similarity(C.cl[k], marks.p, size, &work);
        if (s >= bs) bs = s, best = k;
      }
      // A first item without any cluster sets minbest to 0, so the first pass can't end the loop
      // as settled.
      if (C.live == 0) bs = 0.0;
      minbest = std::min(minbest, bs);
      if (best >= 0 && bs > theta) {
        Centroid &c = C.cl[best];
        assign[i] = best;
        // The count restarts with the first join of a pass, so it tells the size in the current
        // pass and not a running total.
        if (c.sweep < p) c.sweep = p, c.items = 1;
        else c.items++;
        if (size > 0 && !absorb(env, &c, profile.p, size, marks.p, eta)) return OOM;
        maxitems = std::max(maxitems, c.items);
      } else {
        if (C.live == MAXCLUSTERS && !dropped) {
          dropped = true;
          int map[MAXCLUSTERS];
          int kept = 0;
          for (int k = 0; k < C.live; k++) {
            Centroid &c = C.cl[k];
            // In pass 5 a cluster last joined in pass 3 goes, and so does one with a single item
            // in pass 4; one with two items in pass 4 or any in pass 5 stays. This is tried at
            // most once per pass.
            bool drop = c.sweep < p - 1 || (c.sweep == p - 1 && c.items <= 1);
            if (drop) {
              freecentroid(env, &c);
              map[k] = -1;
            } else {
              map[k] = kept;
              if (kept != k) {
                // The copy hands over the array pointers, so the source must be emptied, or the
                // destructor would free the same arrays twice.
                C.cl[kept] = c;
                c = Centroid{};
              }
              kept++;
            }
          }
          C.live = kept;
          // Cluster numbers held by items and by best have to follow the compaction; members of a
          // dropped cluster become unassigned.
          for (int q = 0; q < nitems; q++)
            if (assign[q] >= 0) assign[q] = map[assign[q]];
          if (best >= 0) best = map[best];
          work += 100 + 3.0 * nitems;
        }
        if (C.live < MAXCLUSTERS) {
          Centroid &c = C.cl[C.live];
          if (!growcentroid(env, &c, size + 1)) return OOM;
          for (int q = 0; q < size; q++) c.row[q] = profile[q];
          // Sorted rows and equal weights of 1 / sqrt(size) give the new centroid the order and
          // unit length the other helpers count on.
          std::sort(c.row, c.row + size);
          for (int q = 0; q < size; q++) c.wt[q] = 1.0 / std::sqrt(static_cast<double>(size));
          c.count = size;
          c.sweep = p;
          c.items = 1;
          assign[i] = C.live++;
        } else {
          // With all slots taken, similarity here is at most theta, so this accepts an item only
          // once theta has passed 0.7, from p = 26 on.
          assign[i] = best >= 0 && bs >= 0.7 ? best : -1;
        }
      }
      candrowprofile(items[i], marks.p, &size, profile.p, pd->vbeg, pd->vlen, pd->vind, partner[i], 0, counter);
    }
    workcounteradd(counter, work);
    work = 0;
    // Settled when the worst best-match of the pass reaches 0.7, or hopeless when no cluster was
    // joined up to 4 items. The line below gives up after three passes, not necessarily in a row,
    // that end with all slots in use.
    if (minbest >= 0.7 || maxitems < 4) break;
    if (C.live == MAXCLUSTERS && ++thirdfull >= 3) break;
    // Joining gets stricter and centroids move less with each pass: theta goes 0.5, 0.51, 0.5198
    // and eta 0.5, 0.485.
    theta = 1 - 0.98 * (1 - theta);
    eta *= 0.97;
  }

  // Clusters of at least two items, numbered in order.
  int sizes[MAXCLUSTERS] = {0}, number[MAXCLUSTERS];
  for (int q = 0; q < nitems; q++)
    if (assign[q] >= 0) sizes[assign[q]]++;
  int kept = 0;
  // Sizes 3, 1, 2 give the numbers 0, -1, 1 and a count of 2.
  for (int k = 0; k < C.live; k++) number[k] = sizes[k] >= 2 ? kept++ : -1;
  for (int q = 0; q < nitems; q++) {
    int c = assign[q] >= 0 ? number[assign[q]] : -1;
    cluster[items[q]] = c;
    if (partner[q] >= 0) cluster[partner[q]] = c;
  }
  workcounteradd(counter, 7.0 * nitems + C.live);
  *count = kept;
  return 0;
}

int scoreobbtclusters(NodeHandle *root, int ncand, const int32_t *cands, int nclusters, const int32_t *cluster,
                      double *scores, WorkCounter *counter) {
  if (ncand == 0) return 0;
  MipWork *mip = root->data->mip;
  Env *env = mipenv(mip);
  DomainStore *d = createdomainglobal(env, mip, 1, 2, 1, 0, 0, 1e100, counter);
  if (!d) return OOM;
  // An empty domain ends the call with 0 and leaves scores unwritten, so a caller has to look at
  // the node status as well.
  if (isdomaininfeas(d)) {
    setnodestatus(env, root, NODE_INFEASIBLE);
    freedomainstore(env, &d);
    return 0;
  }
  setdomaintol(d, 0.03);
  MipBuf<double> sum(env);
  MipBuf<int32_t> probes(env);
  if (!sum.alloc(static_cast<size_t>(nclusters) + 1, 0.0) || !probes.alloc(static_cast<size_t>(nclusters) + 1, 0)) {
    freedomainstore(env, &d);
    return OOM;
  }
  WorkTimer t;
  worktimerinitstart(&t, counter, 0);
  double W0 = mip->totalwork;
  int probed = 0, rc = 0;
  for (int k = 0; k < ncand && !rc; k++) {
    int j = cands[k], c = cluster[j];
    // A candidate adds two probes, so a cluster stops at 32.
    if (c < 0 || c >= nclusters || probes[c] > 30) continue;
    double l = getdomainlb(d)[j], u = getdomainub(d)[j];
    if (!(u - l > 1e-4)) continue;
    // The allowance for the work spent so far shrinks as candidates are probed: the factor is 1 at
    // the start, 0.5 after 100 and 0.01 from 9900 on.
    double cap = (0.1 * W0 + 1e8) * std::min(100.0, std::max(0.01, 100.0 / (probed + 100.0)));
    if (cap < worktimerwork(&t, counter)) break;
    probed++;
    bool integral = mip->vtype[j] != 'C';
    // A column in [0, 10] is probed with x >= 1 and x <= 9. For a binary the rounding below turns
    // 0.1 into 1 and 0.9 into 0, so both its values are tried.
    double step = 0.1 * std::min(u - l, 1e5);
    for (int dir = 0; dir < 2 && !rc; dir++) {
      double v;
      char sense;
      if (dir == 0) {
        v = l <= -1e30 ? -10000.0 : l + step;
        if (integral) v = std::ceil(v);
        sense = '>';
      } else {
        v = u >= 1e30 ? 10000.0 : u - step;
        if (integral) v = std::floor(v);
        sense = '<';
      }
      int before = d->nchglb + d->nchgub;
      rc = domainchgboundprop(d, j, sense, counter, v);
      sum[c] += d->nchglb + d->nchgub - before;
      probes[c]++;
      // Undoing here lets the next probe start from the same global domain, so the counts of
      // different members can be compared.
      domainundo(d, counter);
    }
    if (pollcallback(env, nullptr)) break;
    if (k % 10 == 0 && checklimits(env, counter)) break;
  }
  worktimerstop(&t, counter);
  freedomainstore(env, &d);
  if (rc) return rc;
  // A stop on a limit or on the work allowance still yields means over the probes done; a cluster
  // without probes gets 0.
  if (scores)
    for (int c = 0; c < nclusters; c++) scores[c] = probes[c] ? sum[c] / probes[c] : 0.0;
  return 0;
}

}  // namespace tvk

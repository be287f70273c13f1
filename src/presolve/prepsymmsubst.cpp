// Merging of symmetric columns at a restart. The symmetry record of the
// previous search lists generators as column pairs. A row-separable
// involution (kinds 3 and 4) folds the second column of each pair into the
// first and drops the second column's rows, which become copies of the
// first's; a generator of continuous columns (kind 5) joins its pairs into
// sets, and every set is substituted by its root.
#include <algorithm>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipwork.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubst.h"
#include "presolve/prepsymmsubst.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"
#include "runtime/unionfind.h"
#include "symmetry/symmrec.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double OVERLAP = 1e-10;

bool folding(int kind) { return kind == SYMM_SEPARABLE || kind == SYMM_CONTSEP; }

struct Merger {
  PresolveModel *pm = nullptr;
  Env *env = nullptr;
  SymmetryRec *rec = nullptr;
  int n = 0;
  // Forest of the folds: parent + 1, or 0 for a root.
  EnvBuf<int32_t> forest;
  // Roots taken by the item under check, and the bounds it changed.
  EnvBuf<int32_t> taken, takenlist;
  EnvBuf<int32_t> saved;
  EnvBuf<double> savedlb, savedub;
  int nsaved = 0;
  // Scratch of the continuous sets, taken before anything changes so that
  // running out of memory leaves the model as it was.
  EnvBuf<int32_t> parent, touched, map;
  EnvBuf<double> joinlb, joinub;
  UnionFind *uf = nullptr;

  ~Merger() { unionfindfree(env, &uf); }
  bool makescratch(int njoin);

  int pairs(int g) const { return (rec->genbeg[g + 1] - rec->genbeg[g]) / 2; }
  int first(int g, int p) const { return rec->entries[rec->genbeg[g] + 2 * p]; }
  int second(int g, int p) const { return rec->entries[rec->genbeg[g] + 2 * p + 1]; }

  int root(int j) const {
    while (forest[j] > 0) j = forest[j] - 1;
    return j;
  }
  bool overlap(int a, int b) const {
    return pm->lb[a] <= pm->ub[b] + OVERLAP && pm->lb[b] <= pm->ub[a] + OVERLAP;
  }
  void save(int j) {
    saved[nsaved] = j;
    savedlb[nsaved] = pm->lb[j];
    savedub[nsaved++] = pm->ub[j];
  }
  void intersect(int a, int b) {
    double l = std::max(pm->lb[a], pm->lb[b]), u = std::min(pm->ub[a], pm->ub[b]);
    pm->lb[a] = pm->lb[b] = l;
    pm->ub[a] = pm->ub[b] = u;
  }
  // Puts back the bounds the abandoned item changed, newest first.
  void restore() {
    while (nsaved > 0) {
      nsaved--;
      pm->lb[saved[nsaved]] = savedlb[nsaved];
      pm->ub[saved[nsaved]] = savedub[nsaved];
    }
  }

  void switchoffgencon();
  void conflictfilter();
  bool acceptable(int g);
  int fold(int g, int *merged);
  void removerow(int r);
  void dropfoldedsos();
  bool joinable(int g);
  bool emptyset(int r) const { return pm->lb[r] > pm->ub[r] + OVERLAP; }
  int joinsets(int *count, int activities);
};

bool Merger::makescratch(int njoin) {
  if (!forest.make(env, n) || !taken.make(env, n) || !takenlist.make(env, n) || !saved.make(env, 2 * n + 2) ||
      !savedlb.make(env, 2 * n + 2) || !savedub.make(env, 2 * n + 2))
    return false;
  if (njoin == 0) return true;
  if (!parent.make(env, n) || !touched.make(env, n) || !map.make(env, n) || !joinlb.make(env, n) ||
      !joinub.make(env, n))
    return false;
  return unionfindnew(env, &uf, n, parent.get(), touched.get()) == 0;
}

// With general constraints, a continuous generator that moves a column a
// general constraint uses (as a first column) is left alone.
void Merger::switchoffgencon() {
  double work = 0;
  for (int g = 0; g < rec->ngens; g++) {
    work += 1;
    if (rec->kinds[g] != SYMM_CONTOTHER) continue;
    for (int p = 0; p < pairs(g); p++) {
      work += 2;
      if (pm->colflags[first(g, p)] & PCF_GENCON) {
        rec->kinds[g] = 0;
        break;
      }
    }
  }
  prepcharge(pm, work);
}

// Two folding generators that share columns on both sides would fold into
// each other; the later one is switched off. forest serves as the labels.
void Merger::conflictfilter() {
  double work = 0;
  int label = 0;
  for (int g = 0; g < rec->ngens; g++) {
    if (!folding(rec->kinds[g])) continue;
    bool firsts = false, seconds = false;
    for (int p = 0; p < pairs(g); p++) {
      firsts |= forest[first(g, p)] != 0;
      seconds |= forest[second(g, p)] != 0;
    }
    work += 2.0 * pairs(g);
    if (firsts && seconds) {
      rec->kinds[g] = 0;
      continue;
    }
    if (!firsts) {
      label++;
      for (int p = 0; p < pairs(g); p++) forest[first(g, p)] = label;
      work += pairs(g);
    }
    if (!seconds) {
      label++;
      for (int p = 0; p < pairs(g); p++) forest[second(g, p)] = label;
      work += pairs(g);
    }
  }
  for (int j = 0; j < n; j++) forest[j] = 0;
  prepcharge(pm, work);
}

// Every pair of g can be folded: distinct roots not yet taken by g, live,
// with overlapping bounds. The roots get the intersection of their bounds,
// which restore() undoes when a later pair fails, so that an item that
// merges nothing leaves its columns as they were.
bool Merger::acceptable(int g) {
  int k = pairs(g), ntaken = 0, checked = 0;
  bool ok = true;
  nsaved = 0;
  for (int p = 0; p < k && ok; p++) {
    checked++;
    int r1 = root(first(g, p)), r2 = root(second(g, p));
    if (r1 == r2) continue;
    ok = !taken[r1] && !taken[r2] && pm->colcnt[r1] >= 0 && pm->colcnt[r2] >= 0 && overlap(r1, r2);
    if (!ok) break;
    taken[r2] = 1;
    takenlist[ntaken++] = r2;
    save(r1);
    save(r2);
    intersect(r1, r2);
  }
  prepcharge(pm, 8.0 * checked);
  while (ntaken > 0) taken[takenlist[--ntaken]] = 0;
  if (!ok) restore();
  nsaved = 0;
  return ok;
}

void Merger::removerow(int r) {
  if (pm->rowcnt[r] < 0) return;
  double walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    preppushcol(pm->stacks, z->col);
    pm->colcnt[z->col]--;
    z->col = -1;
  }
  pm->rowcnt[r] = -1;
  pm->nrowsdel++;
  prepcharge(pm, 3.0 * walked);
}

// Folds every pair of an accepted item: x_r2 = x_r1, r2's cost onto r1,
// r2's rows dropped and r2 removed.
int Merger::fold(int g, int *merged) {
  int k = pairs(g);
  for (int p = 0; p < k; p++) {
    int r1 = root(first(g, p)), r2 = root(second(g, p));
    if (r1 == r2) continue;
    if (int rc = redlogsubst1(env, pm, r2, r1, 1.0, 0.0)) return rc;
    pm->obj[r1] += pm->obj[r2];
    pm->obj[r2] = 0.0;
    forest[r2] = r1 + 1;
    double entries = 0;
    for (PresolveNz *z = pm->colhead[r2]; z; z = z->nextincol) {
      entries++;
      if (z->col >= 0) removerow(z->row);
    }
    pm->colcnt[r2] = -3;
    pm->ncolsdel++;
    prepcharge(pm, 5.0 * entries + 8.0);
    (*merged)++;
  }
  return 0;
}

// An SOS that lost a member to a fold cannot be kept as it stands.
void Merger::dropfoldedsos() {
  if (pm->nsos <= 0) return;
  prepunmarksoscols(pm, 0, pm->nsos, pm->workcounter);
  double work = 0;
  for (int s = 0; s < pm->nsos; s++) {
    if (pm->sostype[s] <= 0) continue;
    for (int q = pm->sosbeg[s]; q < pm->sosend[s]; q++) {
      work += 2;
      if (pm->colcnt[pm->sosind[q]] < 0) {
        pm->sostype[s] = 0;
        break;
      }
    }
  }
  prepcharge(pm, work);
  prepmarksoscols(pm, 0, pm->nsos, pm->workcounter);
}

// Every pair of a continuous generator holds: both columns live with
// overlapping bounds. Each pair narrows both columns to their common range
// as it is checked, so a later pair of the item sees the narrowed bounds;
// restore() undoes the narrowing of an item that fails.
bool Merger::joinable(int g) {
  int k = pairs(g), checked = 0;
  bool ok = true;
  nsaved = 0;
  for (int p = 0; p < k && ok; p++) {
    int a = first(g, p), b = second(g, p);
    checked++;
    ok = pm->colcnt[a] >= 0 && pm->colcnt[b] >= 0 && overlap(a, b);
    if (!ok) break;
    save(a);
    save(b);
    intersect(a, b);
  }
  prepcharge(pm, 8.0 * checked);
  if (!ok) restore();
  nsaved = 0;
  return ok;
}

// The continuous generators: each whose pairs all hold joins them; then
// every column moves onto its set's root.
int Merger::joinsets(int *count, int activities) {
  for (int j = 0; j < n; j++) joinlb[j] = pm->lb[j], joinub[j] = pm->ub[j];
  double work = 0;
  for (int g = 0; g < rec->ngens; g++) {
    if (rec->kinds[g] != SYMM_CONTOTHER || !joinable(g)) continue;
    int k = pairs(g);
    for (int p = 0; p < k; p++) unionfindmerge(uf, first(g, p), second(g, p));
    work += 4.0 * k;
  }
  // A set takes the bounds of all its members: pairs met one at a time
  // leave an early member without the bounds of a later one. A set whose
  // members have no common value is not merged and gets its bounds back.
  for (int j = 0; j < n; j++) {
    int r = unionfindroot(uf, j);
    map[j] = r == j ? -1 : r;
    if (r != j) {
      pm->lb[r] = std::max(pm->lb[r], pm->lb[j]);
      pm->ub[r] = std::min(pm->ub[r], pm->ub[j]);
    }
  }
  work += 2.0 * n;
  for (int j = 0; j < n; j++) taken[j] = map[j] < 0 && emptyset(j);
  for (int j = 0; j < n; j++) {
    if (!taken[map[j] >= 0 ? map[j] : j]) continue;
    map[j] = -1;
    pm->lb[j] = joinlb[j];
    pm->ub[j] = joinub[j];
  }
  for (int j = 0; j < n; j++) taken[j] = 0;
  for (int j = 0; j < n; j++)
    if (map[j] >= 0) pm->lb[j] = pm->lb[map[j]], pm->ub[j] = pm->ub[map[j]];
  unionfindreset(uf, nullptr);
  prepcharge(pm, work);
  return prepsubstcols(pm, env, map.get(), nullptr, nullptr, activities, count);
}

}  // namespace

int prepsymmsubstrec(PresolveModel *pm, Env *env, SymmetryRec *rec, int activities, int *count) {
  *count = 0;
  if (!rec || rec->ngens <= 0) return 0;
  int nfold = 0, njoin = 0;
  for (int g = 0; g < rec->ngens; g++) {
    njoin += rec->kinds[g] == SYMM_CONTOTHER;
    nfold += rec->kinds[g] > 2 && rec->kinds[g] != SYMM_CONTOTHER;
  }
  prepcharge(pm, rec->ngens);
  if (nfold == 0 && njoin == 0) return 0;
  Merger m;
  m.pm = pm;
  m.env = env;
  m.rec = rec;
  int n = m.n = pm->ncols;
  if (!m.makescratch(njoin)) return OOM;
  if (pm->ngenconstrs > 0 && njoin > 0) m.switchoffgencon();
  if (nfold > 1) m.conflictfilter();
  int merged = 0;
  for (int g = 0; g < rec->ngens; g++) {
    if (!folding(rec->kinds[g]) || !m.acceptable(g)) continue;
    if (int rc = m.fold(g, &merged)) return rc;
  }
  if (merged > 0) {
    for (int j = 0; j < n; j++) m.forest[j] = 0;
    m.dropfoldedsos();
  }
  return njoin > 0 ? m.joinsets(count, activities) : 0;
}

int prepsymmsubst(PresolveModel *pm, Env *env, MipWork *mipwork, int activities, int *count) {
  *count = 0;
  SymmetryRec *rec = mipwork ? mipwork->symmetry : nullptr;
  // The record numbers the columns of the model the search ran on.
  if (!rec || rec->ncols != pm->ncols) return 0;
  return prepsymmsubstrec(pm, env, rec, activities, count);
}

}  // namespace tvk

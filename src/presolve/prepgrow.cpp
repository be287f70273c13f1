// Growth and editing of a built working model: more columns, rows, nodes,
// SOS and quadratic constraints; the SOS flags of the columns; dropping a
// negligible nonzero with its activity contribution; outward-rounded sums.
//
// Capacities grow to max(2 x old, needed), so runs of single additions cost
// amortised constant time. A failed reallocation returns 10001 with the
// counts and capacities unchanged (arrays already grown keep their size).
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Grows an array that exists to n entries.
template <class T> bool grow(Env *env, T **p, int64_t n) {
  // An array that was never allocated belongs to a feature the model does not use, so it stays
  // null and this counts as success. Callers must test the pointer before writing to the new
  // entries.
  if (!*p) return true;
  return envresize(env, p, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

// Grows an array to n entries whether it exists or not.
template <class T> bool growall(Env *env, T **p, int64_t n) {
  // The size is raised to at least 1, so a zero count still asks for real storage.
  return envresize(env, p, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

// Grows an array to n entries; where it may be absent (absent), only when
// it exists.
template <class T> bool growmaybe(Env *env, T **p, int64_t n, bool absent) {
  return absent ? grow(env, p, n) : growall(env, p, n);
}

// The 8-byte zero scratch to n entries, the new part zero.
bool growzero8(Env *env, PresolveModel *pm, int64_t n) {
  // The array has no stored size; it is worked out from both capacities because rows and columns
  // share it. Callers must therefore grow it before they update rowcap or colcap. With rowcap 100
  // and colcap 80 the old size is 100; for a new colcap of 160 it becomes 161 and entries 100 to
  // 160 are cleared.
  int64_t old = pm->zero8 ? std::max<int64_t>(pm->rowcap, int64_t{pm->colcap} + 1) : 0;
  if (n <= old) return true;
  if (!growall(env, &pm->zero8, n)) return false;
  for (int64_t i = old; i < n; i++) pm->zero8[i] = 0;
  return true;
}

void chargeto(PresolveModel *pm, WorkCounter *counter, double k) { chargecounter(counter, k * pm->workscale); }

}  // namespace

// Appends k empty columns with bounds 0 to infinity, zero cost and type 'C'. No entries are
// created; those follow through calls such as prepaddnz, which keep colcnt in step.
int prepgrowcols(Env *env, PresolveModel *pm, int k) {
  if (k < 1) return 0;
  int n = pm->ncols;
  if (n + k > pm->colcap) {
    int cap = std::max(2 * pm->colcap, n + k);
    bool lean = prepleanform(pm);
    // Three cases are mixed here: growall arrays must exist afterwards, grow arrays stay absent if
    // they were absent, and growmaybe arrays may be absent only in the lean form.
    if (!growmaybe(env, &pm->colhead, cap, lean) || !growall(env, &pm->colcnt, cap) ||
        !growall(env, &pm->colflags, cap) || !growall(env, &pm->colmap, cap) || !growall(env, &pm->obj, cap) ||
        !growall(env, &pm->lb, cap) || !growall(env, &pm->ub, cap) || !growall(env, &pm->colbyte, cap) ||
        !growmaybe(env, &pm->colint, cap, lean) || !growmaybe(env, &pm->multlo, cap, lean) ||
        !growmaybe(env, &pm->multhi, cap, lean) || !grow(env, &pm->semibound, cap) ||
        !grow(env, &pm->qdiag, cap) || !grow(env, &pm->qcnt, cap) || !grow(env, &pm->pwlbeg, cap) ||
        !grow(env, &pm->pwlcnt, cap) || !grow(env, &pm->colattint, cap) || !grow(env, &pm->colattdbl1, cap) ||
        !grow(env, &pm->colattdbl2, cap) || !growzero8(env, pm, std::max<int64_t>(int64_t{cap} + 1, pm->rowcap)) ||
        !grow(env, &pm->qbeg, int64_t{cap} + 1))
      return 10001;
    if (pm->compressed && (!growall(env, &pm->colbeg, int64_t{cap} + 1) || !growall(env, &pm->collen, cap)))
      return 10001;
    if (int rc = prepgrowscratch(env, pm, cap)) return rc;
    // Stored only after every array above has its new size, so a failure part way leaves a
    // capacity that all of them still cover.
    pm->colcap = cap;
  }
  // This stands outside the growth branch, so coltype is fitted to colcap even when the new
  // columns needed no larger capacity.
  if (pm->coltype && !growall(env, &pm->coltype, pm->colcap)) return 10001;
  double inf = env->TORV_PAR_INFBOUND;
  for (int j = n; j < n + k; j++) {
    if (pm->colhead) pm->colhead[j] = nullptr;
    pm->colcnt[j] = 0;
    pm->colflags[j] = 0;
    pm->lb[j] = 0.0;
    pm->ub[j] = inf;
    pm->obj[j] = 0.0;
    pm->zero8[j] = 0;
    if (pm->multlo) pm->multlo[j] = pm->multhi[j] = 1.0;
    if (pm->coltype) pm->coltype[j] = 'C';
    if (pm->qdiag) pm->qdiag[j] = 0.0;
    if (pm->qcnt) pm->qcnt[j] = 0;
    if (pm->pwlcnt) pm->pwlcnt[j] = 0;
    if (pm->colattint) pm->colattint[j] = 0;
    if (pm->colattdbl1) pm->colattdbl1[j] = 0.0;
    if (pm->colattdbl2) pm->colattdbl2[j] = 0.0;
  }
  // qbeg has one closing entry beyond the last column, hence the loop to n + k inclusive. Each new
  // column is empty and starts where the last old one ends: a last start of 10 with 3 terms gives
  // 13 throughout.
  if (pm->qbeg) {
    int32_t end = n > 0 ? pm->qbeg[n - 1] + pm->qcnt[n - 1] : 0;
    for (int j = n; j <= n + k; j++) pm->qbeg[j] = end;
  }
  // Unlike qbeg, pwlbeg has no closing entry and is sized to the capacity alone, so this loop must
  // stop before n + k.
  if (pm->pwlbeg) {
    int32_t end = n > 0 ? pm->pwlbeg[n - 1] + pm->pwlcnt[n - 1] : 0;
    for (int j = n; j < n + k; j++) pm->pwlbeg[j] = end;
  }
  pm->ncols = n + k;
  return pm->stacks ? prepgrowcolstacks(pm->stacks, env, k) : 0;
}

// Appends k rows reading 0 <= 0. With no entries, both the finite activity parts and the counts of
// infinite contributions are zero, so the activities are consistent from the start.
int prepgrowrows(Env *env, PresolveModel *pm, int k) {
  if (k < 1) return 0;
  int m = pm->nrows;
  if (m + k > pm->rowcap) {
    int cap = std::max(2 * pm->rowcap, m + k);
    if (!growmaybe(env, &pm->rowhead, cap, prepleanform(pm)) || !growall(env, &pm->rowcnt, cap) ||
        !growall(env, &pm->maxinf, cap) || !growall(env, &pm->mininf, cap) || !growall(env, &pm->maxrel, cap) ||
        !growall(env, &pm->minrel, cap) || !growall(env, &pm->rhs, cap) || !growall(env, &pm->sense, cap) ||
        !growall(env, &pm->rowmap, cap) ||
        !growzero8(env, pm, std::max<int64_t>(int64_t{pm->colcap} + 1, cap)) ||
        !growall(env, &pm->rowint, int64_t{cap} + 2))
      return 10001;
    if (int rc = prepgrowscratch(env, pm, cap)) return rc;
    pm->rowcap = cap;
  }
  for (int r = m; r < m + k; r++) {
    if (pm->rowhead) pm->rowhead[r] = nullptr;
    pm->zero8[r] = 0;
    pm->rowcnt[r] = 0;
    pm->maxinf[r] = pm->mininf[r] = 0;
    pm->maxrel[r] = pm->minrel[r] = 0.0;
    pm->rhs[r] = 0.0;
    pm->sense[r] = '<';
  }
  pm->nrows = m + k;
  return pm->stacks ? prepgrowrowstacks(pm->stacks, env, k) : 0;
}

// Raises the shared work arrays to at least size entries and never shrinks them. Columns, rows,
// SOS and quadratic constraints all index them, so each growth routine calls this before storing
// its new capacity.
int prepgrowscratch(Env *env, PresolveModel *pm, int size) {
  int c = prepscratchsize(pm);
  int m0 = c;
  int s = std::max(size, c);
  if (m0 >= s) return 0;
  int64_t s64 = s;
  if (!growall(env, &pm->iscratch2, s64 + 2) || !growall(env, &pm->iscratch1, s64 + 1) ||
      !growmaybe(env, &pm->dscratch2, s64 + 2, pm->dscratchlazy) ||
      !growmaybe(env, &pm->dscratch0, s64, pm->dscratchlazy) ||
      !growall(env, &pm->marks, s64) || !growall(env, &pm->accum, s64) || !growall(env, &pm->iscratch0, s64))
    return 10001;
  // Only marks and accum are cleared in their new part; the other scratch arrays carry no promise
  // about their contents.
  for (int i = m0; i < s; i++) {
    pm->marks[i] = 0;
    pm->accum[i] = 0.0;
  }
  return 0;
}

// Adds a block of count nodes when the free list is empty. Existing blocks are never resized,
// because the row and column lists hold pointers into them. The count must be at least 1.
int prepgrownzpool(Env *env, PresolveModel *pm, int64_t count) {
  if (prephasfreenode(pm)) return 0;
  // Both allocations come before any change to the model, so a failure in either leaves the pool
  // as it was.
  PresolveNz *block = envalloc<PresolveNz>(env, static_cast<size_t>(count));
  if (!block) return 10001;
  PresolveNzBlock *rec = envalloc<PresolveNzBlock>(env, 1);
  if (!rec) {
    envfreearray(env, block);
    return 10001;
  }
  for (int64_t i = 0; i < count; i++) {
    block[i].value = 0.0;
    block[i].row = -1;
    block[i].col = -1;
    block[i].nextinrow = nullptr;
    // Free nodes are chained through nextincol, and the last one ends the list.
    block[i].nextincol = i + 1 < count ? &block[i + 1] : nullptr;
  }
  rec->block = block;
  rec->next = nullptr;
  PresolveNzBlock **tail = &pm->nzblocks;
  while (*tail) tail = &(*tail)->next;
  *tail = rec;
  pm->freecount += count;
  // Overwriting the head loses nothing, since the test on entry has established that no free node
  // remained.
  pm->freelist = block;
  return 0;
}

// Releases the node storage itself, so every row, column or free list pointer into these blocks is
// dead afterwards.
void prepfreenzblocks(Env *env, PresolveModel *pm) {
  PresolveNzBlock *rec = pm->nzblocks;
  while (rec) {
    PresolveNzBlock *next = rec->next;
    envfreearray(env, rec->block);
    envfreearray(env, rec);
    rec = next;
  }
  pm->nzblocks = nullptr;
}

// Adds one entry to the linked form, which needs colhead and rowhead. Duplicates are not looked
// for, and the row activities are not updated, so the caller has to see to both.
int prepaddnz(Env *env, PresolveModel *pm, int row, int col, PresolveNz **out, double value) {
  if (!prephasfreenode(pm)) {
    // The only step that can fail comes first. A model with 500 rows gets 3000 nodes, one with
    // 12000 rows gets 12000.
    if (int rc = prepgrownzpool(env, pm, std::max(pm->nrows, 3000))) return rc;
  }
  PresolveNz *z = preptakefreenode(pm);
  pm->nnz++;
  z->value = value;
  z->row = row;
  z->col = col;
  // Inserting at the head takes constant time, and a walk already under way in this row or column
  // will not meet the new entry.
  z->nextincol = pm->colhead[col];
  pm->colhead[col] = z;
  pm->colcnt[col]++;
  z->nextinrow = pm->rowhead[row];
  pm->rowhead[row] = z;
  pm->rowcnt[row]++;
  if (out) *out = z;
  return 0;
}

// Appends k sets. begins holds k + 1 offsets into members, counted from 0, so begins[k] is the
// number of members added.
int prepaddsos(Env *env, PresolveModel *pm, int k, const int32_t *types, const int32_t *begins,
               const int32_t *members) {
  if (k <= 0) return 0;
  int first = pm->nsos;
  int32_t c = pm->sosbeg ? pm->sosbeg[first] : 0;
  int32_t added = begins[k];
  if (first + k > pm->soscap) {
    int cap = std::max(2 * pm->soscap, first + k);
    if (!growall(env, &pm->sostype, cap) || !growall(env, &pm->sosend, cap) ||
        !growall(env, &pm->sosbeg, int64_t{cap} + 1))
      return 10001;
    if (int rc = prepgrowscratch(env, pm, cap)) return rc;
    pm->soscap = cap;
  }
  if (c + added > pm->sosmemcap) {
    int cap = std::max(2 * pm->sosmemcap, c + added);
    if (!growall(env, &pm->sosind, cap)) return 10001;
    pm->sosmemcap = cap;
  }
  for (int i = 0; i < k; i++) pm->sostype[first + i] = types[i];
  for (int32_t p = 0; p < added; p++) pm->sosind[c + p] = members[p];
  // Offsets are shifted behind the members already stored. With c = 7 and begins 0, 2, 5 the
  // starts become 7, 9, 12 and the ends 9, 12.
  for (int i = 0; i <= k; i++) pm->sosbeg[first + i] = c + begins[i];
  for (int i = 0; i < k; i++) pm->sosend[first + i] = pm->sosbeg[first + i + 1];
  pm->nsos = first + k;
  prepmarksoscols(pm, first, pm->nsos, pm->workcounter);
  return 0;
}

// needl and needq are total sizes, not additions. Arrays that share an index share one capacity,
// which is stored only once all of them have grown.
int prepgrowqcterms(Env *env, PresolveModel *pm, int64_t needl, int64_t needq) {
  if (needl > pm->qclincap) {
    int64_t cap = std::max(needl, 2 * pm->qclincap);
    if (!envresize(env, &pm->qclinind, static_cast<size_t>(cap)) ||
        !envresize(env, &pm->qclinval, static_cast<size_t>(cap)))
      return 10001;
    pm->qclincap = cap;
  }
  if (needq > pm->qcqcap) {
    int64_t cap = std::max(needq, 2 * pm->qcqcap);
    if (!envresize(env, &pm->qcqrow, static_cast<size_t>(cap)) ||
        !envresize(env, &pm->qcqcol, static_cast<size_t>(cap)) || !envresize(env, &pm->qcqval, static_cast<size_t>(cap)))
      return 10001;
    pm->qcqcap = cap;
  }
  return 0;
}

int prepaddqconstrs(Env *env, PresolveModel *pm, int k) {
  if (k < 1) return 0;
  int q = pm->nqc;
  if (q + k > pm->qccap) {
    int cap = std::max(2 * pm->qccap, q + k);
    if (!growall(env, &pm->qclinbeg, int64_t{cap} + 1) || !growall(env, &pm->qcqbeg, int64_t{cap} + 1) ||
        !growall(env, &pm->qclinend, cap) || !growall(env, &pm->qcqend, cap) || !growall(env, &pm->qcsense, cap) ||
        !growall(env, &pm->qcrhs, cap) || !growall(env, &pm->qcorig, cap))
      return 10001;
    if (int rc = prepgrowscratch(env, pm, cap)) return rc;
    pm->qccap = cap;
  }
  // The first constraint has no predecessor to supply its start, so the closing entries are seeded
  // here.
  if (q == 0) pm->qclinbeg[0] = pm->qcqbeg[0] = 0;
  for (int t = q; t < q + k; t++) {
    // Reads right to left: the new constraint ends where it starts, and that position becomes the
    // next start. With qclinbeg[2] = 9, constraint 2 ends at 9 and qclinbeg[3] is 9.
    pm->qclinbeg[t + 1] = pm->qclinend[t] = pm->qclinbeg[t];
    pm->qcqbeg[t + 1] = pm->qcqend[t] = pm->qcqbeg[t];
    pm->qcsense[t] = '<';
    pm->qcrhs[t] = 0.0;
    pm->qcorig[t] = -1;
  }
  pm->nqc = q + k;
  return 0;
}

// Flags the columns of sets first to end - 1. Nonzero colflags make the indicator substitution
// pass over a column and the knapsack solve give up.
void prepmarksoscols(PresolveModel *pm, int first, int end, WorkCounter *counter) {
  int64_t members = 0;
  for (int s = first; s < end; s++) {
    // Sets with a type of zero or less are skipped, but still count in the charge per set below.
    if (pm->sostype[s] <= 0) continue;
    int32_t bit = pm->sostype[s] == 1 ? PCF_SOS1 : PCF_SOS2;
    for (int32_t p = pm->sosbeg[s]; p < pm->sosend[s]; p++) pm->colflags[pm->sosind[p]] |= bit;
    members += pm->sosend[s] - pm->sosbeg[s];
  }
  chargeto(pm, counter, 2.0 * static_cast<double>(members));
  if (end > first) chargeto(pm, counter, 3.0 * (end - first));
}

// Clears both flags whatever the set's type. A column that also belongs to a set outside the range
// loses its mark too, until prepmarksoscols is run over that set.
void prepunmarksoscols(PresolveModel *pm, int first, int end, WorkCounter *counter) {
  int64_t members = 0;
  for (int s = first; s < end; s++) {
    if (pm->sostype[s] <= 0) continue;
    for (int32_t p = pm->sosbeg[s]; p < pm->sosend[s]; p++) pm->colflags[pm->sosind[p]] &= ~(PCF_SOS1 | PCF_SOS2);
    members += pm->sosend[s] - pm->sosbeg[s];
  }
  chargeto(pm, counter, 2.0 * static_cast<double>(members));
  if (end > first) chargeto(pm, counter, 3.0 * (end - first));
}

// test decides whether the entry is negligible, while a is the coefficient whose share is taken
// out of the activities. The bounds must be those the activities were built with. A dropped entry
// keeps its place with column -1, which list walks skip.
void prepdropsmallnz(PresolveModel *pm, int row, int32_t *colfield, int col, const double *lb, const double *ub,
                     double test, double a, double inf) {
  if (std::fabs(test) > 1e-13 || *colfield == -1) return;
  // The maximum activity used the upper bound of a column with a positive
  // coefficient and the lower bound otherwise; the minimum the other one.
  double hi = a > 0 ? ub[col] : lb[col];
  double lo = a > 0 ? lb[col] : ub[col];
  // An infinite contribution was counted rather than summed, so it must leave through the counter.
  // With a = -2 and an infinite lower bound, maxinf drops by one and maxrel stays.
  bool hiinf = a > 0 ? hi >= inf : hi <= -inf;
  bool loinf = a > 0 ? lo <= -inf : lo >= inf;
  if (hiinf) pm->maxinf[row]--;
  else prepaddoutward(&pm->maxrel[row], 1, -a * hi);
  if (loinf) pm->mininf[row]--;
  else prepaddoutward(&pm->minrel[row], 0, -a * lo);
  pm->rowcnt[row]--;
  pm->colcnt[col]--;
  *colfield = -1;
}

}  // namespace tvk

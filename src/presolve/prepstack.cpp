// Work stacks of the presolve working model.
#include "presolve/prepstack.h"

#include <algorithm>

#include "presolve/prepmodel.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Both tables are indexed by list number. List 0 has no bits because it never drops a live index,
// while lists 1 and 2 each keep an ON bit for membership and a TOUCHED bit for a push made after
// that list's sweep began.
constexpr uint8_t ONBIT[3] = {0, PSF_ON1, PSF_ON2};
constexpr uint8_t TOUCHBIT[3] = {0, PSF_TOUCHED1, PSF_TOUCHED2};

// A negative count marks a deleted row or column; a count of 0 is an empty one that still counts
// as live.
bool rowlive(const PresolveModel *pm, int r) { return pm->rowcnt[r] >= 0; }
bool collive(const PresolveModel *pm, int j) { return pm->colcnt[j] >= 0; }

// An array of n ints, null for n = 0; false when the allocation fails.
bool allocints(Env *env, int32_t **p, int64_t n) {
  *p = nullptr;
  if (n <= 0) return true;
  *p = envalloc<int32_t>(env, n);
  return *p != nullptr;
}

// A request for zero or fewer entries succeeds without touching the array, so an empty side of the
// model is not mistaken for a failed allocation.
bool growints(Env *env, int32_t **p, int64_t n) { return n <= 0 || envresize(env, p, n); }

// Pushes index k onto lists 1 and 2; the caller's flag byte and lists.
void pushone(PresolveStacks *s, uint8_t *flags, int32_t *const *list, int32_t *nact, int32_t *ntot, int k) {
  // The flags are worked on in a local copy and stored once at the end, so both lists are judged
  // by the state before this push except for the bits set here.
  uint8_t f = flags[k];
  for (int i = 1; i <= 2; i++) {
    // An index with either bit is already in the array. Skipping it keeps each index at most once
    // per list, which is why arrays as long as the row or column count never overflow.
    if (f & (ONBIT[i] | TOUCHBIT[i])) continue;
    // Once a sweep has started, the active prefix is fixed for its user: a new index goes behind
    // it, raising only the total. Before that the active and total counts move together. With nact
    // = ntot = 3, a push gives 3 and 4 during a sweep, 4 and 4 before it.
    if (s->started[i]) {
      list[i][ntot[i]++] = k;
    } else {
      list[i][nact[i]++] = k;
      ntot[i]++;
      f |= ONBIT[i];
    }
  }
  // This is set even when the index was already on the list, because the next sweep start keeps
  // only touched indices. An active row changed again during its own sweep is therefore looked at
  // once more.
  if (s->started[1]) f |= PSF_TOUCHED1;
  if (s->started[2]) f |= PSF_TOUCHED2;
  flags[k] = f;
}

// One side of a sweep start of list i; returns the entries walked.
int64_t sweepside(int i, uint8_t *flags, int32_t *list, int32_t *nact, int32_t *ntot,
                  bool (*live)(const PresolveModel *, int), const PresolveModel *pm) {
  // Compacts the list in place; kept never passes p, so no unread entry is overwritten. For a list
  // {0, 1, 2} where only 1 was touched, the result is {1}, and 0 and 2 lose their bits so that a
  // later push can add them again.
  int total = ntot[i];
  int kept = 0;
  for (int p = 0; p < total; p++) {
    int k = list[p];
    // A dead index leaves the list but keeps its bits, so later pushes do not bring it back to a
    // list whose bit it still holds.
    if (!live(pm, k)) continue;
    if (i == 0) {
      list[kept++] = k;
    } else if (flags[k] & TOUCHBIT[i]) {
      // Touched becomes plain membership for the new sweep. The mark and compact bits share this
      // byte and have to survive, hence the masking instead of an assignment.
      flags[k] = static_cast<uint8_t>((flags[k] | ONBIT[i]) & ~TOUCHBIT[i]);
      list[kept++] = k;
    } else {
      flags[k] = static_cast<uint8_t>(flags[k] & ~(ONBIT[i] | TOUCHBIT[i]));
    }
  }
  // Active and total counts agree again, so the former tail is now part of the active prefix.
  nact[i] = ntot[i] = kept;
  return total;
}

// Sum of the positive lengths of the listed rows (byrow) or columns.
double totallength(const PresolveModel *pm, bool byrow, int count, const int32_t *list) {
  const int32_t *cnt = byrow ? pm->rowcnt : pm->colcnt;
  double t = 0;
  // Deleted rows and columns have negative counts and must not lower the sum, so they are clamped
  // to 0.
  for (int p = 0; p < count; p++) t += std::max(cnt[list[p]], 0);
  return t;
}

// All live rows (byrow) or columns into out, in index order.
int alllive(PresolveModel *pm, bool byrow, int32_t *out) {
  int total = byrow ? pm->nrows : pm->ncols;
  int k = 0;
  for (int i = 0; i < total; i++)
    if (byrow ? rowlive(pm, i) : collive(pm, i)) out[k++] = i;
  prepcharge(pm, 2.0 * total);
  return k;
}

// Visits the live entries of row (byrow) or column k: the index on the
// other side of each entry that is not deleted. Returns the entries walked.
template <class F> int64_t walkline(const PresolveModel *pm, bool byrow, int k, F visit) {
  // Works on either storage form. The compressed form also skips entries whose other side is dead;
  // the linked form tests only the entry itself, so visit may receive an index that is no longer
  // live.
  int64_t walked = 0;
  if (pm->compressed) {
    const int64_t b = byrow ? pm->rowbeg[k] : pm->colbeg[k];
    const int32_t len = byrow ? pm->rowlen[k] : pm->collen[k];
    // rowind holds the column of each row-wise entry, colind the row of
    // each column-wise entry.
    const int32_t *ind = byrow ? pm->rowind : pm->colind;
    const int32_t *other = byrow ? pm->colcnt : pm->rowcnt;
    for (int64_t p = b; p < b + len; p++) {
      walked++;
      int o = ind[p];
      if (o < 0 || other[o] < 0) continue;
      visit(o);
    }
    return walked;
  }
  if (byrow) {
    for (const PresolveNz *z = pm->rowhead[k]; z; z = z->nextinrow) {
      walked++;
      if (z->col >= 0) visit(z->col);
    }
  } else {
    for (const PresolveNz *z = pm->colhead[k]; z; z = z->nextincol) {
      walked++;
      if (z->col >= 0) visit(z->row);
    }
  }
  return walked;
}

// The neighbourhood list: the stacked items of the target side first, then
// the targets reached from each source; drops items no longer live.
// byrow: targets are rows and sources columns.
int neighbourhood(PresolveModel *pm, bool byrow, int nstacked, const int32_t *stacked, int nsrc,
                  const int32_t *src, int32_t *out) {
  // The marks array is shared by rows and columns and must be all zero on entry. It keeps out free
  // of duplicates, so out needs room for at most one entry per target.
  int32_t *mark = pm->marks;
  int k = 0;
  for (int p = 0; p < nstacked; p++) {
    int t = stacked[p];
    if (!mark[t]) {
      mark[t] = 1;
      out[k++] = t;
    }
  }
  prepcharge(pm, 3.0 * nstacked);
  // Walking a column costs 3 per entry compressed and 5 linked, a row 3 and 4.
  double perentry = pm->compressed ? 3.0 : (byrow ? 5.0 : 4.0);
  int64_t walked = 0;
  for (int p = 0; p < nsrc; p++) {
    // The walk goes along the source side, hence the negated byrow: for row targets the sources
    // are columns, and each entry yields a row.
    walked += walkline(pm, !byrow, src[p], [&](int t) {
      if (!mark[t]) {
        mark[t] = 1;
        out[k++] = t;
      }
    });
  }
  prepcharge(pm, perentry * walked + 2.0 * nsrc);
  int kept = 0;
  // Marks are cleared for dead targets too, before the live test, so that the array is zero again
  // for its next user.
  for (int p = 0; p < k; p++) {
    int t = out[p];
    mark[t] = 0;
    if (byrow ? rowlive(pm, t) : collive(pm, t)) out[kept++] = t;
  }
  prepcharge(pm, 3.0 * k);
  return kept;
}

// Which cached list a query asks for.
enum DirtyKind { DR1, DC1, DR2, DC2, DR3, DC3 };

// Hands out the address of the count as well as of the array, so that the caller can store a
// freshly computed count. A count of -1 means not computed in this sweep.
void getcache(PresolveStacks *s, int kind, int i, int32_t **n, int32_t ***arr) {
  switch (kind) {
    case DR1: *n = &s->ndirtyrows[i]; *arr = &s->dirtyrows[i]; break;
    case DC1: *n = &s->ndirtycols[i]; *arr = &s->dirtycols[i]; break;
    case DR2: *n = &s->ndirtyrows2[i]; *arr = &s->dirtyrows2[i]; break;
    case DC2: *n = &s->ndirtycols2[i]; *arr = &s->dirtycols2[i]; break;
    case DR3: *n = &s->ndirtyrows3[i]; *arr = &s->dirtyrows3[i]; break;
    default: *n = &s->ndirtycols3[i]; *arr = &s->dirtycols3[i]; break;
  }
}

// Declared ahead because it and computedirty call each other. Each round goes one step lower and
// changes side, for example DR3, DC2, DR1, and the first step needs no further list.
void dirty(PresolveStacks *s, PresolveModel *pm, int kind, int *count, int32_t **list);

// The array that holds the cached list of the given kind for list i.
int32_t *cachearray(PresolveStacks *s, int kind, int i) {
  int32_t *n;
  int32_t **arr;
  // The sharing entry holds the owner's kind plus one, so that 0 can mean the kind uses its own
  // array.
  int owner = s->dirtyshared[i][kind] ? s->dirtyshared[i][kind] - 1 : kind;
  getcache(s, owner, i, &n, &arr);
  return *arr;
}

// Every live row (byrow) or column as the cached list of the given kind
// for list i. When another kind of the same list and side holds that very
// list already (nothing died since it was made), the kind shares its array
// and its own stays untouched; otherwise the list is written out.
int alllivecached(PresolveStacks *s, PresolveModel *pm, bool byrow, int kind, int i, int32_t *out) {
  // Records that this list is the full live set, which makes it a candidate for sharing by later
  // queries on the same side.
  s->dirtyall[i][kind] = 1;
  int total = byrow ? pm->nrows : pm->ncols;
  for (int k = byrow ? 0 : 1; k < 6; k += 2) {
    // Only a kind that owns its array can be shared from, so a lookup never has to follow more
    // than one step.
    if (k == kind || !s->dirtyall[i][k] || s->dirtyshared[i][k]) continue;
    int32_t *n;
    int32_t **arr;
    getcache(s, k, i, &n, &arr);
    if (*n < 0) continue;
    const int32_t *held = *arr;
    int p = 0;
    bool same = true;
    for (int t = 0; t < total && same; t++) {
      if (!(byrow ? rowlive(pm, t) : collive(pm, t))) continue;
      // The held list must match the live indices position by position. If index 1 of {0, 1, 2}
      // has died, 2 is compared with held[1] = 1 and the match fails.
      same = p < *n && held[p] == t;
      p++;
    }
    // Catches a held list that is only longer: if index 2 of {0, 1, 2} has died, every comparison
    // succeeds but p ends at 2, not 3.
    if (!same || p != *n) continue;
    s->dirtyshared[i][kind] = static_cast<uint8_t>(k + 1);
    prepcharge(pm, 2.0 * total);
    return p;
  }
  return alllive(pm, byrow, out);
}

// Computes the cached list of the given kind for list i.
int computedirty(PresolveStacks *s, PresolveModel *pm, int kind, int i, int32_t *out) {
  // Chooses between an exact neighbourhood and simply every live index. The second is a superset,
  // so callers may get rows or columns that nothing stacked touches, but they never miss one that
  // the walk would have found.
  bool byrow = kind == DR1 || kind == DR2 || kind == DR3;
  int r = s->nactrows[i], c = s->nactcols[i];
  int m = pm->nrows, n = pm->ncols;
  int nsrc = 0;
  int32_t *src = nullptr;
  bool large = false;
  if (kind == DR1 || kind == DC1) {
    // Sources: the stacked items of the other side.
    int a = byrow ? c : r, b = byrow ? r : c;   // stacked sources, stacked targets
    int tot = byrow ? m : n, stot = byrow ? n : m;
    src = byrow ? s->collist[i] : s->rowlist[i];
    nsrc = a;
    // With a fifth of the sources or a quarter of the targets stacked, the lengths are not even
    // summed. An empty target side also ends here, since 0 >= 0, and yields an empty list.
    if (5.0 * a >= stot || 4.0 * b >= tot) {
      large = true;
    } else {
      double len = totallength(pm, !byrow, nsrc, src);
      prepcharge(pm, 2.0 * nsrc);
      // Compares the target count with an estimate of the walk. For 100 rows, 10 of them stacked,
      // and stacked columns with 60 entries, 3 * 10 + 60 = 90 keeps the neighbourhood; with 80
      // entries, 110 exceeds 100 and all live rows are taken.
      large = tot < 3.0 * b + len;
    }
  } else {
    // Sources: the dirty list one step lower of the other side.
    int lower = kind == DR2 ? DC1 : kind == DC2 ? DR1 : kind == DR3 ? DC2 : DR2;
    int b = byrow ? r : c;
    int tot = byrow ? m : n;
    // Tested before the lower list is requested, so that a large stack saves the whole chain of
    // recursive queries.
    if (5.0 * b >= tot) {
      large = true;
    } else {
      // This may compute and cache the lower list as a side effect. It belongs to the other side,
      // so its array is never the one being filled here.
      dirty(s, pm, lower, &nsrc, &src);
      double len = totallength(pm, !byrow, nsrc, src);
      prepcharge(pm, 2.0 * nsrc);
      large = tot <= 2.0 * b + 2.0 * len;
    }
  }
  if (large) return alllivecached(s, pm, byrow, kind, i, out);
  if (byrow) return neighbourhood(pm, true, r, s->rowlist[i], nsrc, src, out);
  return neighbourhood(pm, false, c, s->collist[i], nsrc, src, out);
}

void dirty(PresolveStacks *s, PresolveModel *pm, int kind, int *count, int32_t **list) {
  // In modes 1 and 2 the result is computed on the first query and then reused until
  // prepstartsweep resets it. Later pushes do not extend it, and entries that die later stay in
  // it, so users must check for themselves. Mode 0 hands out list 0 directly.
  int i = s->mode;
  bool byrow = kind == DR1 || kind == DR2 || kind == DR3;
  if (i == 0) {
    *count = byrow ? s->nactrows[0] : s->nactcols[0];
    *list = byrow ? s->rowlist[0] : s->collist[0];
    return;
  }
  int32_t *n;
  int32_t **arr;
  getcache(s, kind, i, &n, &arr);
  // This has to run before the array is looked up below, because the computation may decide that
  // the kind shares another kind's array.
  if (*n < 0) *n = computedirty(s, pm, kind, i, *arr);
  *count = *n;
  *list = cachearray(s, kind, i);
}

}  // namespace

int createpresolvestacks(Env *env, PresolveModel *pm, PresolveStacks **out) {
  *out = nullptr;
  // The zeroed struct gives mode 0, no sweep started and no sharing. It also leaves pointers not
  // yet allocated at null, which the cleanup after a partial failure sees.
  PresolveStacks *s = envzalloc<PresolveStacks>(env, 1);
  if (!s) return 10001;
  int m = pm->nrows, n = pm->ncols;
  s->nrows = s->rowcap = m;
  s->ncols = s->colcap = n;
  bool ok = true;
  // An empty side is skipped, since a null pointer for zero rows would otherwise count as a failed
  // allocation.
  if (m > 0) ok = ok && (s->rowflags = envalloc<uint8_t>(env, m));
  if (n > 0) ok = ok && (s->colflags = envalloc<uint8_t>(env, n));
  for (int i = 0; ok && i < 3; i++) {
    ok = allocints(env, &s->rowlist[i], m) && allocints(env, &s->collist[i], n);
    if (!ok) break;
    // All three lists begin with every index, so the first sweep in each mode covers the whole
    // model.
    for (int r = 0; r < m; r++) s->rowlist[i][r] = r;
    for (int j = 0; j < n; j++) s->collist[i][j] = j;
    s->nactrows[i] = s->ntotrows[i] = m;
    s->nactcols[i] = s->ntotcols[i] = n;
    prepcharge(pm, 3.0 * m + 3.0 * n);
  }
  // List 0 has no cached neighbourhoods, as mode 0 queries return the list itself.
  for (int i = 1; ok && i <= 2; i++) {
    ok = allocints(env, &s->dirtyrows[i], m) && allocints(env, &s->dirtyrows2[i], m) &&
         allocints(env, &s->dirtyrows3[i], m) && allocints(env, &s->dirtycols[i], n) &&
         allocints(env, &s->dirtycols2[i], n) && allocints(env, &s->dirtycols3[i], n);
  }
  ok = ok && allocints(env, &s->markedcols, n);
  if (!ok) {
    freepresolvestacks(&s, env);
    return 10001;
  }
  // The flag bytes must agree with the filled lists; without the ON bits a first push would append
  // an index a second time and run past the array.
  if (m > 0) std::fill(s->rowflags, s->rowflags + m, static_cast<uint8_t>(PSF_ON1 | PSF_ON2));
  if (n > 0) std::fill(s->colflags, s->colflags + n, static_cast<uint8_t>(PSF_ON1 | PSF_ON2));
  for (int i = 0; i < 3; i++) {
    s->ndirtyrows[i] = s->ndirtycols[i] = s->ndirtyrows2[i] = -1;
    s->ndirtycols2[i] = s->ndirtyrows3[i] = s->ndirtycols3[i] = -1;
  }
  prepcharge(pm, 48);
  *out = s;
  return 0;
}

void freepresolvestacks(PresolveStacks **stacks, Env *env) {
  if (!stacks || !*stacks) return;
  PresolveStacks *s = *stacks;
  envfreearray(env, s->rowflags);
  envfreearray(env, s->colflags);
  for (int i = 0; i < 3; i++) {
    envfreearray(env, s->rowlist[i]);
    envfreearray(env, s->collist[i]);
    envfreearray(env, s->dirtyrows[i]);
    envfreearray(env, s->dirtycols[i]);
    envfreearray(env, s->dirtyrows2[i]);
    envfreearray(env, s->dirtycols2[i]);
    envfreearray(env, s->dirtyrows3[i]);
    envfreearray(env, s->dirtycols3[i]);
  }
  envfreearray(env, s->markedcols);
  envfreearray(env, s);
  *stacks = nullptr;
}

int prepgetstackmode(const PresolveStacks *s) { return s->mode; }
// Selects the list that sweeps, queries and marking use from now on. Pushes ignore the mode and
// always feed both lists 1 and 2.
void prepsetstackmode(PresolveStacks *s, int mode) { s->mode = mode; }

void prepstartsweep(PresolveStacks *s, PresolveModel *pm) {
  int i = s->mode;
  // The first start keeps the list as it stands, with all indices from creation and earlier
  // pushes. Filtering by the touched bit here would empty lists 1 and 2, because pushes before the
  // start set only ON.
  if (!s->started[i]) {
    s->started[i] = 1;
    return;
  }
  int64_t rows = sweepside(i, s->rowflags, s->rowlist[i], s->nactrows, s->ntotrows, rowlive, pm);
  int64_t cols = sweepside(i, s->colflags, s->collist[i], s->nactcols, s->ntotcols, collive, pm);
  if (i == 0) {
    prepcharge(pm, 2.0 * rows + 3.0 * cols);
  } else {
    prepcharge(pm, 3.0 * rows + 3.0 * cols);
    // The cached neighbourhoods were built from the old active prefix, so they and their sharing
    // records are dropped together. A sharing entry left behind would point a new count at another
    // kind's array.
    s->ndirtyrows[i] = s->ndirtycols[i] = s->ndirtyrows2[i] = -1;
    s->ndirtycols2[i] = s->ndirtyrows3[i] = s->ndirtycols3[i] = -1;
    for (int k = 0; k < 6; k++) s->dirtyall[i][k] = s->dirtyshared[i][k] = 0;
  }
  s->started[i] = 1;
}

void preppushrow(PresolveStacks *s, int row) {
  pushone(s, s->rowflags, s->rowlist, s->nactrows, s->ntotrows, row);
}

void preppushcol(PresolveStacks *s, int col) {
  pushone(s, s->colflags, s->collist, s->nactcols, s->ntotcols, col);
}

void preppushrows(PresolveStacks *s, int count, const int32_t *rows) {
  for (int p = 0; p < count; p++) preppushrow(s, rows[p]);
}

void preppushcols(PresolveStacks *s, int count, const int32_t *cols) {
  for (int p = 0; p < count; p++) preppushcol(s, cols[p]);
}

void preppushrowcols(PresolveStacks *s, PresolveModel *pm, int row) {
  int64_t walked = walkline(pm, true, row, [&](int j) { preppushcol(s, j); });
  prepcharge(pm, (pm->compressed ? 3.0 : 4.0) * walked);
}

void preppushcolrows(PresolveStacks *s, PresolveModel *pm, int col) {
  int64_t walked = walkline(pm, false, col, [&](int r) { preppushrow(s, r); });
  prepcharge(pm, (pm->compressed ? 3.0 : 5.0) * walked);
}

// Returns the active prefix only. Pushes write behind it or extend it without moving the array, so
// a caller may push while iterating; growing the stacks can move the array, and the list must then
// be fetched again.
void prepgetrowstack(PresolveStacks *s, int *count, int32_t **list) {
  *count = s->nactrows[s->mode];
  *list = s->rowlist[s->mode];
}

void prepgetcolstack(PresolveStacks *s, int *count, int32_t **list) {
  *count = s->nactcols[s->mode];
  *list = s->collist[s->mode];
}

// Also includes the indices pushed since the sweep began, which the plain query leaves out.
void prepgetrowstackall(PresolveStacks *s, int *count, int32_t **list) {
  *count = s->ntotrows[s->mode];
  *list = s->rowlist[s->mode];
}

void prepgetcolstackall(PresolveStacks *s, int *count, int32_t **list) {
  *count = s->ntotcols[s->mode];
  *list = s->collist[s->mode];
}

void prepdirtyrows(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list) {
  dirty(s, pm, DR1, count, list);
}
void prepdirtycols(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list) {
  dirty(s, pm, DC1, count, list);
}
void prepdirtyrows2(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list) {
  dirty(s, pm, DR2, count, list);
}
void prepdirtycols2(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list) {
  dirty(s, pm, DC2, count, list);
}
void prepdirtyrows3(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list) {
  dirty(s, pm, DR3, count, list);
}
void prepdirtycols3(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list) {
  dirty(s, pm, DC3, count, list);
}

int prepgrowrowstacks(PresolveStacks *s, Env *env, int n) {
  if (n <= 0) return 0;
  int need = s->nrows + n;
  if (s->rowcap < need) {
    // Doubling keeps repeated small additions cheap: with 100 rows at capacity 100, adding 3 needs
    // 103 and reserves 200.
    int cap = std::max(2 * s->rowcap, need);
    if (!envresize(env, &s->rowflags, cap)) return 10001;
    for (int i = 0; i < 3; i++)
      if (!growints(env, &s->rowlist[i], cap)) return 10001;
    for (int i = 1; i <= 2; i++)
      if (!growints(env, &s->dirtyrows[i], cap) || !growints(env, &s->dirtyrows2[i], cap) ||
          !growints(env, &s->dirtyrows3[i], cap))
        return 10001;
    // Raised only after every array has grown, so after a failure the old capacity still holds for
    // all of them.
    s->rowcap = cap;
  }
  for (int r = s->nrows; r < need; r++) {
    s->rowflags[r] = 0;
    // List 0 is extended by hand because a push serves only lists 1 and 2. The flag byte is
    // cleared first, as the push reads it and the resized memory has no defined content there.
    s->rowlist[0][s->nactrows[0]++] = r;
    s->ntotrows[0]++;
    preppushrow(s, r);
  }
  s->nrows = need;
  return 0;
}

int prepgrowcolstacks(PresolveStacks *s, Env *env, int n) {
  if (n <= 0) return 0;
  int need = s->ncols + n;
  if (s->colcap < need) {
    int cap = std::max(2 * s->colcap, need);
    if (!envresize(env, &s->colflags, cap)) return 10001;
    for (int i = 0; i < 3; i++)
      if (!growints(env, &s->collist[i], cap)) return 10001;
    for (int i = 1; i <= 2; i++)
      if (!growints(env, &s->dirtycols[i], cap) || !growints(env, &s->dirtycols2[i], cap) ||
          !growints(env, &s->dirtycols3[i], cap))
        return 10001;
    // The buffer of prepcollectmarkedcols can hold any column once, so it has to grow with the
    // column count.
    if (!growints(env, &s->markedcols, cap)) return 10001;
    s->colcap = cap;
  }
  for (int j = s->ncols; j < need; j++) {
    s->colflags[j] = 0;
    s->collist[0][s->nactcols[0]++] = j;
    s->ntotcols[0]++;
    preppushcol(s, j);
  }
  s->ncols = need;
  return 0;
}

void prepmarkstacked(PresolveStacks *s, PresolveModel *pm) {
  int i = s->mode;
  // Covers the active prefix only; indices pushed behind it during the sweep stay unmarked.
  for (int p = 0; p < s->nactrows[i]; p++) s->rowflags[s->rowlist[i][p]] |= PSF_MARK;
  for (int p = 0; p < s->nactcols[i]; p++) s->colflags[s->collist[i][p]] |= PSF_MARK;
  prepcharge(pm, 2.0 * s->nactrows[i] + 2.0 * s->nactcols[i]);
}

void prepunmarkstacked(PresolveStacks *s, PresolveModel *pm) {
  int i = s->mode;
  for (int p = 0; p < s->nactrows[i]; p++) s->rowflags[s->rowlist[i][p]] &= static_cast<uint8_t>(~PSF_MARK);
  for (int p = 0; p < s->nactcols[i]; p++) s->colflags[s->collist[i][p]] &= static_cast<uint8_t>(~PSF_MARK);
  prepcharge(pm, 2.0 * s->nactrows[i] + 2.0 * s->nactcols[i]);
}

void preppushcolmarked(PresolveStacks *s, int col) {
  preppushcol(s, col);
  // The compact bit asks prepcompactmarkedlists to clean this chain. That function finds its work
  // through the stack lists, which is why the column is pushed as well.
  s->colflags[col] |= PSF_COMPACT | PSF_MARK;
}

void preppushrowmarked(PresolveStacks *s, int row) {
  preppushrow(s, row);
  s->rowflags[row] |= PSF_COMPACT | PSF_MARK;
}

void preppushrowcolsmarked(PresolveStacks *s, PresolveModel *pm, int row) {
  int64_t walked = 0;
  // Follows the linked chains directly, so the model must be in linked form, unlike for
  // preppushrowcols.
  for (const PresolveNz *z = pm->rowhead[row]; z; z = z->nextinrow) {
    walked++;
    if (z->col >= 0) preppushcolmarked(s, z->col);
  }
  prepcharge(pm, 4.0 * walked);
}

void preppushcolrowsmarked(PresolveStacks *s, PresolveModel *pm, int col) {
  int64_t walked = 0;
  for (const PresolveNz *z = pm->colhead[col]; z; z = z->nextincol) {
    walked++;
    if (z->col >= 0) preppushrowmarked(s, z->row);
  }
  prepcharge(pm, 5.0 * walked);
}

// Gathers the marked active columns and the columns of marked active rows, each once, and consumes
// the marks. With column 4 marked and a marked row holding columns 4 and 7, the result is {4, 7}.
// The buffer is reused, so the next call overwrites the list.
void prepcollectmarkedcols(PresolveStacks *s, PresolveModel *pm, int *count, int32_t **list) {
  int i = s->mode;
  int32_t *out = s->markedcols;
  int32_t *mark = pm->marks;
  int k = 0;
  int64_t visited = 0;
  auto add = [&](int j) {
    if (!mark[j]) {
      mark[j] = 1;
      out[k++] = j;
    }
  };
  for (int p = 0; p < s->nactcols[i]; p++) {
    int j = s->collist[i][p];
    if (s->colflags[j] & PSF_MARK) {
      s->colflags[j] &= static_cast<uint8_t>(~PSF_MARK);
      add(j);
    }
  }
  for (int p = 0; p < s->nactrows[i]; p++) {
    int r = s->rowlist[i][p];
    if (!(s->rowflags[r] & PSF_MARK)) continue;
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      visited++;
      if (z->col >= 0) add(z->col);
    }
    s->rowflags[r] &= static_cast<uint8_t>(~PSF_MARK);
  }
  int kept = 0;
  for (int p = 0; p < k; p++) {
    int j = out[p];
    // Restores the shared marks to zero for every collected column, including those the live test
    // then drops.
    mark[j] = 0;
    if (collive(pm, j)) out[kept++] = j;
  }
  prepcharge(pm, 3.0 * s->nactcols[i] + 3.0 * visited + 3.0 * s->nactrows[i] + 3.0 * k);
  *count = kept;
  *list = out;
}

void prepcompactmarkedlists(PresolveStacks *s, PresolveModel *pm) {
  int i = s->mode;
  if (pm->deadlist) {
    PresolveNz *last = pm->deadlist;
    int64_t len = 1;
    // Finds the tail so that the whole dead list can be put in front of the free list with one
    // link; both are chained through nextincol.
    while (last->nextincol) {
      last = last->nextincol;
      len++;
    }
    last->nextincol = pm->freelist;
    pm->freelist = pm->deadlist;
    pm->freecount += pm->deadcount;
    pm->deadlist = nullptr;
    pm->deadcount = 0;
    prepcharge(pm, static_cast<double>(len - 1));
  }
  int64_t nodes = 0, walked = 0;
  // Runs over the total count, since columns flagged during a sweep sit behind the active prefix.
  // Only indices on the current mode's list are reached, so a flagged one must still be on it.
  for (int p = 0; p < s->ntotcols[i]; p++) {
    int j = s->collist[i][p];
    if (!(s->colflags[j] & PSF_COMPACT)) continue;
    s->colflags[j] &= static_cast<uint8_t>(~PSF_COMPACT);
    walked++;
    // Holding the address of the incoming link lets a node be removed the same way at the head and
    // in the middle of the chain.
    PresolveNz **link = &pm->colhead[j];
    while (PresolveNz *z = *link) {
      nodes++;
      if (z->col < 0) {
        *link = z->nextincol;
        // Only the column link is reused for the free list. The node keeps its negative col and
        // its nextinrow, which the row pass below still reads, so no free node may be taken before
        // that pass ends.
        z->nextincol = pm->freelist;
        pm->freelist = z;
        pm->freecount++;
        pm->nnz--;
      } else {
        link = &z->nextincol;
      }
    }
  }
  prepcharge(pm, 2.0 * nodes + 3.0 * walked);
  nodes = walked = 0;
  for (int p = 0; p < s->ntotrows[i]; p++) {
    int r = s->rowlist[i][p];
    if (!(s->rowflags[r] & PSF_COMPACT)) continue;
    s->rowflags[r] &= static_cast<uint8_t>(~PSF_COMPACT);
    walked++;
    // The live count tells where to stop, so it must equal the number of undeleted nodes: with a
    // smaller count, live entries would be cut off. A deleted row gives 0 and its chain becomes
    // empty.
    int left = std::max(pm->rowcnt[r], 0);
    PresolveNz **link = &pm->rowhead[r];
    PresolveNz *z = *link;
    // Relinks only live nodes. For a chain of deleted, live, deleted with count 1, the head is set
    // to the middle node, the loop ends, and that node's link becomes null.
    while (z && left > 0) {
      nodes++;
      if (z->col >= 0) {
        *link = z;
        link = &z->nextinrow;
        left--;
      }
      z = z->nextinrow;
    }
    *link = nullptr;
  }
  prepcharge(pm, 2.0 * nodes + 3.0 * walked);
}

// These four return the masked bit, so the result is zero or nonzero, not necessarily 1.
int preprowneedscompact(const PresolveStacks *s, int row) { return s->rowflags[row] & PSF_COMPACT; }
int prepcolneedscompact(const PresolveStacks *s, int col) { return s->colflags[col] & PSF_COMPACT; }
int preprowismarked(const PresolveStacks *s, int row) { return s->rowflags[row] & PSF_MARK; }
int prepcolismarked(const PresolveStacks *s, int col) { return s->colflags[col] & PSF_MARK; }

}  // namespace tvk

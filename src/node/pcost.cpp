// Pseudo-cost sets: observations, unit gains and scores, reliability, the
// decay of ancestors' directions, the strong-branch cache, the strong-branch
// iteration limit, and the copies and merges of the parallel search.
#include "node/pcost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mip/workerctx.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// Sets without a parallel or nested top-level record fall back to mip itself, so flags such as
// noinherit and restarts are read from one shared place.
MipWork *topof(MipWork *mip) { return mip->top ? mip->top : mip; }

// Allocates the four count and sum arrays over npos positions (zeroed).
bool allocarrays(Env *env, PseudoCostSet *s) {
  size_t k = static_cast<size_t>(s->npos) + 1;
  s->downcount = envzalloc<int32_t>(env, k);
  s->upcount = envzalloc<int32_t>(env, k);
  s->downsum = envzalloc<double>(env, k);
  s->upsum = envzalloc<double>(env, k);
  return s->downcount && s->upcount && s->downsum && s->upsum;
}

// Recording is off until resetpcosttouched has made the list. The touchpos test lets a position in
// only once, so touchlist never needs more than npos entries.
void touch(PseudoCostSet *s, int i) {
  if (!s->touchpos || s->touchpos[i] >= 0) return;
  s->touchpos[i] = s->ntouched;
  s->touchlist[s->ntouched++] = i;
}

void freecache(Env *env, PseudoCostSet *s) {
  envfreep(env, &s->sbmark);
  envfreep(env, &s->sbiter);
  envfreep(env, &s->sbvalue);
  envfreep(env, &s->sbdown);
  envfreep(env, &s->sbup);
}

// The worker's node and iteration stamps: its processing sequence counter
// and its simplex iteration total.
double nodestamp(const WorkerContext *w) { return w->nodecount; }
double iterstamp(const WorkerContext *w) { return w->itercount; }

// A cached strong-branch result counts only at the same node stamp, within 100 iterations of being
// stored, and for nearly the same value: an entry stored at 0.50 still serves 0.505 but not 0.52.
bool fresh(const WorkerContext *w, const PseudoCostSet *s, int j, double x) {
  if (!w || !s->sbmark || j < 0 || j >= s->ncols) return false;
  return s->sbmark[j] == static_cast<int32_t>(nodestamp(w)) && iterstamp(w) - s->sbiter[j] <= 100.0 &&
         std::fabs(x - s->sbvalue[j]) <= 0.01;
}

}  // namespace

// Builds an empty set, optionally seeded from source through map. A seed is an average written
// into the sum while the count stays 0, so it never passes for an observation.
int createpcostset(MipWork *mip, PseudoCostSet *source, const int32_t *map, PseudoCostSet **out) {
  *out = nullptr;
  Env *env = mipenv(mip);
  const ProblemData *p = mip->model->pdata;
  PseudoCostSet *s = envzalloc<PseudoCostSet>(env, 1);
  if (!s) return OOM;
  s->ncols = p->numvars;
  s->npos = p->numvars + p->numconstrs;
  s->reliability = 1;
  s->owner = mip;
  if (!allocarrays(env, s)) {
    freepcostset(env, &s);
    return OOM;
  }
  MipWork *top = topof(mip);
  if (!top->noinherit && source && map) {
    // The first negative or out-of-range map entry ends the seeding, and the columns after it
    // start from zero.
    for (int i = 0; i < s->ncols && map[i] >= 0; i++) {
      int o = map[i];
      if (o >= source->npos) break;
      // For example, a source sum of 6 over 3 observations leaves a sum of 2 with count 0 here.
      if (source->downcount[o]) s->downsum[i] = source->downsum[o] / source->downcount[o];
      if (source->upcount[o]) s->upsum[i] = source->upsum[o] / source->upcount[o];
    }
  }
  // The flag suppresses inheritance for one creation only; the next set may be seeded again.
  top->noinherit = 0;
  *out = s;
  return 0;
}

// Copies counts, sums and settings in full. The strong-branch cache and the touched list are left
// out, so the copy records no touches until resetpcosttouched is called on it.
int copypcostset(MipWork *mip, const PseudoCostSet *set, PseudoCostSet **copy) {
  *copy = nullptr;
  Env *env = mipenv(mip);
  PseudoCostSet *s = envzalloc<PseudoCostSet>(env, 1);
  if (!s) return OOM;
  s->npos = set->npos;
  s->ncols = set->ncols;
  s->reliability = set->reliability;
  s->sbiterlimit = set->sbiterlimit;
  s->sbtotal = set->sbtotal;
  s->owner = set->owner;
  s->iscopy = 1;
  if (!allocarrays(env, s)) {
    freepcostset(env, &s);
    return OOM;
  }
  size_t k = static_cast<size_t>(set->npos);
  std::memcpy(s->downcount, set->downcount, k * sizeof(int32_t));
  std::memcpy(s->upcount, set->upcount, k * sizeof(int32_t));
  std::memcpy(s->downsum, set->downsum, k * sizeof(double));
  std::memcpy(s->upsum, set->upsum, k * sizeof(double));
  *copy = s;
  return 0;
}

void freepcostset(Env *env, PseudoCostSet **set) {
  if (!set || !*set) return;
  PseudoCostSet *s = *set;
  envfreep(env, &s->downcount);
  envfreep(env, &s->upcount);
  envfreep(env, &s->downsum);
  envfreep(env, &s->upsum);
  freecache(env, s);
  freepcosttouched(env, s);
  envfreep(env, set);
}

// The first call allocates the list; later calls undo only the listed positions, so their cost
// follows the number of touches and not npos.
int resetpcosttouched(MipWork *mip, PseudoCostSet *s) {
  if (!s->touchlist) {
    Env *env = mipenv(mip);
    size_t k = static_cast<size_t>(s->npos) + 1;
    s->touchlist = envalloc<int32_t>(env, k);
    s->touchpos = envalloc<int32_t>(env, k);
    if (!s->touchlist || !s->touchpos) {
      freepcosttouched(env, s);
      return OOM;
    }
    for (int i = 0; i < s->npos; i++) s->touchpos[i] = -1;
    s->ntouched = 0;
    return 0;
  }
  for (int k = 0; k < s->ntouched; k++) s->touchpos[s->touchlist[k]] = -1;
  s->ntouched = 0;
  return 0;
}

void freepcosttouched(Env *env, PseudoCostSet *s) {
  envfreep(env, &s->touchlist);
  envfreep(env, &s->touchpos);
  s->ntouched = 0;
}

// Overwrites with src's absolute values at the positions src has listed; all other positions of
// dst keep what they had.
void copypcosttouched(PseudoCostSet *dst, const PseudoCostSet *src) {
  for (int k = 0; k < src->ntouched; k++) {
    int i = src->touchlist[k];
    dst->downcount[i] = src->downcount[i];
    dst->upcount[i] = src->upcount[i];
    dst->downsum[i] = src->downsum[i];
    dst->upsum[i] = src->upsum[i];
  }
  dst->sbtotal = src->sbtotal;
}

// Adds to dst only what src gained since base, so several workers started from one base can be
// merged in turn without counting its observations again. With base at count 4, sum 8 and src at
// count 6, sum 13, dst gains 2 and 5. A position whose sum was merely decayed, with no new count,
// adds nothing.
int mergepcostdelta(PseudoCostSet *dst, const PseudoCostSet *base, const PseudoCostSet *src) {
  dst->sbtotal += src->sbtotal - base->sbtotal;
  for (int k = 0; k < src->ntouched; k++) {
    int i = src->touchlist[k];
    bool any = false;
    if (src->downcount[i] > base->downcount[i]) {
      dst->downcount[i] += src->downcount[i] - base->downcount[i];
      dst->downsum[i] += src->downsum[i] - (base->downcount[i] ? base->downsum[i] : 0.0);
      any = true;
    }
    if (src->upcount[i] > base->upcount[i]) {
      dst->upcount[i] += src->upcount[i] - base->upcount[i];
      dst->upsum[i] += src->upsum[i] - (base->upcount[i] ? base->upsum[i] : 0.0);
      any = true;
    }
    // Listing the position in dst lets the next startpcostround hand the merged values on to the
    // workers.
    if (any) touch(dst, i);
  }
  return 0;
}

void setpcostreliability(PseudoCostSet *set, int n) { set->reliability = n; }

// Turns the level setting into the stored limit: below -1 gives -1, 0 or more gives at least 1,
// and -1 chooses from the restart count, the nodes explored and the sizes a, b and c.
void setsbiterlimit(MipWork *mip, PseudoCostSet *set, int a, int b, int c) {
  MipWork *top = topof(mip);
  int v = mip->levels[LVL_SBMAXITERS];
  int e;
  if (v < -1) {
    e = -1;
  } else if (v >= 0) {
    e = v > 1 ? v : 1;
  } else if (top->restarts == 0) {
    e = 1;
  } else {
    int focus = mipenv(mip)->MIPFocus;
    double explored = mipnodes(top);
    // A smaller c makes the quotient below larger, so long searches and higher focus settings lean
    // towards a larger limit or -1.
    if (focus == 3 || explored > 100000) c /= 10;
    else if (focus == 2 || explored > 10000) c /= 3;
    if (c > 1000) {
      e = 1;
    } else if (c < 100) {
      e = -1;
    } else {
      // 64-bit arithmetic is needed because a can be as large as 2e9 and may be tripled. With a =
      // 2000, b = 1000, c = 200 and no parent, f is 2110 and the limit 2110 / 201 = 10.
      int64_t f = (mip->parent && top->restarts > 0 ? 3 * static_cast<int64_t>(a) : a) + b / 10 + 10;
      e = static_cast<int>(f / (c + 1));
      // Quotients from 5 to 30 are kept, or from 10 to 30 when c exceeds 500; smaller ones become
      // 1 and larger ones -1.
      if ((c > 500 && e < 10) || e < 5) e = 1;
      else if (e > 30) e = -1;
    }
  }
  set->sbiterlimit = e;
}

int tunepcostreliability(MipWork *mip, PseudoCostSet *set, double iters, int rows, int nfrac) {
  // The cap keeps the conversion from double within int range.
  if (set) setsbiterlimit(mip, set, static_cast<int>(std::min(iters, 2e9)), rows, nfrac);
  return 0;
}

// The sign of d picks the direction, and a zero change is dropped since it has no direction to
// credit.
void addpcostobs(PseudoCostSet *s, int j, double d, double g) {
  if (d == 0.0) return;
  double u = pcostunit(d, g);
  int32_t *count = d > 0 ? s->upcount : s->downcount;
  double *sum = d > 0 ? s->upsum : s->downsum;
  // At count 0 the sum may hold an inherited seed, which acts as a floor for the first
  // observation: seed 2 with unit gain 1.5 stores 2, with unit gain 3 stores 3.
  if (count[j]) sum[j] += u;
  else sum[j] = u > sum[j] ? u : sum[j];
  count[j]++;
  touch(s, j);
}

// Walks from the parent towards the root and shrinks the sums of branching directions that the
// node's proof or reduced-cost vector does not support. Counts stay as they are, so the average
// gain falls.
void decayancestorpcosts(NodeHandle *node, PseudoCostSet *s) {
  NodeData *d = node->data;
  const NodeLpResult *r = d ? d->lpresult : nullptr;
  if (!r) return;
  const double *v;
  double a, w;
  if (r->proofrow >= 0) {
    // The proof's sense factor is stored as a signed value.
    v = r->proofvals;
    a = r->proofsense < 0 ? -1.0 : 1.0;
    w = 1.0;
  } else {
    a = 1.0;
    w = 0.5;
    v = r->lpstatus == 6 ? r->proofvals : r->rc;
  }
  if (!v) return;
  MipWork *mip = d->mip;
  for (NodeHandle *cur = node->parent; cur; cur = cur->parent) {
    // The weight halves per level, so the parent gets 0.5 or 0.25 and the walk ends after at most
    // nine or eight ancestors.
    w /= 2;
    if (w <= 0.001) break;
    const NodeData *cd = cur->data;
    if (cd && cd->branchcol >= 0) {
      int c = cd->branchcol;
      bool up = cd->branchdir != '<';
      if (!((up ? -a : a) * v[c] < -1e-10)) {
        // The more observations a direction has, the less it is cut: weight 0.5 with count 1
        // scales the sum by 0.75, with count 4 by 0.9.
        if (up) s->upsum[c] *= 1.0 - w / (s->upcount[c] + 1);
        else s->downsum[c] *= 1.0 - w / (s->downcount[c] + 1);
        touch(s, c);
      }
    }
    // Tested after the update, so the root's own branching is still included.
    if (cur == mip->root) break;
  }
}

int storesbcache(Env *env, WorkerContext *w, PseudoCostSet *s, int j, double x, double downchg, double downgain,
                 double upchg, double upgain) {
  // The cache is allocated on first use, and a partial failure releases all five arrays so that
  // none is left half built.
  if (!s->sbmark) {
    size_t n = static_cast<size_t>(s->ncols) + 1;
    s->sbmark = envalloc<int32_t>(env, n);
    s->sbiter = envzalloc<double>(env, n);
    s->sbvalue = envzalloc<double>(env, n);
    s->sbdown = envzalloc<double>(env, n);
    s->sbup = envzalloc<double>(env, n);
    if (!s->sbmark || !s->sbiter || !s->sbvalue || !s->sbdown || !s->sbup) {
      freecache(env, s);
      return OOM;
    }
    // fresh looks at the mark first; -1 keeps columns never stored from matching a nonnegative
    // node stamp.
    for (int k = 0; k < s->ncols; k++) s->sbmark[k] = -1;
  }
  s->sbmark[j] = static_cast<int32_t>(nodestamp(w));
  s->sbiter[j] = iterstamp(w);
  s->sbvalue[j] = x;
  s->sbdown[j] = pcostunit(downchg, downgain);
  s->sbup[j] = pcostunit(upchg, upgain);
  return 0;
}

int hassbcache(const WorkerContext *w, const PseudoCostSet *s, int j, double x) { return fresh(w, s, j, x) ? 1 : 0; }

int pcostinitialized(const PseudoCostSet *s, int j) { return s->downcount[j] >= 1 && s->upcount[j] >= 1 ? 1 : 0; }

// At a record root one observation per direction is enough, whatever the threshold. Elsewhere a
// fresh cache entry also settles it; otherwise both directions must reach reliability, so counts 5
// and 3 against 4 are unreliable.
int ispcostunreliable(const WorkerContext *w, NodeHandle *node, const PseudoCostSet *s, int j) {
  if (isrecordroot(node) && s->downcount[j] > 0 && s->upcount[j] > 0) return 0;
  const NodeLpResult *r = node && node->data ? node->data->lpresult : nullptr;
  if (r && r->x && w && fresh(w, s, j, r->x[j])) return 0;
  return s->downcount[j] < s->reliability || s->upcount[j] < s->reliability ? 1 : 0;
}

// A fresh strong-branch value from p wins over any average. Otherwise p and the optional q are
// pooled by count: sums 6 and 4 over 2 and 3 observations give 2.
double pcostunitgain(const WorkerContext *w, const PseudoCostSet *p, const PseudoCostSet *q, int j, int dir,
                     double x) {
  if (fresh(w, p, j, x)) return dir == 0 ? p->sbdown[j] : p->sbup[j];
  const int32_t *pc = dir == 0 ? p->downcount : p->upcount;
  const double *ps = dir == 0 ? p->downsum : p->upsum;
  if (q) {
    const int32_t *qc = dir == 0 ? q->downcount : q->upcount;
    const double *qs = dir == 0 ? q->downsum : q->upsum;
    int64_t c = static_cast<int64_t>(pc[j]) + qc[j];
    if (c > 0) return (ps[j] + qs[j]) / static_cast<double>(c);
  }
  // Without observations the result is 0 even when the sum holds a seed.
  if (pc[j] < 1) return 0.0;
  return ps[j] / pc[j];
}

void pcostscore(const WorkerContext *w, const PseudoCostSet *p, const PseudoCostSet *q, int j, double *down,
                double *up, double x) {
  // Gains are scaled by the distance to each rounded value: x = 2.3 with a down gain of 4 gives
  // 1.2. The 1e-6 floor keeps a zero gain from wiping out that distance.
  double f = x - std::floor(x);
  double gd = pcostunitgain(w, p, q, j, 0, x), gu = pcostunitgain(w, p, q, j, 1, x);
  *down = (gd > 1e-6 ? gd : 1e-6) * f;
  *up = (gu > 1e-6 ? gu : 1e-6) * (1.0 - f);
}

// Snapshots each record into base and brings the workers level with it before a parallel round;
// mergepcostround later measures their progress against these snapshots.
int startpcostround(MipWork *mip, PseudoCostSet *base[3]) {
  for (int k = 0; k < 3; k++) base[k] = nullptr;
  Env *env = mipenv(mip);
  int rc = 0;
  for (int k = 0; k < 3 && !rc; k++) {
    PseudoCostSet *rec = mip->pcosts[k];
    if (!rec) continue;
    if ((rc = copypcostset(mip, rec, &base[k]))) break;
    for (int t = 0; t < mip->workercount && !rc; t++) {
      WorkerContext *w = mip->workers[t];
      if (!w) continue;
      // This reads the record's touched list, so that list may be reset only after the last worker
      // has been served.
      if (w->pcosts[k]) copypcosttouched(w->pcosts[k], rec);
      else rc = copypcostset(mip, rec, &w->pcosts[k]);
      // Cleared after the copy, the worker's list will name just the positions it changes during
      // the round.
      if (!rc) rc = resetpcosttouched(mip, w->pcosts[k]);
    }
    if (!rc) rc = resetpcosttouched(mip, rec);
  }
  // On failure the snapshots are released here, so the caller has none to free.
  if (rc)
    for (int k = 0; k < 3; k++) freepcostset(env, &base[k]);
  return rc;
}

// Ends the round begun by startpcostround: workers are merged in index order against the same
// snapshot, which is then freed. A slot without a record or snapshot is skipped.
int mergepcostround(MipWork *mip, PseudoCostSet *base[3]) {
  Env *env = mipenv(mip);
  for (int k = 0; k < 3; k++) {
    PseudoCostSet *rec = mip->pcosts[k];
    for (int t = 0; rec && base[k] && t < mip->workercount; t++) {
      WorkerContext *w = mip->workers[t];
      if (w && w->pcosts[k]) mergepcostdelta(rec, base[k], w->pcosts[k]);
    }
    freepcostset(env, &base[k]);
  }
  return 0;
}

}  // namespace tvk

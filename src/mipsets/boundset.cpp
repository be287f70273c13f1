// The global bound set of a MIP working record: the global domain store,
// cutoff-dependent bounds and reduced-cost records that become valid as the
// cutoff falls, and the heads of the implication lists.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/miprows.h"
#include "mip/mipwork.h"
#include "mip/roothelper.h"
#include "mipsets/mipsets.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "symmetry/symmrec.h"

namespace tvk {

// Maintains the global bounds of a MIP record together with bounds that hold only once the cutoff
// is low enough. Positions 0 to n - 1 are columns and n to n + m - 1 are rows, whose bounds limit
// the slack. The setters keep one conditional record per position or column, and applying a cutoff
// turns the records it makes valid into changes of the global store, followed by one propagation.
// The set must exist before the other routines store or apply bounds, and the start records from
// the objective gain strength from implications and cliques found earlier. Releasing a set also
// detaches it from its owner.
void freeboundset(Env *env, BoundSet **set) {
  BoundSet *b = *set;
  if (!b) return;
  freedomainstore(env, &b->global);
  freemiprows(env, &b->rows);
  envfreep(env, &b->cbthreshold);
  envfreep(env, &b->cbvalue);
  envfreep(env, &b->cbsense);
  envfreep(env, &b->rcref);
  envfreep(env, &b->rclpobj);
  envfreep(env, &b->rccost);
  envfreep(env, &b->rcsense);
  envfreep(env, &b->impls);
  envfreep(env, &b->h0);
  envfreep(env, &b->h1);
  envfreep(env, &b->hgt);
  envfreep(env, &b->hlt);
  if (b->owner && b->owner->bounds == b) b->owner->bounds = nullptr;
  envfree(env, b);
  *set = nullptr;
}

// Returns 10001 when memory runs out or a part cannot be built; the record then still has the set
// it had before.
int newboundset(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  BoundSet *b = envzalloc<BoundSet>(env, 1);
  if (!b) return 10001;
  b->owner = mip;
  b->m = pd->numconstrs;
  b->n = pd->numvars;
  // The extra element keeps the arrays non-empty for a model without columns or rows.
  size_t P = static_cast<size_t>(b->n + b->m) + 1, n = static_cast<size_t>(b->n) + 1;
  b->cbthreshold = envalloc<double>(env, P);
  b->cbvalue = envzalloc<double>(env, P);
  b->cbsense = envzalloc<char>(env, P);
  b->rcref = envzalloc<double>(env, n);
  b->rclpobj = envalloc<double>(env, n);
  b->rccost = envzalloc<double>(env, n);
  b->rcsense = envzalloc<char>(env, n);
  b->h0 = envalloc<int32_t>(env, P);
  b->h1 = envalloc<int32_t>(env, P);
  b->hgt = envalloc<int32_t>(env, P);
  b->hlt = envalloc<int32_t>(env, P);
  double *lb = envalloc<double>(env, P), *ub = envalloc<double>(env, P);
  auto fail = [&]() {
    envfree(env, lb);
    envfree(env, ub);
    freeboundset(env, &b);
    return 10001;
  };
  if (!b->cbthreshold || !b->cbvalue || !b->cbsense || !b->rcref || !b->rclpobj || !b->rccost || !b->rcsense ||
      !b->h0 || !b->h1 || !b->hgt || !b->hlt || !lb || !ub)
    return fail();
  // These arrays come unzeroed. A threshold of -1e100 means no record, and -1 ends an implication
  // list because 0 is a valid index.
  std::fill(b->cbthreshold, b->cbthreshold + P, -1e100);
  std::fill(b->rclpobj, b->rclpobj + n, -1e100);
  std::fill(b->h0, b->h0 + P, -1);
  std::fill(b->h1, b->h1 + P, -1);
  std::fill(b->hgt, b->hgt + P, -1);
  std::fill(b->hlt, b->hlt + P, -1);
  for (int j = 0; j < b->n; j++) {
    // Infinite bounds are cut to 1e30 in size, the value initcutoffbds tests for.
    lb[j] = std::max(pd->lb[j], -1e30);
    ub[j] = std::min(pd->ub[j], 1e30);
  }
  // Row i sits at position n + i: with 5 columns, row 2 is position 7. An equation has slack
  // bounds 0 and 0, an inequality 0 and 1e30.
  for (int i = 0; i < b->m; i++) {
    lb[b->n + i] = 0;
    ub[b->n + i] = mip->rowsense[i] == '=' ? 0 : 1e30;
  }
  if (buildmiprows(env, pd, mip->vtype, &b->rows, counter)) return fail();
  // The size test keeps the product inside int32. At 99995000 positions the formula gives exactly
  // 2000000000, the fixed value used from there on; 1000 positions give 120000.
  b->impllimit = env->TORV_PAR_NOIMPLIED ? 0 : (b->n + b->m < 99995001 ? 20 * (b->n + b->m) + 100000 : 2000000000);
  BoundSet *prev = mip->bounds;
  // The new set is installed before the store is created, because createdomain receives the record
  // and can reach the set through it. On failure the previous set is put back.
  mip->bounds = b;
  // The global store holds the cut rows of the relaxation list too: every
  // change of that list is followed by a sync of this store, which takes
  // the new cuts and keeps their activities from then on.
  b->global = createdomain(env, mip, mip->model, lb, ub, 0, env->TORV_PAR_ROOTBOUNDPROP ? 2 : 0, 1, 1e100, 0, 0,
                           counter);
  if (!b->global) {
    mip->bounds = prev;
    b->owner = nullptr;
    return fail();
  }
  envfree(env, lb);
  envfree(env, ub);
  return 0;
}

// The view borrows the store's bound arrays, so it must not outlive the store; chgcount is filled
// from nfixed.
int viewdomain(Env *, const BoundSet *set, DomainView *out) {
  const DomainStore *g = set->global;
  out->lb = g->lb;
  out->ub = g->ub;
  out->chgcount = g->nfixed;
  out->infeasible = g->infeasible;
  return 0;
}

// Records that the position has bound value once the cutoff is below threshold. There is one slot
// per position for both senses, and the highest threshold wins because a falling cutoff reaches it
// first. Fractional values are ignored.
int setcutoffbd(MipWork *mip, int position, char sense, int *counter, double threshold, double value) {
  BoundSet *b = mip->bounds;
  if (value != std::floor(value)) return 0;
  double old = b->cbthreshold[position];
  if (threshold <= old) return 0;
  // Counts first records and clear gains only. From 10 to 12 the gain 2 exceeds 0.1 * 13 and
  // counts; from 10 to 11 the gain 1 is below 1.2, so the record is stored uncounted.
  if (counter && (old <= -1e100 || threshold - old > 0.1 * (std::fabs(threshold) + 1))) (*counter)++;
  b->cbthreshold[position] = threshold;
  b->cbvalue[position] = value;
  b->cbsense[position] = sense;
  return 0;
}

// redcost is the objective increase per unit of movement away from ref, positive for both senses,
// since applycutoffbdsat divides by it in the same way for each.
int setrcbdinfo(MipWork *mip, int column, char sense, int *counter, double ref, double lpobj, double redcost) {
  BoundSet *b = mip->bounds;
  if (b->rclpobj[column] > -1e100) {
    // The sum is the cutoff at which the column can move about one unit from ref, and the larger
    // sum wins. A record with 98 and 9 (107) replaces one with 100 and 5 (105).
    double olds = b->rclpobj[column] + b->rccost[column], news = lpobj + redcost;
    if (!(news > olds)) return 0;
    if (counter && news - olds > 0.1 * (std::fabs(news) + 1)) (*counter)++;
  } else if (counter) {
    (*counter)++;
  }
  b->rcref[column] = ref;
  b->rclpobj[column] = lpobj;
  b->rccost[column] = redcost;
  b->rcsense[column] = sense;
  return 0;
}

// Gives the cutoff below which the branch column <= x (or >= x) is empty, or -1e100 if nothing is
// known. If the column must be at least 1 under a cutoff of 50, the branch x <= 0 returns 50.
double getbranchcutoffbd(const BoundSet *b, int column, char sense, double x) {
  double t = b->cbthreshold[column];
  if (t <= -1e100) return -1e100;
  if (sense == '<' && b->cbsense[column] == '>' && b->cbvalue[column] > x + 0.5) return t;
  if (sense == '>' && b->cbsense[column] == '<' && b->cbvalue[column] < x - 0.5) return t;
  return -1e100;
}

// A global bound of a column holds for every column of its orbit: the
// change is repeated on the other members where it tightens without
// emptying their domain, until the domain is infeasible.
static void spreadoverorbit(const SymmetryRec *rec, DomainStore *g, int position, char sense, double value,
                            WorkCounter *counter) {
  int s = rec->orbitstart[position];
  // Members of an orbit are adjacent in orbitcols and share the same orbitstart, so the first
  // differing value ends the orbit.
  for (int k = s; k < rec->ncols && !g->infeasible; k++) {
    int j = rec->orbitcols[k];
    if (rec->orbitstart[j] != s) break;
    if (j == position) continue;
    // The value must improve the member's bound by more than 1e-6 and not cross its other bound.
    // An upper bound of 3 fits a domain of 0 to 10, but is skipped for one of 4 to 10.
    bool tightens = sense == '<' ? value > g->lb[j] - 1e-10 && value < g->ub[j] - 1e-6
                                 : value < g->ub[j] + 1e-10 && value > g->lb[j] + 1e-6;
    if (tightens) domainchgbound(g, j, sense, counter, value);
  }
}

// The change is shared with the helper before the local checks, so it is passed on even if this
// store is already infeasible. Nothing is propagated here: callers with several changes make them
// first and then flush once.
int addglobalbdchg(MipWork *mip, int position, char sense, WorkCounter *counter, double value) {
  if (mip->helper) sharebdchg(mip, position, sense, counter, value);
  DomainStore *g = mip->bounds->global;
  if (g->infeasible) return 0;
  if (sense == '<' ? value < g->ub[position] - 1e-6 : value > g->lb[position] + 1e-6)
    domainchgbound(g, position, sense, counter, value);
  const SymmetryRec *rec = mip->symmetry;
  // Positions of rows also come through here, and the orbits cover columns only.
  if (rec && rec->ngens >= 1 && position < rec->ncols && position < mip->bounds->n)
    spreadoverorbit(rec, g, position, sense, value, counter);
  return 0;
}

int flushglobalbdchgs(MipWork *mip, WorkCounter *counter) { return domainpropagate(mip->bounds->global, counter); }

int addglobalbdchgprop(MipWork *mip, int position, char sense, WorkCounter *counter, double value) {
  if (int rc = addglobalbdchg(mip, position, sense, counter, value)) return rc;
  flushglobalbdchgs(mip, counter);
  return 0;
}

int propagateglobalbds(Env *env, BoundSet *set, int flag, WorkCounter *counter) {
  return domainrebuild(env, set->global, flag ? nullptr : set->global, counter);
}

int applycutoffbds(MipWork *mip, WorkCounter *counter) { return applycutoffbdsat(mip, getcutoff(mip), counter); }

// Changes go into the global store and are not taken back, so c has to be a cutoff that stays
// valid for the rest of the search.
int applycutoffbdsat(MipWork *mip, double c, WorkCounter *counter) {
  BoundSet *b = mip->bounds;
  Env *env = mipenv(mip);
  DomainStore *g = b->global;
  bool pushed = false;
  for (int p = 0; p < b->n + b->m; p++) {
    if (!(c < b->cbthreshold[p] - 1e-9)) continue;
    double v = b->cbvalue[p];
    if (b->cbsense[p] == '<') {
      if (g->ub[p] > v) {
        addglobalbdchg(mip, p, '<', counter, v);
        pushed = true;
      }
    } else if (g->lb[p] < v) {
      addglobalbdchg(mip, p, '>', counter, v);
      pushed = true;
    }
  }
  for (int j = 0; j < b->n; j++) {
    if (!(b->rclpobj[j] > -1e100)) continue;
    // The distance the column may move from its reference before the objective reaches c; taking
    // 1e-6 off the cost makes it slightly larger and the bound weaker. With c = 110, LP objective
    // 100 and cost 4 it is about 2.5, so an integer column at reference 0 gets upper bound 2.
    double d = (c - b->rclpobj[j]) / (b->rccost[j] - 1e-6);
    bool integral = mip->vtype[j] != 'C';
    if (b->rcsense[j] == '<') {
      // Starting from the higher of reference and lower bound can only loosen the result, so the
      // bound remains valid.
      double u = std::max(b->rcref[j], g->lb[j]) + d;
      if (integral) u = std::floor(u + env->IntFeasTol);
      // Tiny gains are skipped, and a bound of 1e6 or more is accepted only where the present one
      // is already below TORV_PAR_INFBOUND. This keeps huge finite values from replacing infinite
      // bounds.
      if (u < g->ub[j] - 9.999999999999999e-6 && (u < 1e6 || g->ub[j] < env->TORV_PAR_INFBOUND)) {
        addglobalbdchg(mip, j, '<', counter, u);
        pushed = true;
      }
    } else {
      double l = std::min(b->rcref[j], g->ub[j]) - d;
      if (integral) l = std::ceil(l - env->IntFeasTol);
      if (l > g->lb[j] + 9.999999999999999e-6 && (l > -1e6 || g->lb[j] > -env->TORV_PAR_INFBOUND)) {
        addglobalbdchg(mip, j, '>', counter, l);
        pushed = true;
      }
    }
  }
  if (pushed) domainpropagate(g, counter);
  // Cuts that hold with equality below a cutoff become equations.
  if (mip->cutpool) {
    CutList &list = mip->cutpool->relaxlist;
    for (int k = 0; k < list.count; k++)
      if (list.cuts[k]->sense != '=' && list.cuts[k]->eqcutoff > c) list.cuts[k]->sense = '=';
  }
  return 0;
}

// Derives first cutoff records for binaries from the objective alone. In min 3x + 2y, where x = 1
// implies y = 1, the base value is 0 and x = 1 costs at least 5, so any cutoff below 5 fixes x at
// 0.
int initcutoffbds(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  BoundSet *b = mip->bounds;
  const double *c = pd->obj;
  int n = b->n;
  if (hasqobj(mip->model) || !c || std::none_of(c, c + n, [](double v) { return v != 0; })) return 0;
  const double *lb = b->global->lb, *ub = b->global->ub;
  // z is the least objective over the global bounds. If a column can lower it without limit, there
  // is no finite base and nothing is recorded.
  double z = pd->objcon;
  for (int j = 0; j < n; j++) {
    if (c[j] > 1e-10) {
      if (lb[j] <= -1e30) return 0;
      z += c[j] * lb[j];
    } else if (c[j] < -1e-10) {
      if (ub[j] >= 1e30) return 0;
      z += c[j] * ub[j];
    }
  }
  int32_t *mark = envzalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  if (!mark) return 10001;
  const CliqueTable *ct = mip->cliques;
  int32_t stamp = 0;
  for (int j = 0; j < n; j++) {
    if (mip->vtype[j] != 'B' || lb[j] != 0 || ub[j] != 1) continue;
    for (int v = 0; v < 2; v++) {
      // A fresh stamp for each column and value replaces clearing the array. The marks ensure that
      // a column reached through several implications or cliques adds to f at most once.
      mark[j] = ++stamp;
      double f = z;
      // z already counts a negative cost at value 1, so fixing the column at 0 gives that back:
      // with cost -4, f rises by 4.
      if (v == 0 && c[j] < 0) f = z - c[j];
      if (v == 1 && c[j] > 0) f = z + c[j];
      for (int t = v ? b->h1[j] : b->h0[j]; t >= 0; t = b->impls[t].nextbin) {
        const Implication &im = b->impls[t];
        int k = im.col;
        if (im.bin < 0 || k >= n || mark[k] == stamp) continue;
        if (im.sense == '>' && c[k] > 0 && im.bound > lb[k]) {
          f += (im.bound - lb[k]) * c[k];
          mark[k] = stamp;
        } else if (im.sense == '<' && c[k] < 0 && im.bound < ub[k]) {
          f += (im.bound - ub[k]) * c[k];
          mark[k] = stamp;
        }
      }
      if (ct && j < ct->n)
        for (int e = v ? ct->headpos[j] : ct->headneg[j]; e >= 0; e = ct->next[e]) {
          int q = ct->clique[e];
          // Long cliques are skipped to limit the work; leaving them out only makes f smaller,
          // which is still a valid bound.
          if (ct->start[q + 1] - ct->start[q] > 20) continue;
          for (int u = ct->start[q]; u < ct->start[q + 1]; u++) {
            // A negative literal is the complement of a column, so -4 means column 3 at value 0.
            // Once j's own literal is true the others are false: plain columns go to 0 and
            // complemented ones to 1, which costs only where z assumed the opposite.
            int lit = ct->lits[u], k = lit < 0 ? ~lit : lit;
            if (k == j || mark[k] == stamp || lb[k] == ub[k]) continue;
            mark[k] = stamp;
            if (lit < 0 && c[k] > 0) f += c[k];
            else if (lit >= 0 && c[k] < 0) f -= c[k];
          }
        }
      // A cutoff below f rules out value v, so the record asks for the other value. Both tests of
      // a column share one slot, and the larger threshold remains.
      if (v == 0) setcutoffbd(mip, j, '>', nullptr, f, 1.0);
      else setcutoffbd(mip, j, '<', nullptr, f, 0.0);
    }
  }
  envfree(env, mark);
  return applycutoffbds(mip, counter);
}

void logbdgaps(MipWork *mip) {
  const BoundSet *b = mip->bounds;
  if (!b || !mip->root || !mip->root->data) return;
  double r = mip->root->data->lpobj, step = std::fabs(r) + 1e-4;
  // The levels rise, so the counts are cumulative: with a root objective of 100, a threshold of
  // 105 counts at 0.1% and 1% but not at 10%. The 1e-4 in the step keeps the levels apart when the
  // objective is 0.
  double level[3] = {r + step * 0.001, r + step * 0.01, r + step * 0.1};
  const double *lb = b->global->lb, *ub = b->global->ub;
  int count[3] = {0, 0, 0}, unfixed = 0;
  for (int j = 0; j < b->n; j++) {
    if (lb[j] == ub[j]) continue;
    unfixed++;
    for (int k = 0; k < 3; k++) count[k] += b->cbthreshold[j] > level[k];
  }
  if (count[0] + count[1] + count[2] > 0)
    logprintf(mipenv(mip), "Lurking bound gaps: %d 0.1%%, %d 1%%, %d 10%% (of %d unfixed ints)\n", count[0], count[1],
              count[2], unfixed);
}

// The store keeps the pointer, not a copy, so values must stay alive until another call replaces
// it. A call with null values removes the link.
int setdomainrclinks(MipWork *mip, const double *values, const int32_t *, int, double objbase) {
  if (!mip->bounds) return 0;
  DomainStore *g = mip->bounds->global;
  bool on = values && g->obj && objbase > -1e100;
  g->rcvec = on ? values : nullptr;
  g->rcconst = on ? objbase : -1e100;
  return 0;
}

int domainsync(MipWork *mip, WorkCounter *counter) {
  return mip->bounds ? domainsync(mipenv(mip), mip->bounds->global, counter) : 0;
}

}  // namespace tvk

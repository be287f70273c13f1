// Component reduction of the IIS members: an irreducible infeasible
// subsystem lies inside one connected component of the member
// constraints (joined through shared columns), so whole components can be
// dropped with a few tests, or without any once an element is known to be
// in every IIS.
#include <cstdint>

#include "env/env.h"
#include "env/limits.h"
#include "iis/iisgen.h"
#include "iis/iiswork.h"
#include "mip/decomp.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

int64_t elementcount(const ProblemData *pd) {
  return int64_t{pd->numvars} + pd->numconstrs + pd->numsos + pd->numqconstrs + pd->numgenconstrs;
}

int32_t confirmedof(const int32_t *confirmed, int64_t e) { return confirmed ? confirmed[e] : 0; }

// The components of the member constraints, and of them the listed ones
// sorted by weight.
struct Components {
  Model *model = nullptr;
  int32_t *members = nullptr;
  const int32_t *confirmed = nullptr;
  int n = 0;
  int64_t N = 0;
  int count = 0;
  IisArray<int> begin, elems;
  int listed = 0;
  IisArray<int> weight, order;  // per listed component, ascending weight
  int changes = 0;

  int size(int k) const { return begin[k + 1] - begin[k]; }
  // Every element of component k takes its confirmed entry.
  void drop(int k) {
    for (int p = begin[k]; p < begin[k + 1]; p++) {
      int e = elems[p];
      if (e >= N) continue;
      int32_t c = confirmedof(confirmed, e);
      if (e >= n && members[e] != c) changes++;
      members[e] = c;
    }
  }
};

// findcomponents lists only elements joined to another; a member
// constraint without columns is a component of its own. The mask entries
// of the listed constraints are cleared on the way.
void addsingles(Components &c, int *mask) {
  int fill = c.begin[c.count];
  for (int p = 0; p < fill; p++)
    if (c.elems[p] >= c.n && c.elems[p] < c.N) mask[c.elems[p] - c.n] = 0;
  for (int64_t e = c.n; e < c.N; e++) {
    if (!mask[e - c.n]) continue;
    c.elems[fill++] = static_cast<int>(e);
    c.begin[++c.count] = fill;
  }
}

int findmembercomponents(Model *model, const int32_t *confirmed, Components &c, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  c.model = model;
  c.members = iismembers(model);
  c.confirmed = confirmed;
  c.n = pd->numvars;
  c.N = elementcount(pd);
  // findcomponents also walks the nonlinear, bilinear and cone blocks.
  int64_t total = c.N + pd->numnlconstrs + pd->numbilinear + pd->numcones;
  IisArray<int> mask;
  if (!mask.alloc(env, static_cast<size_t>(total - c.n))) return OOM;
  for (int64_t e = c.n; e < c.N; e++) mask[e - c.n] = c.members[e] != 0;
  if (total > 2147483647) return findcomponents(env, model, nullptr, mask.data(), &c.count, nullptr, nullptr, counter);
  if (!c.begin.alloc(env, static_cast<size_t>(total) + 1) || !c.elems.alloc(env, static_cast<size_t>(total)))
    return OOM;
  if (int rc = findcomponents(env, model, nullptr, mask.data(), &c.count, c.begin.data(), c.elems.data(), counter))
    return rc;
  addsingles(c, mask.data());
  return 0;
}

// Every component but those made of a single column or of a single element
// that is not a member; a component holding a confirmed element weighs its
// size minus N, so that it sorts first.
int listcomponents(Env *env, Components &c) {
  if (!c.weight.alloc(env, static_cast<size_t>(c.count)) || !c.order.alloc(env, static_cast<size_t>(c.count)))
    return OOM;
  c.listed = 0;
  for (int k = 0; k < c.count; k++) {
    if (c.size(k) == 1) {
      int e = c.elems[c.begin[k]];
      if (e < c.n || e >= c.N || c.members[e] == 0) continue;
    }
    int w = c.size(k);
    for (int p = c.begin[k]; p < c.begin[k + 1]; p++) {
      int e = c.elems[p];
      if (e < c.N && confirmedof(c.confirmed, e) != 0) {
        w = static_cast<int>(w - c.N);
        break;
      }
    }
    c.weight[c.listed] = w;
    c.order[c.listed] = k;
    c.listed++;
  }
  return 0;
}

// Tests the listed components first .. end-1 together: infeasible drops
// every other listed component, feasible drops the tested ones.
int testcomponents(IisRun &run, Components &c, int32_t *scratch, int first, int end, double nodelimit,
                   int *status) {
  for (int t = first; t < end; t++) {
    int k = c.order[t];
    for (int p = c.begin[k]; p < c.begin[k + 1]; p++)
      if (c.elems[p] < c.N) scratch[c.elems[p]] = c.members[c.elems[p]];
  }
  double nodes = 0;
  int rc = testsubset(run.model, nullptr, scratch, -1, 1, 0, 0, status, nodelimit, nullptr, &nodes, run.counter);
  for (int t = first; t < end; t++) {
    int k = c.order[t];
    for (int p = c.begin[k]; p < c.begin[k + 1]; p++)
      if (c.elems[p] < c.N) scratch[c.elems[p]] = 0;
  }
  if (rc) return rc;
  if (*status == TVK_INFEASIBLE) {
    run.lastnodes = nodes;
    for (int t = 0; t < c.listed; t++)
      if (t < first || t >= end) c.drop(c.order[t]);
  } else if (*status == TVK_OPTIMAL) {
    for (int t = first; t < end; t++) c.drop(c.order[t]);
  }
  return 0;
}

// The end of the longest prefix of [u, o) that weighs at most half of the
// range; at least u + 1.
int halfpoint(const Components &c, int u, int o) {
  int64_t sum = 0;
  for (int t = u; t < o; t++) sum += c.weight[t];
  int64_t half = sum / 2, prefix = c.weight[u];
  int v = u + 1;
  while (v < o && prefix + c.weight[v] <= half) prefix += c.weight[v++];
  return v;
}

// Tests the components holding confirmed elements one by one; *next is the
// first one left untested. 1 when the filter is over.
int testconfirmed(IisRun &run, Components &c, int32_t *scratch, double nodelimit, int *next, bool *undecided,
                  int *rc) {
  int t = 0;
  for (; t < c.listed && c.weight[t] < 1; t++) {
    int status = 0;
    if ((*rc = testcomponents(run, c, scratch, t, t + 1, nodelimit, &status))) return 1;
    if (status == TVK_INFEASIBLE) return 1;
    if (status != TVK_OPTIMAL) *undecided = true;
    if (checklimits(run.env, run.counter)) return 1;
  }
  *next = t;
  return 0;
}

// Halves the untested components until one is left that holds the IIS.
int halving(IisRun &run, Components &c, int32_t *scratch, double nodelimit, int u, bool undecided) {
  int o = c.listed;
  if (u >= o) return 0;
  while (o - u > 1) {
    int v = halfpoint(c, u, o), status = 0;
    if (int rc = testcomponents(run, c, scratch, u, v, nodelimit, &status)) return rc;
    if (status == TVK_INFEASIBLE) {
      undecided = false;
      o = v;
    } else {
      if (status != TVK_OPTIMAL) undecided = true;
      u = v;
    }
    if (checklimits(run.env, run.counter)) return 0;
  }
  int status = 0;
  if (undecided) return testcomponents(run, c, scratch, u, o, nodelimit, &status);
  return 0;
}

}  // namespace

int componentfilter(IisRun &run, double nodelimit) {
  Env *env = run.env;
  if (env->TORV_PAR_IISCOMPONENTS == 0) return 0;
  Components c;
  if (int rc = findmembercomponents(run.model, run.confirmed, c, run.counter)) return rc;
  if (c.count < 2) return 0;
  if (int rc = listcomponents(env, c)) return rc;
  if (c.listed < 2 || c.listed == run.compstate) return 0;
  run.compstate = c.listed;
  sortintint(c.listed, c.weight.data(), c.order.data());
  IisArray<int32_t> scratch;
  if (!scratch.alloc(env, static_cast<size_t>(c.N))) return OOM;
  bool undecided = false;
  int next = 0, rc = 0;
  if (!testconfirmed(run, c, scratch.data(), nodelimit, &next, &undecided, &rc))
    rc = halving(run, c, scratch.data(), nodelimit, next, undecided);
  if (rc || c.changes == 0) return rc;
  if (env->TORV_PAR_IISCHECK < 2) {
    run.compstate = -1;
    return 0;
  }
  int backtracked = 0;
  rc = recheckiis(run.model, run.snapshot, &backtracked, run.counter);
  if (!backtracked) run.compstate = -1;
  return rc;
}

int restricttocomponent(Model *model, const int32_t *confirmed, int64_t element, WorkCounter *counter) {
  if (!iismembers(model)) return 0;
  Components c;
  if (int rc = findmembercomponents(model, confirmed, c, counter)) return rc;
  // Elements in no listed component (a column or constraint joined to
  // nothing) count as components of their own.
  IisArray<int> label;
  if (!label.alloc(model->env, static_cast<size_t>(c.N))) return OOM;
  for (int64_t e = 0; e < c.N; e++) label[e] = -1;
  for (int k = 0; k < c.count; k++)
    for (int p = c.begin[k]; p < c.begin[k + 1]; p++)
      if (c.elems[p] < c.N) label[c.elems[p]] = k;
  int64_t alone = 0;
  for (int64_t e = 0; e < c.N; e++)
    if (label[e] < 0 && c.members[e] != 0) alone++;
  if (c.count + alone <= 1) return 0;
  int keep = label[element];
  for (int64_t e = 0; e < c.N; e++)
    if (e != element && (keep < 0 || label[e] != keep)) c.members[e] = confirmedof(confirmed, e);
  workcounteradd(counter, 2.0 * static_cast<double>(c.N));
  return 0;
}

}  // namespace tvk

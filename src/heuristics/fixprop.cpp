/*
 * Turns an ordered list of bound changes into a narrowed box and hands that box to a sub-MIP
 * solve. fixandpropagate copies the node's box, writes into it leading entries the incumbent
 * agrees with, and loads it into a domain store it owns. The other entries are tried one by one
 * with propagation; a refused change is undone and the opposite bound tried. An entry refused both
 * ways moves to the front, and the list is retried once from the starting box. narrowintdomain
 * applies the same try, undo and reverse pattern to one integer column of the caller's store.
 */
#include "heuristics/fixprop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/errors.h"
#include "env/limits.h"
#include "heuristics/submipsolve.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double FIXED = 1e-10;     // bounds this close: the column is fixed
constexpr double IGNORED = 1e8;     // targets this large change nothing
constexpr double POLLWORK = 1e7;    // work between polls of callback and limits

// One call's private state; the arrays and the store are released on every
// way out.
struct FixProp {
  Env *env;
  MipWork *mip;
  NodeHandle *node;
  WorkCounter *counter;
  int ncols = 0, nrows = 0;
  double *lb0 = nullptr, *ub0 = nullptr;  // starting box, columns then rows
  DomainStore *store = nullptr;
  WorkTimer timer{};

  ~FixProp() {
    envfreearray(env, lb0);
    envfreearray(env, ub0);
    if (store) freedomainstore(env, &store);
  }

  // Also serves as the reset after prefix() has written into lb0 and ub0. With fromnode 0 the row
  // part still comes from getnodelb and getnodeub; the column part is replaced when the node has
  // both arrays.
  void nodebox(int fromnode) {
    const double *nl = getnodelb(node), *nu = getnodeub(node);
    size_t all = static_cast<size_t>(ncols + nrows);
    std::memcpy(lb0, nl, sizeof(double) * all);
    std::memcpy(ub0, nu, sizeof(double) * all);
    const NodeData *d = node->data;
    if (!fromnode && d->lb && d->ub) {
      std::memcpy(lb0, d->lb, sizeof(double) * static_cast<size_t>(ncols));
      std::memcpy(ub0, d->ub, sizeof(double) * static_cast<size_t>(ncols));
    }
  }

  // Writes the leading entries that the incumbent x satisfies straight into
  // the starting box; returns the number of entries walked.
  int prefix(const double *x, int n, const int32_t *columns, const char *senses, const double *targets, int p);
};

int FixProp::prefix(const double *x, int n, const int32_t *columns, const char *senses, const double *targets,
                    int p) {
  int i = 0;
  for (; i < p && i < n; i++) {
    double t = targets[i];
    // An ignored entry counts as walked, so it does not cut the prefix short.
    if (std::fabs(t) >= IGNORED) continue;
    int j = columns[i];
    char s = senses ? senses[i] : '=';
    double &lo = lb0[j], &up = ub0[j];
    if (s == '<') {
      if (t < x[j] - FIXED) break;
      if (t >= lo - FIXED) up = std::max(t, lo);
      continue;
    }
    // The walk stops at the first entry x violates, because the later ones must go through
    // propagation in list order. With x at 4, '=' 4 and '>' 3 pass, while '>' 5 stops it.
    if (x[j] + FIXED < t) break;
    if (s == '=' && t < x[j] - FIXED) break;
    if (t <= up + FIXED) {
      lo = std::min(t, up);
      if (s == '=' && t >= lo - FIXED) up = std::max(t, lo);
    } else if (s == '=' && t >= lo - FIXED) {
      up = std::max(t, lo);
    }
  }
  return i;
}

bool fixedin(const DomainStore *d, int j) { return d->ub[j] - d->lb[j] <= FIXED; }

// Moves entry k of the list to position start; the entries between move one
// place back.
void tofront(int start, int k, int32_t *columns, char *senses, double *targets) {
  int32_t c = columns[k];
  double t = targets[k];
  char s = senses ? senses[k] : '=';
  for (int i = k; i > start; i--) {
    columns[i] = columns[i - 1];
    targets[i] = targets[i - 1];
    if (senses) senses[i] = senses[i - 1];
  }
  columns[start] = c;
  targets[start] = t;
  if (senses) senses[start] = s;
}

}  // namespace

int fixandpropagate(int code, NodeHandle *node, WorkerContext *worker, int n, int32_t *columns, char *senses,
                    double *targets, int nforce, double fixfrac, double budget, int minfixed, int longprefix,
                    double *objout, int *statusout, double *nodecountout, int fromnode, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  FixProp f{mipenv(mip), mip, node, counter};
  const ProblemData *pd = mip->model->pdata;
  f.ncols = pd->numvars;
  f.nrows = pd->numconstrs;
  int status = 0;
  double nodecount = -1.0;
  if (objout) *objout = 1e100;
  // Exits go through here so that statusout and nodecountout are written even on an error or an
  // early end.
  auto finish = [&](int rc) {
    if (statusout) *statusout = status;
    if (nodecountout) *nodecountout = nodecount;
    return rc;
  };

  worktimerinit(&f.timer, 0);
  worktimersetbudget(&f.timer, budget);
  size_t all = static_cast<size_t>(std::max(f.ncols + f.nrows, 1));
  f.lb0 = envalloc<double>(f.env, all);
  f.ub0 = envalloc<double>(f.env, all);
  if (!f.lb0 || !f.ub0) return finish(TVK_ERROR_OUT_OF_MEMORY);
  f.nodebox(fromnode);

  // The fixed-column limit.
  int fixed = 0;
  for (int j = 0; j < f.ncols; j++) fixed += f.ub0[j] - f.lb0[j] < FIXED;
  // With 100 columns, 20 of them fixed, and fixfrac 0.5 the limit is 80 * 0.5 + 20 = 60. The next
  // line caps it at 90 here, so fixfrac 1.0 would give 90 instead of 100; minfixed can raise it
  // again.
  int limit = static_cast<int>((f.ncols - fixed) * fixfrac + fixed);
  limit = std::min(limit, std::max(fixed + 5, f.ncols - 10));
  limit = std::max(limit, minfixed);

  // The leading entries the incumbent agrees with go in unpropagated.
  int m = 0;
  if (const double *x = getincumbentx(mip)) {
    if (pd->numnlconstrs > 0) return finish(unbuilt(f.env, "fixings checked against function constraints"));
    // At a limit of 60 the prefix covers at most 18 entries, or 54 with longprefix.
    int p = std::min(n, static_cast<int>(limit * (longprefix ? 0.9 : 0.3)));
    m = f.prefix(x, n, columns, senses, targets, p);
  }

  const bool nolocal = !node->data->lb;
  worktimerstart(&f.timer, counter);
  f.store = createdomain(f.env, mip, mip->model, f.lb0, f.ub0, 1, 2, nolocal, budget, 0, 0, counter);
  worktimerstop(&f.timer, counter);
  if (!f.store) return finish(TVK_ERROR_OUT_OF_MEMORY);
  DomainStore *d = f.store;
  if (isdomainstopped(d)) return finish(0);
  auto reload = [&]() {
    worktimerstart(&f.timer, counter);
    int rc = domainload(f.env, d, nullptr, f.lb0, f.ub0, counter);
    worktimerstop(&f.timer, counter);
    return rc;
  };
  // A short prefix is dropped when it alone makes the store infeasible or passes the limit. The
  // box has to be rebuilt first, since the prefix was written into it; m = 0 then sends those
  // entries through propagation. A long prefix stays, and if infeasible it ends in status 3.
  if (!longprefix && m > 0 && (isdomaininfeas(d) || getdomainchgcount(d) > limit)) {
    f.nodebox(fromnode);
    if (int rc = reload()) return finish(rc);
    if (isdomainstopped(d)) return finish(0);
    m = 0;
  }

  // Entries before start are already part of the box that reload() restores, so neither the sweeps
  // nor the reordering touch them.
  const int start = m;
  int accepted = 0;
  bool restarted = false, infeasible = isdomaininfeas(d) != 0;
  double lastpoll = 0;
  const char *types = mip->vtype;
  while (!infeasible) {
    int conflict = -1, extrasweeps = 2;
    // A retry begins from the reloaded box, so what the previous pass applied no longer counts.
    accepted = 0;
    for (;;) {
      int unfixed = 0;
      bool ended = false, reachedend = true;
      worktimerstart(&f.timer, counter);
      for (int i = start; i < n; i++) {
        int j = columns[i];
        double t = targets[i];
        if (fixedin(d, j) || std::fabs(t) >= IGNORED) continue;
        char s = senses ? senses[i] : '=';
        const bool continuous = types[j] == 'C';
        bool clash = false;
        if ((s == '=' || s == '>') && t > d->lb[j] + FIXED) {
          // Propagation of earlier entries may have pulled the upper bound below the target, so
          // the nearest value still possible is used.
          double v = std::min(d->ub[j], t);
          if (domainchgboundprop(d, j, '>', counter, v)) {
            domainundo(d, counter);
            // If x >= 3 is refused, an integer column must satisfy x <= 2; a continuous one can
            // only be cut at the same value.
            if (domainchgboundprop(d, j, '<', counter, continuous ? v : v - 1)) {
              domainundo(d, counter);
              clash = true;
            }
          }
          // Committing before the next trial keeps a later undo from taking this change back as
          // well.
          if (!clash) domaincommit(d), accepted++;
        }
        // For '=' this is the second half: on [0, 10] with target 4 the lower bound went to 4
        // above, and the upper bound follows here. After a reversal above, the upper bound is no
        // longer over the target and this is skipped.
        if (!clash && (s == '=' || s == '<') && t < d->ub[j] - FIXED) {
          double v = std::max(t, d->lb[j]);
          if (domainchgboundprop(d, j, '<', counter, v)) {
            domainundo(d, counter);
            if (domainchgboundprop(d, j, '>', counter, continuous ? v : v + 1)) {
              domainundo(d, counter);
              clash = true;
            }
          }
          if (!clash) domaincommit(d), accepted++;
        }
        if (clash) {
          conflict = i;
          break;
        }
        // A reversed '=' entry can stay open. With target 3 on [0, 5] and x >= 3 refused, the box
        // may be left at [0, 2]; another sweep then clamps the target to 2 and tries to fix the
        // column there.
        if (s == '=' && !fixedin(d, j)) unfixed++;
        if (isdomainstopped(d)) {
          worktimerstop(&f.timer, counter);
          return finish(0);
        }
        // The first nforce entries are exempt from the limit; after them the sweep ends as soon as
        // the change count passes it.
        if (i >= nforce && getdomainchgcount(d) > limit) {
          reachedend = false;
          ended = true;
          break;
        }
        double w = worktimerwork(&f.timer, counter);
        // Polling is paced by work instead of by entries, as the cost of one propagation varies
        // widely.
        if (w - lastpoll > POLLWORK) {
          lastpoll = w;
          if (int rc = onmainthread(mip, worker) ? pollcallback(f.env, nullptr) : 0) {
            worktimerstop(&f.timer, counter);
            return finish(rc);
          }
          if (worktimerbudgetspent(&f.timer, counter) || checklimits(f.env, counter)) {
            worktimerstop(&f.timer, counter);
            return finish(0);
          }
        }
      }
      worktimerstop(&f.timer, counter);
      if (conflict >= 0 || ended) break;
      // Repeat sweeps are for lists that are forced in full, and there are at most two of them.
      if (unfixed > 0 && reachedend && nforce >= n && extrasweeps > 0) {
        extrasweeps--;
        continue;
      }
      break;
    }
    if (conflict < 0) break;
    // An entry already in front would meet the same box again, so moving it cannot help; a second
    // conflict also ends the attempt.
    if (conflict == start || restarted) {
      infeasible = true;
      break;
    }
    // Applied first, the entry meets the starting box before the other entries' propagation can
    // rule it out.
    tofront(start, conflict, columns, senses, targets);
    if (int rc = reload()) return finish(rc);
    if (isdomainstopped(d)) return finish(0);
    restarted = true;
    infeasible = isdomaininfeas(d) != 0;
  }

  if (infeasible || isdomaininfeas(d)) {
    status = 3;
    return finish(0);
  }
  // With nothing applied the sub-MIP would just repeat the node's box, so it is skipped unless
  // minfixed is -1.
  if (m + accepted == 0 && minfixed != -1) return finish(0);
  if (getdomainchgcount(d) < minfixed || worktimerbudgetspent(&f.timer, counter)) return finish(0);
  // The bounds passed are the store's own arrays, so the store must live until this returns; f
  // releases it afterwards.
  int rc = solvesubmip(code, node, worker, d->lb, d->ub, -1, 1, objout, budget, &status, &nodecount, nullptr,
                       counter);
  return finish(rc);
}

// Works in two stages: shrink the domain to two neighbouring values, then choose between them. On
// [0, 10] with target 4 the box becomes [3, 4], x >= 4 is tried, and x <= 3 follows if that is
// refused. With the target at the lower bound 0 the pair is [0, 1].
int narrowintdomain(DomainStore *d, int col, WorkCounter *counter, double target) {
  if (std::fabs(target) > 1e10) {
    domaincommit(d);
    return 0;
  }
  double l = d->lb[col], u = d->ub[col];
  if (u - l > 1) {
    double c = target == l ? target : target - 1;
    int infeasible = 0;
    if (l < c) {
      infeasible = domainchgboundprop(d, col, '>', counter, c);
      // The bounds are read again because propagating the lower bound may already have tightened
      // the upper one.
      if (!infeasible && d->ub[col] > d->lb[col] + 1)
        infeasible = domainchgboundprop(d, col, '<', counter, d->lb[col] + 1);
    } else if (u > l + 1) {
      infeasible = domainchgboundprop(d, col, '<', counter, l + 1);
    }
    if (infeasible) {
      domaincommit(d);
      return 1;
    }
  }
  // The narrowing is committed here so that the undo below takes back just the trial of the
  // target.
  domaincommit(d);
  l = d->lb[col], u = d->ub[col];
  if (l != u) {
    const bool up = target >= u;
    if (domainchgboundprop(d, col, up ? '>' : '<', counter, target)) {
      domainundo(d, counter);
      // l and u were read before the trial, so they still name the two ends of the pair after the
      // undo.
      int infeasible = domainchgboundprop(d, col, up ? '<' : '>', counter, up ? l : u);
      domaincommit(d);
      return infeasible ? 1 : 0;
    }
  }
  domaincommit(d);
  return 0;
}

}  // namespace tvk

// Stand-ins of the primal and dual simplex loops for the concurrent LP
// tests. Each iterates a set number of times under the limit checks every
// loop makes, charging a set work per iteration (and, to change the clock
// order, sleeping), then ends with a set status and objective and pivots
// one column into its basis, so that the winner's result can be told
// apart: from the slack basis (set up when the record has none) the primal
// enters column 1, the dual column 0, both in place of the slack of row 0. The settings are written before a race starts and
// only read while it runs.
#pragma once

#include <atomic>

#include "env/env.h"
#include "env/limits.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "model/model.h"
#include "runtime/misc.h"
#include "runtime/vtime.h"

struct RaceLoop {
  double iters = 10;    // iterations to the end
  double work = 1000;   // raw work per iteration
  double sleepus = 0;   // wall time per iteration
  int status = tvk::STATUS_OPTIMAL;
  int rc = 0;
  double objval = 0;
  std::atomic<int> runs{0};
  std::atomic<int> threads{0};  // Threads of the last environment it ran in
  std::atomic<int> earlyquit{-1};
  std::atomic<int> stopped{0};  // status the limit checks ended the last run with
  std::atomic<int> pricing{-9};  // SimplexPricing of the last environment
  std::atomic<int> sawdual{0};   // the last run's model worked on a dual
};

// [0] primal, [1] dual.
inline RaceLoop raceloops[2];

inline void resetraceloops() {
  for (RaceLoop &r : raceloops) {
    r.iters = 10;
    r.work = 1000;
    r.sleepus = 0;
    r.status = tvk::STATUS_OPTIMAL;
    r.rc = 0;
    r.objval = 0;
    r.runs = 0;
    r.threads = 0;
    r.earlyquit = -1;
    r.stopped = 0;
    r.pricing = -9;
    r.sawdual = 0;
  }
}

inline int raceloop(tvk::Model *m, tvk::WorkCounter *w, int method) {
  RaceLoop &r = raceloops[method];
  tvk::LpWork *lp = m->lpwork;
  r.runs++;
  int n = lp->n;
  if (!(lp->flags & tvk::LPW_BASIS)) {
    for (int j = 0; j < n; j++) lp->vstat[j] = -1;
    for (int i = 0; i < lp->m; i++) lp->vstat[n + i] = i;
  }
  r.threads = m->env->Threads;
  r.earlyquit = m->env->TORV_PAR_EARLYQUIT;
  r.pricing = m->env->SimplexPricing;
  r.sawdual = m->dualpdata != nullptr;
  for (;;) {
    int s = tvk::checklimits(m->env, w);
    if (s) {
      lp->status = s;
      r.stopped = s;
      return 0;
    }
    if (lp->runiters >= r.iters) break;
    lp->runiters += 1;
    w->work += r.work;
    if (r.sleepus > 0) tvk::sleepusec(r.sleepus);
  }
  lp->status = r.status;
  lp->objval = r.objval;
  lp->flags = tvk::LPW_BASIS | tvk::LPW_PRIMAL;
  if (r.status == tvk::STATUS_OPTIMAL && lp->m > 0 && n > 1 && lp->vstat[n] == 0) {
    lp->vstat[method == 0 ? 1 : 0] = 0;
    lp->vstat[n] = -1;
  }
  return r.rc;
}

inline int raceprimal(tvk::Model *m, tvk::WorkCounter *w) { return raceloop(m, w, 0); }
inline int racedual(tvk::Model *m, tvk::WorkCounter *w) { return raceloop(m, w, 1); }

// Installs the stand-ins (with a factor set-up that builds no factor).
inline void installraceloops(tvk::LpInstanceHooks *hooks) {
  resetraceloops();
  hooks->primalsimplex = raceprimal;
  hooks->dualsimplex = racedual;
  hooks->setuplufactor = [](tvk::LpWork *) { return 0; };
  tvk::setlpinstancehooks(hooks);
}

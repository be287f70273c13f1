// Running the probing core on a probing context, either once on the calling
// thread or as tasks on the environment's thread pool, each task on a
// private copy of the context and a contiguous slice of the candidate list,
// and merging the tasks' results in task order so that the outcome does not
// depend on thread timing.
#pragma once

#include <cstdint>

#include "presolve/probectx.h"

namespace tvk {

struct Env;
struct PresolveModel;
struct ThreadTask;
struct WorkTimer;

// The tasks of one probing run; a sequential run has one task.
struct ProbeRun {
  int ntasks;
  ProbeTask *tasks;      // task 0 probes on the main context, task i >= 1 on its own copy
  ThreadTask **handles;  // pool handles of tasks 1 .. ntasks-1 (null: not submitted)
  int *aggfrom;          // per working-model column: the task whose aggregation the merge kept
  int64_t nlift;         // lifting entries of all tasks together
};

// Number of tasks of a run over count candidates (cand c < ncolsall a
// column, else a row) with weights (a binary: its column count, a row: its
// length), a context of nentries entries and a base budget worklimit, with
// at most maxtasks threads (capped at 12). slicebeg (maxtasks + 1 entries,
// may be null) gets the slice bounds: task s probes [slicebeg[s],
// slicebeg[s + 1]). A single task covers the whole list.
int gubprobeslices(int count, const int *cands, const int *weights, int ncolsall, int64_t nentries,
                   double worklimit, int maxtasks, int *slicebeg);

// Probes the candidates with their weights on the main context ctx: chooses
// the task count and slices, runs the progress and stop checks, caps the
// budget by the timer's (timer may be null), runs the core sequentially or
// in tasks on pm's work counter and merges the tasks into ctx. *run gets the
// task records, whose contexts hold the lifting entries and implication
// groups in task order (group k of task i belongs to its cands[k]); free it
// with freegubproberun once they are read. *stop is 1 when no further round
// should follow. 0, 10001, or the code of a progress or stop check or of a
// task; any nonzero code skips the merge.
int gubproberun(PresolveModel *pm, ProbeContext *ctx, int *cands, const int *weights, int count, WorkTimer *timer,
                ProbeRun **run, int *stop);
// Frees the task contexts and records (never the main context); null is ignored.
void freegubproberun(Env *env, ProbeRun **run);

// Merges tasks 1 .. ntasks-1 into the main context of task 0: counters
// added, working-model bounds intersected, equalities taken over, and
// aggregations of columns still free copied, earlier tasks first. An
// aggregation whose target an earlier task aggregated is skipped, so two
// tasks cannot build a cycle j -> t -> j. aggfrom: scratch of ncols ints.
void gubprobemerge(ProbeTask *tasks, int ntasks, int *aggfrom, int64_t *nlift);

}  // namespace tvk

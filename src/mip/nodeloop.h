// The tree search of a MIP record: the sequential node loop, the
// deterministic parallel rounds of worker contexts with their work budgets
// and the merge in worker order, the meter snapshots the rounds compare
// against, and the helpers the loop delegates (parked nodes, the proof-row
// mode, fitting a worker's relaxation to a node's record).
#pragma once

#include "mip/mipwork.h"

namespace tvk {

struct ThreadData;
struct ThreadTask;

// The active record's meters and statistics at a round start.
struct MeterSnapshot {
  WorkTimer meters[NUM_PHASE_METERS];
  WorkTimer meters2[NUM_METERS2];
  WorkTimer heurmeters[NUM_HEUR_METERS];
  WorkTimer cutmeters[NUM_CUT_METERS];
  double stats[NUM_MIP_STATS];
};

// Runs the search until the record's status word is no longer 1; 0 or the
// error code that ended it.
int runnodeloop(MipWork *mip, WorkCounter *counter);
// Body of a pool thread for worker contexts 1 and up (argument: the
// context); returns 2.
int workerthreadmain(WorkerContext *worker);
// One round of one worker; 0 or an error code.
int workerrunround(WorkerContext *worker, ThreadData *td);
// Stops and joins the started workers and frees the task array (null:
// nothing to do).
void stopworkers(MipWork *mip, ThreadTask ***tasks);
// Work the worker added in the current round over the active record's
// phase meters.
double getworkerwork(WorkerContext *worker, const WorkCounter *counter);
void snapshotmipmeters(const MipWork *active, MeterSnapshot *snap);
void loadworkermeters(WorkerContext *worker, const MeterSnapshot *snap);
void mergeworkermeters(MipWork *active, const WorkerContext *worker, const MeterSnapshot *snap);

// Ends the search (status 13) once the open nodes run out or the gap to
// the parked nodes is closed; 0 or an error code.
int resolveparkednodes(Env *env, MipWork *active, WorkCounter *counter);
// Sets the active record's infeasibility-proof mode (0, 1 or 2) from the
// measured cost and success of the cached proof rows.
void chooseinfproofmode(MipWork *active, WorkCounter *counter);
// Makes *relax belong to the node's record (mode: the worker index); 0 or
// the code of the failing step.
int fitworkerrelax(NodeHandle *node, int mode, MipRelax **relax, WorkCounter *counter);

}  // namespace tvk

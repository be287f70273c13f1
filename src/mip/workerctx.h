// The private state of one thread of the tree search: its node lists (dive
// list, private heap, new open nodes, nodes whose finish waits for the
// merge), its cutoff, its meters and statistics, and the cache of rows
// derived from infeasibility proofs. Context 0 belongs to the caller's
// thread; the others to the pool threads of the deterministic rounds.
#pragma once

#include <atomic>
#include <cstdint>

#include "mip/mipwork.h"

namespace tvk {

struct ConflictRec;
struct SetPartState;

constexpr int PROOF_CACHE_ROWS = 1000;

struct ProofCache {
  MipWork *owner;
  ConsSet *rows;  // row code: the reason type a row was stored with
  double tags[PROOF_CACHE_ROWS];
  double scores[PROOF_CACHE_ROWS];
  double stamp;
  WorkTimer timer;
  int32_t tries;
  int32_t successes;
};

// Worker states of the deterministic rounds.
enum WorkerState : int32_t { WORKER_RUN = 0, WORKER_RUNNING = 1, WORKER_IDLE = 2, WORKER_STOP = 3 };

struct WorkerContext {
  MipWork *mip;
  int32_t index;
  // Written by the main thread and the worker's thread in turn: the state
  // word hands a round over, alive and error come back.
  std::atomic<int32_t> state;
  std::atomic<int32_t> alive;
  std::atomic<int32_t> error;
  std::atomic<int32_t> status;
  double nodecount;
  double itercount;
  MipRelax *relax;
  ProofCache proofcache;
  double *infbuffer;
  double infbest;
  double infstep;
  double *guide;
  double *mccviols;  // per bilinear constraint: largest McCormick violation seen
  double guideobj;
  int32_t guiderank;
  void *bsrecord;
  int32_t bscount;
  double bsvalue;
  void *bsbuffer;
  int64_t divecount;
  int64_t divecap;
  NodeHandle **divelist;
  int32_t popcount;
  double privbound;
  double postbound;
  int32_t heapcount;
  int32_t heapcap;
  NodeHandle **heap;
  int32_t newcount;
  int32_t newcap;
  NodeHandle **newlist;
  int32_t defercount;
  int32_t defercap;
  NodeHandle **deferlist;
  int32_t nonodes;
  double cutoff;
  double *scencutoffs;
  int32_t scencount;
  PseudoCostSet *pcosts[3];
  double *valmin;  // one block: valmin (n), valmax (n), rowvalmin (m)
  double *valmax;
  double *rowvalmin;
  double *bilinvalmax;
  double budget;
  double nodelimit;
  int32_t heurflags[4];
  int32_t rinscount1, rinscount2;
  double rinssum;
  double heurvalue;
  // The sub-MIP cache of the sub-MIP heuristics: built by those heuristics
  // on first use; nothing here creates it, so it stays null until they do.
  void *submip;
  // The suspended sub-MIP (heuristics/submipsolve.h): a sub-MIP that
  // stopped at its soft work limit in a parallel round, null when the
  // slot is empty; its column map, the box's lb (values of the removed
  // columns), the heuristic code, restricted and NLP-path flags, the
  // pending cutoff and the counter's work at suspension; 1 when a resume
  // is allowed in this round.
  Model *submipmodel;
  int32_t *submipcolmap;
  double *submipfixed;
  int32_t submipcode;
  int32_t submiprestricted;
  int32_t submipnlppath;
  double submipcutoff;
  double submipwork;
  int32_t submipresume;
  // The worker's heuristic work limit in a parallel round (1e100: none).
  double heurworklimit;
  WorkCounter *counter;
  WorkCounter owncounter;
  WorkTimer meters[NUM_PHASE_METERS];
  WorkTimer meters2[NUM_METERS2];
  WorkTimer heurmeters[NUM_HEUR_METERS];
  double nlpfactor;
  WorkTimer cutmeters[NUM_CUT_METERS];
  double stats[NUM_MIP_STATS];
  void *heurcache;
  // Node selection: the number of the worker's current dive, the depth of
  // the node that started it, and the worker's round counter (raised by one
  // at every round start by the node loop); the pick rules draw from a
  // random state derived from the last two.
  int32_t divenumber;
  int32_t divestart;
  double roundcount;
  // Node processing: statistics of the processed nodes (WorkerNodeStat of
  // node/process.h). nodecount above is the processing sequence counter and
  // itercount the simplex iteration total of its nodes.
  double nodestats[8];
  // The cut loop at this worker's nodes: per cut type k, separator calls
  // (2k) and calls that queued a cut (2k + 1).
  double cutstats[2 * NUM_CUT_METERS];
  // Conflict analysis of propagation: the worker's conflict record
  // (node/conflict.h), made by node propagation on first need.
  ConflictRec *conflictrec;
  // The suspended box LP: its relaxation record (owning its LP model) and
  // fresh node, null when the slot is empty; the heuristic code, the
  // pending cutoff and the counter's work at suspension; 1 when a resume
  // is allowed in this round.
  MipRelax *lprelax;
  NodeHandle *lpnode;
  int32_t lpcode;
  double lpcutoff;
  double lpwork;
  int32_t lpresume;
  // The explored-node count of the incumbent when this worker last ran the
  // pool RINS (code 26), -1 before.
  double rins26solnode;
  // Reduced-cost fixing at this worker's nodes: runs of its dual-push stage
  // and the runs that changed a bound, which ration the stage's work.
  int32_t rcpushruns;
  int32_t rcpushsuccess;
  // The set-partitioning search of this worker (heuristics/binheur.h),
  // resumed across calls; null until its first call.
  SetPartState *setpart;
};

int createworkerctx(MipWork *mip, int index, WorkerContext **worker, WorkCounter *counter);
// Freeing the context bound to the calling thread also unbinds it.
void freeworkerctx(WorkerContext **worker);
// The context whose work runs on the calling thread. A pool thread binds its
// context for a round and unbinds it after; a thread with no binding (the
// caller's thread, or any thread outside a search) stands for context 0.
WorkerContext *threadworker();
void setthreadworker(WorkerContext *worker);
double sumworkermeters(WorkerContext *worker);
void resetworkerscencutoffs(WorkerContext *worker, MipWork *mip);
double getworkercutoff(WorkerContext *worker, MipWork *mip);
int workeraddnode(WorkerContext *worker, NodeHandle *node);
int workerdefernode(WorkerContext *worker, NodeHandle *node);
int finishdeferrednodes(WorkerContext *worker);
int flushworkernodes(WorkerContext *worker);
int returnworkernodes(WorkerContext *worker);
// Offers a proof row (count entries of values, by position or through
// indices) to the worker's cache; type is the reason type the row is
// stored with.
int addproofrow(WorkerContext *worker, NodeHandle *node, const double *values, int count, const int *indices,
                char sense, int type, int *added, int *propagated, double rhsfactor, double scale,
                WorkCounter *counter);
// Appends to a node list, doubling its capacity when full. 0 or 10001 (the
// list unchanged).
int appendnodelist(Env *env, NodeHandle ***list, int32_t *count, int32_t *cap, NodeHandle *node);

}  // namespace tvk

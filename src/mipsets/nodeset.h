// The open-node set of a branch-and-cut search, node selection for the
// workers of the search, and the workers' private heaps with the dealing of
// nodes at the start of a deterministic parallel round.
//
// Every heap here is a binary min-heap on the nodes' selection keys
// (NodeData::selkey): position 0 is the top, the children of position i are
// 2i + 1 and 2i + 2, a parent's key is never above its children's. A node
// sifts up only past strictly larger keys, so of two equal keys the one
// added later stays below; sifting down prefers the right child on ties.
// Nothing here looks at node numbers or at thread timing: the order of
// every heap, pick and deal follows from the keys and fixed index orders.
#pragma once

#include <cstdint>

#include "mipsets/mipsets.h"

namespace tvk {

struct Model;
struct WorkerContext;
struct WorkCounter;
struct RandState;

// A batch of open nodes swapped out in flat form (to a file or kept in
// memory), keyed by the smallest node bound of the batch.
struct NodeFileEntry {
  NodeSet *set;
  int32_t fileno;  // -1 while the batch is held in memory only
  int32_t nnodes;
  double bound;
  uint64_t rawlen;
  uint64_t ziplen;  // 0: stored uncompressed
  void *data;
};

struct NodeSet {
  MipWork *mip;         // the owning top record
  int64_t nfilenodes;   // nodes held in node-file entries
  int64_t ntreenodes;   // processed nodes kept for children still alive
  double openmem;       // bytes of the nodes in heap and sideheap
  double treemem;       // bytes of the nodes counted in ntreenodes
  int32_t compress;     // both zlib streams are set up
  void *deflater;       // z_stream, kept for the life of the set
  void *inflater;
  int32_t usefiles;     // swapped-out batches go to disk (else stay in memory)
  int32_t swapstopped;  // 1 once a node file could not be written: no more swapping
  int32_t nextfile;
  char *dir;            // node-file directory, null until the first file
  NodeHandle **heap;    // open nodes
  uint64_t heapcount, heapcap;
  NodeFileEntry **fileheap;  // keyed by the entries' bound
  uint64_t filecount, filecap;
  NodeHandle **sideheap;     // nodes of status 10
  uint64_t sidecount, sidecap;
  double bestbound;     // proven bound of the search; never lowered by updates
  double heapbound;     // bound of the top of heap, 1e100 when empty
  double sidebound;     // bound of the top of sideheap (and the workers' status-10 nodes)
  double openbound;     // min of heapbound, filebound and the workers' bounds
  double filebound;     // bound of the top entry, 1e100 when none
  // Bounds that search helpers proved on the whole problem while the main
  // search ran: the helper bound from a helper without cuts, the secondary
  // bound from a helper on the model with its hint columns or quadratic
  // objective handled its own way; -1e100 until one reports.
  double helperbound, secondarybound;
  int32_t nscen;
  double *scenbound;    // per scenario, nscen entries
  double *filebounds;   // the entries' bounds for the view, filecap entries
};

// ---- Open-node set ----------------------------------------------------------
// newnodeset, freenodeset, addopennode, prunenodeset, pickrandomnode,
// viewnodeset, raisenodesetboundto and chargenodeset are declared in
// mipsets.h.

int addstatus10node(MipWork *mip, NodeHandle *node);
// Moves the put-back (status 10) nodes into the main heap, reopened, when
// that heap is empty. 0 or 10001.
int reopenstatus10nodes(NodeSet *s);
// The best bound over all open nodes: the heap tops and the workers'
// cached bounds.
double getnodesetbound(const NodeSet *set);
// Recomputes the bound fields (the worker's own bounds first when given);
// bestbound is only ever raised.
void updatenodesetbound(WorkerContext *worker, NodeSet *set);
// The worker's ordinary and status-10 bounds from the nodes it holds.
void updateworkerbounds(WorkerContext *worker);
void siftdownnode(NodeHandle **heap, uint64_t position, uint64_t count);
void heapifyopennodes(NodeSet *set);
void siftdownfileentry(NodeFileEntry **heap, uint64_t position, uint64_t count);
// filebound and the entries' bounds for the view, from the entry heap.
void refreshfilebounds(NodeSet *set);
// Node memory by release level, through the log.
int printheapsizes(MipWork *mip);

// ---- Node files ---------------------------------------------------------------

// Moves worst-bound open nodes to node files while node memory exceeds
// NodefileStart (nothing to do while it is 1e100, the default).
int swapoutnodes(MipWork *mip, WorkCounter *counter);
// Takes over a batch of nnodes flat records (rawlen bytes, smallest node
// bound bestbound; *buffer is cleared), enters it into the entry heap,
// compresses it and writes it to the next node file. A write that fails
// keeps the batch in memory and stops further swapping: 0 all the same.
// 10001, or 10019 when no node-file directory can be made.
int writenodefile(MipWork *mip, int nnodes, uint64_t rawlen, void **buffer, double bestbound);
// Brings the best entry's nodes back into the set (those at or above the
// cutoff are released). 10019 when its file cannot be read or its bytes
// are not the entry's records; the entry is gone either way.
int readnodefile(NodeSet *set);
// Deletes the entry's file (when numbered) and frees the entry.
int deletenodefile(Env *env, NodeFileEntry *entry);

// ---- Open-node transfer ------------------------------------------------------
// Between searches on the same presolved model; the buffers are flat node
// records back to back (mipsets/flatnode.h). A model on a server forwards
// each call. 10005 when the model keeps no search.

// Takes up to *count best open nodes out of the model's search (after the
// workers' nodes are back in the set) as one buffer owned by the caller;
// *count the number taken, *bestbound the first node's bound (-1e100 when
// none). Asking for fewer than 1 only flushes the workers' nodes.
int takeopennodes(Model *model, int *count, uint64_t *length, void **buffer, double *bestbound);
// Adds the nodes of a buffer to the model's active record; nodes at or above
// the cutoff are dropped. 10003 when the bytes are not node records.
int addflatnodes(Model *model, uint64_t length, const void *buffer);
// Drops every open node in the heap, the workers' lists and the node files;
// the proven bound becomes the least bound of the put-back nodes that stay
// (1e100 when none).
int discardopennodes(Model *model);
// The open nodes with bound below x in the workers' candidate lists and in
// the heap, walked from the top through nodes below x.
int countopennodesbelow(Model *model, uint64_t *count, double x);

// ---- Node selection -----------------------------------------------------------

// The next node for the worker, taken off its candidate list (null when no
// node is left). fromset 1: an empty list starts a dive from the open-node
// set (sequential loop); 0: from the worker's private heap (worker rounds).
int selectnode(MipWork *mip, WorkerContext *worker, NodeHandle **node, int fromset);
// Moves nodes from the open-node set to the worker until its candidate
// list is not empty or the set is empty.
int fetchnodeforworker(MipWork *top, WorkerContext *worker);
// Offers the top of the worker's private heap to its candidate list.
int popworkernode(MipWork *top, WorkerContext *worker);
// Appends a node to the worker's candidate list, or hands it back to the
// search (workeraddnode) when it is postponed, too deep, above the target
// objective or outside the aspiration window.
int keepchildforworker(Env *env, WorkerContext *worker, NodeHandle *node);
inline int keepchildnode(Env *env, WorkerContext *worker, NodeHandle *node) {
  return keepchildforworker(env, worker, node);
}
// The selection rule (1 to 12) for dive number u0 at the call and u after
// a dive start.
int selectrule(MipWork *mip, WorkerContext *worker, int u0, int u);
// The dive schedule behind it once no setting fixes the rule: dive u, with
// or without a solution and an incumbent, after a restart or not; the draw
// between rules 3 and 12 comes from rs.
int scheduledrule(int u, int solution, int incumbent, int restarted, RandState *rs);
// The position on the worker's candidate list that the rule picks (before
// the hint switch); rule 5 draws from rs.
int64_t pickcandidate(MipWork *mip, WorkerContext *worker, int rule, RandState *rs);

// ---- Worker heaps and round dealing ------------------------------------------

// Adds a node to the worker's private heap.
int pushworkernode(Env *env, WorkerContext *worker, NodeHandle *node);
// Moves every node of every private heap back into the open-node set, or
// releases it when it is cut off.
int pruneworkernodes(MipWork *mip);
// Takes up to trunc(workers x dealcount) best nodes of the open-node set and
// the private heaps and deals them to the private heaps; *minnear: the
// smallest number of near-best nodes a worker holds afterwards.
int dealroundnodes(MipWork *mip, int *minnear);
// pruneworkernodes, then every worker's candidate list into the open-node
// set. (flushworkernodes (worker) merges one worker's handed-back nodes.)
int flushworkernodes(MipWork *mip);
// Moves candidates of the fullest worker into the open-node set while it
// holds fewer nodes than there are idle workers.
int balanceworkernodes(MipWork *mip);

}  // namespace tvk

// The short-row heuristic: builds a point row by row, rows with the fewest
// free columns first. Each row's columns take the node's relaxation values,
// repaired greedily so that the row holds, and are fixed with propagation;
// once enough columns are fixed the rest is solved as a sub-MIP.
#pragma once

namespace tvk {

struct DomainStore;
struct IndexHeap;
struct Model;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

// Code 10 at node. objout gets the best objective submitted (1e100 none).
// 0, 10001 or a callee's error.
int shortheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter);

// For every column in the store's uncommitted change lists that is not yet
// flagged fixed and now is (ub - lb < 1e-10): flags it and takes one off the
// free count of each of its rows, refreshing the key (minus the count) of
// those rows still in the heap. Counts of 1999999999 and above stay.
void updaterowfreecounts(Model *model, const DomainStore *store, IndexHeap *heap, char *fixed, int *freecount);

}  // namespace tvk

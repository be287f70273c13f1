// The search-state transfer of distributed MIP with a model that lives on a
// remote worker: MIP statistics and work meters, pseudo-costs, a pool
// solution, the presolve records of the search and the worker's core
// counts. Each forwards one call; the worker runs the local form.
#pragma once

#include <cstdint>

namespace tvk {

struct CallArgs;
struct ClientRec;
struct Model;
struct PresolveRec;

// What the distributed-MIP forwarders share. distclient: the model's
// client, or 10017 while an asynchronous optimize runs (10022 without a
// client). distcall: a waiting call of expected values under the client
// lock; on 0 (reply 0, the worker's status, was 0) the lock is still held
// and the caller reads the replies and unlocks; otherwise it is released
// and the transport's or the worker's code returned. diststatuscall: a
// status call under the lock.
int distclient(Model *model, ClientRec **client);
int distcall(Model *model, int command, int expected, const CallArgs *args, ClientRec **client);
int diststatuscall(Model *model, int command, const CallArgs *args);
// 10022 "Unexpected reply to remote command %d", releasing the client lock
// that the failed call's caller holds.
int distbadreply(ClientRec *client, int command);

// The 15 values of the worker's MIP search (outputs may be null); work
// holds 23 doubles.
int remotegetmipstate(Model *model, int *cols, double *objective, double *bound, double *unrounded,
                      double *openbound, double *nodes, double *opennodes, int *cuts, double *restartnodes,
                      double *iters, double *itermark, int *varbranch, double *step, double *objcon, double *work);
int remotesetmipstate(Model *model, const double *work, double nodes, double restartnodes, double iters);
// Counts (2n) and sums (2n) in new blocks of the model's environment.
int remotegetpseudocosts(Model *model, int *n, int *reliability, double *total, int32_t **counts, double **sums);
int remotesetpseudocosts(Model *model, int n, int reliability, double total, const int32_t *counts,
                         const double *sums);
int remoteaddpoolsol(Model *model, const double *x);
// The records in a new array of the model's environment, innermost first.
int remotegetpresolverecs(Model *model, int *count, PresolveRec ***recs);
int remotegetcorecounts(Model *model, int *cores, int *physical);
int remotesetcorecounts(Model *model, int cores, int physical);

}  // namespace tvk

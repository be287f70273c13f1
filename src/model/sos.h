// SOS constraints: queueing additions, deletions and IISSOSForce values in
// the model's pending-change record, and writing them into the problem data
// at the model update.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct PendingSos;
struct ProblemData;

// Per-SOS change bit of the queue: a new IISSOSForce value.
constexpr int32_t SOS_IISFORCE = 0x800;

// Appends count SOS to the queue. SOS i has the members ind[beg[i]] up to
// the next begin (nummembers for the last one); a begin not below the next
// one gives an empty SOS, and without begins every SOS is empty. The
// members of each SOS are copied one SOS after the other, so the queue
// stays packed whatever order the begins come in. Without weights the
// members get their positions in ind (0, 1, 2, ...) as weights. Types and
// weights are taken unchecked; types must be given. Callers have checked
// that every begin lies in [0, nummembers]. 0 or 10001.
int queuesos(Env *env, PendingSos *queue, int count, int nummembers, const int *types, const int *beg,
             const int *ind, const double *weight);

// Opens the model's record and makes its SOS sub-record when absent;
// 0 or 10001.
int opensoschanges(Model *model, PendingSos **out);

// Queues IISSOSForce values; bit must be SOS_IISFORCE (else 10003). A count
// below zero selects every SOS of the model as of the last update. Indices
// must lie below NumSOS (10006). Every failure drops all queued changes.
int chgiissosforce(Model *model, int bit, int first, int count, const int *list, const int *values);
// The IISSOSForce setter in the attribute table's contract.
int setiissosforceattr(Model *model, int first, int count, const int *list, const void *values);

// The update step: writes queued IISSOSForce values, deletions and
// additions into the problem data, runs the SOS weight check, and frees the
// SOS sub-record in every case. 0, 10001, or the code of the weight check.
int applysoschanges(Model *model);

// Buffers of the SOS weight check, for sets of up to len members.
struct SosRoom {
  double *key = nullptr;
  int *pos = nullptr;
  int len = 0;
};
// Everything applysoschanges needs, made before the update changes
// anything: the IISSOSForce array (all -1, as when there is none), the room
// of the queued sets, and the buffers of the weight check. 0 or 10001.
int reservesoschanges(Model *model, SosRoom *room);
void freesosroom(Env *env, SosRoom *room);
// applysoschanges with the room reservesoschanges made: no allocation.
int applysoschanges(Model *model, SosRoom *room);

// Drops every SOS of the problem data: count and capacities 0, arrays freed.
void freesosdata(Env *env, ProblemData *pd);
// freesosdata on the model's problem data, and frees its IISSOSForce array.
void freemodelsos(Model *model);

// The SOS weight check of the update (built with the other structural
// update steps): orders the members of each SOS by weight.
int checksosweights(Model *model);
// The same with the buffers in room when they are long enough.
int checksosweights(Model *model, SosRoom *room);

}  // namespace tvk

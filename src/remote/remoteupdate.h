// The model update of a remote model and its API recording.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct ClientRec;

// Sends the pending changes and the warm start of a remote model to its
// server (commands 7, the change records, 8). The local pending changes
// are dropped only once the worker confirmed the update; after a failure
// they stay, so that the next update sends them again.
int remoteupdatemodel(Model *model);
// The change records of the model's pending changes and warm start, in
// update order: one-way calls to the worker of client, or, with client null
// and recording 1, records of the model's API recording (the recorded
// form). Commands 7 and 8 around them are the caller's.
int writechangerecords(Model *model, ClientRec *client, int recording);
// Command 8 and its reply: the worker's status of the update, with the
// model's counts as the worker now has them stored into the model.
int remoteendupdate(ClientRec *client, Model *model);
// Records an update call, and the model's sizes after it.
int recordmodelupdate(Model *model);
int recordmodelsize(Model *model);

// The element counts the records are built over: the model's, or in
// update mode 1 those of the open pending record.
void updatecounts(const Model *model, int *numvars, int *numconstrs);
// The record shapes. client null writes into the recording. Each skips
// its work when the flags or values are absent or n is below 1; 10001 when
// an index or value array cannot be made.
// Flag list (120, 121, 123, 133 bit 0x1; 122 any bit of the low byte).
int sendflaggedindices(Env *env, ClientRec *client, const int32_t *flags, int n, int record);
// Flag values; the record number selects the bit, other numbers send nothing.
int sendchangedints(Model *model, ClientRec *client, const int32_t *flags, int n, int record, const int32_t *values);
int sendchangeddbls(Model *model, ClientRec *client, const int32_t *flags, int n, int record, const double *values);
int sendchangedchars(Model *model, ClientRec *client, const int32_t *flags, int n, int record, const char *values);

}  // namespace tvk

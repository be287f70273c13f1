// The model update of a remote model and its API recording.
#pragma once

namespace tvk {

struct Model;
struct ClientRec;

// Sends the whole queue of a remote model to its server.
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

}  // namespace tvk

// Optimisation of a model that lives on a server, the relay of the
// worker's events during it, and its API recording.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct RemoteAsync;

// Optimises a remote model on its server. 0 or an error code.
int remoteoptimize(Model *model);
// Computes an IIS of a remote model on its server. 0 or an error code.
int remotecomputeiis(Model *model);
// Resets a remote model on its server (clearall as TVKreset takes it).
int remotereset(Model *model, int clearall);
// The presolved model of a remote model, built on the server; *out is null
// when the server made none.
int remotepresolvemodel(Model *model, Model **out);
// Records an optimize call, and the result attributes after it.
int recordoptimize(Model *model);
int recordresult(Model *model);
// Records a computeIIS call.
int recordcomputeiis(Model *model);

// The relay of an operation whose one-way command was just sent: sends the
// host's requests, prints the worker's log lines, keeps its progress values
// and calls the host's callback, until the worker's final reply. The
// outcome is left in the master's asynchronous record.
void remoteeventloop(Model *model);
// Clears the relay fields of the record before an operation starts.
void resetrelay(RemoteAsync *ra);
// The outcome of the last relayed operation: the record's own error, else
// the worker's status, else the first callback error.
int relayoutcome(const RemoteAsync *ra);
// Answers a callback query from the values the relay kept (the caller
// holds the asynchronous mutex): 10011 for a what code that the where
// code does not serve.
int relayvalue(RemoteAsync *ra, int where, int what, void *result, int numvars);
// Starts an optimize-type command (one-way, with the model id, the event
// mask and the extra arguments given) and relays it: on the caller's
// thread, or, with async, on the record's thread. 0 or the error of the
// start; the outcome is in the record.
struct CallArgs;
int startrelayed(Model *model, int command, const CallArgs *args, int async);

}  // namespace tvk

// What the forwarders of remote model calls share: the client record of
// the master environment, the refusals before any exchange, and the
// refusal of a reply that does not have the layout its command promises.
#pragma once

#include <cstdint>

namespace tvk {

struct CallArgs;
struct ClientRec;
struct Env;
struct Model;

// The master environment, whose client record and asynchronous record
// serve every environment of the session.
Env *forwardmaster(Env *env);
// The client record that carries the environment's calls, null when the
// master has no session.
ClientRec *forwardclient(Env *env);
// 10017 "Optimization in progress", for a call made while an asynchronous
// optimisation holds the worker.
int forwardbusy(Env *env);
// 10022 for an environment whose master has no session.
int forwardnoclient(Env *env);
// 10022 with "Unexpected reply to %s" kept as the exchange's text, so that
// remotecheckerror hands it on instead of an older one.
int badreply(ClientRec *client, const char *what);

// The nine counts that describe a derived model on the worker (constraints,
// variables, SOS, quadratic, bilinear, general and nonlinear constraints,
// objectives, scenarios), in the order of its reply, into its local shell.
void setderivedcounts(Model *model, const int32_t *v);

// The values of the reply in the client's slots as the arguments of a call
// (pointing into the slots, valid until the next exchange), so that a
// reply in the layout of a call is read by that call's reader.
void replycallargs(ClientRec *client, CallArgs *args);

}  // namespace tvk

// The session of a remote master environment with its worker job: connect,
// keep-alive, the worker's error texts and the disconnect. remoteconnect
// and remotedisconnect are declared with the other entries of the
// environment layer in remote/remote.h.
#pragma once

namespace tvk {

struct ClientRec;
struct Env;

// Body of the keep-alive thread: a keep-alive request every 10 seconds on
// the record's own handle until the stop flag is set; the flag is the
// result.
int keepaliveloop(ClientRec *client);
void keepalivethread(void *client);
// After a failed forwarded call: records the worker's text of the error
// on the environment (the client's own text for network errors).
void remotecheckerror(Env *env, int code);
// The worker URL that two of the environments share (the last such pair
// found wins), null when all differ.
const char *findsharedserver(int count, Env **envs);
// Polls the servers until the job has a worker address (then confirms it
// there), the queue time-out passes or the process is interrupted; the
// last two return 0 with an empty address.
int waitinqueue(Env *env, ClientRec *client, int count, char **servers, char *address, char *errtext,
                int queueindex, int quiet);

}  // namespace tvk

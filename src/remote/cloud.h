// Cloud machine pools: launching the machines of a pool, waiting until the
// service lists a compute server, and turning the environment into a
// compute-server client of those machines.
#pragma once

namespace tvk {

struct Env;

// Runs at the start of an environment with cloud credentials: polls the
// pool and sets ComputeServer, CSRouter, CSAPIAccessID, CSAPISecret and
// CSQueueTimeout from its answer. Errors are recorded on env.
int startcloudpool(Env *env);

// Asks the service at host (or TVK_CLOUD_HOST, or the default host) to
// launch the machines of pool (or the default pool) and waits up to 60
// attempts, 10 s apart, until at least one compute server is listed. On
// success *names holds the *numservers DNS names, *workerlists the worker
// lists of the servers that have workers (null entries elsewhere), both
// arrays of new strings that the caller frees with freecloudlists;
// router and userpassword receive 513 bytes each; *workercount the worker
// count of the last server with workers. errbuf holds 512 bytes.
int pollcloudpool(Env *env, const char *accessid, const char *secretkey, const char *pool, const char *host,
                  int *numservers, char ***names, char ***workerlists, char *router, char *userpassword,
                  int *workercount, char *errbuf);
void freecloudlists(Env *env, int numservers, char ***names, char ***workerlists);

// Pause between two pool attempts, in seconds.
constexpr double CLOUD_RETRY_SECONDS = 10.0;

}  // namespace tvk

// Starting an environment: settings file, host settings, cores, remote
// modes and the recording; a start succeeds completely or changes nothing.
#pragma once

namespace tvk {

struct Env;

int startenvinternal(Env *env, Env *parent, int readsettings, int quiet);
int startcomputeserver(Env *env, Env *parent, int quiet);
int startmanager(Env *env);
int startcloud(Env *env);
int createworkerenv(Env *parent, Env **out, int priorityflag, int priority, const char *subgroup,
                    const char *workerbuild, int quiet, void *workerarg);
// The interface name of a client kind (0 to 8), else the empty text.
const char *getapiname(int clientkind);
// Equality of texts ignoring ASCII case; two absent texts are equal.
bool streqnocase(const char *a, const char *b);

}  // namespace tvk

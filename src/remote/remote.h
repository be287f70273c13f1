// The remote client and the API recording, as the environment layer calls
// them. Calls of services this build does not have yet answer 10024.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct ClientRec;
struct Model;
struct CallArgs;

int remoteconnect(Env *env, Env *parent, int quiet);
void remotedisconnect(Env *env);
int remotesetparam(Env *env, const char *name, const char *value, int quiet, int echoalways);
// Copies one parameter value to the worker while the session opens
// (command 16 with both mode flags 0); the value goes whole.
int remotepushparam(Env *env, const char *name, const char *value);
int remoteresetparams(Env *env);
// The server's counterparts of child environments: the i-th member of a
// family was just made locally and stored in its list; the call gives it
// the env id of the worker's member as its remote role. 10017 while an
// asynchronous optimize runs.
int remotegettuneenv(Env *env, int index);
int remotereadsettings(Env *env, int index);  // the i-th tune-ignore environment
int remotegetconcurrentenv(Model *model, int index);
int remotegetmultiobjenv(Model *model, int index);
int remotegetchildenv(Model *model, Env **list, int32_t count, int index, int command);
// Tell the server to discard a family of child environments.
int remotediscardtuneenvs(Env *env);
int remotediscardconcurrentenvs(Model *model);
int remotediscardmultiobjenvs(Model *model);
int remotediscardchildenvs(Model *model, int command);
// The statistics of a finished tuning trial on the server (77 doubles).
int remotegettrialresult(Model *model, double *stats);
// Tuning on the server: the tuning run of remote models, and the results
// and log lines of a model tuned there, fetched into its TuneResult.
int remotetune(Env *env, int count, Model **models);
int remotegettunelog(Model *model, int index, char **log);
int remotegettuneresults(Model *model);
// Trials on distributed workers of a compute server.
int remotetuneworkers(Env *env);
int isasyncbusy(Env *env);
int startcloudpool(Env *env);
void stopkeepalive(Env *env, ClientRec *client);
void freeasyncrec(Env *env);

int startrecording(Env *env);
int recordenvstart(Env *env);
void recordenvfree(Env *env);
void stoprecording(Env *env);
int recordsetparam(Env *env, const char *name, const char *value);
int recordresetparams(Env *env);
int recordtunemodels(Env *env, int count, Model **models);
// One call with its arguments into the recording.
int recordcall(Env *env, int command, const CallArgs *args);

// Model creation on a server (binding the local model to it) and in the
// recording, with the data of a load as the loader was given them.
int remotenewmodel(Model *model, Env *env, const char *name, int numvars, int numconstrs, int objsense,
                   double objcon, const double *obj, const char *sense, const double *rhs, const int64_t *vbeg,
                   const int *vlen, const int *vind, const double *vval, const double *lb, const double *ub,
                   const char *vtype, int numqnz, const int *qrow, const int *qcol, const double *qval,
                   char **varnames, char **constrnames);
// Frees the model on its server (after the end of its own asynchronous
// optimize); the model's remote id becomes 0.
int remotefreemodel(Model *model);
int recordnewmodel(Model *model, Env *env, const char *name, int numvars, int numconstrs, int objsense,
                   double objcon, const double *obj, const char *sense, const double *rhs, const int64_t *vbeg,
                   const int *vlen, const int *vind, const double *vval, const double *lb, const double *ub,
                   const char *vtype, int numqnz, const int *qrow, const int *qcol, const double *qval,
                   char **varnames, char **constrnames);

}  // namespace tvk

// The remote client and the API recording, as the environment layer calls
// them. This build solves locally: the calls that need a server or a
// recording answer 10024 until those services exist.
#pragma once

namespace tvk {

struct Env;
struct ClientRec;

int remoteconnect(Env *env, Env *parent, int quiet);
void remotedisconnect(Env *env);
int remotesetparam(Env *env, const char *name, const char *value, int quiet, int echoalways);
int remoteresetparams(Env *env);
int remotegettuneenv(Env *env, int index);
int remotereadsettings(Env *env, int index);
int remotediscardtuneenvs(Env *env);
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

}  // namespace tvk

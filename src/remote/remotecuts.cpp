// The cut-pool transfer of distributed MIP with a model on a remote
// worker: the pool's cuts as flat arrays, and flat cuts for the worker's
// next search.
#include "remote/remotecuts.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "remote/callargs.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/remotedist.h"
#include "remote/replies.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// One reply array copied into a new block (at least one element, so that an
// empty array still gives a block the caller may free).
// 0, 10022 when the reply holds something else, or 10001; nothing after
// an earlier failure (rc).
template <class T>
int copyarray(int rc, ClientRec *c, Env *env, int k, int32_t type, int64_t want, T **out) {
  if (rc) return rc;
  const void *data = nullptr;
  int64_t n = 0;
  if (!replyarray(c, k, type, &data, &n) || n != want) return TVK_ERROR_NETWORK;
  *out = envalloc<T>(env, static_cast<size_t>(n) + 1);
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(*out, data, static_cast<size_t>(n) * sizeof(T));
  return 0;
}

}  // namespace

int remotegetpoolcuts(Model *model, int *n, int32_t **begins, int32_t **indices, double **values, char **senses,
                      double **rhs, int32_t **types, int32_t **origins) {
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  // The exchange runs under the client lock like every other: the relay of
  // another thread must not interleave with it.
  ClientRec *c = nullptr;
  if (int rc = distcall(model, CMD_GETPOOLCUTS, 9, &args, &c)) return rc;
  Env *env = model->env;
  int32_t count = 0;
  int32_t *b = nullptr, *ind = nullptr, *ty = nullptr, *org = nullptr;
  double *val = nullptr, *r = nullptr;
  char *sen = nullptr;
  int rc = replyint(c, 1, &count) && count >= 0 ? 0 : TVK_ERROR_NETWORK;
  rc = copyarray(rc, c, env, 2, ARG_INTS, int64_t{count} + 1, &b);
  int64_t nz = rc ? 0 : b[count];
  if (!rc && (nz < 0 || b[0] != 0)) rc = TVK_ERROR_NETWORK;
  rc = copyarray(rc, c, env, 3, ARG_INTS, nz, &ind);
  rc = copyarray(rc, c, env, 4, ARG_DOUBLES, nz, &val);
  rc = copyarray(rc, c, env, 5, ARG_CHARS, count, &sen);
  rc = copyarray(rc, c, env, 6, ARG_DOUBLES, count, &r);
  rc = copyarray(rc, c, env, 7, ARG_INTS, count, &ty);
  rc = copyarray(rc, c, env, 8, ARG_INTS, count, &org);
  if (rc == TVK_ERROR_NETWORK) seterror(env, rc, 1, "Unexpected reply to remote command %d", CMD_GETPOOLCUTS);
  unlockclient(c);
  if (rc) {
    for (int32_t **p : {&b, &ind, &ty, &org}) envfreep(env, p);
    envfreep(env, &val);
    envfreep(env, &r);
    envfreep(env, &sen);
    return rc;
  }
  *n = count;
  *begins = b;
  *indices = ind;
  *values = val;
  *senses = sen;
  *rhs = r;
  *types = ty;
  if (origins)
    *origins = org;
  else
    envfree(env, org);
  return 0;
}

int remotesetpoolcuts(Model *model, int n, const int32_t *begins, const int32_t *indices, const double *values,
                      const char *senses, const double *rhs, const int32_t *types, const int32_t *origins) {
  Env *env = model->env;
  size_t nc = static_cast<size_t>(n);
  // Absent type and origin lists travel as zeros.
  int32_t *zeros = (!types || !origins) ? envzalloc<int32_t>(env, nc + 1) : nullptr;
  if ((!types || !origins) && !zeros) return TVK_ERROR_OUT_OF_MEMORY;
  int32_t id = model->remote, count = n;
  uint64_t nz = static_cast<uint64_t>(begins[n]);
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &count);
  addcallarg(&args, ARG_INTS, nc + 1, begins);
  addcallarg(&args, ARG_INTS, nz, indices);
  addcallarg(&args, ARG_DOUBLES, nz, values);
  addcallarg(&args, ARG_CHARS, nc, senses);
  addcallarg(&args, ARG_DOUBLES, nc, rhs);
  addcallarg(&args, ARG_INTS, nc, types ? types : zeros);
  addcallarg(&args, ARG_INTS, nc, origins ? origins : zeros);
  int rc = diststatuscall(model, CMD_SETPOOLCUTS, &args);
  envfree(env, zeros);
  return rc;
}

}  // namespace tvk

// The distributed-MIP forwarders of search statistics, pseudo-costs, pool
// solutions, presolve records and core counts. Each sends one command to
// the model's worker under the client lock (busy while an asynchronous
// optimize runs) and copies what comes back; the worker's error text is
// not fetched, the caller decides what a failure means.
#include "remote/remotedist.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "mipsets/flatpresolve.h"
#include "presolve/presolve.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/callargs.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/forward.h"
#include "remote/remote.h"
#include "remote/replies.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// The meters travel as raw characters, 23 * 8 = 184 bytes, so both ends must agree on this count;
// remotegetmipstate rejects a block of another length.
constexpr int META = 23;  // work meters of a MIP search


// Lets a caller of remotegetmipstate pass null for each scalar it does not want.
template <class T> void put(T *p, T v) {
  if (p) *p = v;
}

}  // namespace

// Finds the client but does not take its lock; callers lock after a 0 return. On an error *client
// stays null and there is nothing to unlock.
int distclient(Model *model, ClientRec **client) {
  *client = nullptr;
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  // The connection belongs to the master environment; an environment without a master holds its
  // own.
  ClientRec *c = (env->master ? env->master : env)->client;
  if (!c) return forwardnoclient(env);
  *client = c;
  return 0;
}

// On 0 the client lock is still held, so that the caller can read the replies from slot 1 on; the
// caller must unlock on each of its paths, directly or through distbadreply. On an error the lock
// is already released. Slot 0 is the worker's status, and expected counts it too.
int distcall(Model *model, int command, int expected, const CallArgs *args, ClientRec **client) {
  if (int rc = distclient(model, client)) return rc;
  ClientRec *c = *client;
  lockclient(c);
  int rc = remotecall(c, command, nullptr, expected, args);
  int32_t status = 0;
  if (!rc && !replyint(c, 0, &status)) return distbadreply(c, command);
  if (!rc) rc = status;
  if (rc) unlockclient(c);
  return rc;
}

// For commands whose only answer is a status: unlike distcall, the lock is released in every case
// before returning.
int diststatuscall(Model *model, int command, const CallArgs *args) {
  ClientRec *c = nullptr;
  if (int rc = distclient(model, &c)) return rc;
  lockclient(c);
  int rc = remotecallstatus(c, command, nullptr, args);
  unlockclient(c);
  return rc;
}

int remotegetmipstate(Model *model, int *cols, double *objective, double *bound, double *unrounded,
                      double *openbound, double *nodes, double *opennodes, int *cuts, double *restartnodes,
                      double *iters, double *itermark, int *varbranch, double *step, double *objcon, double *work) {
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  ClientRec *c = nullptr;
  if (int rc = distcall(model, CMD_GETMIPSTATE, 16, &args, &c)) return rc;
  int32_t i[3];
  double d[11];
  const void *w = nullptr;
  int64_t nw = 0;
  // The block's length is checked before anything is copied, since the memcpy below reads a fixed
  // 184 bytes from it.
  bool ok = replyint(c, 1, &i[0]) && replyint(c, 8, &i[1]) && replyint(c, 12, &i[2]) &&
            replyarray(c, 15, ARG_CHARS, &w, &nw) && nw == META * 8;
  // Reply slots of the doubles, in the order of d; the gaps are the status (0), the integers (1,
  // 8, 12) and the meter block (15). So d[5] comes from slot 7, but d[6] from slot 9.
  const int dslots[11] = {2, 3, 4, 5, 6, 7, 9, 10, 11, 13, 14};
  for (int k = 0; k < 11 && ok; k++) ok = replydbl(c, dslots[k], &d[k]);
  // No output has been written yet, so a malformed reply leaves the caller's variables as they
  // were.
  if (!ok) return distbadreply(c, CMD_GETMIPSTATE);
  put(cols, i[0]);
  put(objective, d[0]);
  put(bound, d[1]);
  put(unrounded, d[2]);
  put(openbound, d[3]);
  put(nodes, d[4]);
  put(opennodes, d[5]);
  put(cuts, i[1]);
  put(restartnodes, d[6]);
  put(iters, d[7]);
  put(itermark, d[8]);
  put(varbranch, i[2]);
  put(step, d[9]);
  put(objcon, d[10]);
  // Copied before the unlock, while no other locked exchange can replace the client's replies.
  if (work) std::memcpy(work, w, META * sizeof(double));
  unlockclient(c);
  return 0;
}

int remotesetmipstate(Model *model, const double *work, double nodes, double restartnodes, double iters) {
  int32_t id = model->remote;
  // Without meters the command still carries 23 values, all zero, so its layout does not change.
  double zero[META] = {};
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_DOUBLE, 1, &nodes);
  addcallarg(&args, ARG_DOUBLE, 1, &restartnodes);
  addcallarg(&args, ARG_DOUBLE, 1, &iters);
  addcallarg(&args, ARG_DOUBLES, META, work ? work : zero);
  return diststatuscall(model, CMD_SETMIPSTATE, &args);
}

// On success the caller owns both new blocks, allocated in the model's environment; on failure no
// output is written.
int remotegetpseudocosts(Model *model, int *n, int *reliability, double *total, int32_t **counts, double **sums) {
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  ClientRec *c = nullptr;
  if (int rc = distcall(model, CMD_GETPSEUDOCOSTS, 6, &args, &c)) return rc;
  int32_t np = 0, rel = 0;
  int64_t bits = 0, nc = 0, ns = 0;
  const void *pc = nullptr, *ps = nullptr;
  // Both arrays hold two entries per variable counted by np: np = 3 needs 6 counts and 6 sums. The
  // product is formed in 64 bits, so a large np cannot overflow it.
  if (!replyint(c, 1, &np) || !replyint(c, 2, &rel) || !replyint64(c, 3, &bits) ||
      !replyarray(c, 4, ARG_INTS, &pc, &nc) || !replyarray(c, 5, ARG_INT64S, &ps, &ns) || np < 0 ||
      nc != 2LL * np || ns != 2LL * np)
    return distbadreply(c, CMD_GETPSEUDOCOSTS);
  Env *env = model->env;
  size_t len = 2 * static_cast<size_t>(np);
  // The extra element gives a real block even when np is 0, so null can only mean that memory ran
  // out.
  int32_t *cc = envalloc<int32_t>(env, len + 1);
  double *ss = envalloc<double>(env, len + 1);
  if (!cc || !ss) {
    envfree(env, cc);
    envfree(env, ss);
    unlockclient(c);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // The sums travel as the 64-bit patterns of their doubles.
  if (len) {
    std::memcpy(cc, pc, len * sizeof(int32_t));
    std::memcpy(ss, ps, len * sizeof(double));
  }
  unlockclient(c);
  *n = np;
  *reliability = rel;
  // The bits are copied, not converted: 0x3FF0000000000000 becomes 1.0, where a cast would give a
  // huge number.
  std::memcpy(total, &bits, sizeof *total);
  *counts = cc;
  *sums = ss;
  return 0;
}

// Here the sums are sent as doubles, while remotegetpseudocosts receives them as 64-bit integers.
// Both arrays must hold 2 * n entries.
int remotesetpseudocosts(Model *model, int n, int reliability, double total, const int32_t *counts,
                         const double *sums) {
  int32_t id = model->remote, np = n, rel = reliability;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &np);
  addcallarg(&args, ARG_INT, 1, &rel);
  addcallarg(&args, ARG_DOUBLE, 1, &total);
  addcallarg(&args, ARG_INTS, 2 * static_cast<uint64_t>(n), counts);
  addcallarg(&args, ARG_DOUBLES, 2 * static_cast<uint64_t>(n), sums);
  return diststatuscall(model, CMD_SETPSEUDOCOSTS, &args);
}

// x must hold one value per variable of the local model data, which must exist.
int remoteaddpoolsol(Model *model, const double *x) {
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_DOUBLES, static_cast<uint64_t>(model->pdata->numvars), x);
  return diststatuscall(model, CMD_ADDPOOLSOL, &args);
}

int remotegetpresolverecs(Model *model, int *count, PresolveRec ***recs) {
  *count = 0;
  *recs = nullptr;
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  ClientRec *c = nullptr;
  if (int rc = distcall(model, CMD_GETPRESOLVERECORDS, 2, &args, &c)) return rc;
  int32_t n = 0;
  if (!replyint(c, 1, &n) || n < 0) return distbadreply(c, CMD_GETPRESOLVERECORDS);
  Env *env = model->env;
  PresolveRec **out = n > 0 ? envzalloc<PresolveRec *>(env, static_cast<size_t>(n)) : nullptr;
  // Running out of memory does not return yet: the worker's record replies still have to be taken.
  int rc = n > 0 && !out ? TVK_ERROR_OUT_OF_MEMORY : 0;
  int got = 0;
  // Every record's reply is received even after a failure, so that the
  // exchange stays in step with the worker.
  for (int k = 0; k < n; k++) {
    int r = remoterecvreplies(c, TRANSPORT_HTTP, 2, FETCHDEFAULT);
    int32_t status = 0;
    const void *bytes = nullptr;
    int64_t len = 0;
    if (!r && (!replyint(c, 0, &status) || !replyarray(c, 1, ARG_CHARS, &bytes, &len))) r = TVK_ERROR_NETWORK;
    if (!r) r = status;
    // Once rc is set nothing more is decoded, which also keeps a null out from being indexed.
    if (!r && !rc) r = readpresolverec(env, bytes, static_cast<uint64_t>(len), &out[got]);
    // Counts the stored records only. With n = 5 and a bad status at k = 2, got stays 2, the
    // replies for 3 and 4 are received but not decoded, and the cleanup frees slots 0 and 1.
    if (!r && !rc) got++;
    if (r && !rc) rc = r;
    if (r && r != status) break;  // the transport failed: nothing more arrives
  }
  unlockclient(c);
  if (rc) {
    for (int k = 0; k < got; k++) freepresolverec(env, &out[k]);
    envfree(env, out);
    return rc;
  }
  *count = n;
  *recs = out;
  return 0;
}

// This reply has no status: slot 0 is already the first count, so distcall, which would take it
// for an error code, cannot be used.
int remotegetcorecounts(Model *model, int *cores, int *physical) {
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  ClientRec *c = nullptr;
  if (int rc = distclient(model, &c)) return rc;
  lockclient(c);
  int rc = remotecall(c, CMD_GETCORES, nullptr, 2, &args);
  int32_t a = 0, b = 0;
  if (!rc && (!replyint(c, 0, &a) || !replyint(c, 1, &b))) return distbadreply(c, CMD_GETCORES);
  unlockclient(c);
  if (rc) return rc;
  *cores = a;
  *physical = b;
  return 0;
}

// One-way: 0 means the command was sent, not that the worker applied it.
int remotesetcorecounts(Model *model, int cores, int physical) {
  int32_t id = model->remote, a = cores, b = physical;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &a);
  addcallarg(&args, ARG_INT, 1, &b);
  ClientRec *c = nullptr;
  if (int rc = distclient(model, &c)) return rc;
  lockclient(c);
  int rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_SETCORES, nullptr, &args);
  unlockclient(c);
  return rc;
}

// Must be called with the client lock held, and releases it; callers return the result at once and
// must not unlock again.
int distbadreply(ClientRec *c, int command) {
  seterror(c->env, TVK_ERROR_NETWORK, 1, "Unexpected reply to remote command %d", command);
  unlockclient(c);
  return TVK_ERROR_NETWORK;
}

}  // namespace tvk

// The open-node transfer of distributed MIP with a model on a remote
// worker: take the best open nodes, give flat nodes, drop every open node
// and count the nodes below a bound, one command each.
#include "remote/remotenodes.h"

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


}  // namespace

// On success the caller owns *buffer, a block of the model's environment, or null when the length
// is 0. On any error none of the four outputs is written.
int remotetakeopennodes(Model *model, int want, int *count, uint64_t *length, void **buffer, double *bestbound) {
  int32_t id = model->remote, w = want;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &w);
  ClientRec *c = nullptr;
  if (int rc = distcall(model, CMD_TAKENODES, 4, &args, &c)) return rc;
  int32_t n = 0;
  const void *bytes = nullptr;
  int64_t len = 0;
  double bd = -1e100;
  // Reply 0 is the status, already checked by distcall, so the values start at 1. The lock is
  // still held here, and distbadreply releases it.
  if (!replyint(c, 1, &n) || !replyarray(c, 2, ARG_CHARS, &bytes, &len) || !replydbl(c, 3, &bd) || n < 0)
    return distbadreply(c, CMD_TAKENODES);
  void *copy = nullptr;
  // The bytes belong to the client's reply, which another call may replace once the lock is
  // released, so they are copied first.
  if (len > 0) {
    copy = envmalloc(model->env, static_cast<size_t>(len));
    if (!copy) {
      unlockclient(c);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(copy, bytes, static_cast<size_t>(len));
  }
  unlockclient(c);
  *count = n;
  *length = static_cast<uint64_t>(len);
  *buffer = copy;
  *bestbound = bd;
  return 0;
}

// Sends the length twice, as an int argument and as the size of the byte array. A length of
// 2147483647 passes; 2147483648 is refused before anything is sent.
int remoteaddflatnodes(Model *model, uint64_t length, const void *buffer) {
  // The byte count travels as an int.
  if (length > 0x7fffffffULL) {
    seterror(model->env, TVK_ERROR_INVALID_ARGUMENT, 1, "Node buffer of %llu bytes too large for a worker",
             static_cast<unsigned long long>(length));
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  int32_t id = model->remote, n = static_cast<int32_t>(length);
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &n);
  addcallarg(&args, ARG_CHARS, length, buffer);
  return diststatuscall(model, CMD_GIVENODES, &args);
}

// The status is the only result, so diststatuscall handles the lock and there is no reply to read
// here.
int remotediscardopennodes(Model *model) {
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  return diststatuscall(model, CMD_CLEARNODES, &args);
}

// The count comes back as a double, which holds whole numbers exactly up to 2^53, beyond the range
// of an int reply. *count is written only on success.
int remotecountopennodes(Model *model, uint64_t *count, double bound) {
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_DOUBLE, 1, &bound);
  ClientRec *c = nullptr;
  if (int rc = distcall(model, CMD_COUNTNODESBELOW, 2, &args, &c)) return rc;
  double v = 0;
  if (!replydbl(c, 1, &v) || v < 0) return distbadreply(c, CMD_COUNTNODESBELOW);
  // v is already a local copy, so the lock can go before the conversion.
  unlockclient(c);
  *count = static_cast<uint64_t>(v);
  return 0;
}

}  // namespace tvk

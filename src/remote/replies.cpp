#include "remote/replies.h"

#include <cstring>

#include "remote/callargs.h"
#include "remote/client.h"

namespace tvk {

namespace {

bool scalar(ClientRec *c, int k, int32_t type, void *out, size_t size) {
  FrameCodec &f = c->codec;
  if (k < 0 || k >= f.numreplies || f.replytype[k] != type || f.replycount[k] != 1 || !f.replydata[k]) return false;
  std::memcpy(out, f.replydata[k], size);
  return true;
}

}  // namespace

bool replyint(ClientRec *c, int k, int32_t *out) { return scalar(c, k, ARG_INT, out, sizeof *out); }

bool replydbl(ClientRec *c, int k, double *out) { return scalar(c, k, ARG_DOUBLE, out, sizeof *out); }

bool replyints(ClientRec *c, int first, int n, int32_t *v) {
  for (int k = 0; k < n; ++k)
    if (!replyint(c, first + k, &v[k])) return false;
  return true;
}

bool replyint64(ClientRec *c, int k, int64_t *out) {
  return scalar(c, k, ARG_INT64, out, sizeof *out) || scalar(c, k, ARG_SIZE, out, sizeof *out);
}

bool replyarray(ClientRec *c, int k, int32_t type, const void **data, int64_t *count) {
  FrameCodec &f = c->codec;
  if (k < 0 || k >= f.numreplies) return false;
  int32_t t = f.replytype[k];
  if (t != type && !(type == ARG_INT64S && t == ARG_SIZES)) return false;
  if (f.replycount[k] < 0 || (f.replycount[k] > 0 && !f.replydata[k])) return false;
  *data = f.replycount[k] > 0 ? f.replydata[k] : nullptr;
  *count = f.replycount[k];
  return true;
}

}  // namespace tvk

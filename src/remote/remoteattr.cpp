#include "remote/remoteattr.h"

#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/replies.h"
#include "remote/session.h"
#include "runtime/malloc.h"

namespace tvk {

int getcachedattr(Model *model, const char *, int, int, int, const int *, void *) {
  return unbuilt(model->env, "the attribute cache of remote models");
}

int remotegetattr(Model *model, const char *name, int type, void *value) {
  Env *env = model->env;
  ClientRec *c = (env->master ? env->master : env)->client;
  if (!c) {
    seterror(env, TVK_ERROR_NETWORK, 1, "No connection to the compute server");
    return TVK_ERROR_NETWORK;
  }
  int32_t id = model->remote, vtype = type;
  CallArgs args{};
  int rc = getattrargs(&id, &vtype, name, &args);
  if (rc) return rc;
  lockclient(c);
  rc = remotecall(c, CMD_GETATTR, nullptr, 2, &args);
  int32_t status = 0;
  if (!rc && !replyint(c, 0, &status)) rc = TVK_ERROR_NETWORK;
  if (!rc && !(rc = status)) {
    FrameCodec &f = c->codec;
    static const size_t width[3] = {1, 4, 8};
    if (type == ATTR_STR) {
      // The text stays with the client until the next string result.
      const char *text = f.numreplies > 1 && f.replycount[1] > 0 ? static_cast<const char *>(f.replydata[1]) : "";
      size_t n = f.numreplies > 1 && f.replycount[1] > 0 ? static_cast<size_t>(f.replycount[1]) : 0;
      char *copy = static_cast<char *>(envmalloc(env, n + 1));
      if (!copy) {
        rc = TVK_ERROR_OUT_OF_MEMORY;
      } else {
        if (n) std::memcpy(copy, text, n);
        copy[n] = '\0';
        envfreep(env, &c->kepttext);
        c->kepttext = copy;
        *static_cast<char **>(value) = copy;
      }
    } else if (type >= ATTR_CHAR && type <= ATTR_DBL && f.numreplies > 1 && f.replycount[1] == 1 && f.replydata[1] &&
               argbytesize(f.replytype[1], 1) == width[type]) {
      std::memcpy(value, f.replydata[1], width[type]);
    } else {
      rc = TVK_ERROR_NETWORK;
    }
  }
  unlockclient(c);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

// A failed exchange answers 0, as the server would for an unknown attribute.
int remoteisattravailable(Model *model, const char *) {
  unbuilt(model->env, "attributes of remote models");
  return 0;
}

}  // namespace tvk

/*
 * Lets a compute server write a model file whose text ends up on this machine. The local file is
 * first opened and closed as a test, then the write command goes out, the text is streamed into
 * the file, and a last reply brings the server's final status. The client lock is held from the
 * command to that reply, so the three exchanges must stay together in this order.
 */
#include "remote/remotewrite.h"

#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/forward.h"
#include "remote/remote.h"
#include "remote/replies.h"
#include "remote/session.h"

namespace tvk {

namespace {

// A text from openfile replaces the general message; an empty why, as after a failed close, names
// the file instead.
int cannotwrite(Env *env, const char *filename, const char *why) {
  if (why[0])
    seterror(env, TVK_ERROR_FILE_WRITE, 1, "'%s'", why);
  else
    seterror(env, TVK_ERROR_FILE_WRITE, 1, "Unable to write to file '%s'", filename);
  return TVK_ERROR_FILE_WRITE;
}

}  // namespace

int remotewrite(Model *model, const char *filename) {
  Env *env = model->env;
  if (isasyncbusy(env)) return forwardbusy(env);
  if (filetype(filename) == FT_UNKNOWN) {
    seterror(env, TVK_ERROR_FILE_WRITE, 1, "Unknown file type for file '%s'", filename);
    return TVK_ERROR_FILE_WRITE;
  }
  // The local file must take the text before the worker writes it.
  char kind = 0, why[FILE_ERRTEXT] = "";
  FILE *f = openfile(filename, "w", &kind, why);
  if (!f) return cannotwrite(env, filename, why);
  if (closefile(f, kind) != 0) return cannotwrite(env, filename, "");
  ClientRec *c = forwardclient(env);
  if (!c) return forwardnoclient(env);
  int32_t id = model->remote;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  // The length counts the closing NUL, which travels with the name.
  addcallarg(&args, ARG_STRING, std::strlen(filename) + 1, filename);
  lockclient(c);
  int rc = remotecallstatus(c, CMD_WRITE, nullptr, &args);
  if (!rc) {
    rc = streamjoboutput(c, filename);
    // The final status is taken also after a failed download, so that it
    // is not left for the next call.
    int got = remoterecvreplies(c, TRANSPORT_HTTP, 1, FETCHDEFAULT);
    int32_t status = 0;
    if (!got && !replyint(c, 0, &status)) got = badreply(c, "the end of a file write");
    // The first failure wins: a download error is kept over whatever the final reply says.
    if (!rc) rc = got ? got : status;
  }
  unlockclient(c);
  if (rc) remotecheckerror(env, rc);
  return rc;
}

}  // namespace tvk

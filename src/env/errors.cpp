/*
 * Keeps an error code and a message text in each environment and turns codes into fixed texts.
 * Formatted errors go through vrecord, which stores the code and then writes the text into the
 * buffer errorbuffer grants the calling thread; the exported functions at the end read or reset
 * that record. A text already present stays unless the caller asks to overwrite it, so the first,
 * most specific message can survive later ones. The environment's msglock flag also holds a text
 * against vrecord and clearerror.
 */
#include "env/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <pthread.h>

#include "env/env.h"
#include "model/model.h"
#include "runtime/export.h"
#include "runtime/misc.h"
#include "runtime/thread.h"

namespace tvk {

namespace {

// Copies of an environment share its message buffer, and the copies of a
// concurrent solve record their errors from several threads: every write
// of a code or text takes this lock.
pthread_mutex_t messagemutex = PTHREAD_MUTEX_INITIALIZER;

// Holds the mutex for a scope, so the early returns in vrecord and saveerrortext release it too.
// The mutex is not recursive: code holding it must not call a function that takes it again.
// errorbuffer takes no lock and may be called under it.
struct MessageLock {
  MessageLock() { pthread_mutex_lock(&messagemutex); }
  ~MessageLock() { pthread_mutex_unlock(&messagemutex); }
  MessageLock(const MessageLock &) = delete;
  MessageLock &operator=(const MessageLock &) = delete;
};

constexpr int MSG_BOUND = 512;  // 511 characters and the terminator

struct CodeText {
  int code;
  const char *text;
};

// Searched from the top by errorcodetext. A number without an entry, such as 10009, gets the
// generic text from errortext.
const CodeText codetexts[] = {
    {10001, "Out of memory"},
    {10002, "NULL argument for required parameter"},
    {10003, "Invalid argument value for required parameter"},
    {10004, "Unknown attribute"},
    {10005, "Requested data not available"},
    {10006, "Index is out of range"},
    {10007, "Unknown parameter requested"},
    {10008, "Tried to set parameter to value outside its valid range"},
    {10011, "Problem with callback"},
    {10012, "Unable to read file"},
    {10013, "Unable to write file"},
    {10014, "Numerical error encountered"},
    {10016, "Not available for MIP models"},
    {10017, "Attempted to access a model while optimization is in progress"},
    {10018, "Duplicates present and not allowed"},
    {10019, "Trouble reading or writing a MIP node file"},
    {10020, "Q matrix is not positive semi-definite (PSD). Set NonConvex parameter to -1 or 2 to solve model."},
    {10021, "Quadratic equality constraints are non-convex. Set NonConvex parameter to -1 or 2 to solve model."},
    {10022, "Network error"},
    {10023, "Job rejected by compute server"},
    {10024, "Unsupported operation"},
    {10025, "Coefficient or LU matrix has more than two billion nonzeros"},
    {10026, "Invalid piecewise-linear objective"},
    {10027, "Invalid change to UpdateMode parameter"},
    {10028, "Cloud error"},
    {10029, "Model modification error"},
    {10030, "Client-server application error"},
    {10031, "Unable to tune models of different type"},
};

// The lenient model check: the model's environment must be usable.
Env *modelenv(Model *model) {
  if (validatemodel(model, 0) != 0) return nullptr;
  return model->env;
}

// The code is stored even when no buffer is granted, so a pool worker on the shared buffer leaves
// a code but no text. An empty buffer is filled whatever the flags say; a filled one changes only
// with overwrite set and msglock clear. Code 0 is ignored, so recording success cannot erase an
// earlier error.
void vrecord(Env *env, int code, int overwrite, const char *fmt, va_list ap) {
  if (!env || code == 0) return;
  MessageLock lock;
  env->errorcode = code;
  char *message = errorbuffer(env);
  if (!message) return;
  if (message[0] == '\0' || (overwrite && !env->msglock)) std::vsnprintf(message, MSG_BOUND, fmt, ap);
}

}  // namespace

char *errorbuffer(Env *env) {
  if (!env || !env->message) return nullptr;
  // An environment without a master counts as its own, so its buffer is the shared one and only
  // thread number 0 gets it.
  const Env *m = env->master ? env->master : env;
  if (env->message == m->message && getthreadnum(env) != 0) return nullptr;
  return env->message;
}

bool saveerrortext(Env *env, char *out, int size) {
  MessageLock lock;
  const char *message = errorbuffer(env);
  if (!message || !message[0]) return false;
  std::snprintf(out, static_cast<size_t>(size), "%s", message);
  return true;
}

// The text must not lie inside the message buffer itself, because snprintf does not allow
// overlapping source and target. The error code is left as it is.
void restoreerrortext(Env *env, const char *text) {
  MessageLock lock;
  char *message = errorbuffer(env);
  if (message) std::snprintf(message, MSG_BOUND, "%s", text);
}

const char *errorcodetext(int code) {
  for (const CodeText &c : codetexts)
    if (c.code == code) return c.text;
  return nullptr;
}

void errortext(int code, char *buf, int size) {
  const char *t = errorcodetext(code);
  if (t)
    std::snprintf(buf, size, "%s", t);
  else
    std::snprintf(buf, size, "Error number %d", code);
}

// Changes the text only, never errorcode, and does not consult msglock. Code 0 empties the text,
// out of memory replaces whatever is there, and any other code fills only an empty buffer, so a
// detailed message is not lost to a generic one.
void seterrortext(Env *env, int code) {
  char *message = errorbuffer(env);
  if (!message) return;
  MessageLock lock;
  if (code == 0) {
    message[0] = '\0';
  } else if (code == TVK_ERROR_OUT_OF_MEMORY) {
    std::snprintf(message, MSG_BOUND, "%s", "Out of memory");
  } else if (message[0] == '\0') {
    errortext(code, message, MSG_BOUND);
  }
}

void setmodelerrortext(Model *model, int code) {
  Env *env = modelenv(model);
  if (env) seterrortext(env, code);
}

void seterror(Env *env, int code, int overwrite, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vrecord(env, code, overwrite, fmt, ap);
  va_end(ap);
}

// Uses model->env directly rather than through modelenv, so a model that fails validation can
// still receive an error.
void setmodelerror(Model *model, int code, int overwrite, const char *fmt, ...) {
  if (!model) return;
  va_list ap;
  va_start(ap, fmt);
  vrecord(model->env, code, overwrite, fmt, ap);
  va_end(ap);
}

int datanotavailable(Model *model) {
  setmodelerror(model, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "%s", errorcodetext(TVK_ERROR_DATA_NOT_AVAILABLE));
  return TVK_ERROR_DATA_NOT_AVAILABLE;
}

void clearerror(Env *env) {
  if (!env || env->msglock) return;
  MessageLock lock;
  env->errorcode = 0;
  if (char *message = errorbuffer(env)) message[0] = '\0';
}

// The flag is not a counter: one unlockerrormsg ends any number of locks.
void lockerrormsg(Model *model) {
  Env *env = modelenv(model);
  if (env) env->msglock = 1;
}

void unlockerrormsg(Model *model) {
  Env *env = modelenv(model);
  if (env) env->msglock = 0;
}

int unbuilt(Env *env, const char *what) {
  seterror(env, TVK_ERROR_NOT_SUPPORTED, 1, "Unsupported operation: %s", what);
  return TVK_ERROR_NOT_SUPPORTED;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKcheckmodel(TVKmodel *handle) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = validatemodel(model, 1);
  if (rc == 0) clearerror(model->env);
  return rc;
}

// Returns the live buffer, not a copy, so a later error or clear changes what the caller's pointer
// shows.
TVK_API const char *TVKgeterrormsg(TVKenv *handle) {
  Env *env = reinterpret_cast<Env *>(handle);
  if (validateenv(env) != 0) return "";
  return env->message;
}

TVK_API const char *TVKgetmerrormsg(TVKmodel *handle) {
  Model *model = reinterpret_cast<Model *>(handle);
  // Only the tag is checked here, not the full validation, so the message stays readable on a
  // model that validatemodel refuses.
  if (!model || model->tag != MODEL_TAG) return "";
  return TVKgeterrormsg(reinterpret_cast<TVKenv *>(model->env));
}

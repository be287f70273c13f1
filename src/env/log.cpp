/*
 * Formats log text, cuts it into lines and hands each line to the outputs that routing selects.
 * Text goes from logprintf through vlog, which drops nested calls, to emit, which keeps an
 * unfinished line in the environment until its newline arrives, and on to deliver. Opening a log
 * file sets the handle that routing tests. The LogBuffer functions are separate from this path and
 * collect text in memory.
 */
#include "env/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "env/env.h"
#include "env/errors.h"
#include "model/callback.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/osutil.h"
#include "runtime/thread.h"

namespace tvk {

namespace {

// linebuf holds this many bytes, then a terminator at index 1024 and the routing of the pending
// text at 1025, so it needs at least 1026 bytes.
constexpr int LINE_CAP = 1024;  // pending characters kept per environment
constexpr int PIECE = 511;      // longest delivered line

enum Route { TO_STDOUT = 1, TO_FILE = 2, TO_EVENT = 4, TO_LOGCB = 8, TO_CLIENT = 16 };

bool hasusercallback(Env *env) { return hasactivecallback(env) != 0; }

// A negative OutputFlag silences everything, while 0 still lets thread 0 reach a user callback.
// With TORV_PAR_CONCURRENTLOGS at 2 the file is the one possible target, for any thread; otherwise
// only thread 0 logs.
int routing(Env *env, int threadnum) {
  if (env->OutputFlag < 0) return 0;
  if (env->OutputFlag == 0) {
    if (!hasusercallback(env) || env->TORV_PAR_CONCURRENTLOGS == 2 || threadnum != 0) return 0;
    return TO_EVENT;
  }
  Env *m = env->master ? env->master : env;
  int remote = m->remoterole;
  int set = 0;
  if (env->LogToConsole && env->ClientKind != 0 && remote >= 0) set |= TO_STDOUT;
  if (env->logfile && remote >= 0) set |= TO_FILE;
  if (hasusercallback(env)) set |= TO_EVENT;
  if (env->logcb) set |= TO_LOGCB;
  if (env->TORV_PAR_CONCURRENTLOGS == 2) return set & TO_FILE;
  if (threadnum != 0) return 0;
  return set;
}

void deliver(Env *env, int set, const char *piece, int len) {
  // Room for the longest piece, the newline and the terminator: 511 + 2. A larger len would
  // overrun it.
  char line[PIECE + 2];
  std::memcpy(line, piece, static_cast<size_t>(len));
  line[len] = '\n';
  line[len + 1] = '\0';
  if (set & TO_STDOUT) {
    std::fputs(line, stdout);
    std::fflush(stdout);
  }
  if (set & TO_FILE) {
    std::fputs(line, env->logfile);
    std::fflush(env->logfile);
  }
  if (set & TO_EVENT) {
    std::snprintf(env->cbdata->message, sizeof env->cbdata->message, "%s", line);
    invokecb(env, nullptr, CB_MESSAGE, nullptr, 0, nullptr);
  }
  if (set & TO_LOGCB) env->logcb(line, env->logcbdata);
}

// Appends formatted text to the pending line and delivers every completed
// piece; the rest waits for the next call with the same routing.
void emit(Env *env, int set, const char *fmt, va_list ap) {
  char *buf = env->linebuf;
  // Text waiting for another set of outputs is dropped, so that half a line meant for one target
  // does not turn up in another. The set is at most 31 and fits the byte.
  if (static_cast<unsigned char>(buf[LINE_CAP + 1]) != set) {
    buf[0] = '\0';
    buf[LINE_CAP + 1] = static_cast<char>(set);
  }
  buf[LINE_CAP] = '\0';
  size_t have = std::strlen(buf);
  // What does not fit is cut off. The loop below leaves fewer than 511 characters pending, so a
  // call has more than 512 bytes to write into.
  std::vsnprintf(buf + have, LINE_CAP - have, fmt, ap);
  const char *p = buf;
  for (;;) {
    const char *nl = std::strchr(p, '\n');
    int len = nl ? static_cast<int>(nl - p) : static_cast<int>(std::strlen(p));
    if (nl && len <= PIECE) {
      // A newline right after 511 characters ends that piece; it does not
      // make an empty line of its own.
      deliver(env, set, p, len);
      p = nl + 1;
    } else if (len >= PIECE) {
      // A line of 600 characters goes out as 511 and then 89; without a newline the 89 stay
      // pending.
      deliver(env, set, p, PIECE);
      p += PIECE;
    } else {
      break;
    }
  }
  std::memmove(buf, p, std::strlen(p) + 1);
}

void vlog(Env *env, const char *fmt, va_list ap) {
  if (!env || env->state == ENV_CREATED) return;
  int threadnum = getthreadnum(env);
  if (threadnum == 0) {
    // A callback run by deliver may log again on this thread. That call is dropped here, as it
    // would otherwise recurse and change linebuf while emit is reading it.
    if (env->logguard) return;
    env->logguard = 1;
  }
  int set = routing(env, threadnum);
  if (set) emit(env, set, fmt, ap);
  if (threadnum == 0) env->logguard = 0;
}

int openimpl(Env *env, const char *path, const char *label, int banner) {
  int rc = validateenv(env);
  if (rc) return rc;
  if (env->remoterole < 0) return 0;
  if (!path || !path[0]) {
    closelogfile(env);
    return 0;
  }
  // Before the start only the name is kept; no file is opened.
  if (env->state == ENV_CREATED) return setstrcopy(env, &env->logfilename, path);
  FILE *f = std::fopen(path, "a");
  if (!f) {
    std::printf("Warning: Failed to open log file '%s'\n", path);
    std::fflush(stdout);
    return TVK_ERROR_FILE_WRITE;
  }
  // The old file is closed only after the new one has opened, so a failed open leaves the current
  // log running.
  if (env->logfile) std::fclose(env->logfile);
  env->logfile = f;
  if (setstrcopy(env, &env->logfilename, path)) return TVK_ERROR_OUT_OF_MEMORY;
  if (banner) {
    char when[512];
    std::time_t now = std::time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    std::strftime(when, sizeof when, "%c", &tmv);
    if (label && label[0])
      std::fprintf(f, "\nTorvek %d.%d.%d (%s%s, %s) logging started %s\n\n", TVK_VERSION_MAJOR, TVK_VERSION_MINOR,
                   TVK_VERSION_TECHNICAL, platformname(), TVKplatformext(), label, when);
    else
      std::fprintf(f, "\nTorvek %d.%d.%d (%s%s) logging started %s\n\n", TVK_VERSION_MAJOR, TVK_VERSION_MINOR,
                   TVK_VERSION_TECHNICAL, platformname(), TVKplatformext(), when);
    std::fflush(f);
  }
  return 0;
}

}  // namespace

void logprintf(Env *env, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vlog(env, fmt, ap);
  va_end(ap);
}

void debugprintf(Env *, const char *, ...) {}

void closelogfile(Env *env) {
  if (env->logfile) std::fclose(env->logfile);
  env->logfile = nullptr;
  envfreep(env, &env->logfilename);
}

const char *openlogname(const Env *env) {
  if (env->LogFile && env->LogFile[0]) return env->LogFile;
  return env->logfile && env->logfilename ? env->logfilename : "";
}

int openlogfile(Env *env, const char *path, const char *label, int banner) {
  int rc = openimpl(env, path, label, banner);
  seterrortext(env, rc);
  return rc;
}

int openinstancelog(Env *master, Env *inst, const char *base, int number, const char *label) {
  inst->TORV_PAR_CONCURRENTLOGS = 0;
  // Silent until a file is really open: each early return below leaves the instance without
  // output.
  inst->OutputFlag = -1;
  if (master->remoterole != 0) {
    logprintf(master, "Warning: concurrent logging unavailable with remote optimization.\n");
    return 0;
  }
  if (!base || !base[0]) return 0;
  char name[257];
  // 252 characters of base, four digits and the terminator fill the 257 bytes. Base "run" with
  // number 2 gives "run2".
  std::snprintf(name, sizeof name, "%.252s%d", base, number);
  int rc = openlogfile(inst, name, label, 1);
  if (rc) return rc;
  // Together with OutputFlag 1 this makes routing return the file alone, whichever thread logs.
  inst->TORV_PAR_CONCURRENTLOGS = 2;
  inst->OutputFlag = 1;
  return 0;
}

int newlogbuffer(Env *env, LogBuffer **out) {
  *out = static_cast<LogBuffer *>(envcalloc(env, 1, sizeof(LogBuffer)));
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  (*out)->owner = env;
  return 0;
}

int appendlogbuffer(LogBuffer *b, const char *text) {
  int n = static_cast<int>(std::strlen(text));
  if (!b->text) {
    b->text = static_cast<char *>(envmalloc(b->owner, 4096));
    if (!b->text) return TVK_ERROR_OUT_OF_MEMORY;
    b->capacity = 4096;
    b->length = 0;
    b->text[0] = '\0';
  }
  // The terminator needs a byte too, hence >=. With length 4000 and 200 more characters, 4201
  // bytes are needed and 4096 * 1.6 = 6553 are taken.
  if (b->length + n >= b->capacity) {
    int cap = b->length + n + 1;
    int grown = static_cast<int>(b->capacity * 1.6);
    if (grown > cap) cap = grown;
    char *t = static_cast<char *>(envrealloc(b->owner, b->text, static_cast<size_t>(cap)));
    if (!t) return TVK_ERROR_OUT_OF_MEMORY;
    // Replaced only after the check, so a failed call leaves the buffer's fields as they were.
    b->text = t;
    b->capacity = cap;
  }
  std::memcpy(b->text + b->length, text, static_cast<size_t>(n) + 1);
  b->length += n;
  return 0;
}

void clearlogbuffer(LogBuffer *b) {
  if (!b) return;
  envfreep(b->owner, &b->text);
  b->capacity = b->length = 0;
}

void freelogbuffer(Env *env, LogBuffer **b) {
  if (!b || !*b) return;
  envfree(env, (*b)->text);
  envfree(env, *b);
  *b = nullptr;
}

}  // namespace tvk

using namespace tvk;

TVK_API void TVKmsg(TVKenv *h, const char *message) {
  Env *env = reinterpret_cast<Env *>(h);
  if (validateenv(env)) return;
  if (env->state < ENV_STARTED) {
    std::fputs("Environment not started\n", stderr);
    return;
  }
  // Passed as an argument and not as the format, so percent signs in the message stay plain text.
  logprintf(env, "%s", message ? message : "");
}

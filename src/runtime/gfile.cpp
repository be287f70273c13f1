#include "runtime/gfile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "io/io.h"
#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"

extern char **environ;

namespace tvk {

// ===========================================================================
// Pipes to external tools.

namespace {

// One running tool behind a stream. The stream's cookie functions move the
// bytes; closing waits for the tool and leaves its status here.
struct ToolPipe {
  Env *env;
  int fd;
  pid_t pid;
  int status;
  FILE *stream;
  ToolPipe *next;
};

// Open tool pipes, so that a close given only the stream finds its tool.
pthread_mutex_t pipelock = PTHREAD_MUTEX_INITIALIZER;
ToolPipe *openpipes = nullptr;

void linkpipe(ToolPipe *p) {
  pthread_mutex_lock(&pipelock);
  p->next = openpipes;
  openpipes = p;
  pthread_mutex_unlock(&pipelock);
}

ToolPipe *unlinkpipe(FILE *stream) {
  pthread_mutex_lock(&pipelock);
  ToolPipe **at = &openpipes;
  while (*at && (*at)->stream != stream) at = &(*at)->next;
  ToolPipe *p = *at;
  if (p) *at = p->next;
  pthread_mutex_unlock(&pipelock);
  return p;
}

// A write into a pipe whose reader has ended would raise SIGPIPE and end
// the host process. The signal is blocked for this thread during the write
// and, when the write raised it, taken back, so the write just fails.
ssize_t pipewrite(void *cookie, const char *buf, size_t n) {
  auto *p = static_cast<ToolPipe *>(cookie);
  sigset_t pipeset, old, pending;
  sigemptyset(&pipeset);
  sigaddset(&pipeset, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeset, &old);
  sigpending(&pending);
  bool waspending = sigismember(&pending, SIGPIPE);
  size_t done = 0;
  int err = 0;
  while (done < n) {
    ssize_t w = write(p->fd, buf + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      err = w < 0 ? errno : EIO;
      break;
    }
  }
  if (err == EPIPE && !waspending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeset, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (done == 0 && err) errno = err;
  return static_cast<ssize_t>(done);
}

ssize_t piperead(void *cookie, char *buf, size_t n) {
  auto *p = static_cast<ToolPipe *>(cookie);
  for (;;) {
    ssize_t r = read(p->fd, buf, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

int pipeclosefn(void *cookie) {
  auto *p = static_cast<ToolPipe *>(cookie);
  close(p->fd);
  p->fd = -1;
  int status = 0;
  pid_t r;
  while ((r = waitpid(p->pid, &status, 0)) < 0 && errno == EINTR) {
  }
  p->status = r == p->pid ? status : -1;
  return 0;
}

bool isexecutable(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

// The argument vector: tool name, the arguments, the file name at its place.
// `safefile` receives the file name, prefixed by "./" when it starts with '-'.
int buildargv(Env *env, const ToolCommand *cmd, char **argv, char **safefile) {
  *safefile = nullptr;
  if (cmd->fileat >= 0 && cmd->file) {
    size_t n = std::strlen(cmd->file);
    char *s = envalloc<char>(env, n + 3);
    if (!s) return TVK_ERROR_OUT_OF_MEMORY;
    std::snprintf(s, n + 3, "%s%s", cmd->file[0] == '-' ? "./" : "", cmd->file);
    *safefile = s;
  }
  int k = 0;
  argv[k++] = const_cast<char *>(cmd->tool);
  for (int i = 0; i < TOOL_MAXARGS && cmd->args[i]; i++)
    argv[k++] = i == cmd->fileat && *safefile ? *safefile : const_cast<char *>(cmd->args[i]);
  argv[k] = nullptr;
  return 0;
}

// Makes sure a file written by the tool can be written. A redirected output
// is opened here (created or truncated) and its descriptor returned; a file
// the tool writes itself is removed so the tool creates it afresh.
int preparewrite(const ToolCommand *cmd, int *outfd) {
  *outfd = -1;
  if (!cmd->file) return cmd->tofile ? -1 : 0;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (cmd->tofile ? O_TRUNC : 0);
  int fd = open(cmd->file, flags, 0666);
  if (fd < 0) return -1;
  if (cmd->tofile) {
    *outfd = fd;
  } else {
    close(fd);
    unlink(cmd->file);
  }
  return 0;
}

// Standard streams of the child: the pipe on 0 (writing) or 1 (reading),
// the redirected file or /dev/null on the other; every other descriptor of
// the process is closed in the child.
void childfiles(posix_spawn_file_actions_t *fa, int childend, int outfd, int writing) {
  posix_spawn_file_actions_adddup2(fa, childend, writing ? 0 : 1);
  if (!writing)
    posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  else if (outfd >= 0)
    posix_spawn_file_actions_adddup2(fa, outfd, 1);
  else
    posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(fa, 3);
}

// The child starts with no blocked signals and the default SIGPIPE action.
void childattr(posix_spawnattr_t *attr) {
  sigset_t none, pipeset;
  sigemptyset(&none);
  sigemptyset(&pipeset);
  sigaddset(&pipeset, SIGPIPE);
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setsigdefault(attr, &pipeset);
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

pid_t spawntool(const char *path, char **argv, int childend, int outfd, int writing) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&fa) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return -1;
  }
  childfiles(&fa, childend, outfd, writing);
  childattr(&attr);
  pid_t pid = -1;
  if (posix_spawn(&pid, path, &fa, &attr, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

FILE *cookiestream(ToolPipe *p, int writing) {
  cookie_io_functions_t io{};
  if (writing)
    io.write = pipewrite;
  else
    io.read = piperead;
  io.close = pipeclosefn;
  return fopencookie(p, writing ? "w" : "r", io);
}

// Ends a tool whose stream could not be made.
void abandontool(ToolPipe *p) {
  pipeclosefn(p);
  envfree(p->env, p);
}

FILE *starttool(Env *env, const char *path, char **argv, int outfd, int writing) {
  auto *p = envzalloc<ToolPipe>(env, 1);
  int fds[2];
  if (!p || pipe2(fds, O_CLOEXEC) != 0) {
    envfree(env, p);
    return nullptr;
  }
  int childend = writing ? fds[0] : fds[1];
  p->env = env;
  p->fd = writing ? fds[1] : fds[0];
  p->pid = spawntool(path, argv, childend, outfd, writing);
  close(childend);
  if (p->pid < 0) {
    close(p->fd);
    envfree(env, p);
    return nullptr;
  }
  p->stream = cookiestream(p, writing);
  if (!p->stream) {
    abandontool(p);
    return nullptr;
  }
  linkpipe(p);
  return p->stream;
}

}  // namespace

int findtool(const char *name, char *path, size_t size) {
  path[0] = '\0';
  if (!name || !name[0]) return 0;
  if (std::strchr(name, '/')) {
    if (std::strlen(name) >= size || !isexecutable(name)) return 0;
    std::snprintf(path, size, "%s", name);
    return 1;
  }
  const char *dirs = std::getenv("PATH");
  if (!dirs) dirs = "/usr/local/bin:/usr/bin:/bin";
  for (const char *d = dirs; *d;) {
    const char *end = std::strchr(d, ':');
    size_t len = end ? static_cast<size_t>(end - d) : std::strlen(d);
    int n = std::snprintf(path, size, "%.*s/%s", static_cast<int>(len), d, name);
    if (len > 0 && n > 0 && static_cast<size_t>(n) < size && isexecutable(path)) return 1;
    d += len;
    if (*d == ':') d++;
  }
  path[0] = '\0';
  return 0;
}

FILE *toolpipeopen(Env *env, const ToolCommand *cmd, int writing, char *errtext) {
  errtext[0] = '\0';
  const char *file = cmd->file ? cmd->file : "";
  char path[4096];
  if (!findtool(cmd->tool, path, sizeof path)) {
    std::snprintf(errtext, TOOL_ERRTEXT, "No tool found to open %s, please install \"%s\" and add it to your PATH",
                  file, cmd->tool ? cmd->tool : "");
    return nullptr;
  }
  char *argv[TOOL_MAXARGS + 2];
  char *safefile;
  if (buildargv(env, cmd, argv, &safefile) != 0) return nullptr;
  int outfd = -1;
  if (writing && preparewrite(cmd, &outfd) != 0) {
    std::snprintf(errtext, TOOL_ERRTEXT, "Cannot write to file %s: Permission denied", file);
    envfree(env, safefile);
    return nullptr;
  }
  FILE *stream = starttool(env, path, argv, outfd, writing);
  if (outfd >= 0) close(outfd);
  envfree(env, safefile);
  return stream;
}

int toolpipeclose(FILE *stream) {
  if (!stream) return -1;
  ToolPipe *p = unlinkpipe(stream);
  int failed = ferror(stream);
  int rc = std::fclose(stream);
  if (!p) return -1;
  int status = p->status;
  envfree(p->env, p);
  // A tool that reports success although not all text reached it.
  if (status == 0 && (rc != 0 || failed)) status = -1;
  return status;
}

// ===========================================================================
// The environment's active upload stream.

UploadStream *getuploadstream(Env *env) { return env ? env->uploadstream : nullptr; }

void setuploadstream(Env *env, UploadStream *stream) {
  if (env) env->uploadstream = stream;
}

// ===========================================================================
// The gzip upload stream.

namespace {

voidpf zlibmalloc(voidpf opaque, uInt items, uInt size) {
  return envmalloc(static_cast<Env *>(opaque), static_cast<size_t>(items) * size);
}

void zlibfree(voidpf opaque, voidpf block) { envfree(static_cast<Env *>(opaque), block); }

// Ends the current file of the stream with `code`.
void failupload(UploadStream *up, int code) {
  up->error = code;
  up->state.store(UPLOAD_ENDED);
}

void zlibfailure(Env *env, UploadStream *up, int zrc) {
  int code = zlibtoerror(zrc);
  if (code == 0) code = TVK_ERROR_INVALID_ARGUMENT;
  seterror(env, code, 1, "Zlib error %d", zrc);
  failupload(up, code);
}

// Points deflate at empty buffers for a new file: no input, and the
// current window as output room.
int armupload(UploadStream *up) {
  int zrc = deflateReset(&up->zs);
  if (zrc != Z_OK) return zrc;
  up->zs.next_in = up->inbuf;
  up->zs.avail_in = 0;
  up->pending = 0;
  up->zs.next_out = up->outbuf;
  up->zs.avail_out = static_cast<uInt>(up->window);
  up->streamend = 0;
  return Z_OK;
}

size_t heldoutput(const UploadStream *up) { return static_cast<size_t>(up->zs.next_out - up->outbuf); }

// Copies up to len held bytes to dest and moves the rest to the front.
size_t takeheld(UploadStream *up, char *dest, size_t len) {
  size_t held = heldoutput(up);
  size_t n = held < len ? held : len;
  std::memcpy(dest, up->outbuf, n);
  std::memmove(up->outbuf, up->outbuf + n, held - n);
  up->zs.next_out = up->outbuf + (held - n);
  up->zs.avail_out += static_cast<uInt>(n);
  return n;
}

void rearm(UploadStream *up, size_t len) {
  up->window = len;
  up->zs.next_out = up->outbuf;
  up->zs.avail_out = static_cast<uInt>(len);
}

void waitwhile(UploadStream *up, int state) {
  spinwait([up, state] { return up->state.load() != state; }, true);
}

// Writer side: hands the full output buffer to the reader and waits until
// it was taken. False when the stream ended meanwhile.
bool handover(UploadStream *up) {
  int expect = UPLOAD_WRITING;
  if (!up->state.compare_exchange_strong(expect, UPLOAD_READY)) return false;
  waitwhile(up, UPLOAD_READY);
  return up->state.load() == UPLOAD_WRITING;
}

// Writer side: compresses the pending input; 0, or -1 when the stream ended.
int deflatepending(Env *env, UploadStream *up) {
  up->zs.next_in = up->inbuf;
  up->zs.avail_in = static_cast<uInt>(up->pending);
  while (up->zs.avail_in > 0) {
    if (up->zs.avail_out == 0) {
      if (!handover(up)) return -1;
      continue;
    }
    int zrc = deflate(&up->zs, Z_NO_FLUSH);
    if (zrc != Z_OK) {
      zlibfailure(env, up, zrc);
      return -1;
    }
  }
  up->pending = 0;
  return 0;
}

// Writer side: moves the state to writing unless the stream has ended.
bool beginwriting(UploadStream *up) {
  int s = up->state.load();
  while (s != UPLOAD_ENDED)
    if (s == UPLOAD_WRITING || up->state.compare_exchange_weak(s, UPLOAD_WRITING)) return true;
  return false;
}

int uploadprintf(GFile *f, const char *fmt, va_list ap) {
  UploadStream *up = f->upload;
  if (!beginwriting(up)) return 0;
  int n = std::vsnprintf(f->text, GFILE_TEXT, fmt, ap);
  if (n < 0 || static_cast<size_t>(n) >= GFILE_TEXT) {
    seterror(f->env, TVK_ERROR_INVALID_ARGUMENT, 1, "Buffer L0 (%llu) too small for format (%d)",
             static_cast<unsigned long long>(GFILE_TEXT), n);
    failupload(up, TVK_ERROR_INVALID_ARGUMENT);
    return -1;
  }
  size_t len = static_cast<size_t>(n);
  if (up->pending + len >= up->window && deflatepending(f->env, up) != 0) return -1;
  std::memcpy(up->inbuf + up->pending, f->text, len);
  up->pending += len;
  return n;
}

// Reader side, state 1: the writer's full output is taken; once nothing is
// held the buffer is re-armed and the writer goes on.
size_t readready(UploadStream *up, char *dest, size_t len) {
  if (heldoutput(up) > 0) {
    size_t n = takeheld(up, dest, len);
    if (heldoutput(up) == 0) rearm(up, len);
    return n;
  }
  rearm(up, len);
  up->state.store(UPLOAD_WRITING);
  return 0;
}

// Reader side, state 3: one deflate step with Z_FINISH into the free part
// of the whole output buffer. False on failure.
bool finishstep(UploadStream *up) {
  size_t held = heldoutput(up);
  if (up->streamend || held >= UPLOAD_BUF) return true;
  if (up->pending > 0) {
    up->zs.next_in = up->inbuf;
    up->zs.avail_in = static_cast<uInt>(up->pending);
    up->pending = 0;
  }
  up->zs.avail_out = static_cast<uInt>(UPLOAD_BUF - held);
  int zrc = deflate(&up->zs, Z_FINISH);
  if (zrc == Z_STREAM_END) {
    up->streamend = 1;
  } else if (zrc != Z_OK && (zrc != Z_BUF_ERROR || up->zs.avail_in > 0 || heldoutput(up) == 0)) {
    zlibfailure(up->env, up, zrc);
    return false;
  }
  return true;
}

// Reader side, state 3: the rest of the compressed data, len bytes per call.
size_t readfinish(UploadStream *up, char *dest, size_t len) {
  for (;;) {
    if (!finishstep(up)) return 0;
    if (heldoutput(up) == 0 && !up->streamend) continue;
    size_t n = takeheld(up, dest, len);
    if (up->streamend && heldoutput(up) == 0) up->state.store(UPLOAD_OUTDONE);
    return n;
  }
}

// Reader side, state 0: starts the writer and waits for its first move.
void startwriter(UploadStream *up, size_t len) {
  up->window = len;
  up->zs.next_out = up->outbuf;
  up->zs.avail_out = static_cast<uInt>(len);
  int rc = threadcreate(up->env, uploadwriter, up, &up->writer, 0);
  if (rc != 0) failupload(up, rc);
  waitwhile(up, UPLOAD_NEW);
}

size_t requestsize(size_t size, size_t count) {
  if (size == 0 || count == 0) return 0;
  if (count > UPLOAD_BUF / size) return UPLOAD_BUF;
  return size * count;
}

// Asks a writer still running to stop and waits for it.
void stopwriter(UploadStream *up) {
  if (!up->writer) return;
  up->state.store(UPLOAD_ENDED);
  threadjoin(up->env, &up->writer, 0);
}

}  // namespace

int zlibtoerror(int zrc) {
  if (zrc == Z_MEM_ERROR) return TVK_ERROR_OUT_OF_MEMORY;
  if (zrc == Z_OK || zrc == Z_STREAM_END) return 0;
  return TVK_ERROR_INVALID_ARGUMENT;
}

int uploadstreamnew(Env *env, Model *model, UploadStream **out) {
  if (!out) return TVK_ERROR_INVALID_ARGUMENT;
  *out = nullptr;
  if (!env) return TVK_ERROR_INVALID_ARGUMENT;
  auto *up = envzalloc<UploadStream>(env, 1);
  if (!up) return TVK_ERROR_OUT_OF_MEMORY;
  up->env = env;
  up->model = model;
  up->write = writefile;
  up->zs.zalloc = zlibmalloc;
  up->zs.zfree = zlibfree;
  up->zs.opaque = env;
  int zrc = deflateInit2(&up->zs, 7, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  if (zrc != Z_OK) {
    int code = zlibtoerror(zrc) ? zlibtoerror(zrc) : TVK_ERROR_INVALID_ARGUMENT;
    seterror(env, code, 1, "Zlib error");
    envfree(env, up);
    return code;
  }
  *out = up;
  return 0;
}

int uploadstreamsetname(UploadStream *stream, const char *name) {
  if (!stream || !name || getzipcode(name) != 0) return TVK_ERROR_INVALID_ARGUMENT;
  size_t n = std::strlen(name);
  if (n + 3 > sizeof stream->filename - 1) {
    seterror(stream->env, TVK_ERROR_INVALID_ARGUMENT, 1, "filename too long (%llu > %d)",
             static_cast<unsigned long long>(n), static_cast<int>(sizeof stream->filename));
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  // A writer left over from an abandoned file must not share the new one.
  stopwriter(stream);
  stream->error = 0;
  stream->state.store(UPLOAD_NEW);
  std::memcpy(stream->filename, name, n + 1);
  return 0;
}

void uploadwriter(void *arg) {
  auto *up = static_cast<UploadStream *>(arg);
  if (up->state.load() == UPLOAD_ENDED) return;
  int rc = up->write(up->model, up->filename);
  if (rc != 0) {
    failupload(up, rc);
    return;
  }
  // A writer that opened no handle leaves an empty file, not a reader
  // waiting for ever.
  if (up->state.load() != UPLOAD_NEW) return;
  int zrc = armupload(up);
  int expect = UPLOAD_NEW;
  if (zrc != Z_OK)
    zlibfailure(up->env, up, zrc);
  else
    up->state.compare_exchange_strong(expect, UPLOAD_TEXTDONE);
}

size_t uploadstreamread(char *dest, size_t size, size_t count, void *stream) {
  auto *up = static_cast<UploadStream *>(stream);
  size_t len = requestsize(size, count);
  if (!up || !dest || len == 0) return 0;
  if (up->state.load() == UPLOAD_NEW) startwriter(up, len);
  for (;;) {
    size_t n = 0;
    switch (up->state.load()) {
      case UPLOAD_WRITING:
        waitwhile(up, UPLOAD_WRITING);
        break;
      case UPLOAD_READY:
        if ((n = readready(up, dest, len)) > 0) return n;
        break;
      case UPLOAD_TEXTDONE:
        n = readfinish(up, dest, len);
        if (n > 0 || up->state.load() == UPLOAD_ENDED) return n;
        break;
      case UPLOAD_OUTDONE:
        threadjoin(up->env, &up->writer, 0);
        return 0;
      case UPLOAD_ENDED:
        return 0;
      default:
        failupload(up, TVK_ERROR_INVALID_ARGUMENT);
        return 0;
    }
  }
}

void uploadstreamfree(Env *env, UploadStream **stream) {
  if (!stream || !*stream) return;
  UploadStream *up = *stream;
  if (!env) env = up->env;
  // An upload that stopped early leaves the writer waiting for a reader.
  stopwriter(up);
  if (up->env && up->env->uploadstream == up) up->env->uploadstream = nullptr;
  if (env && env->uploadstream == up) env->uploadstream = nullptr;
  int zrc = deflateEnd(&up->zs);
  if (zrc != Z_OK && zrc != Z_DATA_ERROR) {
    int code = zlibtoerror(zrc) ? zlibtoerror(zrc) : TVK_ERROR_INVALID_ARGUMENT;
    seterror(env, code, 0, "Zlib error");
  }
  envfree(env, up);
  *stream = nullptr;
}

// ===========================================================================
// Output handles.

namespace {

// Names the file layer sends through a compressor: lower-case suffix, name
// strictly longer than it.
bool haspipesuffix(const char *name) {
  static const char *const suffixes[] = {".gz", ".bz2", ".zip", ".7z", ".rar", ".xz"};
  size_t n = std::strlen(name);
  for (const char *s : suffixes) {
    size_t k = std::strlen(s);
    if (n > k && std::strcmp(name + n - k, s) == 0) return true;
  }
  return false;
}

GFile *newhandle(Env *env, char kind, int withtext) {
  auto *f = envzalloc<GFile>(env, 1);
  if (f && withtext && !(f->text = envalloc<char>(env, GFILE_TEXT))) envfreep(env, &f);
  if (!f) {
    seterror(env, TVK_ERROR_OUT_OF_MEMORY, 1, "Out of memory");
    return nullptr;
  }
  f->kind = kind;
  f->env = env;
  return f;
}

void freehandle(GFile *f) {
  Env *env = f->env;
  envfree(env, f->text);
  envfree(env, f);
}

GFile *openupload(Env *env, UploadStream *up, const char *path) {
  if (getzipcode(path) != 0) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Cannot send compressed files to manager");
    return nullptr;
  }
  GFile *f = newhandle(env, 'm', 1);
  if (!f) return nullptr;
  int zrc = armupload(up);
  if (zrc != Z_OK) {
    zlibfailure(env, up, zrc);
    freehandle(f);
    return nullptr;
  }
  f->upload = up;
  return f;
}

GFile *openremote(Env *env) {
  Env *master = env->master ? env->master : env;
  if (gfileremoteopen(env, master->client) != 0) return nullptr;
  GFile *f = newhandle(env, 's', 1);
  if (f) f->client = master->client;
  return f;
}

// The open failure of a file or pipe: the opener's reason, else our own.
GFile *openfailed(Env *env, const char *errtext, const char *path) {
  if (errtext[0])
    seterror(env, TVK_ERROR_FILE_WRITE, 0, "'%s'", errtext);
  else
    seterror(env, TVK_ERROR_FILE_WRITE, 0, "Unable to write to file '%s'", path);
  return nullptr;
}

GFile *wrapstream(Env *env, FILE *stream, char kind) {
  GFile *f = newhandle(env, kind, 0);
  if (!f) {
    if (kind == 'p')
      toolpipeclose(stream);
    else
      std::fclose(stream);
    return nullptr;
  }
  f->stream = stream;
  return f;
}

GFile *openpipe(Env *env, const ToolCommand *cmd) {
  char errtext[TOOL_ERRTEXT];
  FILE *stream = toolpipeopen(env, cmd, 1, errtext);
  if (!stream) return openfailed(env, errtext, cmd->file ? cmd->file : "");
  return wrapstream(env, stream, 'p');
}

GFile *openlocal(Env *env, const char *path) {
  char errtext[TOOL_ERRTEXT];
  errtext[0] = '\0';
  if (haspipesuffix(path)) {
    ToolCommand cmd{};
    if (writetoolfor(env, path, &cmd, errtext) != 0) return errtext[0] ? openfailed(env, errtext, path) : nullptr;
    return openpipe(env, &cmd);
  }
  // "e": the descriptor is not inherited by the tools other handles start.
  FILE *stream = std::fopen(path, "we");
  if (!stream) return openfailed(env, errtext, path);
  return wrapstream(env, stream, 'f');
}

Env *handleenv(Env *env, Model *model) { return env ? env : model ? model->env : nullptr; }

bool isremoteworker(Env *env, Model *model) {
  return (env && env->remoterole < 0) || (model && model->env && model->env->remoterole < 0);
}

int remoteprintf(GFile *f, const char *fmt, va_list ap) {
  int n = std::vsnprintf(f->text, GFILE_TEXT, fmt, ap);
  if (n < 0) return n;
  size_t len = static_cast<size_t>(n) < GFILE_TEXT ? static_cast<size_t>(n) : GFILE_TEXT - 1;
  if (gfileremotewrite(f->env, f->client, f->text, len) != 0) return -1;
  return static_cast<int>(len);
}

// Close of a file or pipe; an earlier write error counts as a failure too.
int closestream(GFile *f) {
  if (f->kind == 'p') return toolpipeclose(f->stream);
  int failed = ferror(f->stream);
  int rc = std::fclose(f->stream);
  return rc != 0 ? rc : failed ? EOF : 0;
}

}  // namespace

GFile *gfileopen(Env *env, Model *model, const char *path) {
  Env *e = handleenv(env, model);
  if (!path) {
    seterror(e, TVK_ERROR_NULL_ARGUMENT, 1, "NULL argument for required parameter");
    return nullptr;
  }
  if (UploadStream *up = getuploadstream(e)) return openupload(e, up, path);
  if (e && isremoteworker(e, model)) return openremote(e);
  return openlocal(e, path);
}

GFile *gfileopencommand(Env *env, Model *model, const ToolCommand *cmd) {
  Env *e = handleenv(env, model);
  if (!cmd || !cmd->tool) {
    seterror(e, TVK_ERROR_NULL_ARGUMENT, 1, "NULL argument for required parameter");
    return nullptr;
  }
  return openpipe(e, cmd);
}

int gfileprintf(GFile *file, const char *fmt, ...) {
  if (!file) return -1;
  va_list ap;
  va_start(ap, fmt);
  int rc;
  switch (file->kind) {
    case 'm':
      rc = uploadprintf(file, fmt, ap);
      break;
    case 's':
      rc = remoteprintf(file, fmt, ap);
      break;
    default:
      rc = std::vfprintf(file->stream, fmt, ap);
      break;
  }
  va_end(ap);
  return rc;
}

int gfileclose(Env *, GFile *file) {
  if (!file) return 0;
  int rc = 0;
  if (file->kind == 'm') {
    // Text complete: also after a handle that wrote nothing, so the reader
    // finishes an empty file instead of waiting.
    int s = UPLOAD_WRITING;
    if (!file->upload->state.compare_exchange_strong(s, UPLOAD_TEXTDONE) && s == UPLOAD_NEW)
      file->upload->state.compare_exchange_strong(s, UPLOAD_TEXTDONE);
  } else if (file->kind == 's') {
    rc = gfileremoteclose(file->env, file->client);
  } else {
    rc = closestream(file);
  }
  freehandle(file);
  return rc;
}

}  // namespace tvk

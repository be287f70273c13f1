// The recording file: its creation with the header, the writing of one
// record, and its end. Every write is checked: a recording that cannot be
// written (a full disk) stops at once, so that the file holds only whole
// records and the API call that hit the failure learns about it.
#include "remote/record.h"

#include <cctype>
#include <cstring>
#include <ctime>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "remote/callargs.h"
#include "remote/remote.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Big-endian output through a small staging buffer; the first failing
// write or flush marks the writer bad.
struct RecordWriter {
  FILE *file;
  bool bad;
  size_t fill;
  unsigned char buf[8192];

  void drain() {
    if (!bad && fill && std::fwrite(buf, 1, fill, file) != fill) bad = true;
    fill = 0;
  }
  void bytes(const void *p, size_t n) {
    const unsigned char *s = static_cast<const unsigned char *>(p);
    while (n > 0 && !bad) {
      if (fill == sizeof buf) drain();
      size_t k = sizeof buf - fill < n ? sizeof buf - fill : n;
      std::memcpy(buf + fill, s, k);
      fill += k;
      s += k;
      n -= k;
    }
  }
  void be32(uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    bytes(b, 4);
  }
  void be64(uint64_t v) {
    be32(static_cast<uint32_t>(v >> 32));
    be32(static_cast<uint32_t>(v));
  }
  void text(const char *s) {
    size_t n = std::strlen(s) + 1;
    be32(static_cast<uint32_t>(n));
    bytes(s, n);
  }
  bool finish() {
    drain();
    if (!bad && std::fflush(file) != 0) bad = true;
    return !bad;
  }
};

int elementsize(int32_t type) {
  switch (type) {
    case ARG_CHAR: case ARG_STRING: case ARG_CHARS: return 1;
    case ARG_INT: case ARG_INTS: return 4;
    default: return 8;
  }
}

// Codes whose 8-byte elements are numbers or handles, stored big-endian;
// string pointers (code 9) go as stored.
bool swaps64(int32_t type) { return elementsize(type) == 8 && type != ARG_STRPTRS; }

void writeslot(RecordWriter &w, const CallSlot &s, uint32_t count) {
  w.be32(static_cast<uint32_t>(s.type));
  w.be32(count);
  const unsigned char *p = static_cast<const unsigned char *>(s.data);
  int size = elementsize(s.type);
  if (size == 1 || s.type == ARG_STRPTRS) {
    w.bytes(p, static_cast<size_t>(count) * size);
    return;
  }
  for (uint32_t i = 0; i < count; i++, p += size) {
    if (size == 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      w.be32(v);
    } else if (swaps64(s.type)) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      w.be64(v);
    }
  }
}

int writefailed(Env *env, RecordFile *rf) {
  std::fclose(rf->file);
  rf->file = nullptr;
  seterror(env, TVK_ERROR_FILE_WRITE, 1, "Unable to write recording file %s, recording stopped", rf->name);
  logprintf(env, "Warning: unable to write recording file %s, recording stopped\n", rf->name);
  return TVK_ERROR_FILE_WRITE;
}

int writeheader(Env *env, FILE *f) {
  RecordWriter w{f, false, 0, {}};
  char when[512];
  time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  if (std::strftime(when, sizeof when, "%c", &local) == 0) when[0] = '\0';
  char platform[512];
  std::snprintf(platform, sizeof platform, "%s%s", TVKplatform(), TVKplatformext());
  int major, minor, technical;
  TVKversion(&major, &minor, &technical);
  w.text(when);
  w.text(platform);
  w.be32(static_cast<uint32_t>(major));
  w.be32(static_cast<uint32_t>(minor));
  w.be32(static_cast<uint32_t>(technical));
  w.be32(static_cast<uint32_t>(env->ClientKind));
  w.be32(static_cast<uint32_t>(env->version));
  return w.finish() ? 0 : TVK_ERROR_FILE_WRITE;
}

// The first free name, created exclusively; an existing file is never
// opened for writing.
FILE *createrecordingfile(char *name) {
  for (int i = 0; i < RECORDFILES; i++) {
    std::snprintf(name, RECORDNAMELEN, "recording%03d.tvkr", i);
    if (FILE *r = std::fopen(name, "rb")) {
      std::fclose(r);
      continue;
    }
    if (FILE *f = std::fopen(name, "wbx")) return f;
  }
  return nullptr;
}

}  // namespace

RecordFile *activerecording(const Env *env) {
  RecordFile *rf = static_cast<RecordFile *>(env->recording);
  return rf && rf->file ? rf : nullptr;
}

int startrecording(Env *env) {
  RecordFile *rf = static_cast<RecordFile *>(envcalloc(env, 1, sizeof(RecordFile)));
  if (!rf) return TVK_ERROR_OUT_OF_MEMORY;
  rf->file = createrecordingfile(rf->name);
  if (!rf->file) {
    envfree(env, rf);
    seterror(env, TVK_ERROR_FILE_WRITE, 1, "Unable to write file");
    return TVK_ERROR_FILE_WRITE;
  }
  if (newmutex(env, &rf->mutex)) {
    std::fclose(rf->file);
    std::remove(rf->name);
    envfree(env, rf);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  logprintf(env, "\n");
  logprintf(env, "\n");
  logprintf(env, "*** Start recording in file %s\n", rf->name);
  logprintf(env, "\n");
  if (writeheader(env, rf->file)) {
    // Nothing usable was written: the file goes with the failed start.
    std::fclose(rf->file);
    std::remove(rf->name);
    freemutex(env, rf->mutex);
    seterror(env, TVK_ERROR_FILE_WRITE, 1, "Unable to write recording file %s", rf->name);
    envfree(env, rf);
    return TVK_ERROR_FILE_WRITE;
  }
  env->recording = rf;
  return 0;
}

int recordcall(Env *env, int command, const CallArgs *args) {
  RecordFile *rf = static_cast<RecordFile *>(env->recording);
  if (!rf) return 0;
  int n = args ? args->numargs : 0;
  if (n < 0 || n > MAXCALLARGS) return TVK_ERROR_INVALID_ARGUMENT;
  // Checked before anything is written, so that a refused argument leaves
  // the file as it was.
  for (int k = 0; k < n; k++) {
    const CallSlot &s = args->arg[k];
    uint64_t count = s.data ? s.count : 0;
    if (argtypeinvalid(s.type, count) || count > INT32_MAX) {
      seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Invalid argument %d of recorded call %d", k, command);
      return TVK_ERROR_INVALID_ARGUMENT;
    }
  }
  lockmutex(rf->mutex);
  if (!rf->file) {
    unlockmutex(rf->mutex);
    return 0;
  }
  RecordWriter *w = static_cast<RecordWriter *>(envmalloc(env, sizeof(RecordWriter)));
  if (!w) {
    unlockmutex(rf->mutex);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  w->file = rf->file;
  w->bad = false;
  w->fill = 0;
  w->be32(static_cast<uint32_t>(command));
  w->be32(static_cast<uint32_t>(n));
  for (int k = 0; k < n; k++) {
    const CallSlot &s = args->arg[k];
    writeslot(*w, s, static_cast<uint32_t>(s.data ? s.count : 0));
  }
  bool ok = w->finish();
  envfree(env, w);
  int rc = ok ? 0 : writefailed(env, rf);
  unlockmutex(rf->mutex);
  return rc;
}

void stoprecording(Env *env) {
  RecordFile *rf = static_cast<RecordFile *>(env->recording);
  if (!rf) return;
  if (rf->file) {
    CallArgs none{};
    recordcall(env, REC_END, &none);
  }
  if (rf->file) std::fclose(rf->file);
  rf->file = nullptr;
  freemutex(env, rf->mutex);
  env->recording = nullptr;
  logprintf(env, "\n");
  logprintf(env, "*** Recording complete - close file %s\n", rf->name);
  logprintf(env, "\n");
  envfree(env, rf);
}

const char *filenameextension(const char *name) {
  static const char *const zips[] = {".gz", ".bz2", ".zip", ".7z", ".rar", ".xz"};
  size_t n = std::strlen(name);
  size_t end = n;
  for (const char *z : zips) {
    size_t k = std::strlen(z);
    if (n >= k && strncasecmp(name + n - k, z, k) == 0) {
      end = n - k;
      break;
    }
  }
  for (size_t i = end; i-- > 0;)
    if (name[i] == '.') return name + i;
  // No extension before the suffix: the suffix alone, or nothing.
  return name + end;
}

void recordedfilename(const char *name, char *out, size_t outsize) {
  std::snprintf(out, outsize, "result%s", filenameextension(name));
}

const char *basefilename(const char *name) {
  const char *p = std::strrchr(name, '/');
  p = p ? p + 1 : name;
  const char *q = std::strrchr(p, '\\');
  return q ? q + 1 : p;
}

}  // namespace tvk

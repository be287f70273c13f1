/*
 * Gathers the handle checks and the small text, name and timing helpers used around the library's
 * interface. A model check ends in the same master test as an environment check, so a model is
 * accepted only while its environment and the master behind it carry matching tags. Helpers that
 * return new strings take them from the environment's allocator, while the parsing functions that
 * work in place hand out pointers into the caller's buffer.
 */
#include "runtime/misc.h"

#include <strings.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/model.h"
#include "remote/async.h"
#include "runtime/export.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

int mastertest(Env *env) {
  Env *master = env->master;
  if (master && master->tag == env->tag) return 0;
  if (env->OutputFlag > 0) {
    std::fputs("Warning: invalid Torvek environment. Was it freed too early?\n", stdout);
    std::fflush(stdout);
  }
  return TVK_ERROR_INVALID_ARGUMENT;
}

}  // namespace

int validateenv(Env *env) {
  if (!env) return TVK_ERROR_NULL_ARGUMENT;
  if (env->tag != ENV_TAG) return TVK_ERROR_INVALID_ARGUMENT;
  return mastertest(env);
}

int validatemodel(Model *model, int strict) {
  if (!model) return TVK_ERROR_NULL_ARGUMENT;
  if (model->tag != MODEL_TAG) return TVK_ERROR_INVALID_ARGUMENT;
  if (strict) {
    // Calls from the model's callbacks may proceed; while an asynchronous
    // solve runs, only those made on its own thread can be such calls (the
    // in-callback mark belongs to that thread then).
    if (model->optimizing) {
      bool foreign = atomicget(model->async) != 0 && !onsolvethread(model);
      if (foreign || !model->incallback) return TVK_ERROR_OPTIMIZATION_IN_PROGRESS;
    }
    if (!model->env) return TVK_ERROR_NULL_ARGUMENT;
    // The state is judged only if the tag is intact; a wrong tag falls through and is reported as
    // an invalid argument below.
    if (model->env->tag == ENV_TAG && model->env->state < ENV_STARTED) return TVK_ERROR_ENV_NOT_STARTED;
  }
  Env *env = model->env;
  if (!env) return TVK_ERROR_NULL_ARGUMENT;
  if (env->tag != ENV_TAG) return TVK_ERROR_INVALID_ARGUMENT;
  return mastertest(env);
}

// Leading underscores stay, later ones are dropped and ASCII letters become upper case, so
// "_Time_Limit" gives "_TIMELIMIT". At most 512 characters are read, so 513 bytes are enough for
// the output.
void normalizename(const char *name, char *out) {
  size_t len = std::strlen(name);
  size_t n = len < 512 ? len : 512;
  size_t i = 0, k = 0;
  while (i < n && name[i] == '_') out[k++] = name[i++];
  for (; i < n; i++) {
    char c = name[i];
    if (c == '_') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out[k++] = c;
  }
  out[k] = '\0';
}

// The buffer needs 32 bytes. Whole numbers inside the int range tested here print without exponent
// or point. Otherwise 15 digits are tried and kept if they read back as the same value: 0.1 stays
// "0.1", but 0.1 + 0.2 would read back as 0.3 and gets 17 digits.
void dbltostr(char *buf, double x) {
  if (x > -2e9 && x < 2e9 && x == std::floor(x)) {
    std::snprintf(buf, 32, "%d", static_cast<int>(x));
    return;
  }
  std::snprintf(buf, 32, "%.15g", x);
  if (std::strtod(buf, nullptr) != x) std::snprintf(buf, 32, "%.16e", x);
}

// The old string is freed first, so the text must not point into it. Null or empty text leaves the
// slot null, as does a failed allocation.
int setstrcopy(Env *env, char **slot, const char *text) {
  envfree(env, *slot);
  *slot = nullptr;
  if (!text || !text[0]) return 0;
  size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(envmalloc(env, n));
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, text, n);
  *slot = copy;
  return 0;
}

// Spaces around a field are trimmed and empty fields are kept: "a, b,,c" gives "a", "b", "" and
// "c", and empty text gives one empty field. The count rises with each stored field, so after a
// failure it tells the caller how many strings to free besides the array.
int splitcommalist(Env *env, const char *text, int *count, char ***fields) {
  int n = 1;
  for (const char *p = text; *p; p++)
    if (*p == ',') n++;
  *count = 0;
  *fields = static_cast<char **>(envcalloc(env, static_cast<size_t>(n), sizeof(char *)));
  if (!*fields) return TVK_ERROR_OUT_OF_MEMORY;
  const char *p = text;
  for (int k = 0; k < n; k++) {
    const char *end = std::strchr(p, ',');
    if (!end) end = p + std::strlen(p);
    const char *b = p, *e = end;
    while (b < e && *b == ' ') b++;
    while (e > b && e[-1] == ' ') e--;
    size_t len = static_cast<size_t>(e - b);
    char *f = static_cast<char *>(envmalloc(env, len + 1));
    if (!f) return TVK_ERROR_OUT_OF_MEMORY;
    std::memcpy(f, b, len);
    f[len] = '\0';
    (*fields)[k] = f;
    *count = k + 1;
    p = *end ? end + 1 : end;
  }
  return 0;
}

int apierrorcode(int code) { return code >= 10000 ? code : 0; }

int getenvvarflag(const char *name) {
  const char *v = std::getenv(name);
  if (!v) return 0;
  return (std::strcmp(v, "1") == 0 || strcasecmp(v, "true") == 0) ? 1 : 0;
}

// The names lie back to back, each ended by a null byte. The results point into the packed buffer,
// which must outlive them; an empty name becomes null.
void unpacknames(int count, char *packed, char **out) {
  char *p = packed;
  for (int i = 0; i < count; i++) {
    size_t len = std::strlen(p);
    out[i] = len ? p : nullptr;
    p += len + 1;
  }
}

void sleepusec(double usec) {
  // The negated comparison also turns away NaN.
  if (!(usec > 0)) return;
  struct timespec ts;
  double secs = std::floor(usec / 1e6);
  ts.tv_sec = static_cast<time_t>(secs);
  // For 2500000 microseconds, 2 seconds are split off and 500000000 nanoseconds remain. The clamp
  // keeps the field in the range nanosleep accepts.
  double ns = (usec - secs * 1e6) * 1000.0;
  long nsec = static_cast<long>(ns);
  ts.tv_nsec = nsec > 999999999L ? 999999999L : (nsec < 0 ? 0 : nsec);
  // An interrupted sleep writes the remaining time back into ts, so the loop continues instead of
  // starting over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace tvk

TVK_API void TVKversion(int *majorP, int *minorP, int *technicalP) {
  if (majorP) *majorP = TVK_VERSION_MAJOR;
  if (minorP) *minorP = TVK_VERSION_MINOR;
  if (technicalP) *technicalP = TVK_VERSION_TECHNICAL;
}

TVK_API const char *TVKgitrevision(void) { return "v13.0.3rc0"; }

// Compares at most n characters without regard to ASCII case. With n below 1 everything is equal;
// a null pointer equals only another null.
TVK_API int TVKissamestring(const char *a, const char *b, int n) {
  if (n < 1) return 1;
  if (!a || !b) return a == b ? 1 : 0;
  for (int i = 0; i < n; i++) {
    char ca = a[i], cb = b[i];
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return 0;
    if (ca == '\0') return 1;
  }
  return 1;
}

// Commas are overwritten with null bytes, so the fields point into the line itself. With null
// fields the line stays unchanged and is only counted, which lets a caller size the array first.
// "a,b," counts 3, the last one empty.
TVK_API int TVKparsecsv(char *line, char **fields, int *countP) {
  if (countP) *countP = 0;
  if (!line || !line[0]) return 0;
  int n = 1;
  if (fields) fields[0] = line;
  for (char *p = line; *p; p++) {
    if (*p != ',') continue;
    if (fields) {
      *p = '\0';
      fields[n] = p + 1;
    }
    n++;
  }
  if (countP) *countP = n;
  return n;
}

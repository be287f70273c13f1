#include "runtime/osutil.h"

#include <fenv.h>
#include <pthread.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>

#include "runtime/export.h"

namespace tvk {

namespace {

constexpr int ROOT_LEN = 512;
constexpr int TEXT_MAX = 511;  // host, processor and distribution texts

// Roots of the system trees; tests point them at fake trees. Constant
// initialisation only: nothing runs at library load.
char procroot[ROOT_LEN] = "/proc";
char sysroot[ROOT_LEN] = "/sys";
char etcroot[ROOT_LEN] = "/etc";

void setroot(char *root, const char *value, const char *real) {
  const char *v = value ? value : real;
  std::snprintf(root, ROOT_LEN, "%s", v);
}

bool joinpath(char *buf, size_t size, const char *root, const char *rest) {
  int n = std::snprintf(buf, size, "%s%s", root, rest);
  return n >= 0 && static_cast<size_t>(n) < size;
}

pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
int blas_workaround_init = 0;

// The value of an os-release line: after the first '=', leading blanks
// skipped, cut at the newline, quotes kept. False without '='.
bool osreleasevalue(const char *line, char *out) {
  const char *p = std::strchr(line, '=');
  if (!p) return false;
  p++;
  while (*p == ' ' || *p == '\t') p++;
  size_t n = std::strcspn(p, "\n");
  if (n > TEXT_MAX) n = TEXT_MAX;
  std::memcpy(out, p, n);
  out[n] = '\0';
  return true;
}

}  // namespace

void setsysroots(const char *proc, const char *sys, const char *etc) {
  setroot(procroot, proc, "/proc");
  setroot(sysroot, sys, "/sys");
  setroot(etcroot, etc, "/etc");
}

bool procpath(char *buf, size_t size, const char *rest) { return joinpath(buf, size, procroot, rest); }
bool syspath(char *buf, size_t size, const char *rest) { return joinpath(buf, size, sysroot, rest); }
bool etcpath(char *buf, size_t size, const char *rest) { return joinpath(buf, size, etcroot, rest); }

void gethostnametext(char *out) {
  out[0] = '\0';
  struct utsname u;
  if (uname(&u) != 0) return;
  size_t n = std::strlen(u.nodename);
  if (n > TEXT_MAX) n = TEXT_MAX;
  for (size_t i = 0; i < n; i++) out[i] = u.nodename[i] == ' ' ? '_' : u.nodename[i];
  out[n] = '\0';
}

// PRETTY_NAME ends the search wherever it stands; NAME is kept meanwhile.
void getdistro(char *out) {
  out[0] = '\0';
  char path[1024];
  if (!etcpath(path, sizeof path, "/os-release")) return;
  FILE *f = std::fopen(path, "r");
  if (!f) return;
  char line[TEXT_MAX + 1];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "PRETTY_NAME", 11) == 0) {
      if (osreleasevalue(line, out)) break;
    } else if (std::strncmp(line, "NAME", 4) == 0) {
      osreleasevalue(line, out);
    }
  }
  std::fclose(f);
}

const char *platformname() {
#if defined(__aarch64__)
  return "armlinux64";
#else
  return "linux64";
#endif
}

const char *platformext() { return ""; }

int getbuilddate() { return 20260819; }

int platformsupported() { return 1; }

void clearisatext(char *text) { text[0] = '\0'; }

int getvectorisa() { return 0; }

void writeunknown(char *text) { std::strcpy(text, "UNKNOWN"); }

int blasworkaroundacquire() {
  pthread_mutex_lock(&mutex);
  int joined = 0;
  if (blas_workaround_init >= 1) {
    blas_workaround_init++;
    joined = 1;
  }
  pthread_mutex_unlock(&mutex);
  return joined;
}

// A release without a matching acquisition is ignored, so the count never
// goes negative and a later acquisition still sees the true state.
void blasworkaroundrelease() {
  pthread_mutex_lock(&mutex);
  if (blas_workaround_init > 0) {
    blas_workaround_init--;
    if (blas_workaround_init == 0) unsetenv("MKL_DEBUG_CPU_TYPE");
  }
  pthread_mutex_unlock(&mutex);
}

// Only AArch64 builds switch the trap; elsewhere these do nothing, as on
// cores that cannot trap.
void enabledivbyzerotrap() {
#if defined(__aarch64__)
  feenableexcept(FE_DIVBYZERO);
#endif
}

void disabledivbyzerotrap() {
#if defined(__aarch64__)
  fedisableexcept(FE_DIVBYZERO);
#endif
}

}  // namespace tvk

TVK_API void TVKgethostname(char *name) {
  if (name) tvk::gethostnametext(name);
}

TVK_API void TVKgetdistro(char *distro) {
  if (distro) tvk::getdistro(distro);
}

TVK_API const char *TVKplatform(void) { return tvk::platformname(); }

TVK_API const char *TVKplatformext(void) { return tvk::platformext(); }

TVK_API int TVKgetBuildDate(void) { return tvk::getbuilddate(); }

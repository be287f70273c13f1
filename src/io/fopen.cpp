#include "io/io.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace tvk {

namespace {

struct Suffix {
  const char *text;
  int code;
};

const Suffix suffixes[] = {{".gz", 1}, {".bz2", 2}, {".zip", 3}, {".7z", 4}, {".rar", 5}, {".xz", 6}};

}  // namespace

int getzipcode(const char *name) {
  if (!name) return 0;
  size_t len = std::strlen(name);
  for (const Suffix &s : suffixes) {
    size_t n = std::strlen(s.text);
    if (len >= n && strcasecmp(name + len - n, s.text) == 0) return s.code;
  }
  return 0;
}

FILE *openfile(const char *name, const char *mode, char *kind, char *errtext) {
  if (errtext) errtext[0] = '\0';
  if (kind) *kind = '\0';
  if (!name || !mode) return nullptr;
  // Compressed files will go through the external compressors; never
  // through a shell, and not at all before that path exists.
  if (getzipcode(name)) {
    if (errtext) std::snprintf(errtext, FILE_ERRTEXT, "Compressed files are not supported yet: %s", name);
    return nullptr;
  }
  FILE *f = std::fopen(name, mode);
  if (f && kind) *kind = 'f';
  return f;
}

int closefile(FILE *f, char kind) {
  if (!f) return 0;
  (void)kind;  // only plain files are opened for now
  return std::fclose(f);
}

}  // namespace tvk

// The files of the file-format fuzz targets: one folder of the process
// (removed at exit, so a writer's scratch file beside its file stays
// there too), the input put into a file of the format's extension, and
// the checks and the report that stop a run.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "torvek_c.h"

namespace fuzzfiles {

// Kept alive to the end, since the exit handler removes them.
inline std::set<std::string> &made() {
  static auto *s = new std::set<std::string>;
  return *s;
}

inline void removeall() {
  for (const std::string &p : made()) std::remove(p.c_str());
}

inline const std::string &dir() {
  static const std::string d = [] {
    char tmpl[] = "/tmp/tvk-filefuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    std::atexit([] {
      removeall();
      rmdir(fuzzfiles::dir().c_str());
    });
    return std::string(tmpl);
  }();
  return d;
}

// The name of a file of the folder, removed at exit.
inline std::string path(const std::string &stem, const std::string &ext) {
  std::string p = dir() + "/" + stem + "." + ext;
  made().insert(p);
  made().insert(p + ".gz");
  return p;
}

inline void writebytes(const std::string &p, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(p.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// The file that holds the input put under name p.
inline std::string holder(const std::string &p) {
  FILE *f = std::fopen(p.c_str(), "rb");
  if (f) std::fclose(f);
  return f ? p : p + ".gz";
}

// Puts the input into stem.ext and returns that name for the reader. An
// input that starts like a gzip stream goes to stem.ext.gz instead, so
// that the read entry finds it through its search over compression
// suffixes and reads it through the decompressing pipe.
inline std::string put(const std::string &stem, const std::string &ext, const uint8_t *data, size_t size) {
  std::string p = path(stem, ext), gz = p + ".gz";
  bool zipped = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  std::remove(zipped ? p.c_str() : gz.c_str());
  writebytes(zipped ? gz : p, data, size);
  return p;
}

// Codes of a reader: success or one of the library's error codes (the
// model calls refuse some of what a file may hold with their own codes).
inline bool librarycode(int rc) {
  return rc == 0 || (rc >= TVK_ERROR_OUT_OF_MEMORY && rc <= TVK_ERROR_MODEL_MODIFICATION);
}

inline void copyfile(const std::string &p, FILE *to) {
  FILE *f = std::fopen(p.c_str(), "rb");
  if (!f) return;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) std::fwrite(buf, 1, n, to);
  std::fclose(f);
}

// Prints what went wrong with the file concerned and stops the run, so
// that libFuzzer saves the input.
[[noreturn]] inline void fail(const char *target, const std::string &what, const std::string &file = "") {
  std::fprintf(stderr, "%s: %s\n", target, what.c_str());
  if (!file.empty()) {
    std::string held = holder(file);
    std::fprintf(stderr, "---- %s ----\n", held.c_str());
    copyfile(held, stderr);
  }
  std::abort();
}

}  // namespace fuzzfiles

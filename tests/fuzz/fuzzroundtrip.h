// The round trip the round-trip fuzz targets share: a folder of the
// process for the input and the written file (removed at exit), the
// report that stops a run, and one write and read back compared element
// by element (tests/io/samemodel.h).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../io/samemodel.h"
#include "fuzzenv.h"
#include "torvek_c.h"

namespace fuzzrt {

inline const std::string &fuzzdir() {
  static const std::string d = [] {
    char tmpl[] = "/tmp/tvk-rtfuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    return std::string(tmpl);
  }();
  return d;
}

// The input's file and the written file of a format ("mps", "lp").
inline std::string &extension() {
  static std::string e;
  return e;
}
inline std::string inpath() { return fuzzdir() + "/in." + extension(); }
inline std::string outpath() { return fuzzdir() + "/out." + extension(); }

inline void removefiles() {
  std::remove(inpath().c_str());
  std::remove(outpath().c_str());
  rmdir(fuzzdir().c_str());
}

// Makes the folder and removes it at exit.
inline void start(const char *ext) {
  extension() = ext;
  fuzzdir();
  std::atexit(removefiles);
}

// The input into its file.
inline void writeinput(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(inpath().c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

[[noreturn]] inline void fail(const char *what, const std::string &detail, const std::string &written) {
  std::fprintf(stderr, "%s round trip: %s\n%s\n", extension().c_str(), what, detail.c_str());
  if (FILE *f = std::fopen(written.c_str(), "rb")) {
    std::fprintf(stderr, "---- written file ----\n");
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) std::fwrite(buf, 1, n, stderr);
    std::fclose(f);
  }
  std::abort();
}

// Writes model a, reads the file back and compares; names when asked.
// The model read back is returned.
inline TVKmodel *roundtrip(TVKmodel *a, bool names) {
  TVKenv *h = fuzzenv();
  std::string out = outpath();
  std::remove(out.c_str());
  if (int rc = TVKwrite(a, out.c_str()))
    fail("the write failed", std::to_string(rc) + " " + TVKgeterrormsg(TVKgetenv(a)), out);
  TVKmodel *b = nullptr;
  if (TVKreadmodel(h, out.c_str(), &b)) fail("the written file does not read", TVKgeterrormsg(h), out);
  std::vector<std::string> diffs = tvktest::modeldifferences(a, b, names);
  if (!diffs.empty()) {
    std::string all;
    for (const std::string &d : diffs) all += d + "\n";
    fail(names ? "the model read back differs" : "the model read back differs (names aside)", all, out);
  }
  return b;
}

}  // namespace fuzzrt

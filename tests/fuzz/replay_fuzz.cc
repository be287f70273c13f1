// libFuzzer target of TVKreplay: the input is a recording file. A damaged
// recording must end the replay with an error code and free what it made,
// never crash or read outside the file. Replays run in a scratch directory
// of their own with standard output discarded. Inputs whose models or
// updates would be large are passed over, so that the run measures the
// reader and the replay rather than the solvers. Built and run by
// scripts/fuzz-replay, not by the test suite.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "torvek_c.h"

namespace {

constexpr int32_t MAXELEMENTS = 2000;

int32_t be32(const uint8_t *p) {
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

// Walks the records as far as they go and refuses inputs that declare more
// than MAXELEMENTS rows or columns (command 3) or add more than that many
// elements in one change record.
bool small(const uint8_t *data, size_t size) {
  size_t pos = 0;
  auto i32 = [&](int32_t *v) {
    if (pos + 4 > size) return false;
    *v = be32(data + pos);
    pos += 4;
    return true;
  };
  int32_t n;
  for (int t = 0; t < 2; t++) {
    if (!i32(&n) || n < 0 || static_cast<size_t>(n) > size - pos) return true;
    pos += static_cast<size_t>(n);
  }
  pos += 20;
  int32_t cmd, argc;
  while (i32(&cmd) && i32(&argc)) {
    if (argc < 0 || argc > 30) return true;
    for (int32_t k = 0; k < argc; k++) {
      int32_t type, count;
      if (!i32(&type) || !i32(&count) || count < 0) return true;
      int size1 = (type == 0 || type == 3 || type == 6) ? 1 : (type == 1 || type == 7) ? 4 : 8;
      bool bulk = cmd == 3 && (k == 3 || k == 4);
      bool adds = cmd >= 100 && cmd <= 150 && k == 0 && type == 1;
      if ((bulk || adds) && count == 1 && pos + 4 <= size && be32(data + pos) > MAXELEMENTS) return false;
      if (static_cast<uint64_t>(count) * size1 > size - pos) return true;
      pos += static_cast<size_t>(count) * size1;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char dir[] = "/tmp/tvkreplayfuzzXXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!small(data, size)) return 0;
  FILE *f = std::fopen("input.tvkr", "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  int rc = TVKreplay("input.tvkr");
  // Only the error codes of the file, the maps and the replayed calls.
  if (rc < 0 || (rc > 0 && rc < 10000)) std::abort();
  return 0;
}

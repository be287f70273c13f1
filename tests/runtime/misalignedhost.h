// A host allocator whose blocks sit 8 bytes past a multiple of 16, as a
// host's allocator callbacks may return them; with `vary` set, every second
// block of a resize sits on a multiple of 16 instead, so that a resized
// block changes its remainder. Each block keeps its size and the C library
// block behind it in the 16 bytes before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tvktest {

struct MisalignedHost {
  std::atomic<long> live{0};
  std::atomic<long> blocks{0};   // blocks handed out so far
  std::atomic<long> on16{0};     // of them, blocks on a multiple of 16
  bool vary = false;
  std::atomic<long> resizes{0};
};

inline void *misplace(MisalignedHost *h, size_t n, size_t off) {
  if (n > SIZE_MAX - 32) return nullptr;
  auto *raw = static_cast<unsigned char *>(std::malloc(n + 32));
  if (!raw) return nullptr;
  // glibc blocks are 16-aligned: raw + 16 + off is off mod 16.
  unsigned char *p = raw + 16 + off;
  std::memcpy(p - 16, &n, sizeof n);
  std::memcpy(p - 8, &raw, sizeof raw);
  h->live++;
  h->blocks++;
  if (reinterpret_cast<uintptr_t>(p) % 16 != 8) h->on16++;
  return p;
}

inline size_t missize(void *p) {
  size_t n;
  std::memcpy(&n, static_cast<unsigned char *>(p) - 16, sizeof n);
  return n;
}

inline void misfree(void *p, void *d) {
  if (!p) return;
  static_cast<MisalignedHost *>(d)->live--;
  void *raw;
  std::memcpy(&raw, static_cast<unsigned char *>(p) - 8, sizeof raw);
  std::free(raw);
}

inline void *mismalloc(size_t n, void *d) { return misplace(static_cast<MisalignedHost *>(d), n, 8); }

inline void *miscalloc(size_t c, size_t n, void *d) {
  if (n && c > SIZE_MAX / n) return nullptr;
  void *p = misplace(static_cast<MisalignedHost *>(d), c * n, 8);
  if (p) std::memset(p, 0, c * n);
  return p;
}

inline void *misrealloc(void *p, size_t n, void *d) {
  auto *h = static_cast<MisalignedHost *>(d);
  size_t off = h->vary && (h->resizes++ % 2 == 0) ? 0 : 8;
  void *q = misplace(h, n, off);
  if (!q || !p) return q;
  size_t old = missize(p);
  std::memcpy(q, p, old < n ? old : n);
  misfree(p, d);
  return q;
}

}  // namespace tvktest

// Checked reads of the arguments of a received or replayed call: each
// read names the slot, the type it must have and, for arrays, the element
// count the call's own counts give; a misfit sets the reader's fault and
// every later read fails too, so that a handler checks once at its end.
#pragma once

#include <cstdint>

#include "remote/callargs.h"

namespace tvk {

struct ArgReader {
  const CallArgs *args;
  int fault = 0;  // 1 after the first misfit

  explicit ArgReader(const CallArgs *a) : args(a) {}

  int count() const { return args ? args->numargs : 0; }

  // The slot k when it exists and its type is one of the accepted codes
  // (sizes travel as 64-bit integers, names as strings or byte arrays).
  const CallSlot *slot(int k, int32_t type) {
    if (fault || !args || k < 0 || k >= args->numargs) return miss();
    const CallSlot &s = args->arg[k];
    bool ok = s.type == type || (type == ARG_SIZE && s.type == ARG_INT64) ||
              (type == ARG_SIZES && s.type == ARG_INT64S) || (type == ARG_STRING && s.type == ARG_CHARS) ||
              (type == ARG_CHARS && s.type == ARG_STRING);
    return ok ? &s : miss();
  }
  int32_t i32(int k) {
    const CallSlot *s = slot(k, ARG_INT);
    if (!s || s->count != 1 || !s->data) return miss(), 0;
    return *static_cast<const int32_t *>(s->data);
  }
  int64_t i64(int k) {
    const CallSlot *s = slot(k, ARG_SIZE);
    if (!s || s->count != 1 || !s->data) return miss(), 0;
    return *static_cast<const int64_t *>(s->data);
  }
  double dbl(int k) {
    const CallSlot *s = slot(k, ARG_DOUBLE);
    if (!s || s->count != 1 || !s->data) return miss(), 0.0;
    return *static_cast<const double *>(s->data);
  }
  char chr(int k) {
    const CallSlot *s = slot(k, ARG_CHAR);
    if (!s || s->count != 1 || !s->data) return miss(), '\0';
    return *static_cast<const char *>(s->data);
  }
  // An array of exactly n elements (null data only for n == 0).
  template <class T> const T *array(int k, int32_t type, int64_t n) {
    const CallSlot *s = slot(k, type);
    if (!s || n < 0 || s->count != static_cast<uint64_t>(n) || (n > 0 && !s->data)) return miss(), nullptr;
    return n > 0 ? static_cast<const T *>(s->data) : nullptr;
  }
  // A string ended by its NUL within its count, or null for count 0.
  const char *str(int k) {
    const CallSlot *s = slot(k, ARG_STRING);
    if (!s) return nullptr;
    if (s->count == 0) return nullptr;
    const char *p = static_cast<const char *>(s->data);
    if (!p || p[s->count - 1] != '\0') return miss(), nullptr;
    return p;
  }
  // Packed names: n names ended by NUL bytes filling the byte count
  // exactly; out[0..n) point into the argument's data.
  bool names(int k, int n, const char **out) {
    const CallSlot *s = slot(k, ARG_CHARS);
    if (!s) return false;
    const char *p = static_cast<const char *>(s->data);
    uint64_t pos = 0;
    for (int i = 0; i < n; ++i) {
      if (!p || pos >= s->count) return miss(), false;
      out[i] = p + pos;
      while (pos < s->count && p[pos]) ++pos;
      if (pos >= s->count) return miss(), false;
      ++pos;
    }
    if (pos != s->count) return miss(), false;
    return true;
  }

 private:
  const CallSlot *miss() {
    fault = 1;
    return nullptr;
  }
};

}  // namespace tvk

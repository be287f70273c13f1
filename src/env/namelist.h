// A short comma-separated list of names for a message, filled in order; once
// full it takes no more and its text is to be followed by `more()`.
#pragma once

#include <cstdio>
#include <cstring>

namespace tvk {

struct NameList {
  char text[400] = "";
  size_t len = 0;
  bool full = false;
  void add(const char *name) {
    size_t n = std::strlen(name);
    if (full || len + n + 8 > sizeof text) {
      full = true;
      return;
    }
    len += static_cast<size_t>(std::snprintf(text + len, sizeof text - len, "%s%s", len ? ", " : "", name));
  }
  const char *more() const { return full ? ", ..." : ""; }
};

}  // namespace tvk

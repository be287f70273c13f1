#include <locale.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/osutil.h"

namespace tvk {

namespace {

constexpr size_t NAME_MAX_CHARS = 512;
constexpr size_t PW_BUF_LIMIT = size_t(1) << 24;  // no sane entry is larger

UserNameLookup userlookup = nullptr;

// The user database name of the real user id. The name lives in *block,
// which the caller frees; null when there is no entry.
const char *lookupuser(char **block) {
  *block = nullptr;
  if (userlookup) return userlookup();
  struct passwd pw, *found = nullptr;
  for (size_t size = 1024;; size *= 2) {
    char *buf = static_cast<char *>(envmalloc(nullptr, size));
    if (!buf) return nullptr;
    int r = getpwuid_r(getuid(), &pw, buf, size, &found);
    if (r == ERANGE && size < PW_BUF_LIMIT) {
      envfree(nullptr, buf);
      continue;
    }
    *block = buf;
    return r == 0 && found ? found->pw_name : nullptr;
  }
}

// Converts under the user's locale, made current for this thread only.
// A user locale that does not exist is reported and the conversion runs in
// the current locale. Returns the count of wide characters, or -1.
long widen(const char *name, wchar_t *wide) {
  errno = 0;
  locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  // The C library leaves errno at 0 when it remembers an earlier failed
  // lookup of the same name, so 0 also means that the locale is missing.
  if (!user && errno != ENOENT && errno != 0) return -1;
  locale_t prev = static_cast<locale_t>(0);
  if (!user) {
    std::fputs("Error: invalid user locale; possible fix is to set the system environment\n"
               "       variable 'LC_ALL' to a valid locale (e.g., to 'C')\n",
               stdout);
    std::fflush(stdout);
  } else if (!(prev = uselocale(user))) {
    freelocale(user);
    return -1;
  }
  size_t n = std::mbstowcs(wide, name, NAME_MAX_CHARS);
  if (user) {
    uselocale(prev);
    freelocale(user);
  }
  if (n == static_cast<size_t>(-1)) return -1;
  wide[n] = L'\0';
  return static_cast<long>(n);
}

char normalchar(wchar_t c) {
  if (c == L' ') return '_';
  if (c > 127) return static_cast<char>('a' + (c & 15));
  if (c >= L'A' && c <= L'Z') return static_cast<char>(c - L'A' + 'a');
  return static_cast<char>(c);
}

}  // namespace

void setusernamelookup(UserNameLookup fn) { userlookup = fn; }

void getusername(char *out) {
  out[0] = '\0';
  char *block;
  const char *name = lookupuser(&block);
  wchar_t wide[NAME_MAX_CHARS + 1];
  long n = name ? widen(name, wide) : -1;
  envfree(nullptr, block);
  for (long i = 0; i < n; i++) out[i] = normalchar(wide[i]);
  if (n > 0) out[n] = '\0';
}

}  // namespace tvk

TVK_API void TVKgetusername(char *name) {
  if (name) tvk::getusername(name);
}

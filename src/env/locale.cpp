#include "env/locale.h"

#include <langinfo.h>

#include <cstring>

#include "env/env.h"
#include "torvek_c.h"

namespace tvk {

namespace {

bool isc(const char *name) { return name && std::strcmp(name, "C") == 0; }

// Whether the calling thread's locale is "C" in every category. A thread
// locale set with uselocale overrides the process-wide one, so that is the
// one asked when present.
bool threadinc() {
  locale_t cur = uselocale(static_cast<locale_t>(0));
  if (cur == LC_GLOBAL_LOCALE) return isc(setlocale(LC_ALL, nullptr));
  static const int categories[] = {LC_CTYPE,   LC_NUMERIC, LC_TIME,      LC_COLLATE,
                                   LC_MONETARY, LC_MESSAGES, LC_PAPER,   LC_NAME,
                                   LC_ADDRESS, LC_TELEPHONE, LC_MEASUREMENT, LC_IDENTIFICATION};
  for (int cat : categories)
    if (!isc(nl_langinfo_l(_NL_LOCALE_NAME(cat), cur))) return false;
  return true;
}

}  // namespace

int setclocale(Env *env, SavedLocale *saved) {
  saved->previous = static_cast<locale_t>(0);
  saved->clocale = static_cast<locale_t>(0);
  if (env && (env->TORV_PAR_KEEPLOCALE || env->busy)) return 0;
  if (threadinc()) return 0;
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!c) return TVK_ERROR_OUT_OF_MEMORY;
  locale_t prev = uselocale(c);
  if (!prev) {
    freelocale(c);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  saved->clocale = c;
  saved->previous = prev;
  return 0;
}

void restorelocale(SavedLocale *saved) {
  if (!saved) return;
  if (saved->previous) uselocale(saved->previous);
  if (saved->clocale) freelocale(saved->clocale);
  saved->previous = static_cast<locale_t>(0);
  saved->clocale = static_cast<locale_t>(0);
}

}  // namespace tvk

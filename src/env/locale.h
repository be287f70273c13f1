// Switching the calling thread to the "C" locale, so that numbers are
// always written and read with '.' whatever locale the host has chosen.
#pragma once

#include <locale.h>

namespace tvk {

struct Env;

struct SavedLocale {
  locale_t previous;  // the thread's locale before the switch; null when none saved
  locale_t clocale;   // the "C" locale made for the switch; null when none
};

// Switches the calling thread to "C" unless TORV_PAR_KEEPLOCALE is set, an
// enclosing operation already switched (busy flag) or the thread already
// runs in "C". The environment may be null. 0 or TVK_ERROR_OUT_OF_MEMORY.
int setclocale(Env *env, SavedLocale *saved);
// Undoes setclocale; does nothing when nothing was switched.
void restorelocale(SavedLocale *saved);

}  // namespace tvk

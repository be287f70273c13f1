// Reading and changing parameters by name: getters, the three setters with
// their rule order, text values, limits, echo lines and resets.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/locale.h"
#include "env/log.h"
#include "env/param.h"
#include "model/callback.h"
#include "remote/remote.h"
#include "runtime/export.h"
#include "runtime/misc.h"

namespace tvk {

namespace {

// Routes parameter changes through one function per value type, which looks up the entry, applies
// the rules and finishes in endnoisy or endquiet. Those two endings forward the change to a remote
// side and update the flag word, and endnoisy also records it, so an accepted change should leave
// through one of them. Text values, Dummy, limits and resets call the same typed functions and so
// meet the same rules. The outer wrappers pass the result code to finish, while the inner
// functions just return it.
constexpr int INT_INF = 2000000000;

ParamEntry &entryof(Env *env, int e) { return env->paramindex->entries[e]; }
// Returns a reference into the environment's own flag words, so assigning through it changes this
// environment only.
int32_t &flagof(Env *env, int e) { return env->flagwords[e]; }
bool hasflag(Env *env, int e, int32_t f) { return (flagof(env, e) & f) != 0; }
bool isnamed(Env *env, int e, const char *name) { return std::strcmp(entryof(env, e).name, name) == 0; }

// The bookkeeping after an accepted change: forward, record, mark.
int endnoisy(Env *env, int e, const char *text, int echoalways, bool record) {
  if (env->remoterole > 0) {
    int rc = remotesetparam(env, entryof(env, e).name, text, 0, echoalways);
    if (rc) return rc;
  }
  if (env->recording && record) {
    int rc = recordsetparam(env, entryof(env, e).name, text);
    if (rc) return rc;
  }
  // The latest kind of change decides: a noisy one sets PF_USERSET and clears PF_QUIETSET. A
  // failed forward or record has returned before this, leaving the flags as they were.
  flagof(env, e) = (flagof(env, e) | PF_USERSET) & ~PF_QUIETSET;
  return 0;
}

// Forwards with quiet on and echo off, records nothing and leaves PF_USERSET as it is.
int endquiet(Env *env, int e, const char *text) {
  if (env->remoterole > 0) {
    int rc = remotesetparam(env, entryof(env, e).name, text, 1, 0);
    if (rc) return rc;
  }
  flagof(env, e) |= PF_QUIETSET;
  return 0;
}

// Ends a call that keeps the value: quiet, or an echo when asked for.
int keepvalue(Env *env, int e, const char *text, int quiet, int echoalways, bool record = true) {
  // The text is the value asked for, not the one kept. After a refused change from 4 to 9, "9" is
  // what gets forwarded and recorded, while the echo prints 4 from the slot.
  if (quiet) return endquiet(env, e, text);
  if (echoalways) echoparam(env, e);
  return endnoisy(env, e, text, echoalways, record);
}

// The master rule: returns 1 when the value must be kept (a copy asked to
// change a parameter that only a master honours).
int masterrule(Env *env, int e) {
  bool masteronly = hasflag(env, e, PF_MASTERONLY);
  // On a master the change always goes ahead. The warned flag limits the notice about existing
  // models to one per environment.
  if (env->master == env) {
    if (env->references > 1 && !masteronly && !env->warned && env->ClientKind != 0 && env->OutputFlag >= 1) {
      logprintf(env, "Warning: parameter changes on this environment will not affect existing models.\n");
      env->warned = 1;
    }
    return 0;
  }
  if (masteronly && env->OutputFlag > 0) {
    logprintf(env, "Warning: changing parameter %s has only an effect if set in the master environment.\n",
              entryof(env, e).name);
    return 1;
  }
  return 0;
}

int unknownname(Env *env, const char *name) {
  seterror(env, TVK_ERROR_UNKNOWN_PARAMETER, 1, "Unknown parameter: %s", name ? name : "");
  return TVK_ERROR_UNKNOWN_PARAMETER;
}

int setintimpl(Env *env, const char *name, int value, int quiet, int echoalways) {
  int rc = validateenv(env);
  if (rc) return rc;
  if (!env->paramindex || !env->paramindex->map || !name) return unknownname(env, name);
  int e;
  if ((rc = lookupparam(env, name, PARAM_INT, &e))) return rc;
  ParamEntry &pe = entryof(env, e);
  int32_t *slot = intslot(env, e);
  char text[32];
  // Formatted before clamping, so the endings pass on the caller's number: a request for
  // 2100000000 is forwarded as such although 2000000000 is stored.
  std::snprintf(text, sizeof text, "%d", value);
  // For these client kinds, switching console logging off is made quiet, so no echo line is
  // printed; if it is off already, the call ends at once even when an echo was asked for.
  if (isnamed(env, e, "LogToConsole") && value == 0 && (env->ClientKind == 4 || env->ClientKind == 5)) {
    quiet = 1;
    if (*slot == 0) return endquiet(env, e, text);
  }
  // Ahead of all the lock and range tests, so setting a fixed or refused parameter to the value it
  // already has succeeds.
  if (value == *slot) return keepvalue(env, e, text, quiet, echoalways);
  if (env->state > ENV_STARTING && hasflag(env, e, PF_BEFORESTART)) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Unable to modify parameter %s after environment started", pe.name);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (hasflag(env, e, PF_FIXED)) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Unable to modify fixed parameter %s", pe.name);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  // Unlike PF_FIXED, this is no error: the caller gets a warning and a normal return while the old
  // value stays.
  if (hasflag(env, e, PF_REFUSED)) {
    logprintf(env, "Warning: changing parameter %s on this environment is not allowed, keeping value %d\n", pe.name,
              *slot);
    return keepvalue(env, e, text, quiet, echoalways);
  }
  int v = value;  // an int already lies within the integer infinity's range but for the extremes
  // Values beyond 2000000000 in size are pulled back to it before the range tests, so the messages
  // below print the clamped number.
  if (v > INT_INF) v = INT_INF;
  if (v < -INT_INF) v = -INT_INF;
  if (v < pe.min) {
    seterror(env, TVK_ERROR_VALUE_OUT_OF_RANGE, 1, "Unable to set parameter %s to value %d (minimum is %.0f)", pe.name,
             v, pe.min);
    return TVK_ERROR_VALUE_OUT_OF_RANGE;
  }
  if (v > pe.max) {
    seterror(env, TVK_ERROR_VALUE_OUT_OF_RANGE, 1, "Unable to set parameter %s to value %d (maximum is %.0f)", pe.name,
             v, pe.max);
    return TVK_ERROR_VALUE_OUT_OF_RANGE;
  }
  // A value above the limit is dropped, not lowered to it. With maximum 100, limit 8 and a current
  // 4, asking for 20 leaves 4 and is no error; a quiet call doesn't even warn.
  if (v > pe.limit) {
    if (quiet) return endquiet(env, e, text);
    logprintf(env, "Warning: Unable to set parameter %s to value %d (limit is %.0f)\n", pe.name, v, pe.limit);
    return keepvalue(env, e, text, 0, echoalways);
  }
  if (masterrule(env, e)) return keepvalue(env, e, text, quiet, echoalways);
  if (isnamed(env, e, "Record")) {
    // Recording can be requested only while the master has no other reference. The slot then
    // becomes 1 and PF_REFUSED is set, so a later attempt to change it ends in the warning branch
    // above. The other outcomes leave the slot alone, yet all of them finish with the usual echo
    // and bookkeeping.
    if (env->master == env && env->references <= 1) {
      if (env->remoterole < 0) {
        logprintf(env, "Warning: recording not supported on Worker\n");
      } else {
        *slot = 1;
        flagof(env, e) |= PF_REFUSED;
      }
    } else {
      logprintf(env, "Warning: recording must be requested immediately after environment is created\n");
    }
    if (quiet) return endquiet(env, e, text);
    echoparam(env, e);
    return endnoisy(env, e, text, echoalways, true);
  }
  // Tested before the store, so a refused nonzero value leaves the slot untouched; zero is
  // accepted in every mode.
  if (isnamed(env, e, "TORV_PAR_DUMP") && v != 0) {
    if (env->mode == CONN_COMPUTESERVER) {
      logprintf(env, "Error: TORV_PAR_DUMP not supported with Vazuvoz Arurid\n");
      return TVK_ERROR_INVALID_ARGUMENT;
    }
    if (env->mode == CONN_CLOUD) {
      logprintf(env, "Error: TORV_PAR_DUMP not supported with Torvek Kelvary Cloud\n");
      return TVK_ERROR_INVALID_ARGUMENT;
    }
  }
  *slot = v;
  if (quiet) return endquiet(env, e, text);
  echoparam(env, e);
  return endnoisy(env, e, text, echoalways, true);
}

// Expects a valid double entry, a value that differs from the current one and the C locale already
// set, all of which setdblimpl provides. The lock tests run in another order than for integers: a
// parameter that is both refused and restricted to the time before start gives a warning here, but
// an error there.
int setdblchecked(Env *env, int e, double value, int quiet, int echoalways) {
  ParamEntry &pe = entryof(env, e);
  double *slot = dblslot(env, e);
  char text[32];
  dbltostr(text, value);
  if (hasflag(env, e, PF_FIXED)) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Unable to modify fixed parameter %s", pe.name);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (hasflag(env, e, PF_REFUSED)) {
    logprintf(env, "Warning: changing parameter %s on this environment is not allowed, keeping value %g\n", pe.name,
              *slot);
    return keepvalue(env, e, text, quiet, echoalways);
  }
  if (env->state > ENV_STARTING && hasflag(env, e, PF_BEFORESTART)) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Unable to modify parameter %s after environment started", pe.name);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  // Infinities and other huge values become plus or minus 1e100 before the range tests; a NaN
  // fails both comparisons and reaches the next test unchanged.
  double v = value > 1e100 ? 1e100 : (value < -1e100 ? -1e100 : value);
  // A NaN passes no comparison; it is refused like a value below the minimum.
  if (v < pe.min || std::isnan(v)) {
    seterror(env, TVK_ERROR_VALUE_OUT_OF_RANGE, 1, "Unable to set parameter %s to value %g (minimum is %g)", pe.name, v,
             pe.min);
    return TVK_ERROR_VALUE_OUT_OF_RANGE;
  }
  if (v > pe.max) {
    seterror(env, TVK_ERROR_VALUE_OUT_OF_RANGE, 1, "Unable to set parameter %s to value %g (maximum is %g)", pe.name, v,
             pe.max);
    return TVK_ERROR_VALUE_OUT_OF_RANGE;
  }
  // As for integers, the current value stays when the limit is exceeded; it isn't moved to the
  // limit.
  if (v > pe.limit) {
    if (quiet) return endquiet(env, e, text);
    logprintf(env, "Warning: Unable to set parameter %s to value %g (limit is %g)\n", pe.name, v, pe.limit);
    return keepvalue(env, e, text, 0, echoalways);
  }
  if (masterrule(env, e)) return keepvalue(env, e, text, quiet, echoalways);
  *slot = v;
  if (quiet) return endquiet(env, e, text);
  echoparam(env, e);
  return endnoisy(env, e, text, echoalways, true);
}

int setdblimpl(Env *env, const char *name, int quiet, int echoalways, double value) {
  int rc = validateenv(env);
  if (rc) return rc;
  if (!env->paramindex || !env->paramindex->map || !name) return unknownname(env, name);
  int e;
  if ((rc = lookupparam(env, name, PARAM_DBL, &e))) return rc;
  // A NaN never equals the slot, so it always goes on to the checked path, where it is refused.
  if (value == *dblslot(env, e)) {
    char text[32];
    dbltostr(text, value);
    return keepvalue(env, e, text, quiet, echoalways);
  }
  SavedLocale saved;
  // The checks sit in a function of their own so that all their returns come back to the one
  // restorelocale call below; an early return between the two would leave the C locale active.
  if ((rc = setclocale(env, &saved))) return rc;
  rc = setdblchecked(env, e, value, quiet, echoalways);
  restorelocale(&saved);
  return rc;
}

// Sets the parameter named in a Dummy text "name number".
int setfromdummy(Env *env, const char *text, int quiet, int echoalways) {
  // One more than the width in the scan format, which leaves room for the terminating zero.
  char pname[513];
  double num;
  if (std::sscanf(text, "%512s %le", pname, &num) != 2) return TVK_ERROR_UNKNOWN_PARAMETER;
  int e = findparam(env, pname);
  if (e < 0) return TVK_ERROR_UNKNOWN_PARAMETER;
  int type = entryof(env, e).type;
  if (type == PARAM_INT) {
    double t = std::trunc(num);
    // Clamped before the cast, because converting a double that doesn't fit into an int is
    // undefined. The fraction is cut off: "name 3.9" sets an integer parameter to 3, and "name
    // 5e9" sets it to 2000000000.
    int iv = t >= INT_INF ? INT_INF : (t <= -INT_INF ? -INT_INF : static_cast<int>(t));
    return setintimpl(env, pname, iv, quiet, echoalways);
  }
  if (type == PARAM_DBL) return setdblimpl(env, pname, quiet, echoalways, num);
  // String parameters can't be set this way, so Dummy can't name itself and recurse.
  return TVK_ERROR_UNKNOWN_PARAMETER;
}

void updateconnmode(Env *env, int kind, const char *text) {
  // A text for a parameter with a kind switches the mode to that kind, and clearing it switches
  // back to CONN_LOCAL. Modes above 9 are never changed here, and parameters of kind 0 have no
  // effect.
  if (kind && env->mode <= 9) env->mode = (text && text[0]) ? kind : CONN_LOCAL;
}

int setstrimpl(Env *env, const char *name, const char *text, int quiet, int echoalways) {
  int e, rc;
  if ((rc = lookupparam(env, name, PARAM_STR, &e))) return rc;
  ParamEntry &pe = entryof(env, e);
  const char *t = text ? text : "";
  int kind = flagof(env, e) & PF_KIND;
  bool locked = hasflag(env, e, PF_FIXED) || hasflag(env, e, PF_REFUSED);
  // Once startup is over, an environment set up for one kind of server takes no text for another
  // kind. Locked parameters are left out so that they get their own error or warning below.
  if (!locked && t[0] && kind && env->mode != CONN_LOCAL && env->state != ENV_STARTING && env->mode != kind &&
      env->mode <= 10) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1,
             "Unable to set parameter %s: the environment is already set up for another kind of server", pe.name);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  // Parameters that choose a server kind are kept out of the recording; they are still forwarded.
  bool record = kind == 0;
  // As for integers, an unchanged text succeeds before the lock tests. A null text has been turned
  // into an empty one by now, so both count as the same value.
  if (std::strcmp(t, strvalue(env, e)) == 0) return keepvalue(env, e, t, quiet, echoalways, record);
  if (hasflag(env, e, PF_FIXED)) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Unable to modify fixed parameter %s", pe.name);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (hasflag(env, e, PF_REFUSED)) {
    const char *old = *strslot(env, e);
    logprintf(env, "Warning: changing parameter %s on this environment is not allowed, keeping value %s\n", pe.name,
              old ? old : "(null)");
    return keepvalue(env, e, t, quiet, echoalways, record);
  }
  if (env->state > ENV_STARTING && hasflag(env, e, PF_BEFORESTART)) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Unable to modify parameter %s after environment started", pe.name);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (masterrule(env, e)) return keepvalue(env, e, t, quiet, echoalways, record);
  if (isnamed(env, e, "LogFile")) {
    // The file is opened before the name is stored, so a failure leaves the old name in the slot.
    if ((rc = openlogfile(env, t, nullptr, 1))) return rc;
  } else if (isnamed(env, e, "Dummy")) {
    // The named parameter gets its own checks, echo and bookkeeping in the nested call. The Dummy
    // slot is not written; keepvalue only finishes the outer call.
    if ((rc = setfromdummy(env, t, quiet, echoalways))) return rc;
    return keepvalue(env, e, "", quiet, echoalways, record);
  }
  if (setstrcopy(env, strslot(env, e), t)) return TVK_ERROR_OUT_OF_MEMORY;
  // Follows the copy, so running out of memory changes neither the text nor the mode.
  updateconnmode(env, kind, t);
  if (quiet) return endquiet(env, e, t);
  echoparam(env, e);
  return endnoisy(env, e, t, echoalways, record);
}

bool beginswith(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

int setfromtext(Env *env, const char *name, const char *text, int quiet, int echoalways) {
  // Yields -1 for an invalid environment and for an unknown or unbound name, so the code below
  // deals only with the three value types.
  int type = TVKgetparamtype(reinterpret_cast<TVKenv *>(env), name);
  if (type == -1) {
    seterror(env, TVK_ERROR_UNKNOWN_PARAMETER, 1, "Unknown parameter: '%s'", name ? name : "");
    return TVK_ERROR_UNKNOWN_PARAMETER;
  }
  if (!text) return TVK_ERROR_NULL_ARGUMENT;
  if (type == PARAM_STR) return setstrimpl(env, name, text, quiet, echoalways);
  int sign = 0;
  // Infinities are recognised by prefix before any number is scanned, including the "1.#INF"
  // spelling of older Microsoft runtimes. "-inf" becomes -2000000000 for an integer parameter and
  // -1e100 for a double.
  if (beginswith(text, "inf") || beginswith(text, "1.#INF")) sign = 1;
  if (beginswith(text, "-inf") || beginswith(text, "-1.#INF")) sign = -1;
  if (sign) {
    if (type == PARAM_INT) return setintimpl(env, name, sign * INT_INF, quiet, echoalways);
    return setdblimpl(env, name, quiet, echoalways, sign * 1e100);
  }
  SavedLocale saved;
  // The number is scanned under the C locale, so "0.5" reads the same whatever decimal sign the
  // host uses. The locale is restored before the result is examined, which covers every return
  // below.
  int rc = setclocale(env, &saved);
  if (rc) return rc;
  double x;
  int got = std::sscanf(text, "%le", &x);
  restorelocale(&saved);
  if (got != 1) {
    seterror(env, TVK_ERROR_VALUE_OUT_OF_RANGE, 1, "Invalid value '%s' for parameter '%s'", text, name);
    return TVK_ERROR_VALUE_OUT_OF_RANGE;
  }
  if (type == PARAM_DBL) return setdblimpl(env, name, quiet, echoalways, x);
  // Numbers this large count as infinity for an integer parameter, so "1e100" gives 2000000000,
  // whereas "3e9" is refused below as an invalid value.
  if (std::fabs(x) >= 1e100) return setintimpl(env, name, x > 0 ? INT_INF : -INT_INF, quiet, echoalways);
  // Allows a tiny excess over the truncated number: "3.00000000001" is taken as 3, while "2.5" is
  // an error.
  if (x >= -2e9 && x <= 2e9 && std::fabs(x - std::trunc(x)) <= 1e-10)
    return setintimpl(env, name, static_cast<int>(std::trunc(x)), quiet, echoalways);
  seterror(env, TVK_ERROR_VALUE_OUT_OF_RANGE, 1, "Invalid value '%s' for parameter '%s'", text, name);
  return TVK_ERROR_VALUE_OUT_OF_RANGE;
}

// Returns the code unchanged, so wrappers can end with it on success and failure alike.
int finish(Env *env, int rc) {
  seterrortext(env, rc);
  return rc;
}

// The shared prologue of the host setters.
int hostcheck(Env *env) {
  int rc = validateenv(env);
  if (rc) return rc;
  // Only the host's entry points are barred inside a callback; the internal setters don't pass
  // through here.
  if (incallback(env)) {
    seterror(env, TVK_ERROR_CALLBACK, 1, "Method cannot be called within a callback");
    return finish(env, TVK_ERROR_CALLBACK);
  }
  return 0;
}

int limitimpl(Env *env, const char *name, int type, double value, int quiet) {
  int e, rc;
  if ((rc = lookupparam(env, name, type, &e))) return rc;
  ParamEntry &pe = entryof(env, e);
  // A limit can only go down. Written as a negated comparison so that a NaN is ignored too.
  if (!(value < pe.limit)) return 0;
  // Lowered before the current value is adjusted. With the slot at 20 and a new limit of 8, the
  // setter is then called with 8, which passes the limit test because it equals the limit.
  pe.limit = value;
  if (value < pe.max && !quiet) {
    if (type == PARAM_INT)
      logprintf(env, "Limit parameter %s to value %d\n", pe.name, static_cast<int>(value));
    else
      logprintf(env, "Limit parameter %s to value %g\n", pe.name, value);
  }
  if (type == PARAM_INT && *intslot(env, e) > value) return setintimpl(env, name, static_cast<int>(value), quiet, 0);
  if (type == PARAM_DBL && *dblslot(env, e) > value) return setdblimpl(env, name, quiet, 0, value);
  return 0;
}

// Sets an entry to a target value quietly; used by the resets.
int settarget(Env *env, int e, double target, const char *strtarget) {
  const char *name = entryof(env, e).name;
  switch (entryof(env, e).type) {
    // The fixed arguments mean quiet and no forced echo, so a single reset step is neither echoed
    // nor recorded.
    case PARAM_INT: return setintimpl(env, name, static_cast<int>(target), 1, 0);
    case PARAM_DBL: return setdblimpl(env, name, 1, 0, target);
    case PARAM_STR: return setstrimpl(env, name, strtarget, 1, 0);
    default: return TVK_ERROR_INVALID_ARGUMENT;
  }
}

bool slotequals(Env *env, int e, double target, const char *strtarget) {
  switch (entryof(env, e).type) {
    case PARAM_INT: return *intslot(env, e) == static_cast<int32_t>(target);
    case PARAM_DBL: return *dblslot(env, e) == target;
    // Anything that is neither integer nor double is compared as text, so callers must sort out
    // markers first; both of them do.
    default: return std::strcmp(strvalue(env, e), strtarget) == 0;
  }
}

int resetall(Env *env, int *outputtarget) {
  for (int e = 0; e < env->paramindex->count; e++) {
    ParamEntry &pe = entryof(env, e);
    // Cleared before the skips below, so even a parameter whose value can't be reset no longer
    // counts as set by the user.
    flagof(env, e) &= ~PF_USERSET;
    if (pe.type == PARAM_MARK) continue;
    // These would only draw an error or a warning from the setters, and an error would stop the
    // whole reset.
    if (hasflag(env, e, PF_FIXED) || hasflag(env, e, PF_REFUSED)) continue;
    if (env->state > ENV_STARTING && hasflag(env, e, PF_BEFORESTART)) continue;
    // A default above the limit would be dropped by the setter, so the smaller of the two is used:
    // default 10 with limit 4 resets to 4.
    double target = pe.def < pe.limit ? pe.def : pe.limit;
    if (pe.type == PARAM_INT) {
      int d = static_cast<int>(pe.def), l = static_cast<int>(pe.limit);
      target = d < l ? d : l;
    }
    // Reported to the caller instead of applied, because the caller has muted output for the loop
    // and setting it here would turn logging back on halfway.
    if (isnamed(env, e, "OutputFlag")) {
      *outputtarget = static_cast<int>(target);
      continue;
    }
    if (slotequals(env, e, target, pe.strdefault)) continue;
    int rc = settarget(env, e, target, pe.strdefault);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace

int setintparamenv(Env *env, const char *name, int value, int quiet, int echoalways) {
  return finish(env, setintimpl(env, name, value, quiet, echoalways));
}

int setdblparamenv(Env *env, const char *name, int quiet, int echoalways, double value) {
  return finish(env, setdblimpl(env, name, quiet, echoalways, value));
}

int setstrparamenv(Env *env, const char *name, const char *text, int quiet, int echoalways) {
  return finish(env, setstrimpl(env, name, text, quiet, echoalways));
}

int setparamstr(Env *env, const char *name, const char *text, int quiet, int echoalways) {
  return finish(env, setfromtext(env, name, text, quiet, echoalways));
}

int limitintparam(Env *env, const char *name, int value, int quiet) {
  return finish(env, limitimpl(env, name, PARAM_INT, value, quiet));
}

int limitdblparam(Env *env, const char *name, int quiet, double value) {
  return finish(env, limitimpl(env, name, PARAM_DBL, value, quiet));
}

void echoparam(Env *env, int e) {
  ParamEntry &pe = entryof(env, e);
  if (hasflag(env, e, PF_NOECHO)) return;
  // Only the name is logged for these; the test has to stay ahead of the switch that prints
  // values.
  if (hasflag(env, e, PF_SECRET)) {
    logprintf(env, "Set parameter %s\n", pe.name);
    return;
  }
  char num[32];
  switch (pe.type) {
    case PARAM_INT: logprintf(env, "Set parameter %s to value %d\n", pe.name, *intslot(env, e)); break;
    case PARAM_DBL:
      dbltostr(num, *dblslot(env, e));
      logprintf(env, "Set parameter %s to value %s\n", pe.name, num);
      break;
    case PARAM_STR: logprintf(env, "Set parameter %s to value \"%s\"\n", pe.name, strvalue(env, e)); break;
    default: break;
  }
}

int resetparamentry(Env *env, int e) {
  ParamEntry &pe = entryof(env, e);
  if (pe.type != PARAM_INT && pe.type != PARAM_DBL && pe.type != PARAM_STR) return TVK_ERROR_INVALID_ARGUMENT;
  // An entry already at its default produces no log line and no setter call.
  if (slotequals(env, e, pe.def, pe.strdefault)) return 0;
  logprintf(env, "Reset param %s to default value\n", pe.name);
  return settarget(env, e, pe.def, pe.strdefault);
}

int resetparam(Env *env, const char *name) {
  int e, rc;
  if ((rc = lookupparam(env, name, -1, &e))) return rc;
  return resetparamentry(env, e);
}

int refuseparam(Env *env, const char *name) {
  int e, rc;
  if ((rc = lookupparam(env, name, -1, &e))) return rc;
  // The reset must come before the flag: with PF_REFUSED already set, the setter would warn and
  // keep the old value instead of the default.
  if ((rc = resetparamentry(env, e))) return rc;
  flagof(env, e) |= PF_REFUSED;
  return 0;
}

int getparamnamebyindex(Env *env, int entry, char **name) {
  if (!name) return TVK_ERROR_NULL_ARGUMENT;
  *name = nullptr;
  int rc = validateenv(env);
  if (rc) return rc;
  // Accepts every row, internal ones and markers included, whereas TVKgetparamname stops at the
  // public ones. The name returned belongs to the table and must not be freed.
  if (!env->paramindex || entry < 0 || entry >= env->paramindex->count) return TVK_ERROR_INVALID_ARGUMENT;
  *name = const_cast<char *>(entryof(env, entry).name);
  return 0;
}

}  // namespace tvk

using namespace tvk;

namespace {

Env *asenv(TVKenv *h) { return reinterpret_cast<Env *>(h); }

// Looks a parameter up for a getter; the error text is left to the caller.
int getterlookup(Env *env, const char *name, int type, int *e) {
  int rc = validateenv(env);
  if (rc) return rc;
  return lookupparam(env, name, type, e);
}

}  // namespace

TVK_API int TVKgetintparam(TVKenv *h, const char *name, int *valueP) {
  Env *env = asenv(h);
  int e, rc = getterlookup(env, name, PARAM_INT, &e);
  // A null target is reported only if the lookup succeeded, so an unknown name takes precedence.
  if (!rc && !valueP) rc = TVK_ERROR_NULL_ARGUMENT;
  if (!rc) *valueP = *intslot(env, e);
  return finish(env, rc);
}

TVK_API int TVKgetdblparam(TVKenv *h, const char *name, double *valueP) {
  Env *env = asenv(h);
  int e, rc = getterlookup(env, name, PARAM_DBL, &e);
  if (!rc && !valueP) rc = TVK_ERROR_NULL_ARGUMENT;
  if (!rc) *valueP = *dblslot(env, e);
  return finish(env, rc);
}

TVK_API int TVKgetlongstrparam(TVKenv *h, const char *name, char *value, int len, int *fulllenP) {
  Env *env = asenv(h);
  int e, rc = getterlookup(env, name, PARAM_STR, &e);
  if (!rc) {
    const char *s = strvalue(env, e);
    int full = static_cast<int>(std::strlen(s));
    if (value) {
      // Leaves room for the terminator: with len 4 the text "abcdef" is cut to "abc", while the
      // full length reported is 6. A caller can pass a null value first to learn the length, and
      // then needs one byte more than that.
      int n = len - 1 < full ? len - 1 : full;
      if (n < 0) n = 0;
      std::memcpy(value, s, static_cast<size_t>(n));
      value[n] = '\0';
    }
    if (fulllenP) *fulllenP = full;
  }
  return finish(env, rc);
}

TVK_API int TVKgetstrparam(TVKenv *h, const char *name, char *value) {
  // No length is passed in, so the caller's buffer must hold 512 bytes; longer texts are cut.
  return TVKgetlongstrparam(h, name, value, 512, nullptr);
}

TVK_API int TVKgetparamtype(TVKenv *h, const char *name) {
  Env *env = asenv(h);
  // Failures are signalled by -1 alone, without storing an error text; setfromtext writes its own.
  if (validateenv(env)) return -1;
  int e = findparam(env, name);
  if (e < 0 || entryof(env, e).slot == 0) return -1;
  return entryof(env, e).type;
}

TVK_API int TVKgetparamflags(TVKenv *h, const char *name, int *flagsP) {
  Env *env = asenv(h);
  int rc = validateenv(env);
  if (rc) return rc;
  if (!flagsP) return finish(env, TVK_ERROR_INVALID_ARGUMENT);
  *flagsP = 0;
  int e;
  // Any type is accepted. The word returned is the environment's own, so it includes run-time bits
  // such as PF_USERSET.
  if (!(rc = lookupparam(env, name, -1, &e))) *flagsP = flagof(env, e);
  return finish(env, rc);
}

TVK_API int TVKgetintparaminfo(TVKenv *h, const char *name, int *valueP, int *minP, int *maxP, int *defP) {
  Env *env = asenv(h);
  int e, rc = getterlookup(env, name, PARAM_INT, &e);
  if (!rc) {
    ParamEntry &pe = entryof(env, e);
    if (valueP) *valueP = *intslot(env, e);
    if (minP) *minP = static_cast<int>(pe.min);
    // Reports the table's maximum, not a limit lowered later, so a value within this range can
    // still be turned down. Each output pointer may be null.
    if (maxP) *maxP = static_cast<int>(pe.max);
    if (defP) *defP = static_cast<int>(pe.def);
  }
  return finish(env, rc);
}

TVK_API int TVKgetdblparaminfo(TVKenv *h, const char *name, double *valueP, double *minP, double *maxP, double *defP) {
  Env *env = asenv(h);
  int e, rc = getterlookup(env, name, PARAM_DBL, &e);
  if (!rc) {
    ParamEntry &pe = entryof(env, e);
    if (valueP) *valueP = *dblslot(env, e);
    if (minP) *minP = pe.min;
    if (maxP) *maxP = pe.max;
    if (defP) *defP = pe.def;
  }
  return finish(env, rc);
}

TVK_API int TVKgetstrparaminfo(TVKenv *h, const char *name, char *valueP, char *defP) {
  Env *env = asenv(h);
  int e, rc = getterlookup(env, name, PARAM_STR, &e);
  if (!rc) {
    if (valueP) std::snprintf(valueP, 512, "%s", strvalue(env, e));
    if (defP) std::snprintf(defP, 512, "%s", entryof(env, e).strdefault);
  }
  return finish(env, rc);
}

TVK_API int TVKgetnumparams(TVKenv *h) {
  Env *env = asenv(h);
  if (validateenv(env) || !env->paramindex) return 0;
  // Counts the public rows only, which makes 0 up to this number minus one the valid indexes for
  // TVKgetparamname.
  return env->paramindex->publiccount;
}

TVK_API int TVKgetparamname(TVKenv *h, int i, char **nameP) {
  Env *env = asenv(h);
  int rc = validateenv(env);
  if (rc) return rc;
  if (!nameP) return finish(env, TVK_ERROR_NULL_ARGUMENT);
  *nameP = nullptr;
  if (!env->paramindex || i < 0 || i >= env->paramindex->publiccount) return finish(env, TVK_ERROR_INVALID_ARGUMENT);
  *nameP = const_cast<char *>(entryof(env, i).name);
  return finish(env, 0);
}

TVK_API int TVKsetintparam(TVKenv *h, const char *name, int value) {
  Env *env = asenv(h);
  int rc = hostcheck(env);
  // Not quiet and with echo forced, so the host sees a "Set parameter" line even when the value
  // doesn't change, unless the parameter's flags suppress it.
  return rc ? rc : setintparamenv(env, name, value, 0, 1);
}

TVK_API int TVKsetdblparam(TVKenv *h, const char *name, double value) {
  Env *env = asenv(h);
  int rc = hostcheck(env);
  return rc ? rc : setdblparamenv(env, name, 0, 1, value);
}

TVK_API int TVKsetstrparam(TVKenv *h, const char *name, const char *value) {
  Env *env = asenv(h);
  int rc = hostcheck(env);
  return rc ? rc : setstrparamenv(env, name, value, 0, 1);
}

TVK_API int TVKsetparam(TVKenv *h, const char *name, const char *value) {
  Env *env = asenv(h);
  int rc = hostcheck(env);
  return rc ? rc : setparamstr(env, name, value, 0, 1);
}

TVK_API int TVKresetparams(TVKenv *h) {
  Env *env = asenv(h);
  int rc = validateenv(env);
  if (rc) return rc;
  // The remote side is reset first; if that fails, nothing has changed locally.
  if (env->remoterole > 0 && (rc = remoteresetparams(env))) return finish(env, rc);
  int saved = env->OutputFlag;
  // Written straight to the slot, past the setter, so muting is neither logged nor flagged.
  env->OutputFlag = 0;
  int target = saved;
  rc = resetall(env, &target);
  // The target starts as the saved value, so an OutputFlag that resetall skipped as locked is
  // asked to return to what it was. For a target of 0 the slot is already right.
  if (!rc && target != 0) rc = setintimpl(env, "OutputFlag", target, 1, 0);
  // The quiet steps recorded nothing, so the recording gets the reset as one entry.
  if (!rc && env->recording) rc = recordresetparams(env);
  // A failure brings back the old output setting, but parameters reset before it keep their
  // defaults.
  if (rc) env->OutputFlag = saved;
  return finish(env, rc);
}

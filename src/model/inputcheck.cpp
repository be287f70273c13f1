/*
 * Tests values a host hands in and turns the first bad one into an error code and a message. The
 * numeric checks share one search that takes the test as a parameter, and one writer that may drop
 * the text, so the return code is the signal to rely on. The segment check goes over signs first
 * and containment second, because the second pass does arithmetic that needs non-negative begins.
 * The host's data is left as it is, except for the sense letter, which is rewritten in place.
 */
#include "model/inputcheck.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"

namespace tvk {

namespace {

// Numeric checks run deep inside other operations: their message must not
// displace one that is already there or that a caller holds.
void __attribute__((format(printf, 2, 3))) valueerror(Env *env, const char *fmt, ...) {
  const char *message = errorbuffer(env);
  if (!message || message[0] != '\0' || env->msglock) return;
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The finished text goes through "%s", so a percent sign in it is not read as a format again.
  // Text beyond 511 characters is cut off.
  seterror(env, TVK_ERROR_INVALID_ARGUMENT, 0, "%s", text);
}

// NaN needs its own test because an ordered comparison with it is false; the magnitude test then
// catches both infinities.
bool nonfinite(double x) { return std::isnan(x) || std::fabs(x) > DBL_MAX; }

// -1 means no bad value, also for a count of zero or less. N follows the type of count, so a
// 64-bit count gets a 64-bit index.
template <class N, class Bad> N firstbad(N count, const double *values, Bad bad) {
  for (N i = 0; i < count; i++)
    if (bad(values[i])) return i;
  return -1;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The attribute sits on a separate declaration because GCC does not accept it after the declarator
// of a definition.
int badsegment(Env *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int badsegment(Env *env, const char *fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  seterror(env, TVK_ERROR_INDEX_OUT_OF_RANGE, 1, "%s", text);
  return TVK_ERROR_INDEX_OUT_OF_RANGE;
}

// Signs first, so that containment compares only non-negative offsets and
// the end of a segment is never formed when it could overflow.
template <class B> int checksigns(Env *env, const char *what, int count, const B *beg, const int32_t *len) {
  for (int i = 0; i < count; i++) {
    if (beg[i] < 0)
      return badsegment(env, "%s %d begins at negative offset %lld", what, i, static_cast<long long>(beg[i]));
    if (len && len[i] < 0) return badsegment(env, "%s %d has negative length %d", what, i, len[i]);
  }
  return 0;
}

template <class B>
int begincheck(Env *env, const char *what, int count, const B *beg, const int32_t *len, int64_t total) {
  if (count <= 0) return 0;
  int rc = checksigns(env, what, count, beg, len);
  if (rc) return rc;
  for (int i = 0; i < count; i++) {
    bool last = i == count - 1;
    int64_t limit = last ? total : static_cast<int64_t>(beg[i + 1]);
    auto b = static_cast<long long>(beg[i]);
    // room is how many entries segment i may hold. With begins 0, 3, 5, lengths 3, 2, 4 and a
    // total of 8, the rooms are 3, 2 and 3, so segment 2 is reported. A begin that lies after the
    // next one gives a negative room, which no length fits.
    int64_t room = limit < 0 ? -1 : limit - static_cast<int64_t>(beg[i]);
    // A length below room leaves a gap before the next segment, which is allowed.
    if (len && len[i] <= room) continue;
    if (!len && room >= 0) continue;
    if (len && last)
      return badsegment(env, "%s %d (begin %lld, length %d) runs past the end of the %lld entries given", what, i,
                        b, len[i], static_cast<long long>(total));
    if (len)
      return badsegment(env, "%s %d (begin %lld, length %d) runs past the begin %lld of the next one", what, i, b,
                        len[i], static_cast<long long>(limit));
    if (last)
      return badsegment(env, "%s %d begins at %lld, past the end of the %lld entries given", what, i, b,
                        static_cast<long long>(total));
    return badsegment(env, "%s %d begins at %lld, after the begin %lld of the next one", what, i, b,
                      static_cast<long long>(limit));
  }
  return 0;
}

}  // namespace

int checkfinitevalue(Env *env, double x) {
  if (!nonfinite(x)) return 0;
  valueerror(env, "Double value is Nan or Inf.");
  return TVK_ERROR_INVALID_ARGUMENT;
}

// Unlike checkfinitevalue, this lets infinite values through.
int checkdblvalue(Env *env, double x) {
  if (!std::isnan(x)) return 0;
  valueerror(env, "Double value is Nan.");
  return TVK_ERROR_INVALID_ARGUMENT;
}

int checkdblarray(Env *env, int count, const double *values) {
  int i = values ? firstbad(count, values, nonfinite) : -1;
  if (i < 0) return 0;
  valueerror(env, "Element %d of a double array is Nan or Inf.", i);
  return TVK_ERROR_INVALID_ARGUMENT;
}

int checkdblarraylong(Env *env, int64_t count, const double *values) {
  int64_t i = values ? firstbad(count, values, nonfinite) : -1;
  if (i < 0) return 0;
  valueerror(env, "Element %lu of a double array is Nan or Inf.", static_cast<unsigned long>(i));
  return TVK_ERROR_INVALID_ARGUMENT;
}

int checknanarray(Env *env, int count, const double *values) {
  int i = values ? firstbad(count, values, [](double x) { return std::isnan(x); }) : -1;
  if (i < 0) return 0;
  valueerror(env, "Element %d of a double array is Nan.", i);
  return TVK_ERROR_INVALID_ARGUMENT;
}

int checknanarraylong(Env *env, int64_t count, const double *values) {
  int64_t i = values ? firstbad(count, values, [](double x) { return std::isnan(x); }) : -1;
  if (i < 0) return 0;
  valueerror(env, "Element %lu of a double array is Nan.", static_cast<unsigned long>(i));
  return TVK_ERROR_INVALID_ARGUMENT;
}

int checkvtypes(Model *model, int count, const char *types) {
  for (int i = 0; types && i < count; i++) {
    // strchr also finds the terminating zero of its string, so a zero character needs its own test
    // to be refused.
    if (std::strchr("CBISN", upper(types[i])) && types[i] != '\0') continue;
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Invalid variable type '%c'", types[i]);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  return 0;
}

// The limit counts bytes without the terminator: 255 pass and 256 are refused.
int checknamelength(Model *model, const char *name) {
  if (!name || std::strlen(name) <= MAX_NAME_LEN) return 0;
  setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Name too long (maximum name length is %d characters)",
                MAX_NAME_LEN);
  return TVK_ERROR_INVALID_ARGUMENT;
}

// The three symbols map to themselves, so a second call changes nothing. An unknown letter is left
// as it was and quoted in the message.
int normalizesense(Model *model, char *sense) {
  if (!sense) return 0;
  switch (upper(*sense)) {
    case '<': case 'L': *sense = '<'; return 0;
    case '>': case 'G': *sense = '>'; return 0;
    case '=': case 'E': *sense = '='; return 0;
    default: break;
  }
  setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Invalid constraint sense: '%c'", *sense);
  return TVK_ERROR_INVALID_ARGUMENT;
}

int checkbegins(Env *env, const char *what, int count, const int32_t *beg, const int32_t *len, int64_t total) {
  return begincheck(env, what, count, beg, len, total);
}

// Differs from the overload above only in the width of the begins; both compute in 64 bits.
int checkbegins(Env *env, const char *what, int count, const int64_t *beg, const int32_t *len, int64_t total) {
  return begincheck(env, what, count, beg, len, total);
}

}  // namespace tvk

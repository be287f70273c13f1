// The LP file format: keywords, the writer's number texts and the names
// the format can carry.
#include "io/lp.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tvk {

const LpKeyword SEPARATORS[LP_NUMKEYWORDS] = {
    {"minimize", LK_MIN, 0},
    {"minimum", LK_MIN, 0},
    {"min", LK_MIN, 0},
    {"maximize", LK_MAX, 0},
    {"maximum", LK_MAX, 0},
    {"max", LK_MAX, 0},
    {"subject to", LK_CONSTRAINTS, 0},
    {"such that", LK_CONSTRAINTS, 0},
    {"st", LK_CONSTRAINTS, 0},
    {"s.t.", LK_CONSTRAINTS, 0},
    {"st.", LK_CONSTRAINTS, 0},
    {"lazy constraints", LK_LAZY, 1},
    {"lazy constraints 1", LK_LAZY, 1},
    {"lazy constraints 2", LK_LAZY, 2},
    {"lazy constraints 3", LK_LAZY, 3},
    {"user cuts", LK_LAZY, -1},
    {"cones", LK_CONES, 0},
    {"bounds", LK_BOUNDS, 0},
    {"bound", LK_BOUNDS, 0},
    {"binary", LK_BINARIES, 0},
    {"binaries", LK_BINARIES, 0},
    {"bin", LK_BINARIES, 0},
    {"general", LK_GENERALS, 0},
    {"generals", LK_GENERALS, 0},
    {"gen", LK_GENERALS, 0},
    {"integer", LK_GENERALS, 0},
    {"integers", LK_GENERALS, 0},
    {"semi-continuous", LK_SEMIS, 0},
    {"semis", LK_SEMIS, 0},
    {"semi", LK_SEMIS, 0},
    {"sos", LK_SOS, 0},
    {"pwlobj", LK_PWLOBJ, 0},
    {"general constraints", LK_GENCONS, 0},
    {"general constraint", LK_GENCONS, 0},
    {"gencons", LK_GENCONS, 0},
    {"g.c.", LK_GENCONS, 0},
    {"scenario", LK_SCENARIO, 0},
    {"end", LK_END, 0},
};

namespace {

// Longest keyword: "general constraints".
constexpr size_t KEYWORD_MAX = 19;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int lpkeyword(const char *token, size_t len) {
  if (len < 2 || len > KEYWORD_MAX) return -1;
  char low[KEYWORD_MAX + 1];
  for (size_t i = 0; i < len; i++) low[i] = lower(token[i]);
  low[len] = '\0';
  // Every keyword begins with one of these letters.
  if (!std::strchr("bcegilmprsu", low[0])) return -1;
  for (int k = 0; k < LP_NUMKEYWORDS; k++)
    if (SEPARATORS[k].text[0] == low[0] && std::strcmp(SEPARATORS[k].text, low) == 0) return k;
  return -1;
}

// ---------------------------------------------------------------------------
// Number texts.

namespace {

// Drops the zeros at the end of a fixed-point text, then a final point
// unless it is the first character.
void trimfixed(char *t) {
  size_t n = std::strlen(t);
  while (n > 0 && t[n - 1] == '0') t[--n] = '\0';
  if (n > 1 && t[n - 1] == '.') t[--n] = '\0';
}

// Drops the zeros just before the exponent letter.
void trimexponent(char *t) {
  char *e = std::strchr(t, 'e');
  if (!e) return;
  char *z = e;
  while (z > t && z[-1] == '0') z--;
  std::memmove(z, e, std::strlen(e) + 1);
}

// Formats with the conversion of printf ("%.*g", "%.*f" or "%.*e").
void format(char *t, size_t size, double x, std::chars_format f, int precision) {
  auto r = std::to_chars(t, t + size - 1, x, f, precision);
  *r.ptr = '\0';
}

bool readsback(const char *t, double x) { return lpstrtod(t, nullptr) == x; }

// Significant digits of the shortest text that reads back as x.
int shortestdigits(double x) {
  char s[64];
  auto r = std::to_chars(s, s + sizeof s, x, std::chars_format::scientific);
  int digits = 0;
  for (const char *c = s; c < r.ptr && *c != 'e'; c++) digits += *c >= '0' && *c <= '9';
  return digits;
}

}  // namespace

double lpstrtod(const char *text, const char **end) {
  const char *p = text;
  if (*p == '+' && p[1] != '-' && p[1] != '+') p++;
  // Hexadecimal forms, white space and whatever the fast conversion
  // refuses (ranges beyond a double included) go to the C library.
  bool simple = (*p >= '0' && *p <= '9') || *p == '-' || *p == '.' || *p == 'i' || *p == 'I' || *p == 'n' || *p == 'N';
  const char *h = *p == '-' ? p + 1 : p;
  if (simple && !(h[0] == '0' && (h[1] == 'x' || h[1] == 'X'))) {
    double v = 0;
    auto r = std::from_chars(p, p + std::strlen(p), v);
    if (r.ec == std::errc()) {
      if (end) *end = r.ptr;
      return v;
    }
  }
  char *stop = nullptr;
  double v = std::strtod(text, &stop);
  if (end) *end = stop;
  return v;
}

// The short text ("%g") when it reads back as the value itself; else
// about sixteen significant digits, fixed-point for moderate magnitudes;
// and when those do not read back exactly either, all seventeen. Every
// number of a file reads back as the value written, so that the file holds
// the same model.
void lpnumstr(char *buf, int valueform, double x) {
  char t[96];
  if (!std::isfinite(x)) {
    std::snprintf(t, sizeof t, "%g", x);
  } else if (shortestdigits(x) <= 6) {
    format(t, sizeof t, x, std::chars_format::general, 6);
  } else {
    double ax = std::fabs(x);
    if (ax >= 0.001 && ax < 1e6) {
      int prec = 16 - static_cast<int>(std::trunc(std::log10(10.0 * ax)));
      format(t, sizeof t, x, std::chars_format::fixed, prec > 0 ? prec : 0);
      trimfixed(t);
      if (!readsback(t, x)) format(t, sizeof t, x, std::chars_format::general, 17);
    } else {
      format(t, sizeof t, x, std::chars_format::scientific, 16);
      trimexponent(t);
    }
  }
  double v = lpstrtod(t, nullptr);
  const char *out = t;
  if (v == 1.0)
    out = valueform ? "1" : "";
  else if (v == -1.0)
    out = valueform ? "-1" : "-";
  else if (v == 0.0)
    out = "0";
  std::snprintf(buf, 101, "%s", out);
}

bool lpnumberlike(const char *text) {
  const char *end = nullptr;
  lpstrtod(text, &end);
  return end != text;
}
// ---------------------------------------------------------------------------
// Names.

bool lplabelname(const char *name, size_t maxlen) {
  if (!name || !name[0]) return false;
  size_t n = std::strlen(name);
  // Blanks, tabs, carriage returns and line ends separate tokens; a colon,
  // a backslash and a caret end them.
  return n <= maxlen && std::strcspn(name, " \t\r\n:\\^") == n;
}

namespace {

bool foldedis(const char *name, const char *lowertext) {
  size_t n = std::strlen(lowertext);
  if (std::strlen(name) != n) return false;
  for (size_t i = 0; i < n; i++)
    if (lower(name[i]) != lowertext[i]) return false;
  return true;
}

// Names the reader takes for the constant of an objective: "Constant",
// or "Constant" followed by a number.
bool constantname(const char *name) {
  if (std::strncmp(name, "Constant", 8) != 0) return false;
  return name[8] == '\0' || lpnumberlike(name + 8);
}

}  // namespace

bool lpcolumnname(const char *name, size_t maxlen) {
  if (!lplabelname(name, maxlen)) return false;
  // Signs begin terms, "<", "=" and ">" senses, brackets quadratic blocks,
  // "(" option groups and points.
  if (std::strchr("+-<=>[](", name[0])) return false;
  if (constantname(name) || std::strncmp(name, "__pwl(", 6) == 0) return false;
  // Separators of operand lists and of quadratic products.
  if (std::strcmp(name, ",") == 0 || std::strcmp(name, ")") == 0 || std::strcmp(name, "*") == 0) return false;
  if (lpkeyword(name, std::strlen(name)) >= 0) return false;
  // Two names in a list would join into a keyword.
  for (const char *first : {"user", "such", "lazy", "subject"})
    if (foldedis(name, first)) return false;
  return true;
}

}  // namespace tvk

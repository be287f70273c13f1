// The LP file format shared by the LP reader and writer: the keyword table
// and the sections it opens, the number texts of the writer, and the rules
// for the names the format can carry.
#pragma once

#include <cstddef>

namespace tvk {

struct Env;
struct Model;

// A token holds at most this many characters (an attached colon counted).
constexpr int LP_TOKENMAX = 255;

// Sections of an LP file; the value is also the order code of the section.
enum LpSection : int {
  LS_NONE = 0,
  LS_MULTIOBJ = 1,
  LS_OBJECTIVE = 2,
  LS_CONSTRAINTS = 3,
  LS_LAZY = 4,
  LS_CONES = 5,
  LS_BOUNDS = 6,
  LS_BINARIES = 7,
  LS_GENERALS = 8,
  LS_SEMIS = 9,
  LS_SOS = 10,
  LS_PWLOBJ = 11,
  LS_GENCONS = 12,
  LS_SCENARIO = 13,
  LS_SCENOBJ = 14,
  LS_SCENCONSTR = 15,
  LS_SCENBOUNDS = 16,
  LS_END = 17,
};

// What a keyword opens.
enum LpKeywordKind : int {
  LK_MIN,
  LK_MAX,
  LK_CONSTRAINTS,
  LK_LAZY,
  LK_CONES,
  LK_BOUNDS,
  LK_BINARIES,
  LK_GENERALS,
  LK_SEMIS,
  LK_SOS,
  LK_PWLOBJ,
  LK_GENCONS,
  LK_SCENARIO,
  LK_END,
};

constexpr int LP_NUMKEYWORDS = 38;

struct LpKeyword {
  const char *text;  // lower case
  int kind;          // LpKeywordKind
  int lazylevel;     // LK_LAZY: 1, 2, 3 or -1 (user cuts)
};

// The keyword table in its fixed order.
extern const LpKeyword SEPARATORS[LP_NUMKEYWORDS];

// Index in SEPARATORS of a token compared without letter case, or -1.
int lpkeyword(const char *token, size_t len);

// Number texts of the writer (buffer of at least 128 bytes): short where
// that reads back as the value, else as many digits as it takes to read
// back exactly. Coefficient form writes 1 as "" and -1 as "-"; value form
// as "1" and "-1".
void lpnumstr(char *buf, int valueform, double x);
inline void lpcoefstr(char *buf, double x) { lpnumstr(buf, 0, x); }
inline void lpvaluestr(char *buf, double x) { lpnumstr(buf, 1, x); }

// The number at the beginning of the text as the C library's conversion
// (strtod) reads it, hexadecimal forms and infinity and not-a-number words
// included; *end (may be null) past it, or the text when there is none.
double lpstrtod(const char *text, const char **end);

// Whether the text begins like a number (the number conversion takes at
// least one character of it).
bool lpnumberlike(const char *text);

// Names the format carries as they are. A label name (of a row, quadratic
// or general constraint, objective or scenario) is one token with room for
// its colon. A column name besides must not be read as anything but a
// name wherever it stands: no sign, sense, bracket or parenthesis first,
// no keyword or first word of a two-word keyword, no objective constant
// name and no piecewise-linear marker. (A name that reads as a number is
// taken for a name wherever the writer puts one.) maxlen is the longest
// length allowed.
bool lplabelname(const char *name, size_t maxlen);
bool lpcolumnname(const char *name, size_t maxlen);
// Longest label name: a token less its colon.
constexpr size_t LP_LABELMAX = LP_TOKENMAX - 1;
// Longest name of a column with a piecewise-linear objective, which is
// written inside "__pwl(...)".
constexpr size_t LP_PWLNAMEMAX = LP_TOKENMAX - 7;

// The LP reader: a new model from the LP file at path (*modelP, null on
// failure). 0 or the error code; format errors are logged with the line
// and leave only the code, a lack of memory records 10001 on env.
int lpreadmodel(Env *env, const char *path, Model **modelP);

}  // namespace tvk

// The LP reader's general constraints section and scenario sections.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/log.h"
#include "io/lpread.h"
#include "model/gcget.h"
#include "model/genconstr.h"
#include "nonlinear/nlexpr.h"
#include "runtime/malloc.h"
#include "runtime/stringmap.h"

namespace tvk {

namespace {

// Marks a number as not given: the parameter of EXPA, POW and SIGNPOW until powerargs sets it, and
// the spare slot of a function constraint.
constexpr double NOVALUE = 1e101;
// Stands for infinity in scenario bounds declared free. It is also the starting constant of MIN
// and, negated, of MAX, by which endchecks sees that no constant was read.
constexpr double INFBOUND = 1e30;
// Dense polynomial coefficients a file may ask for beyond its own bytes.
constexpr int64_t POLY_BUDGET = 1000000;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// False for a null token as well, so callers can test past the end of the file without a check of
// their own.
bool is(const LpToken *t, const char *text) { return t && std::strcmp(t->text, text) == 0; }
// True only for a token on the current line: neither the end of the file nor a line end counts.
bool present(const LpToken *t) { return t && !lpisnl(t); }
const char *textof(const LpToken *t) { return t ? t->text : "<EOF>"; }

// A text shorter than the prefix fails at its terminating zero, so no character past it is read.
// The prefix itself must already be in lower case.
bool foldedprefix(const char *text, const char *lowerprefix) {
  for (; *lowerprefix; text++, lowerprefix++)
    if (lower(*text) != *lowerprefix) return false;
  return true;
}

int toofew(LpReader *r) { return lpfail(r, "General function broken, too few tokens"); }
int noclose(LpReader *r) { return lpfail(r, "General function broken, missing closing bracket"); }

// A variable of a general constraint, created when new; a new one whose
// name reads as a number draws the warning of its role.
int gcvar(LpReader *r, const char *name, const char *role, int *col) {
  // Only a column created here can draw the warning; if a column called "3" already exists, using
  // it again stays silent.
  char copy[LP_TOKENMAX + 1];
  lpcopytext(copy, name);
  bool isnew;
  int rc = lpvar(r, copy, col, &isnew);
  if (!rc && isnew && lpnumberlike(copy)) logprintf(r->env, "Warning: read number '%s' as %s variable\n", copy, role);
  return rc;
}

// The text after the "(" that begins token 0: the rest of that token, or
// the next token when the "(" stands alone; *at is its window position.
int parenitem(LpReader *r, char *out, int *at) {
  // The caller must have seen that token 0 begins with "(". Nothing is consumed, so callers take
  // at + 1 tokens: "(x" gives "x" with at 0, while "(" and "x" as two tokens give "x" with at 1.
  const LpToken *t = lptok(r, 0);
  *at = 0;
  if (t->len > 1) {
    lpcopytext(out, t->text + 1);
    return 0;
  }
  const LpToken *u = lptok(r, 1);
  if (!present(u)) return toofew(r);
  lpcopytext(out, u->text);
  *at = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// The options group.

struct Options {
  // The values used when a constraint has no options group or leaves an option out, in the order
  // of OPTIONNAMES. given lets optionitem refuse an option that appears twice.
  double value[NUM_FUNC_OPTIONS] = {0, 0.01, 0.001, -1, -1};
  bool given[NUM_FUNC_OPTIONS] = {};
};

// Compared as lower case prefixes, and the first match wins. That works because no name here
// begins with another one; a new name must keep to this.
const char *const OPTIONNAMES[NUM_FUNC_OPTIONS] = {"funcpieces", "funcpiecelength", "funcpieceerror",
                                                   "funcpieceratio", "funcnonlinear"};

// One item Name=value; *closed when its value carried the ")".
int optionitem(LpReader *r, Options *o, const char *item, int *used, bool *closed) {
  // The item may be spaced in four ways: "FuncPieces=5", "FuncPieces= 5", "FuncPieces =5" and
  // "FuncPieces = 5". *used counts the tokens taken so far and so is also the window position of
  // the next one; the caller consumes them.
  int k = 0;
  while (k < NUM_FUNC_OPTIONS && !foldedprefix(item, OPTIONNAMES[k])) k++;
  if (k == NUM_FUNC_OPTIONS) return lpfail(r, "Invalid general function options or missing closing bracket, read %s", item);
  if (o->given[k]) return lpfail(r, "General function options appears multiple times, read %s", item);
  const char *rest = item + std::strlen(OPTIONNAMES[k]);
  const char *value = nullptr;
  const LpToken *next = lptok(r, *used);
  if (rest[0] == '=' && rest[1]) {
    value = rest + 1;
  } else if (rest[0] == '=') {
    if (!present(next)) return toofew(r);
    value = next->text;
    (*used)++;
  } else if (rest[0] == '\0') {
    if (!present(next) || next->text[0] != '=')
      return lpfail(r, "Missing '=' after general function option keyword, read %s", item);
    (*used)++;
    if (next->len > 1) {
      value = next->text + 1;
    } else {
      const LpToken *v = lptok(r, *used);
      if (!present(v)) return toofew(r);
      value = v->text;
      (*used)++;
    }
  } else {
    return lpfail(r, "Missing '=' after general function option keyword, read %s", item);
  }
  if (std::strcmp(value, ")") == 0) return lpfail(r, "Missing value after '=' in general function options, read \"%s\"", value);
  char text[LP_TOKENMAX + 1];
  // The copy can lose its ")" while value keeps the text as read for the error message. "5)" is
  // converted as "5" and closes the group.
  lpcopytext(text, value);
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == ')') {
    text[n - 1] = '\0';
    *closed = true;
  }
  double v = lpstrtod(text, nullptr);
  if (std::isnan(v)) return lpfail(r, "Invalid value in general function options, read \"%s\"", value);
  // These two options are later cast to int, so they are cut to whole numbers and held within 2e9
  // either way: 7.9 becomes 7 and 3e9 becomes 2e9.
  if (k == FO_PIECES || k == FO_NONLINEAR) v = v >= 2e9 ? 2e9 : v <= -2e9 ? -2e9 : std::trunc(v);
  o->value[k] = v;
  o->given[k] = true;
  return 0;
}

int options(LpReader *r, Options *o) {
  char item[LP_TOKENMAX + 1];
  int at;
  int rc = parenitem(r, item, &at);
  if (rc) return rc;
  // The first item may share its token with the "(" or follow it, so its token count depends on
  // parenitem; each later item begins as one token.
  int used = at + 1;
  for (;;) {
    bool closed = false;
    if ((rc = optionitem(r, o, item, &used, &closed))) return rc;
    lpconsume(r, used);
    if ((rc = lprefill(r))) return rc;
    if (closed) return 0;
    const LpToken *n = lptok(r, 0);
    if (!n) return toofew(r);
    // A ")" standing alone ends the group here, whereas one attached to a value was already
    // reported through closed.
    if (is(n, ")")) {
      lpconsume(r, 1);
      return lprefill(r);
    }
    // The text is copied out before the window moves on, since optionitem looks at the tokens
    // after it.
    lpcopytext(item, n->text);
    used = 1;
  }
}

// ---------------------------------------------------------------------------
// Operand lists.

// MAX, MIN, ABS, AND, OR and NORM after their "(": operands separated by
// "," and closed by ")". In MAX and MIN an unknown operand that reads as a
// number is a constant.
int operandlist(LpReader *r, int type, double *constant) {
  // Pushes the column of each operand to gcint, behind the resultant that simplegeneral put there.
  // *constant must come in with its starting value. For types other than MAX and MIN it is left
  // alone, which lets NORM pass its kind through it.
  bool numbers = type == GC_MAX || type == GC_MIN;
  int count = 0;
  for (;;) {
    int rc = lprefill(r);
    if (rc) return rc;
    const LpToken *t = lptok(r, 0);
    if (!t) return 0;
    // A ")" where an operand could stand also ends the list, so "( )" has no operands; endchecks
    // decides for which types that is an error.
    if (is(t, ")")) {
      lpconsume(r, 1);
      return 0;
    }
    double v;
    // A known column wins over a number: with a column named "5", the operand "5" is that variable
    // and not a constant.
    if (numbers && lpfindvar(r, t->text) < 0 && lpreadnum(t->text, &v)) {
      // Several constants fold into one. MAX with 3 and 7 starts at -1e30, goes to 3 and ends at
      // 7; MIN keeps the smallest in the same way.
      if (type == GC_MAX ? v > *constant : v < *constant) *constant = v;
    } else {
      if (type == GC_ABS && count == 1)
        return lpfail(r, "General ABS constraint can only have one operand variable, read '%s'", t->text);
      int col;
      if ((rc = numbers ? lpvar(r, t->text, &col, nullptr) : gcvar(r, t->text, "operand", &col))) return rc;
      if ((rc = lppushint(r, col))) return rc;
      count++;
    }
    lpconsume(r, 1);
    if ((rc = lprefill(r))) return rc;
    const LpToken *s = lptok(r, 0);
    if (!is(s, ",") && !is(s, ")"))
      return lpfail(r, "Missing separator ' , ' or end ' ) ' in general constraint, read '%s'", textof(s));
    lpconsume(r, 1);
    if (s->text[0] == ')') return 0;
  }
}

int norm(LpReader *r, double *which) {
  // The "(" before the kind is already consumed, so for "NORM ( 2 ) ( x , y )" the window begins
  // with "2", ")" and "(". The three are consumed together and operandlist starts at x.
  const LpToken *p = lptok(r, 0), *c = lptok(r, 1), *o = lptok(r, 2);
  if (!c || c->text[0] != ')') return lpfail(r, "Norm missing closing bracket");
  if (!o || o->text[0] != '(') return lpfail(r, "Norm missing opening bracket");
  if (p->text[0] >= '0' && p->text[0] <= '2')
    *which = static_cast<double>(std::strtol(p->text, nullptr, 10));
  else if (foldedprefix(p->text, "inf"))
    *which = 1e100;
  else
    return lpfail(r, "Unrecognized norm");
  lpconsume(r, 3);
  return operandlist(r, GC_NORM, which);
}

// Reads "x ) : (x1, y1) (x2, y2) ..." after the opening bracket and appends the argument, the
// number of points, all x values and then all y values.
int pwl(LpReader *r) {
  const LpToken *x = lptok(r, 0);
  if (!present(x)) return lpfail(r, "Missing closing character ' ) ' in general constraint, read '%s'", textof(x));
  int col;
  int rc = gcvar(r, x->text, "operand", &col);
  if (rc) return rc;
  lpconsume(r, 1);
  if ((rc = lprefill(r))) return rc;
  const LpToken *c = lptok(r, 0);
  if (!is(c, ")")) return lpfail(r, "Missing closing character ' ) ' in general constraint, read '%s'", textof(c));
  const LpToken *s = lptok(r, 1);
  if (!is(s, ":")) return lpfail(r, "Missing separator ' : ' in general constraint, read '%s'", textof(s));
  lpconsume(r, 2);
  if ((rc = lprefill(r))) return rc;
  // The points go through two scratch lists of the reader because the stored form keeps x and y
  // apart: (0, 0) (1, 2) (3, 2) is stored as 0 1 3 0 2 2. Their number is known only after the
  // loop.
  LpVec<double> &xs = r->tval, &ys = r->tqval;
  xs.n = ys.n = 0;
  for (const LpToken *t = lptok(r, 0); t && t->text[0] == '('; t = lptok(r, 0)) {
    double px, py;
    if ((rc = lppoint(r, &px, &py))) return rc;
    if ((rc = lppush(r, xs, px, 101)) || (rc = lppush(r, ys, py, 101))) return rc;
  }
  if ((rc = lppushint(r, col)) || (rc = lppushint(r, static_cast<int>(xs.n)))) return rc;
  for (int64_t k = 0; k < xs.n; k++)
    if ((rc = lppushdbl(r, xs[k]))) return rc;
  for (int64_t k = 0; k < ys.n; k++)
    if ((rc = lppushdbl(r, ys[k]))) return rc;
  return 0;
}

// The nodes of an NL expression: "( OPCODE , data , parent )" each.
int nlnode(LpReader *r) {
  // All seven tokens are looked at before any is consumed. nl calls this only when token 0 begins
  // with "(", so t[0] is not null; the others are tested in turn, each error naming the token
  // before the gap.
  const LpToken *t[7];
  for (int i = 0; i < 7; i++) t[i] = lptok(r, i);
  if (!is(t[0], "(")) return lpfail(r, "Expected opening ' ( ' in general constraint NL, read '%s'", t[0]->text);
  if (!present(t[1])) return lpfail(r, "Missing opcode after '%s' in general constraint NL", t[0]->text);
  int op = opcodefromname(t[1]->text);
  if (op < 0) return lpfail(r, "Unknown opcode ' %s ' in general constraint NL", t[1]->text);
  if (!present(t[2])) return lpfail(r, "Missing separator after '%s' in general constraint NL", t[1]->text);
  if (!is(t[2], ",")) return lpfail(r, "Expected separator ' , ' in general constraint NL, read '%s'", t[2]->text);
  if (!present(t[3])) return lpfail(r, "Missing data after '%s' in general constraint NL", t[2]->text);
  double data = 0;
  // A variable node carries its column index in the double data list, where an int is held
  // exactly. Other opcodes need a number that fills the whole token and is not NaN.
  if (op == OP_VARIABLE) {
    int col;
    int rc = gcvar(r, t[3]->text, "operand", &col);
    if (rc) return rc;
    data = col;
  } else if (!lpwholenum(t[3]->text, &data) || std::isnan(data)) {
    return lpfail(r, "Invalid data value in general constraint NL, read '%s'", t[3]->text);
  }
  if (!present(t[4])) return lpfail(r, "Missing separator after '%s' in general constraint NL", t[3]->text);
  if (!is(t[4], ",")) return lpfail(r, "Expected separator ' , ' in general constraint NL, read '%s'", t[4]->text);
  if (!present(t[5])) return lpfail(r, "Missing parent value after '%s' in general constraint NL", t[4]->text);
  double parent;
  // Whole and between -1 and 2e9, so the cast to int below loses nothing.
  if (!lpwholenum(t[5]->text, &parent) || parent != std::trunc(parent) || parent < -1 || parent > 2e9)
    return lpfail(r, "Invalid parent value in general constraint NL, read '%s'", t[5]->text);
  if (!present(t[6])) return lpfail(r, "Missing closing parentheses after '%s' in general constraint NL", t[5]->text);
  if (!is(t[6], ")")) return lpfail(r, "Expected closing ' ) ' in general constraint NL, read '%s'", t[6]->text);
  int rc = lppushint(r, op);
  if (!rc) rc = lppushint(r, static_cast<int>(parent));
  if (!rc) rc = lppushdbl(r, data);
  if (rc) return rc;
  lpconsume(r, 7);
  return lprefill(r);
}

int nl(LpReader *r, const Options &o) {
  const LpToken *s = lptok(r, 0);
  if (!is(s, ":")) return lpfail(r, "Missing separator ' : ' in general constraint, read '%s'", textof(s));
  lpconsume(r, 1);
  int rc = lprefill(r);
  // Position of the node count, one past the FuncNonlinear value pushed next. The count is written
  // there after the loop, by index, because the pushes for the nodes can move the list's storage.
  // Together with the resultant this gives the header that addnl expects.
  int64_t countat = r->gcint.n + 1;
  if (!rc) rc = lppushint(r, static_cast<int>(o.value[FO_NONLINEAR]));
  if (!rc) rc = lppushint(r, 0);
  int nodes = 0;
  for (const LpToken *t = lptok(r, 0); !rc && t && t->text[0] == '('; t = lptok(r, 0)) {
    rc = nlnode(r);
    nodes++;
  }
  if (!rc) r->gcint[countat] = nodes;
  return rc;
}

// ---------------------------------------------------------------------------
// Function constraints.

// The argument "( x )" of a one-argument function. A ")" standing alone
// after the argument closes it, so that a name holding ")" keeps it;
// otherwise the first ")" in the argument's text does.
int funcarg(LpReader *r, int *col) {
  // Accepts "(x)" as one token and "( x )" as three. In the first case the argument text is "x)"
  // and is cut at the bracket; in the second the separate ")" adds one to the tokens used. "()"
  // leaves an empty text and fails as too few tokens.
  const LpToken *t = lptok(r, 0);
  if (!t || t->text[0] != '(') return lpfail(r, "Missing '(', read %s", textof(t));
  char arg[LP_TOKENMAX + 1];
  int at;
  int rc = parenitem(r, arg, &at);
  if (rc) return rc;
  int used = at + 1;
  if (is(lptok(r, at + 1), ")")) {
    used++;
  } else {
    char *close = std::strchr(arg, ')');
    if (!close) return noclose(r);
    *close = '\0';
  }
  if (!arg[0]) return toofew(r);
  if ((rc = gcvar(r, arg, "resultant", col))) return rc;
  lpconsume(r, used);
  return lprefill(r);
}

int badnumber(LpReader *r, const char *text) {
  return lpfail(r, "Cannot parse general function constraint, found \"%s\" expected a (valid) number", text);
}

// "( a ^ x )" of EXPA, "( x ^ a )" of POW and SIGNPOW.
int powerargs(LpReader *r, int type, int *col, double *a) {
  // In "(2 ^ x)" the tokens are "(2", "^" and "x)": first is "2", the caret is at position 1,
  // second loses its bracket and three tokens are consumed. With brackets standing alone, five
  // are.
  const LpToken *t = lptok(r, 0);
  if (!t || t->text[0] != '(') return lpfail(r, "Missing '(', read %s", textof(t));
  char first[LP_TOKENMAX + 1], second[LP_TOKENMAX + 1];
  int at;
  int rc = parenitem(r, first, &at);
  if (rc) return rc;
  at++;
  const LpToken *caret = lptok(r, at), *s = lptok(r, at + 1);
  if (!present(caret) || !present(s)) return toofew(r);
  if (!is(caret, "^")) return badnumber(r, caret->text);
  lpcopytext(second, s->text);
  int used = at + 2;
  if (is(lptok(r, used), ")")) {
    used++;
  } else {
    size_t n = std::strlen(second);
    if (n < 2 || second[n - 1] != ')') return noclose(r);
    second[n - 1] = '\0';
  }
  // Only here do the types differ: EXPA has the number in front of the caret, POW and SIGNPOW
  // behind it.
  const char *number = type == GC_EXPA ? first : second;
  const char *var = type == GC_EXPA ? second : first;
  if (!lpreadnum(number, a)) return badnumber(r, number);
  if ((rc = lpvar(r, var, col, nullptr))) return rc;
  lpconsume(r, used);
  return lprefill(r);
}

// The base of "LOG_a": in the type token after "LOG_", or the next token.
int logbase(LpReader *r, double *a) {
  // gentype left this token in place. "LOG_" has length 4, so a longer token carries the base
  // itself, while a bare one is consumed and the base taken from the token after it.
  const LpToken *t = lptok(r, 0);
  char base[LP_TOKENMAX + 1];
  if (t->len == 4) {
    lpconsume(r, 1);
    t = lptok(r, 0);
    if (!present(t)) return lpfail(r, "Last line broken, invalid value or missing base, read \"%s\"", textof(t));
    lpcopytext(base, t->text);
  } else {
    lpcopytext(base, t->text + 4);
  }
  char *paren = std::strchr(base, '(');
  // In "LOG_10(x)" the base text is cut to "10" and the token at its bracket, position 6, so that
  // funcarg finds "(x)" next. Without a bracket the whole token goes.
  if (paren) {
    *paren = '\0';
    lpcuttoken(r, 0, static_cast<int>(std::strchr(lptok(r, 0)->text, '(') - lptok(r, 0)->text));
  } else {
    lpconsume(r, 1);
  }
  if (!lpreadnum(base, a) || *a == 0.0)
    return lpfail(r, "Last line broken, invalid value or missing base, read \"%s\"", base);
  return lprefill(r);
}

// One term of a polynomial from the items of its line (the first item may
// be the rest of the "(" token): [sign] [coefficient] x [^ k], or [sign] c
// for the constant; a ")" at the end of the last item or standing after
// it ends the polynomial. *used items taken.
struct PolyRead {
  // The defaults describe a bare "x", coefficient 1 and exponent 1, so polyterm sets only what the
  // text gives. var stays empty for a constant term.
  double coef = 1.0;
  int exponent = 1;
  char var[LP_TOKENMAX + 1] = "";
  bool done = false;
  int used = 0;
};

bool stripclose(char *item) {
  size_t n = std::strlen(item);
  if (n == 0 || item[n - 1] != ')') return false;
  item[n - 1] = '\0';
  return true;
}

int polyterm(LpReader *r, char items[][LP_TOKENMAX + 1], int n, PolyRead *t) {
  // i walks over the items and ends as the number used. "- 3 x ^ 2" gives coefficient -3, variable
  // x, exponent 2 and used 5.
  int i = 0;
  double sign = 1.0;
  if (i < n && (items[i][0] == '+' || items[i][0] == '-')) {
    sign = items[i][0] == '-' ? -1.0 : 1.0;
    if (items[i][1] == '\0')
      i++;
    else
      std::memmove(items[i], items[i] + 1, std::strlen(items[i]));
  }
  if (i >= n) return toofew(r);
  auto closer = [&](int k) { return k < n && std::strcmp(items[k], ")") == 0; };
  double num;
  if (lpreadnum(items[i], &num)) {
    if (!std::isfinite(num)) return lpfail(r, "Infinite coefficient in expression");
    size_t len = std::strlen(items[i]);
    // A number is the constant term only when the closing bracket follows, attached or alone, and
    // it then ends the polynomial with exponent 0. Any other number is a coefficient and needs a
    // variable after it.
    bool attached = items[i][len - 1] == ')';
    t->coef = sign * num;
    if (attached || closer(i + 1)) {
      t->exponent = 0;
      t->done = true;
      t->used = attached ? i + 1 : i + 2;
      return 0;
    }
    if (++i >= n) return toofew(r);
  } else {
    t->coef = sign;
  }
  std::memcpy(t->var, items[i], std::strlen(items[i]) + 1);
  i++;
  bool attached;
  if (i < n && std::strcmp(items[i], "^") == 0) {
    if (i + 1 >= n) return toofew(r);
    attached = stripclose(items[i + 1]);
    double e;
    // The upper limit keeps the cast to int in range; poly applies a tighter one to the degree.
    if (!lpwholenum(items[i + 1], &e) || e < 0 || e != std::trunc(e) || e > 2e9)
      return lpfail(r, "Expected positive integer exponent, read \"%s\"", items[i + 1]);
    t->exponent = static_cast<int>(e);
    i += 2;
  } else {
    // The variable was the term's last item.
    attached = stripclose(t->var);
  }
  // The bracket may also stand alone after the variable or the exponent; it then counts as one
  // more item used.
  if (!attached && closer(i)) {
    attached = true;
    i++;
  }
  // Catches a ")" where the variable should be: it was taken as the name and stripped to nothing.
  if (!t->var[0]) return toofew(r);
  t->done = attached;
  t->used = i;
  return 0;
}

int poly(LpReader *r, int resultant, int *argcol) {
  const LpToken *t = lptok(r, 0);
  if (!t || t->text[0] != '(') return lpfail(r, "Missing '(', read %s", textof(t));
  if (t->len == 1 && lpavail(r) < 3) return toofew(r);
  // One row more than the window, since the text split off the "(" token can come on top of a
  // window of tokens.
  char items[LP_WINDOW + 1][LP_TOKENMAX + 1];
  // Text attached to the "(" becomes item 0 of the first term although its token is consumed at
  // once. That is why one item fewer is consumed after that term.
  bool pending = t->len > 1;
  if (pending) lpcopytext(items[0], t->text + 1);
  lpconsume(r, 1);
  // The terms are left in these two scratch lists, from which funcdata copies them after this
  // returns.
  LpVec<int> &exps = r->tind;
  LpVec<double> &coefs = r->tval;
  exps.n = coefs.n = 0;
  int arg = -1, rc = 0;
  // addfunc later allocates a coefficient for every power up to the degree, so a short file could
  // otherwise demand a huge array. A file counted at 1000 bytes may go up to, but not reach,
  // degree 1100000.
  int64_t budget = POLY_BUDGET + 100 * static_cast<int64_t>(r->w.in.bytes);
  for (bool done = false; !done;) {
    if ((rc = lprefill(r))) return rc;
    int n = pending ? 1 : 0;
    for (int k = 0; present(lptok(r, k)); k++) lpcopytext(items[n++], lptok(r, k)->text);
    PolyRead term;
    if ((rc = polyterm(r, items, n, &term))) return rc;
    done = term.done;
    if (term.var[0]) {
      int col;
      if (arg < 0) {
        if ((rc = gcvar(r, term.var, "resultant", &col))) return rc;
        // The first variable fixes the argument and later terms must name the same column. They
        // are only looked up, so a misspelled name creates no column.
        arg = col;
      } else if ((col = lpfindvar(r, term.var)) != arg) {
        return lpfail(r, "Expected variable %d, found token \"%s\" = %d", arg, term.var, col);
      }
    }
    // Strictly decreasing, so equal exponents are refused too. This makes the first exponent the
    // degree, which the limit check below and addfunc both rely on.
    if (exps.n > 0 && term.exponent >= exps[exps.n - 1])
      return lpfail(r, "Exponents need to be ordered decreasingly, read \"%d\" as exponent but last one was %d",
                    term.exponent, exps[exps.n - 1]);
    if (exps.n == 0 && term.exponent >= budget) return lpfail(r, "Polynomial degree %d too large", term.exponent);
    if (term.coef == 0.0) logprintf(r->env, "Read zero coefficient in general function polynomial\n");
    if ((rc = lppush(r, exps, term.exponent, 100)) || (rc = lppush(r, coefs, term.coef, 100))) return rc;
    lpconsume(r, term.used - (pending ? 1 : 0));
    pending = false;
  }
  if (arg < 0) {
    logprintf(r->env, "Warning: Missing variable in general polynomial function\n");
    // A polynomial of only a constant, such as "(5)", has no argument of its own, and the
    // resultant fills the slot.
    arg = resultant;
  }
  *argcol = arg;
  return lprefill(r);
}

// The integer and double data of a function constraint: resultant,
// argument, FuncPieces, FuncNonlinear (then the terms of POLY); a, the
// three piece options, a spare slot (then the POLY coefficients).
int funcdata(LpReader *r, int type, int resultant, const Options &o) {
  int arg = -1, rc = 0;
  double a = type == GC_EXPA || type == GC_POW || type == LP_GC_SIGNPOW ? NOVALUE : 0.0;
  if (type == GC_POLY) {
    rc = poly(r, resultant, &arg);
  } else if (type == GC_EXPA || type == GC_POW || type == LP_GC_SIGNPOW) {
    rc = powerargs(r, type, &arg, &a);
  } else {
    // The token still begins with "log_" only when gentype left it for its base; logbase must take
    // it before funcarg looks for the bracket.
    if (type == GC_LOGA && lptok(r, 0) && foldedprefix(lptok(r, 0)->text, "log_")) rc = logbase(r, &a);
    if (!rc) rc = funcarg(r, &arg);
  }
  if (rc) return rc;
  // Both arrays are read by position in addfunc, so their order has to change there as well.
  const int ints[] = {resultant, arg, static_cast<int>(o.value[FO_PIECES]), static_cast<int>(o.value[FO_NONLINEAR])};
  for (int v : ints)
    if ((rc = lppushint(r, v))) return rc;
  const double dbls[] = {a, o.value[FO_PIECELENGTH], o.value[FO_PIECEERROR], o.value[FO_PIECERATIO], NOVALUE};
  for (double v : dbls)
    if ((rc = lppushdbl(r, v))) return rc;
  if (type != GC_POLY) return 0;
  // POLY appends its number of terms, then the exponents to the integers and the coefficients to
  // the doubles. Three terms make 4 + 1 + 3 = 8 integers and 5 + 3 = 8 doubles.
  int64_t n = r->tind.n;
  if ((rc = lppushint(r, static_cast<int>(n)))) return rc;
  for (int64_t k = 0; k < n; k++)
    if ((rc = lppushint(r, r->tind[k])) || (rc = lppushdbl(r, r->tval[k]))) return rc;
  return 0;
}

// The type token: its type code (LOGA for "LOG_" and a base), with a "("
// attached cut off to begin the next token, or the token consumed.
int gentype(LpReader *r, int *type) {
  const LpToken *t = lptok(r, 0);
  if (!present(t)) return lpfail(r, "Missing general function type specifier, read %s", textof(t));
  char name[10];
  int n = 0;
  // At most nine characters are compared, in upper case, up to a bracket or blank, so "max(" is
  // looked up as "MAX".
  while (n < 9 && t->text[n] && t->text[n] != '(' && t->text[n] != ' ' && t->text[n] != '\t') {
    name[n] = upper(t->text[n]);
    n++;
  }
  name[n] = '\0';
  *type = genconstrtypefromname(name);
  if (*type < 0) {
    if (!foldedprefix(t->text, "log_")) return lpfail(r, "Missing general function type specifier, read %s", t->text);
    *type = GC_LOGA;
    return 0;  // the base is read with the argument
  }
  const char *paren = std::strchr(t->text, '(');
  if (paren)
    lpcuttoken(r, 0, static_cast<int>(paren - t->text));
  else
    lpconsume(r, 1);
  return lprefill(r);
}

int simplegeneral(LpReader *r, int type, int resultant) {
  // gentype leaves the bracket as the next token whether or not it was attached to the type name.
  if (!is(lptok(r, 0), "(")) return lpfail(r, "Missing ' ( ' in general constraint, read '%s'", textof(lptok(r, 0)));
  lpconsume(r, 1);
  if (type == GC_INDICATOR) return lpfail(r, "Parsing of this general constraint type not implemented");
  int rc = lppushint(r, resultant);
  if (rc) return rc;
  double &constant = r->gcconst[r->gcconst.n - 1];
  // Starting values that a constant operand replaces. endchecks recognises them when none did.
  if (type == GC_MAX) constant = -INFBOUND;
  if (type == GC_MIN) constant = INFBOUND;
  if (type == GC_PWL) return pwl(r);
  if (type == GC_NORM) {
    double which = 0;
    rc = norm(r, &which);
    // NORM has no constant of its own, so the slot tells which norm it is.
    r->gcconst[r->gcconst.n - 1] = which;
    return rc;
  }
  double c = constant;
  rc = operandlist(r, type, &c);
  r->gcconst[r->gcconst.n - 1] = c;
  return rc;
}

// Runs after the data is stored and judges it by count. The resultant is one integer, so ni < 2
// means no operand. For PWL the third integer is the number of points pushed by pwl.
int endchecks(LpReader *r, int type, int64_t intbeg, int64_t dblbeg) {
  int64_t ni = r->gcint.n - intbeg;
  if (ni == 0) return lpfail(r, "Error, read empty general constraint or wrongly placed '::'");
  if (type == GC_PWL && r->gcint[intbeg + 2] < 2) return lpfail(r, "Error, less than 2 points for PWL constraint");
  if (type == GC_ABS && ni < 2) return lpfail(r, "Error, read general ABS constraint with no operands");
  double c = r->gcconst[r->gcconst.n - 1];
  // A MAX of constants alone is accepted: 3 and 7 leave ni at 1 and c at 7. An empty list leaves c
  // at the starting value and fails.
  if ((type == GC_MAX || type == GC_MIN) && ni < 2 && std::fabs(c) >= INFBOUND)
    return lpfail(r, "Error, read general MIN or MAX constraint with no operands and no finite constant");
  (void)dblbeg;
  return 0;
}

}  // namespace

// The data of a general constraint goes through these two, which also hold the lists to
// LP_TERMLIMIT.
int lppushint(LpReader *r, int v) { return lppush(r, r->gcint, v, 100, LP_TERMLIMIT); }
int lppushdbl(LpReader *r, double v) { return lppush(r, r->gcdbl, v, 100, LP_TERMLIMIT); }

// Opens a constraint by adding one entry to each of the parallel lists. The two begins are the
// current data lengths, so this must run before any of the constraint's data is pushed. Constant 0
// and sense '=' stand until something replaces them.
int lpstartgenconstr(LpReader *r, const char *name, int type) {
  char *copy = lpcopyname(r, name, LP_TOKENMAX);
  if (!copy) return LP_NOMEM;
  int rc = lppush(r, r->gcname, copy, 51);
  if (!rc) rc = lppush(r, r->gctype, type, 51);
  if (!rc) rc = lppush(r, r->gcintbeg, r->gcint.n, 51);
  if (!rc) rc = lppush(r, r->gcdblbeg, r->gcdbl.n, 51);
  if (!rc) rc = lppush(r, r->gcconst, 0.0, 51);
  if (!rc) rc = lppush(r, r->gcsense, '=', 51);
  return rc;
}

// Reads "label: (options) resultant = TYPE ...". Options are created anew, so those of one
// constraint do not carry over to the next. The resultant is resolved before the type is known and
// pushed by the branch that handles the type.
int lpreadgenconstr(LpReader *r) {
  char label[LP_TOKENMAX + 1];
  int rc = lpreadlabel(r, label);
  if (rc) return rc;
  Options o;
  const LpToken *t = lptok(r, 0);
  if (t && t->text[0] == '(' && (rc = options(r, &o))) return rc;
  t = lptok(r, 0);
  if (!present(t)) return lpfail(r, "Last line broken or missing '=', a space or a resultant variable, read %s", textof(t));
  int resultant;
  if ((rc = gcvar(r, t->text, "resultant", &resultant))) return rc;
  lpconsume(r, 1);
  if ((rc = lprefill(r))) return rc;
  t = lptok(r, 0);
  if (!t || t->text[0] != '=')
    return lpfail(r, "Last line broken or missing '=', a space or a resultant variable, read %s", textof(t));
  lpconsume(r, 1);
  if ((rc = lprefill(r))) return rc;
  int type = -1;
  if ((rc = gentype(r, &type))) return rc;
  if ((rc = lpstartgenconstr(r, label, type))) return rc;
  // Taken after the constraint is opened and before its data, so endchecks sees only what this
  // constraint added.
  int64_t intbeg = r->gcint.n, dblbeg = r->gcdbl.n;
  // The split relies on the numeric order of the type codes: those up to GC_PWL other than NL take
  // operands or points, and those above are functions with piece options.
  if (type <= GC_PWL && type != GC_NL) {
    rc = simplegeneral(r, type, resultant);
  } else if (type == GC_NL) {
    rc = lppushint(r, resultant);
    if (!rc) rc = nl(r, o);
  } else {
    rc = funcdata(r, type, resultant, o);
  }
  if (!rc) rc = endchecks(r, type, intbeg, dblbeg);
  return rc;
}

// ---------------------------------------------------------------------------
// Scenarios.

namespace {

// The mark lists grow with the columns and rows.
int markroom(LpReader *r, LpVec<int> &marks, int64_t need) {
  // A mark holds the number of the last scenario that changed the item, with 0 for none. Growing
  // adds zeros and keeps the earlier marks, so nothing has to be cleared between scenarios.
  if (marks.n >= need) return 0;
  int rc = lpreserve(r, marks, need, 50, LP_ITEMLIMIT);
  if (rc) return rc;
  for (int64_t k = marks.n; k < need; k++) marks[k] = 0;
  marks.n = need;
  return 0;
}

// Counts from 1, because the scenario's name is already in the list. The first scenario is
// therefore 1, which never equals an unset mark.
int scenno(const LpReader *r) { return static_cast<int>(r->scenname.n); }

// Index and value lie in parallel lists. The change belongs to the latest scenario, whose begin
// lpreadscenname recorded.
int addchange(LpReader *r, int list, int index, double value) {
  int rc = lppush(r, r->scenind[list], index, 50);
  return rc ? rc : lppush(r, r->scenval[list], value, 50);
}

}  // namespace

int lpreadscenname(LpReader *r) {
  const LpToken *t = lptok(r, 0);
  char *name = lpcopyname(r, t->text, LP_TOKENMAX - 1);
  if (!name) return LP_NOMEM;
  int rc = lppush(r, r->scenname, name, 10);
  // The current length of each change list is where the new scenario begins and the previous one
  // ends. It has to be recorded before the first change is added.
  for (int l = 0; !rc && l < LP_NUMSCEN; l++) rc = lppush(r, r->scenbeg[l], r->scenind[l].n, 50);
  if (rc) return rc;
  lpconsume(r, 1);
  r->wantscenname = false;
  return 0;
}

int lpreadscenobj(LpReader *r) {
  char label[LP_TOKENMAX + 1];
  int rc = lpreadlabel(r, label);
  if (!rc) rc = markroom(r, r->markobj, r->colname.n);
  if (rc) return rc;
  int s = scenno(r);
  // Tokens alternate between variable and coefficient: waiting holds the column whose coefficient
  // comes next, or -1 when a variable is due. In "x 3 y -1" it is set at x, cleared at 3, and so
  // on.
  int waiting = -1;
  for (;;) {
    if ((rc = lprefill(r))) return rc;
    const LpToken *t = lptok(r, 0);
    // A keyword ends the section and is left in the window for the caller. A variable still
    // without its coefficient is an error there.
    if (!t || t->keyword >= 0) {
      if (waiting >= 0) return lpfail(r, "Missing objective coefficient for a variable in scenario %d\n", s);
      return 0;
    }
    if (waiting < 0) {
      waiting = lpfindvar(r, t->text);
      if (waiting < 0) return lpfail(r, "Unknown variable %s in scenario %d objective\n", t->text, s);
      if (r->markobj[waiting] == s)
        return lpfail(r, "Objective of variable %s appears twice in scenario %d\n", t->text, s);
    } else {
      double v;
      // Infinite values and NaN are refused along with texts that are not numbers.
      if (!lpreadnum(t->text, &v) || !std::isfinite(v)) return lpfail(r, "%s", "");
      if ((rc = addchange(r, LP_SCENOBJ, waiting, v))) return rc;
      r->markobj[waiting] = s;
      waiting = -1;
    }
    lpconsume(r, 1);
  }
}

int lpreadscenrows(LpReader *r) {
  int rc = markroom(r, r->markrhs, r->rowsense.n);
  if (rc) return rc;
  int s = scenno(r);
  for (;;) {
    if ((rc = lprefill(r))) return rc;
    const LpToken *t = lptok(r, 0);
    if (!t || t->keyword >= 0) return 0;
    char label[LP_TOKENMAX + 1];
    char first[LP_TOKENMAX + 1];
    // Kept for the error message: without a label the label text is empty, and the message names
    // the token found instead.
    lpcopytext(first, t->text);
    if ((rc = lpreadlabel(r, label))) return rc;
    int row = label[0] ? strmapfind(r->rowmap, label) : -1;
    if (row < 0) return lpfail(r, "Unknown row %s in scenario %d\n", label[0] ? label : first, s);
    // rowlazy is read only when the file has lazy rows; otherwise each row counts as ordinary.
    // Positive levels are lazy constraints, negative ones user cuts.
    int lazy = r->haslazy ? r->rowlazy[row] : 0;
    if (lazy > 0) return lpfail(r, "Lazy row %s in scenario %d not allowed\n", label, s);
    if (lazy < 0) return lpfail(r, "User cut %s in scenario %d not allowed\n", label, s);
    if (r->markrhs[row] == s) return lpfail(r, "Right hand side of constraint %s appears twice in scenario %d\n", label, s);
    const LpToken *u = lptok(r, 0);
    if (!u || (u->text[0] != '<' && u->text[0] != '=' && u->text[0] != '>'))
      return lpfail(r, "Expected constraint sense in scen %d row %s\n", s, label);
    char sense;
    double rhs;
    if ((rc = lpsenserhs(r, &sense, &rhs))) return rc;
    // A scenario can change only the right-hand side, so the sense must repeat that of the row.
    if (sense != r->rowsense[row])
      return lpfail(r, "Constraint sense %c does not match scenario constraint sense %c of row %s\n", r->rowsense[row],
                    sense, label);
    if ((rc = addchange(r, LP_SCENRHS, row, rhs))) return rc;
    r->markrhs[row] = s;
  }
}

int lpreadscenbounds(LpReader *r) {
  // Lower and upper bounds have separate marks, so a scenario may give them on two lines, but
  // neither of them twice.
  int rc = markroom(r, r->marklb, r->colname.n);
  if (!rc) rc = markroom(r, r->markub, r->colname.n);
  if (rc) return rc;
  int s = scenno(r);
  for (;;) {
    if ((rc = lprefill(r))) return rc;
    const LpToken *t = lptok(r, 0);
    if (!t || t->keyword >= 0) return 0;
    int ntok = lpboundtokens(r);
    LpBound b;
    // Leaves 2, 3 and 5 tokens, as in "x free", "x <= 4" and "0 <= x <= 4".
    if (ntok == 0 || ntok == 1 || ntok == 4 || ntok > 5)
      return lpfail(r, "Wrong format in scenario bound section of scenario %d\n", s);
    if (lpclassifybound(r, ntok, &b)) return lpfail(r, "%s", "");
    int col = lpfindvar(r, b.var);
    if (col < 0) return lpfail(r, "Unknown column %s in scenario %d\n", b.var, s);
    char text[LP_TOKENMAX + 1];
    double v;
    // A free variable uses up both marks, so any other bound for it in the same scenario, before
    // or after, is reported as a repeat.
    if (b.free) {
      if (r->marklb[col] == s || r->markub[col] == s)
        return lpfail(r, "Variable %s appears twice in scenario %d\n", b.var, s);
      if ((rc = addchange(r, LP_SCENLB, col, -INFBOUND)) || (rc = addchange(r, LP_SCENUB, col, INFBOUND))) return rc;
      r->marklb[col] = r->markub[col] = s;
    }
    if (b.lower) {
      if (r->marklb[col] == s) return lpfail(r, "Lower bound of variable %s appears twice in scenario %d\n", b.var, s);
      lpcopytext(text, b.lower);
      if (!lpboundvalue(text, &v)) return lpfail(r, "%s", "");
      if ((rc = addchange(r, LP_SCENLB, col, v))) return rc;
      r->marklb[col] = s;
    }
    if (b.upper) {
      if (r->markub[col] == s) return lpfail(r, "Upper bound of variable %s appears twice in scenario %d\n", b.var, s);
      lpcopytext(text, b.upper);
      if (!lpboundvalue(text, &v)) return lpfail(r, "%s", "");
      if ((rc = addchange(r, LP_SCENUB, col, v))) return rc;
      r->markub[col] = s;
    }
    // The token behind the bound is taken along with it; at the end of the file there is none, and
    // only the bound's own tokens are consumed.
    lpconsume(r, lptok(r, ntok) ? ntok + 1 : ntok);
  }
}

}  // namespace tvk

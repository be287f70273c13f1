// Lines, fields, numbers and names of the MPS reader: the bounded routines
// every section reads its data through.
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/errors.h"
#include "env/log.h"
#include "io/mpsparse.h"
#include "lp/lp.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// INT_MIN cannot collide with the other bucket values of buildnameindex: -1 for an empty bucket, a
// name index of 0 or more, and a negated list offset, which is at least -INT_MAX.
constexpr int BUCKET_SINGLE = INT_MIN;  // while building: one name in the bucket

using ull = unsigned long long;

// Separates fields inside a line. Carriage returns and other trailing white space need no test
// here, because mpsreadline trims them with iswhite before the line is split.
bool isblank(char c) { return c == ' ' || c == '\t'; }
bool iswhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
// mpscolumnline uses this on the first character of a field to tell a name from a number; a word
// such as "inf" counts as a letter, while "-inf" does not.
bool isletter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Free field k (shorter than MPS_NAMELEN, as mpssplitfields ensures) into out.
void copyfield(char *out, const MpsReader *r, int k) {
  // The extra byte is the terminator that mpssplitfields wrote into fieldtext behind the field.
  std::memcpy(out, r->field[k], static_cast<size_t>(r->fieldlen[k]) + 1);
}

// Powers of ten that are exact doubles.
constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int POW10MAX = 22;
constexpr uint64_t EXACTMANTISSA = uint64_t{1} << 53;

// Digits of a decimal into *m, counting them in *count and the significant
// ones in *digits; false when there are more than 19 of those (m would
// overflow).
bool decimaldigits(const char **p, uint64_t *m, int *digits, int *count) {
  const char *s = *p;
  for (; *s >= '0' && *s <= '9'; s++) {
    (*count)++;
    // Leading zeros count as digits seen but not as significant ones, so "0.0012" leaves m = 12
    // with four fraction digits and the scale still comes out right.
    if (*m == 0 && *s == '0') continue;
    // Nineteen digits fit, since 9999999999999999999 is below 2^64. The counter is shared by the
    // integer and the fraction part, so the limit holds for both together.
    if (++*digits > 19) return false;
    *m = *m * 10 + static_cast<uint64_t>(*s - '0');
  }
  *p = s;
  return true;
}

// The value of plain decimal text (a sign, digits with at most one point,
// an optional exponent, nothing after it) whose digits form an integer m
// of at most 2^53 scaled by a power of ten 10^k with |k| <= 22. Both m and
// 10^|k| are exact doubles, so one multiply or divide rounds once, to the
// same double strtod gives. False for any other text, which goes to strtod.
bool fastdecimal(const char *text, double *value) {
  const char *p = text;
  bool neg = *p == '-';
  if (*p == '+' || *p == '-') p++;
  uint64_t m = 0;
  int digits = 0, intcount = 0, fraccount = 0;
  if (!decimaldigits(&p, &m, &digits, &intcount)) return false;
  if (*p == '.') {
    p++;
    if (!decimaldigits(&p, &m, &digits, &fraccount)) return false;
  }
  // Refuses text without a digit, such as "." or "-", which would otherwise pass as zero.
  if (intcount + fraccount == 0) return false;
  int exp = 0;
  if (*p == 'e' || *p == 'E') {
    p++;
    bool eneg = *p == '-';
    if (*p == '+' || *p == '-') p++;
    if (!(*p >= '0' && *p <= '9')) return false;
    for (; *p >= '0' && *p <= '9'; p++) {
      // Stops before exp can overflow an int; the text then goes to strtod, which handles
      // exponents of any length.
      if (exp > 100000) return false;
      exp = exp * 10 + (*p - '0');
    }
    if (eneg) exp = -exp;
  }
  if (*p != '\0' || m > EXACTMANTISSA) return false;
  double v = static_cast<double>(m);
  // The sign is applied before the zero test below, so "-0" yields negative zero as strtod does.
  if (neg) v = -v;
  // Zero returns before the range test on k, so "0e500" is settled here.
  if (m == 0) {
    *value = v;
    return true;
  }
  // Fraction digits lower the exponent: "12.50" gives m = 1250, fraccount = 2 and k = -2, hence
  // 1250 / 100 = 12.5; "1.5e3" gives m = 15, k = 2 and 15 * 100 = 1500.
  int k = exp - fraccount;
  if (k < -POW10MAX || k > POW10MAX) return false;
  *value = k >= 0 ? v * POW10[k] : v / POW10[-k];
  return true;
}

int readfailure(MpsReader *r) {
  logprintf(r->env, "Error: failed reading file %s\n", r->path);
  seterror(r->env, TVK_ERROR_FILE_READ, 1, "Unable to read file %s", r->path);
  return TVK_ERROR_FILE_READ;
}

// Fills the read-ahead block; 0 at the end of the file.
size_t fillblock(MpsReader *r) {
  r->blockpos = 0;
  // Once eof is set the file is not read again. A result of 0 also covers a read error, which
  // physicalline separates with ferror.
  r->blocklen = r->eof ? 0 : std::fread(r->block, 1, MPS_BLOCKSIZE, r->file);
  if (r->blocklen == 0) r->eof = 1;
  // One search per block instead of one per line: text files hold no NUL.
  r->blocknul = r->blocklen > 0 && std::memchr(r->block, '\0', r->blocklen) != nullptr;
  return r->blocklen;
}

// The next physical line into r->line: 1, 0 at the end of the file, or an
// error code. A line that does not fit the buffer is an error, never split.
int physicalline(MpsReader *r) {
  size_t n = 0;
  bool any = false;
  r->linenul = 0;
  for (;;) {
    // An empty block is refilled in the middle of a line too: a line that spans blocks is gathered
    // piece by piece, with n counting the characters stored so far.
    if (r->blockpos == r->blocklen && fillblock(r) == 0) {
      if (std::ferror(r->file)) return readfailure(r);
      break;
    }
    const char *start = r->block + r->blockpos;
    size_t avail = r->blocklen - r->blockpos;
    const char *nl = static_cast<const char *>(std::memchr(start, '\n', avail));
    size_t take = nl ? static_cast<size_t>(nl - start) : avail;
    // Set even when take is 0, so an empty line counts as a line, and so does a last line without
    // a newline. It stays false only when the file ends before anything was found.
    any = true;
    // The test uses >= to keep one byte for the terminator, so the longest accepted line has
    // MPS_LINELEN - 1 characters. It must come before the copy into r->line.
    if (n + take >= static_cast<size_t>(MPS_LINELEN)) {
      r->lineno++;
      logprintf(r->env, "Error at line %llu: line longer than %d characters\n", static_cast<ull>(r->lineno),
                MPS_LINELEN - 1);
      seterror(r->env, TVK_ERROR_FILE_READ, 1, "MPS read error at line %llu:\nline longer than %d characters",
               static_cast<ull>(r->lineno), MPS_LINELEN - 1);
      return TVK_ERROR_FILE_READ;
    }
    std::memcpy(r->line + n, start, take);
    // The line itself is searched only if its block holds a NUL somewhere, which keeps the usual
    // case to one search per block.
    if (r->blocknul && std::memchr(start, '\0', take)) r->linenul = 1;
    n += take;
    // Also steps over the newline, which is not stored in r->line.
    r->blockpos += take + (nl ? 1 : 0);
    if (nl) break;
  }
  if (!any) return 0;
  r->lineno++;
  r->line[n] = '\0';
  r->len = static_cast<int>(n);
  return 1;
}

// Scans an int as "%d" would: *p moves past it; false when none.
bool scanint(const char **p, int *value) {
  char *end = nullptr;
  // strtol reads a long, which can be wider than int, so the result is clamped: where long has 64
  // bits, 3000000000 becomes INT_MAX instead of wrapping.
  long v = std::strtol(*p, &end, 10);
  if (end == *p) return false;
  *p = end;
  *value = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
  return true;
}

// Zero text under the enforced numeric input: a sign, zeros with at most one
// decimal point and an exponent; or digits whose negative exponent makes
// the value underflow.
bool iszerotext(const char *s) {
  if (*s == '+' || *s == '-') s++;
  const char *p = s;
  int zeros = 0, points = 0;
  for (; *p == '0' || *p == '.'; p++) (*p == '0' ? zeros : points)++;
  // At least one zero is needed, so "." alone is not zero text, and neither is "0.0.0" with its
  // two points.
  bool mantissa = zeros > 0 && points <= 1;
  if (mantissa && (*p == 'e' || *p == 'E')) {
    const char *q = p + 1;
    if (*q == '+' || *q == '-') q++;
    // The exponent is taken only if it has a digit. For "0e" p stays at the 'e', and the end test
    // below fails.
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') q++;
      p = q;
    }
  }
  if (mantissa && *p == '\0') return true;
  // Underflow: digits [. digits] e - digits.
  p = s;
  if (!(*p >= '0' && *p <= '9')) return false;
  while (*p >= '0' && *p <= '9') p++;
  if (*p == '.')
    for (p++; *p >= '0' && *p <= '9'; p++) {
    }
  if (*p != 'e' && *p != 'E') return false;
  // Only a negative exponent can bring nonzero digits down to zero: "1e-400" passes here, "1e400"
  // does not.
  if (*++p != '-') return false;
  if (!(*++p >= '0' && *p <= '9')) return false;
  while (*p >= '0' && *p <= '9') p++;
  return *p == '\0';
}

// Fixed layout; lead null: no message.
int fixedpairs(MpsReader *r, int withcolumn, const char *lead) {
  // Marks the values as read by column. mpsrefixed tests this flag so that it does not try the
  // fixed layout twice.
  r->layoutfree = 0;
  // Evaluation stops at the first field that fails, so colname, name and value may be partly
  // overwritten when this returns an error. mpsrefixed saves them beforehand for that reason.
  bool ok = r->len > MPS_VALUE1COL - 1 &&
            (!withcolumn || mpsfixedfield(r, MPS_NAME1COL, MPS_NAME1END, r->colname, MPS_NAMELEN) > 0) &&
            mpsfixedfield(r, MPS_NAME2COL, MPS_NAME2END, r->name[0], MPS_NAMELEN) > 0 &&
            !mpsfixedvalue(r, MPS_VALUE1COL, MPS_NAME3COL - 1, &r->value[0]) && !std::isnan(r->value[0]);
  r->npairs = 1;
  // The second pair is read only when the line reaches its value column; a shorter line is a
  // complete line with one pair.
  if (ok && r->len >= MPS_VALUE2COL) {
    ok = mpsfixedfield(r, MPS_NAME3COL, MPS_NAME3END, r->name[1], MPS_NAMELEN) > 0 &&
         !mpsfixedvalue(r, MPS_VALUE2COL, 0, &r->value[1]) && !std::isnan(r->value[1]);
    r->npairs = 2;
  }
  if (ok) return 0;
  r->npairs = 0;
  return lead ? mpslineerror(r, lead) : TVK_ERROR_FILE_READ;
}

// Pairs of name and value from the free fields, starting at field first.
int freepairs(MpsReader *r, int first, int count, const char *lead) {
  // Pair p takes its name from field first + 2p and its value from the field after it: with first
  // = 1 and count = 2 these are fields 1, 2 and 3, 4. npairs is set only after all values parsed.
  // The caller must have checked that nfields covers them.
  for (int p = 0; p < count; p++) {
    copyfield(r->name[p], r, first + 2 * p);
    if (mpsparsenum(r, r->field[first + 2 * p + 1], &r->value[p]) || std::isnan(r->value[p]))
      return mpslineerror(r, lead);
  }
  r->npairs = count;
  r->layoutfree = 1;
  return 0;
}

// Looks up every name of the line into found[]; true when all are known.
bool allknown(MpsReader *r, MpsLookup lookup) {
  // The loop goes on after an unknown name, so found[] is filled for every pair and a caller can
  // tell which name is missing.
  bool known = true;
  for (int p = 0; p < r->npairs; p++)
    if ((r->found[p] = lookup(r, r->name[p])) < 0) known = false;
  return known;
}

// Coefficients must be finite, as the model calls that take them require;
// infinity (a word, or a number beyond the range of a double) is refused
// at its line rather than later in the model.
int finitepairs(MpsReader *r) {
  for (int p = 0; p < r->npairs; p++) {
    if (std::isfinite(r->value[p])) continue;
    mpsnotfinite(r, r->value[p]);
    return 1;
  }
  return 0;
}

void cutboundline(MpsReader *r) {
  int last = -1;
  // Keeps columns 1 to 23 and drops blanks at the cut, so len again ends on a nonblank character
  // as mpsreadline leaves it. If those columns are all blank, last stays -1 and the line becomes
  // empty.
  for (int i = 0; i < 23 && i < r->len; i++)
    if (!isblank(r->line[i])) last = i;
  r->len = last + 1;
  r->line[r->len] = '\0';
}

}  // namespace

// ---- Messages ---------------------------------------------------------------

int mpsnomem(MpsReader *r) {
  logprintf(r->env, "Error: out of memory.\n");
  seterror(r->env, TVK_ERROR_OUT_OF_MEMORY, 1, "Out of memory in MPS reader");
  return TVK_ERROR_OUT_OF_MEMORY;
}

// Returns the error code so that callers can report and leave in one statement. The lead goes to
// the log only, not into the stored error text.
int mpslineerror(MpsReader *r, const char *lead) {
  ull line = static_cast<ull>(r->lineno);
  logprintf(r->env, "%sError at line %llu:\n%s\n", lead, line, r->line);
  seterror(r->env, TVK_ERROR_FILE_READ, 1, "MPS read error at line %llu:\n%s", line, r->line);
  return TVK_ERROR_FILE_READ;
}

int mpsnotfinite(MpsReader *r, double value) {
  mpslineerror(r, "1: ");
  logprintf(r->env, "  coefficient %g is not finite\n", value);
  return TVK_ERROR_FILE_READ;
}

// The formatted text goes to the log, while the stored error quotes the text in shown, or the
// current line if shown is null. The buffer leaves room for messages that embed a whole line, and
// vsnprintf cuts anything longer.
int mpserror(MpsReader *r, const char *shown, const char *fmt, ...) {
  char text[2 * MPS_LINELEN + 256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  logprintf(r->env, "%s", text);
  seterror(r->env, TVK_ERROR_FILE_READ, 1, "MPS read error at line %llu:\n%s", static_cast<ull>(r->lineno),
           shown ? shown : r->line);
  return TVK_ERROR_FILE_READ;
}

// Unlike mpserror, the formatted text becomes the stored error as it is, without a line number
// added; logtext is a separate log message and may be null.
int mpsfail(MpsReader *r, const char *logtext, const char *fmt, ...) {
  if (logtext) logprintf(r->env, "%s", logtext);
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  seterror(r->env, TVK_ERROR_FILE_READ, 1, "%s", text);
  return TVK_ERROR_FILE_READ;
}

// Each kind of warning brings its own counter. After MPS_WARNCAP messages of a kind the rest are
// dropped and the counter stays put.
void mpswarn(MpsReader *r, int *counter, const char *fmt, ...) {
  if (*counter >= MPS_WARNCAP) return;
  (*counter)++;
  char text[2 * MPS_LINELEN + 256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  logprintf(r->env, "%s", text);
}

// ---- Lines and fields ---------------------------------------------------------

int mpsreadline(MpsReader *r) {
  // Both a line and the end of the file return 0, so the caller must look at haveline to tell them
  // apart; a nonzero result is an error code.
  r->haveline = 0;
  r->nfields = 0;
  for (;;) {
    int rc = physicalline(r);
    if (rc != 1) {
      r->line[0] = '\0';
      r->len = 0;
      return rc;
    }
    // Tested before comments are skipped, so a NUL is refused in a comment line too. The string
    // functions used on fields later would stop at it.
    if (r->linenul) {
      r->line[0] = '\0';
      return mpsfail(r, nullptr, "MPS read error at line %llu:\nthe line holds a NUL character",
                     static_cast<ull>(r->lineno));
    }
    if (r->line[0] == '*') continue;
    int n = r->len;
    while (n > 0 && iswhite(r->line[n - 1])) n--;
    // Blank lines and lines of a single character are skipped.
    if (n <= 1) continue;
    r->line[n] = '\0';
    r->len = n;
    r->haveline = 1;
    return 0;
  }
}

// Copies the next blank-separated token from *pos on and moves *pos behind it. At the end of the
// line out becomes empty and the result is still 0, so callers must test for an empty token. On an
// overlong token *pos has moved as well.
int mpstoken(MpsReader *r, int *pos, char *out) {
  int p = *pos;
  while (p < r->len && isblank(r->line[p])) p++;
  int start = p;
  while (p < r->len && !isblank(r->line[p])) p++;
  *pos = p;
  if (p - start >= MPS_NAMELEN) {
    out[0] = '\0';
    return mpserror(r, nullptr, "Error at line %llu, MPS data field longer than %d characters:\n%s\n",
                    static_cast<ull>(r->lineno), MPS_NAMELEN - 1, r->line);
  }
  std::memcpy(out, r->line + start, static_cast<size_t>(p - start));
  out[p - start] = '\0';
  return 0;
}

// Splits a copy of the line in fieldtext, so r->line stays whole for messages and for the fixed
// layout. field[] points into that copy and is valid until the next split. Returns the number of
// fields, or -1 for an overlong one; text after MPS_MAXFIELDS fields is not looked at.
int mpssplitfields(MpsReader *r, int quiet) {
  int pos = 0, n = 0;
  const int len = r->len;
  const char *line = r->line;
  char *text = r->fieldtext;
  r->nfields = 0;
  std::memcpy(text, line, static_cast<size_t>(len));
  text[len] = '\0';
  while (n < MPS_MAXFIELDS) {
    while (pos < len && isblank(line[pos])) pos++;
    if (pos >= len) break;
    int start = pos;
    while (pos < len && !isblank(line[pos])) pos++;
    if (pos - start >= MPS_NAMELEN) {
      if (!quiet) {
        int p = start;
        // mpstoken is called again on the overlong field just for its error message; its copy is
        // discarded.
        char cut[MPS_NAMELEN];
        mpstoken(r, &p, cut);
      }
      return -1;
    }
    text[pos] = '\0';
    r->field[n] = text + start;
    r->fieldlen[n] = pos - start;
    n++;
  }
  r->nfields = n;
  return n;
}

// Reads the first word in upper case so that it can be compared without regard to case. A word
// longer than the limit is cut rather than refused, and a width of 0 means the full name length.
void mpsword(const MpsReader *r, int width, char *out) {
  int p = 0;
  while (p < r->len && isblank(r->line[p])) p++;
  int limit = width > 0 && width < MPS_NAMELEN ? width : MPS_NAMELEN - 1;
  int n = 0;
  for (; p < r->len && !isblank(r->line[p]) && n < limit; p++) out[n++] = upper(r->line[p]);
  out[n] = '\0';
}

// Columns count from 1 and to is inclusive, so from = 5 and to = 12 cover indexes 4 to 11; to = 0
// means up to the end of the line. Returns the trimmed length, 0 for a blank field or one beyond
// the line, and -1 if the text and its terminator do not fit in cap. Blanks inside the field are
// kept, which the free layout cannot do.
int mpsfixedfield(const MpsReader *r, int from, int to, char *out, int cap) {
  int a = from - 1;
  int b = to > 0 && to < r->len ? to : r->len;  // one past the last index
  while (a < b && isblank(r->line[a])) a++;
  while (b > a && isblank(r->line[b - 1])) b--;
  int n = b > a ? b - a : 0;
  if (n >= cap) return -1;
  // With n = 0 the index a may lie past the end of the line, so the copy of no bytes starts from
  // index 0.
  std::memcpy(out, r->line + (n ? a : 0), static_cast<size_t>(n));
  out[n] = '\0';
  return n;
}

// Takes the first token in the column range and ignores what follows it there. A blank range
// parses as 0, which mpsparsenum refuses when enforce is set.
int mpsfixedvalue(MpsReader *r, int from, int to, double *value) {
  char text[MPS_LINELEN];
  int a = from - 1;
  int b = to > 0 && to < r->len ? to : r->len;
  while (a < b && isblank(r->line[a])) a++;
  int e = a;
  while (e < b && !isblank(r->line[e])) e++;
  int n = e > a ? e - a : 0;
  std::memcpy(text, r->line + (n ? a : 0), static_cast<size_t>(n));
  text[n] = '\0';
  return mpsparsenum(r, text, value);
}

int mpsparsenum(MpsReader *r, const char *text, double *value) {
  // Text starting with 0x is taken as the 64 bits of a double, not as a number to convert:
  // 0x3FF0000000000000 is 1.0. Any bit pattern can appear, which is one reason callers test for
  // NaN and infinity.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    unsigned long long bits = std::strtoull(text, nullptr, 16);
    uint64_t b = bits;
    std::memcpy(value, &b, sizeof b);
  } else if (!fastdecimal(text, value)) {
    *value = std::strtod(text, nullptr);
  }
  // strtod gives 0 for text that is no number, so under enforce a zero must also look like one:
  // "abc" is refused, "0.0" is accepted.
  if (*value == 0.0 && r->enforce && !iszerotext(text)) return 1;
  return 0;
}

// ---- Line routines ------------------------------------------------------------

int mpscolumnline(MpsReader *r) {
  // Results are 0 for a line that was read, 1 for an error already reported, -1 for a marker line
  // with its third field in name[0], and -2 or -3 for set headers S1 and S2. The pairs are counted
  // from 0 so that a line with a lone column name leaves none.
  r->npairs = 0;
  int n = mpssplitfields(r, 0);
  if (n < 0) return 1;
  char *const *f = r->field;
  if (n == 1) {
    copyfield(r->colname, r, 0);
    return 0;
  }
  // A letter at the start of the value suggests that a name with blanks was split, and a quote in
  // the second field suggests a marker, so neither is read as a free pair.
  if (n == 3 && !isletter(f[2][0]) && f[1][0] != '\'') {
    copyfield(r->colname, r, 0);
    return freepairs(r, 1, 1, "1: ") || finitepairs(r) ? 1 : 0;
  }
  if (n == 3 && std::strncmp(f[1], MPS_MARKER, std::strlen(MPS_MARKER)) == 0) {
    copyfield(r->name[0], r, 2);
    return -1;
  }
  if (n == 5 && !isletter(f[2][0]) && !isletter(f[4][0])) {
    copyfield(r->colname, r, 0);
    return freepairs(r, 1, 2, "1: ") || finitepairs(r) ? 1 : 0;
  }
  if (n == 4 && f[0][0] == 'S' && std::strcmp(f[2], MPS_MARKER) == 0 && std::strcmp(f[3], MPS_SOSORG) == 0) {
    if (f[0][1] == '1') return -2;
    if (f[0][1] == '2') return -3;
  }
  // Remaining shapes are tried by column; this is how a name holding blanks, which changes the
  // field count, can still be read.
  return fixedpairs(r, 1, "1: ") || finitepairs(r) ? 1 : 0;
}

// In mode 3 a type code comes first, so the pairs start at field 2 instead of field 1. Infinite
// values are let through here, unlike in mpscolumnline; NaN is refused in both layouts.
int mpsvalueline(MpsReader *r, int mode) {
  r->npairs = 0;
  int n = mpssplitfields(r, 0);
  if (n < 0) return 1;
  if (mode != 3) {
    if (n == 3 || n == 5) return freepairs(r, 1, n == 3 ? 1 : 2, "2: ") ? 1 : 0;
  } else {
    if (n == 4 || n == 6) return freepairs(r, 2, n == 4 ? 1 : 2, "2: ") ? 1 : 0;
    // FX without a number fixes at 0. With three fields the name is the third one, not a value.
    if (n == 3 && std::strcmp(r->field[0], "FX") == 0) {
      copyfield(r->name[0], r, 2);
      r->value[0] = 0.0;
      r->npairs = 1;
      r->layoutfree = 1;
      return 0;
    }
  }
  return fixedpairs(r, 0, "2: ") ? 1 : 0;
}

// A line can split into a plausible number of free fields and still be a fixed-layout line whose
// names contain blanks. If a name is unknown, the line is read again by column, and that reading
// is kept only if all its names are known. Returns 1 when the fixed reading replaced the free one,
// otherwise 0 with the free one in place; found[] is filled either way.
int mpsrefixed(MpsReader *r, int withcolumn, MpsLookup lookup) {
  if (allknown(r, lookup) || !r->layoutfree || r->len <= MPS_VALUE1COL - 1) return 0;
  // fixedpairs and allknown write into these same members of r, so the free reading is saved first
  // and put back in full if the fixed one is rejected.
  char colname[MPS_NAMELEN], name[2][MPS_NAMELEN];
  double value[2] = {r->value[0], r->value[1]};
  int found[2] = {r->found[0], r->found[1]};
  int npairs = r->npairs;
  std::memcpy(colname, r->colname, sizeof colname);
  std::memcpy(name, r->name, sizeof name);
  bool kept = fixedpairs(r, withcolumn, nullptr) == 0 && allknown(r, lookup);
  // A coefficient line keeps its free reading rather than take a value that
  // is not finite from the fixed one.
  for (int p = 0; kept && withcolumn && p < r->npairs; p++) kept = std::isfinite(r->value[p]);
  if (kept) return 1;
  std::memcpy(r->colname, colname, sizeof colname);
  std::memcpy(r->name, name, sizeof name);
  r->value[0] = value[0];
  r->value[1] = value[1];
  r->found[0] = found[0];
  r->found[1] = found[1];
  r->npairs = npairs;
  r->layoutfree = 1;
  return 0;
}

// Puts the name of a line into name[0]; a result of 1 means failure, reported unless quiet is set.
int mpsnamefield(MpsReader *r, int quiet) {
  int n = mpssplitfields(r, quiet);
  if (n < 0) return 1;
  if (n == 3) {
    copyfield(r->name[0], r, 2);
    return 0;
  }
  if (n == 4) {
    char *end = nullptr;
    std::strtod(r->field[3], &end);
    // A fourth field that starts like a number is a value, so the third is the name. In a short
    // line, a fourth field that is no number may be the tail of a name with a blank: with "X A" in
    // columns 15 to 17 the fields end in "X" and "A", and the column reading below returns "X A".
    if (r->len > 22 || end != r->field[3]) {
      copyfield(r->name[0], r, 2);
      return 0;
    }
  }
  // A one-character name in column 15 makes a line of 15 characters.
  if (r->len < MPS_NAME2COL || mpsfixedfield(r, MPS_NAME2COL, 0, r->name[0], MPS_NAMELEN) < 0) {
    if (!quiet) mpslineerror(r, "3: ");
    return 1;
  }
  return 0;
}

int mpsboundname(MpsReader *r, int *col) {
  *col = -1;
  // After more than ten lines whose name was found only by cutting, longer lines are cut before
  // the first lookup, which saves the failed attempt. This cut is not undone.
  if (r->boundretries > 10 && r->len > 23) cutboundline(r);
  // A nonzero result means the name could not be read. An unknown column still returns 0 with *col
  // = -1, and the caller has to handle it.
  if (mpsnamefield(r, 0)) return TVK_ERROR_FILE_READ;
  *col = mpscollookup(r, r->name[0]);
  if (*col >= 0 || r->len <= 23) return 0;
  // Fixed-layout lines may carry text after the name field: read the line
  // again up to column 23.
  char saved[MPS_LINELEN], savedname[MPS_NAMELEN];
  int savedlen = r->len;
  // The second attempt shortens r->line in place, so the line and the first name are saved. The
  // line is restored in either case, the name only if the cut one is unknown too, so that messages
  // show what was first read.
  std::memcpy(saved, r->line, static_cast<size_t>(savedlen) + 1);
  std::memcpy(savedname, r->name[0], sizeof savedname);
  cutboundline(r);
  if (mpsnamefield(r, 1) == 0) *col = mpscollookup(r, r->name[0]);
  if (*col >= 0) {
    r->boundretries++;
  } else {
    std::memcpy(r->name[0], savedname, sizeof savedname);
  }
  std::memcpy(r->line, saved, static_cast<size_t>(savedlen) + 1);
  r->len = savedlen;
  return 0;
}

// ---- Names ----------------------------------------------------------------------

int buildnameindex(Env *env, int count, int size, int **listP, int **bucketsP, char **names) {
  *listP = *bucketsP = nullptr;
  // Avoids a table without buckets, which strhash could not map a name into.
  if (size < 1) size = 1;
  int *buckets = envzalloc<int>(env, static_cast<size_t>(size));
  if (!buckets) return TVK_ERROR_OUT_OF_MEMORY;
  // First pass: each bucket counts its names, so the list can be allocated at its exact size.
  for (int i = 0; i < count; i++) buckets[strhash(names[i], size)]++;
  // Slots 0 and 1 stay unused so that offsets start at 2 and a negated offset cannot be mistaken
  // for -1 or for name index 0. Each shared bucket needs its names plus one slot for their count:
  // counts 0, 2, 1, 3 give 2 + 3 + 4 = 9.
  int64_t listsize = 2;
  for (int b = 0; b < size; b++)
    if (buckets[b] >= 2) listsize += 1 + buckets[b];
  int *list = envalloc<int>(env, static_cast<size_t>(listsize));
  if (!list) {
    envfree(env, buckets);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  list[0] = list[1] = 0;
  int pos = 2;
  for (int b = 0; b < size; b++) {
    int c = buckets[b];
    if (c == 0) {
      buckets[b] = -1;
    } else if (c == 1) {
      buckets[b] = BUCKET_SINGLE;
    } else {
      // Turns the count into the final code and reserves the room. With counts 0, 2, 1, 3 the
      // buckets become -1, -2, BUCKET_SINGLE and -5. The length slot starts at 0 and grows as
      // names are entered.
      list[pos] = 0;
      buckets[b] = -pos;
      pos += 1 + c;
    }
  }
  for (int i = 0; i < count; i++) {
    int &v = buckets[strhash(names[i], size)];
    // Second pass, with the same hash and size as the first. A single bucket gets its one index
    // directly, so most lookups in a sparse table need no list.
    if (v == BUCKET_SINGLE) {
      v = i;
    } else {
      // v is a negated offset, so list - v is the start of the bucket's block. Its first slot is
      // raised and the index stored at that position, which keeps the names in ascending order of
      // index.
      int *l = list - v;
      l[++l[0]] = i;
    }
  }
  *listP = list;
  *bucketsP = buckets;
  return 0;
}

void freenameindex(Env *env, NameIndex *index) {
  envfreep(env, &index->buckets);
  envfreep(env, &index->list);
  index->size = 0;
}

namespace {

int indexsize(int count, int least) {
  double s = 1.4 * count;
  // Caps the size before the conversion, since 1.4 times a large count would not fit an int. A
  // count of 1000 gives 1400, then moves to a prime.
  if (s > 2e9) s = 2e9;
  int n = static_cast<int>(s);
  if (n < least) n = least;
  return nextprime(n);
}

}  // namespace

int mpsrowlookup(const MpsReader *r, const char *name) {
  // Without an index each name counts as unknown, so mpsbuildrowindex must run before lookups can
  // succeed.
  if (!r->rows.buckets) return -1;
  return strhashlookup(name, r->d->rownames, r->rows.buckets, r->rows.list, r->rows.size);
}

int mpscolindex(MpsReader *r) {
  // Built on first use and then kept. Names added afterwards are not in it, so the columns must be
  // complete by the first call.
  if (r->cols.buckets) return 0;
  r->cols.size = indexsize(r->d->numcols, 1);
  if (buildnameindex(r->env, r->d->numcols, r->cols.size, &r->cols.list, &r->cols.buckets, r->d->colnames))
    return mpsnomem(r);
  return 0;
}

int mpsbuildrowindex(MpsReader *r) {
  // Unlike mpscolindex this builds on every call, so an earlier row index has to be freed first.
  r->rows.size = indexsize(r->d->numrows, 1);
  if (buildnameindex(r->env, r->d->numrows, r->rows.size, &r->rows.list, &r->rows.buckets, r->d->rownames))
    return mpsnomem(r);
  return 0;
}

int mpscollookup(const MpsReader *r, const char *name) {
  if (!r->cols.buckets) return -1;
  return strhashlookup(name, r->d->colnames, r->cols.buckets, r->cols.list, r->cols.size);
}

// The copy belongs to the arena of r->d and must not be freed on its own. Returns null without a
// message when memory runs out, so the caller reports it.
char *mpscopyname(MpsReader *r, const char *name) {
  size_t n = std::strlen(name) + 1;
  char *p = static_cast<char *>(arenaalloc(r->env, r->d->arena, n));
  if (p) std::memcpy(p, name, n);
  return p;
}

// ---- Arrays -------------------------------------------------------------------------

int64_t mpsnewcap(int64_t cap, int64_t need, int64_t limit) {
  // Computes a capacity without allocating, and returns -1 if need exceeds limit. Growth is by
  // half, at least to need and to 16: cap = 16 and need = 17 give 24, cut back to limit if that is
  // lower.
  if (need <= cap) return cap;
  if (need > limit) return -1;
  int64_t nc = cap + cap / 2;
  if (nc < need) nc = need;
  if (nc < 16) nc = 16;
  return nc > limit ? limit : nc;
}

// Follows the growth rule of mpsnewcap but also allocates. A result of 1 means that need is over
// the limit, which callers must tell apart from the out-of-memory code. *p and *cap change only on
// success.
int mpsgrow(Env *env, void **p, size_t elem, int64_t *cap, int64_t need, int64_t limit) {
  if (need <= *cap && *p) return 0;
  if (need > limit) return 1;
  int64_t nc = *cap + *cap / 2;
  if (nc < need) nc = need;
  if (nc < 16) nc = 16;
  if (nc > limit) nc = limit;
  void *q = envrealloc(env, *p, static_cast<size_t>(nc) * elem);
  if (!q) return TVK_ERROR_OUT_OF_MEMORY;
  *p = q;
  *cap = nc;
  return 0;
}

int growgenconstrarrays(Env *env, char ***names, int **types, int64_t **starts, double **constants,
                        int64_t *capacity, int64_t count) {
  // count is the index about to be written, so equality already calls for growth. For count = 10
  // the new capacity is 11 * 1.2 cut to 13, plus 1, which is 14; starts gets one entry more.
  if (count < *capacity && *names) return 0;
  int64_t nc = static_cast<int64_t>(static_cast<double>(count + 1) * 1.2) + 1;
  if (!envresize(env, names, static_cast<size_t>(nc)) || !envresize(env, types, static_cast<size_t>(nc)) ||
      !envresize(env, starts, static_cast<size_t>(nc) + 1) || !envresize(env, constants, static_cast<size_t>(nc)))
    return TVK_ERROR_OUT_OF_MEMORY;
  *capacity = nc;
  return 0;
}

int growintdblarrays(Env *env, int **ints, double **dbls, int64_t *capacity, int64_t count) {
  // The same rule as in growgenconstrarrays. The capacity is stored after both resizes succeeded,
  // so it does not claim room that one of the arrays lacks.
  if (count < *capacity && *ints) return 0;
  int64_t nc = static_cast<int64_t>(static_cast<double>(count + 1) * 1.2) + 1;
  if (!envresize(env, ints, static_cast<size_t>(nc)) || !envresize(env, dbls, static_cast<size_t>(nc)))
    return TVK_ERROR_OUT_OF_MEMORY;
  *capacity = nc;
  return 0;
}

// ---- Scanning helpers used by the sections -----------------------------------------

bool mpsscanint(const char **p, int *value) { return scanint(p, value); }

// Like scanint, leaves *p and *value alone when there is no number at *p, so the caller can try
// another reading at the same place.
bool mpsscandbl(const char **p, double *value) {
  char *end = nullptr;
  double v = std::strtod(*p, &end);
  if (end == *p) return false;
  *p = end;
  *value = v;
  return true;
}

// Works in place and changes ASCII letters only, whatever the locale.
void mpsupper(char *text) {
  for (; *text; text++) *text = upper(*text);
}

}  // namespace tvk

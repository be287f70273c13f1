// The reading state of the MPS parser and the line, field, number and name
// routines its sections share (mpsrw.cpp, mpsgencons.cpp). The scaling and
// norm readers (basis.cpp) read their lines through the same routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/mps.h"
#include "io/mpsread.h"

namespace tvk {

struct Env;

// Static hash index over an array of names: bucket -1 empty, >= 0 the one
// index in it, -k a list at list[k] (count, then the indices in order).
struct NameIndex {
  int size;
  int *buckets;
  int *list;
};

constexpr int MPS_WARNCAP = 25;
// Size of the read-ahead block (MpsReader::block) the line reader fills.
constexpr size_t MPS_BLOCKSIZE = 1 << 16;
constexpr int MPS_INT_LIMIT = 2000000000;

struct MpsReader {
  Env *env;
  MpsData *d;
  const char *path;
  FILE *file;
  char kind;

  // Read-ahead block of the file.
  char *block;
  size_t blocklen;
  size_t blockpos;
  int eof;
  int blocknul;  // the block holds a NUL byte: its lines need the check
  int linenul;   // the current physical line holds a NUL byte

  // Current line: trailing white space cut; haveline 0 at the end of file.
  char line[MPS_LINELEN];
  int len;
  int haveline;
  uint64_t lineno;

  // Free-layout fields of the current line: views into fieldtext, a copy
  // of the line with a NUL after each field, so that splitting a line costs
  // one copy rather than one per field.
  int nfields;
  char *field[MPS_MAXFIELDS];
  int fieldlen[MPS_MAXFIELDS];
  char fieldtext[MPS_LINELEN];

  // Results of the line routines: a column name, up to two names with
  // their values.
  char colname[MPS_NAMELEN];
  char name[2][MPS_NAMELEN];
  double value[2];
  int npairs;
  // The indices mpsrefixed found for name[0..npairs - 1] with its lookup
  // (-1 unknown), so that its callers need not look the names up again.
  int found[2];
  int layoutfree;  // the pairs came from the free layout

  double infbound;
  double zero;
  int enforce;

  int warnings;      // COLUMNS, RHS, RANGES and BOUNDS
  int indwarnings;
  int qwarnings;
  int boundretries;  // FR/MI/PL/BV lines that needed the cut retry

  int64_t rowcap;
  // ROWS: the line of every row, and the names and lines of the later N
  // rows a single-objective file drops, so that a name used twice is found.
  uint64_t *rowline;
  char **dropname;
  uint64_t *dropline;
  int64_t numdrop;
  int64_t dropcap;
  int64_t colcap;
  int64_t nzcap;
  int64_t numnz;
  int64_t objcap;
  int64_t soscap;
  int64_t sosmemcap;
  int64_t qcap;
  int64_t qseccap;
  int64_t pwlcap;
  int numpwlpts;
  int nconstr;       // constraint rows read in ROWS
  int multiobj;      // the first N row carried the four numbers
  int ncolumnscols;  // columns declared in COLUMNS
  int numnrows;      // N rows seen in ROWS
  int *sosmember;    // per column, from the SOS markers; null when none
  int markersdone;   // sets of the markers made
  int rhsread;

  // BOUNDS: per column bit 0 lower set, bit 1 upper set, bit 2 named.
  uint8_t *boundflags;
  int numboundflags;
  char setname[MPS_NAMELEN];
  int setnameignored;

  // Quadratic sections.
  int qobjsections;  // objective sections before the first row section
  int haverowsec;

  // GENCONS and SCENARIOS capacities.
  int64_t gccap;
  int64_t gcdatacap;
  int64_t gcdatalen;
  int64_t polybudget;  // polynomial coefficients still allowed, from the file size
  int64_t scencap;
  int64_t scenlistcap[MPS_NUMSCENLISTS];

  NameIndex rows;
  NameIndex cols;
};

// ---- Messages: each records one text and returns the code --------------
// "Error: out of memory.\n" and 10001 "Out of memory in MPS reader".
int mpsnomem(MpsReader *r);
// Logs "<lead>Error at line %llu:\n%s\n" and records 10012
// "MPS read error at line %llu:\n%s" with the current line.
int mpslineerror(MpsReader *r, const char *lead);
// A coefficient that is not finite, at the current line: logs the line
// error with "  coefficient %g is not finite\n" and returns 10012.
int mpsnotfinite(MpsReader *r, double value);
// Logs the formatted text and records 10012 "MPS read error at line
// %llu:\n%s" with `shown` (the current line when null).
int mpserror(MpsReader *r, const char *shown, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// Logs `logtext` (may be null) and records 10012 with the formatted text.
int mpsfail(MpsReader *r, const char *logtext, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// A warning under one of the caps of 25 printed warnings.
void mpswarn(MpsReader *r, int *counter, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// ---- Lines and fields ----------------------------------------------------
// Next line that is neither a comment nor blank. 0 (haveline 0 at the end
// of the file) or 10012 for a line too long, a NUL byte or a read failure.
int mpsreadline(MpsReader *r);
// The current line begins with a blank (a data line).
inline bool mpsdataline(const MpsReader *r) { return r->haveline && r->line[0] == ' '; }
// Splits the current line into up to six free fields. The count, or -1
// after an over-long field (reported unless quiet).
int mpssplitfields(MpsReader *r, int quiet);
// The token at *pos (blanks and tabs skipped) into out (MPS_NAMELEN);
// *pos moves past it. 0, or 10012 for an over-long token.
int mpstoken(MpsReader *r, int *pos, char *out);
// The first token of the current line, upper-cased (a-z), cut to width
// characters (width 0: whole token, at most MPS_NAMELEN - 1).
void mpsword(const MpsReader *r, int width, char *out);
// Columns from..to (1-based, to 0: end of line) of the current line without
// leading and trailing blanks into out of cap bytes: the length, -1 when
// longer than cap - 1.
int mpsfixedfield(const MpsReader *r, int from, int to, char *out, int cap);
// The number in columns from..to, as mpsparsenum reads its first token.
int mpsfixedvalue(MpsReader *r, int from, int to, double *value);
// 0 when text is a number (hexadecimal bit pattern after 0x), else 1.
int mpsparsenum(MpsReader *r, const char *text, double *value);

// COLUMNS-style line: 0 with 0..2 pairs, -1 marker (keyword in name[0]),
// -2/-3 SOS start of type 1/2, 1 after an error.
int mpscolumnline(MpsReader *r);
// RHS (mode 1), RANGES (2) or BOUNDS (3) line: 0 with 1 or 2 pairs, or 1
// after an error.
int mpsvalueline(MpsReader *r, int mode);
// Name lookups as the line routines use them.
using MpsLookup = int (*)(const MpsReader *r, const char *name);
// A free-layout line whose names are not all known (lookup) is read again
// in fixed layout, where names may hold blanks; the fixed reading is kept
// when it gives known names only. 1 when it was kept, else 0 (line results
// unchanged). Either way found[] holds the lookup of each name.
int mpsrefixed(MpsReader *r, int withcolumn, MpsLookup lookup);
// FR/MI/PL/BV line without value: the column name into name[0]; 0, or 1
// (with a message unless quiet).
int mpsnamefield(MpsReader *r, int quiet);
// mpsnamefield with the cut-and-retry of bound lines whose column is not
// found: *col is the column found or -1. 0 or an error code.
int mpsboundname(MpsReader *r, int *col);

// ---- Names ----------------------------------------------------------------
int buildnameindex(Env *env, int count, int size, int **list, int **buckets, char **names);
void freenameindex(Env *env, NameIndex *index);
// Builds the row index over the rows read; 0 or 10001.
int mpsbuildrowindex(MpsReader *r);
int mpsrowlookup(const MpsReader *r, const char *name);
// Builds the column index when it does not exist; 0 or 10001.
int mpscolindex(MpsReader *r);
int mpscollookup(const MpsReader *r, const char *name);
// Copies a name into the arena; null when memory runs out.
char *mpscopyname(MpsReader *r, const char *name);

// ---- Arrays ----------------------------------------------------------------
// New capacity for need elements: cap when it suffices, else 1.5 times cap
// (at least need, at most limit); -1 when need exceeds limit.
int64_t mpsnewcap(int64_t cap, int64_t need, int64_t limit);
// Grows *p to at least need elements (1.5 times, within limit): 0, 10001,
// or 1 when need exceeds limit.
int mpsgrow(Env *env, void **p, size_t elem, int64_t *cap, int64_t need, int64_t limit);
template <class T> int mpsgrowt(Env *env, T **p, int64_t *cap, int64_t need, int64_t limit) {
  void *q = *p;
  int rc = mpsgrow(env, &q, sizeof(T), cap, need, limit);
  *p = static_cast<T *>(q);
  return rc;
}
// Grows the GENCONS bookkeeping arrays when count reached the capacity.
int growgenconstrarrays(Env *env, char ***names, int **types, int64_t **starts, double **constants,
                        int64_t *capacity, int64_t count);
// Grows a pair of int and double arrays when count reached the capacity.
int growintdblarrays(Env *env, int **ints, double **dbls, int64_t *capacity, int64_t count);

// scanf-like scans: *p moves past the number; false when there is none.
bool mpsscanint(const char **p, int *value);
bool mpsscandbl(const char **p, double *value);
// Upper-cases a-z in place.
void mpsupper(char *text);

// ---- Sections of mpsgencons.cpp ------------------------------------------
int mpsreadgencons(MpsReader *r);
int mpsreadscenarios(MpsReader *r);

}  // namespace tvk

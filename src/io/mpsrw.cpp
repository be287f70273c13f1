// The MPS parser: opening and first sizes, the header, ROWS, COLUMNS, RHS,
// RANGES, BOUNDS, SOS, the quadratic and bilinear sections, INDICATORS,
// PWLOBJ and the order of the sections. GENCONS and SCENARIOS are read in
// mpsgencons.cpp, the model is built in mpsmodel.cpp.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "io/io.h"
#include "io/mpsparse.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

using ull = unsigned long long;

// LOWER and UPPER record which bounds a line has set, so that setonce can refuse a repetition.
// SEEN records that some bound line has named the column, whatever its type, and applybound uses
// it to recognise the first such line.
constexpr uint8_t BF_LOWER = 1, BF_UPPER = 2, BF_SEEN = 4;
constexpr double MAX_ESTIMATE = 1e8;  // bytes; larger files grow their arrays as they go
// Kept well under the 64-bit range so that multiplying an entry count by the 4 or 8 bytes of
// rowind and val cannot overflow.
constexpr int64_t NZ_LIMIT = INT64_MAX / 16;

ull lineof(const MpsReader *r) { return static_cast<ull>(r->lineno); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool isblank(char c) { return c == ' ' || c == '\t'; }

// A section line starts in position 0, a data line with a blank. At the end of the file the answer
// is false for every word, so the chain of tests in sectionrun falls through to its error.
bool issection(const MpsReader *r, const char *word, int width) {
  if (!r->haveline || r->line[0] == ' ') return false;
  char w[MPS_NAMELEN];
  mpsword(r, width, w);
  return std::strcmp(w, word) == 0;
}

double cliprhs(double v) { return v > MPS_RHSLIMIT ? MPS_RHSLIMIT : (v < -MPS_RHSLIMIT ? -MPS_RHSLIMIT : v); }

// The second token of the current line into out (empty when none).
int secondtoken(MpsReader *r, char *out, int *pos) {
  // On return pos stands behind the second token, so a caller can go on reading the same line from
  // there.
  char first[MPS_NAMELEN];
  *pos = 0;
  int rc = mpstoken(r, pos, first);
  return rc ? rc : mpstoken(r, pos, out);
}

// ---- Opening and first sizes ---------------------------------------------------

int openfailure(MpsReader *r) {
  logprintf(r->env, "Error: Unable to open file %s\n", r->path);
  seterror(r->env, TVK_ERROR_FILE_READ, 1, "Unable to open file %s", r->path);
  return TVK_ERROR_FILE_READ;
}

// Capacities from the file size, with the expansion of compressed files.
int firstsizes(MpsReader *r) {
  // The file is opened here only to learn its size and is closed again; openinput opens it for
  // reading. If seeking fails, the size stays 0 and the small default capacities apply.
  FILE *f = std::fopen(r->path, "rb");
  if (!f) return openfailure(r);
  double size = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long p = std::ftell(f);
    if (p > 0) size = static_cast<double>(p);
  }
  std::fclose(f);
  int zip = getzipcode(r->path);
  double e = size * (zip == 1 ? 15 : zip == 2 || zip == 3 ? 20 : zip == 4 ? 10 : 1.05);
  if (e > MAX_ESTIMATE) e = MAX_ESTIMATE;
  // The defaults match the formulas at the threshold: 1600 / 100 = 16, 1600 / 72 = 22 and 1600 /
  // 36 = 44. A plain file of 1000000 bytes gives e = 1050000, hence 10500 rows, 14583 columns and
  // 29166 entries. These are only first guesses, as the grow functions enlarge the arrays on
  // demand.
  int64_t rows = 16, cols = 22, nz = 44;
  if (e >= 1600) {
    rows = static_cast<int64_t>(e / 100);
    cols = static_cast<int64_t>(e / 72);
    nz = static_cast<int64_t>(e / 36);
  }
  r->rowcap = rows;
  // A RANGES section can add one column with one entry per row, so both the column and the entry
  // capacity get the row count on top. openinput subtracts it again to get the plain column
  // estimate.
  r->colcap = cols + rows;
  // A degree costs memory without lines: a budget in step with the file.
  r->polybudget = 1000000 + 4 * static_cast<int64_t>(e);
  r->nzcap = nz + rows;
  return 0;
}

// An empty reason from openfile means a plain open failure, otherwise the reason itself is logged
// and recorded. On the later failures nothing is released here: the file and the block hang on the
// reader, and freereader gives them back.
int openinput(MpsReader *r) {
  char why[FILE_ERRTEXT];
  r->file = openfile(r->path, "r", &r->kind, why);
  if (!r->file) {
    if (!why[0]) return openfailure(r);
    logprintf(r->env, "Error: %s\n", why);
    seterror(r->env, TVK_ERROR_FILE_READ, 1, "%s", why);
    return TVK_ERROR_FILE_READ;
  }
  r->block = static_cast<char *>(envmalloc(r->env, MPS_BLOCKSIZE));
  if (!r->block) return mpsnomem(r);
  double rows = static_cast<double>(r->rowcap), cols = static_cast<double>(r->colcap - r->rowcap);
  // The chunk size of the name arena is half of 9 bytes per row plus 9 per row and column, at most
  // 50000 and at least 64. With the smallest estimates, 16 rows and 22 columns, that is (288 +
  // 198) / 2 = 243 bytes.
  double chunk = 9 * rows + 9 * (rows + cols) > 100000 ? 50000 : (18 * rows + 9 * cols) / 2;
  r->d->arena = arenanew(r->env, static_cast<uint64_t>(chunk < 64 ? 64 : chunk));
  return r->d->arena ? 0 : mpsnomem(r);
}

// ---- Header ---------------------------------------------------------------------

int readobjsense(MpsReader *r) {
  // The sense may stand on the OBJSENSE line itself or alone on the next line. Only the first
  // three letters count, in either case, so MAX and Maximize both give -1. Anything else,
  // including a missing word at the end of the file, means minimise.
  char tok[MPS_NAMELEN];
  int pos;
  int rc = secondtoken(r, tok, &pos);
  if (rc) return rc;
  if (!tok[0]) {
    if ((rc = mpsreadline(r))) return rc;
    pos = 0;
    if (r->haveline && (rc = mpstoken(r, &pos, tok))) return rc;
  }
  mpsupper(tok);
  r->d->objsense = std::strncmp(tok, "MAX", 3) == 0 ? -1 : 1;
  return 0;
}

// Loops over the header sections in whatever order they come and returns with the ROWS line still
// current, from which readrows goes on. Data lines are accepted only where a header section reads
// them itself, so a line starting with a blank here is an error.
int readheader(MpsReader *r) {
  char word[MPS_NAMELEN], tok[MPS_NAMELEN];
  for (;;) {
    int rc = mpsreadline(r);
    if (rc) return rc;
    if (!r->haveline) break;
    if (r->line[0] == ' ') return mpslineerror(r, "");
    mpsword(r, 0, word);
    if (std::strcmp(word, "ROWS") == 0) return 0;
    int pos;
    if (std::strcmp(word, "NAME") == 0) {
      if ((rc = secondtoken(r, tok, &pos))) return rc;
      // Cleared first, so that a later NAME line without a name also removes the name of an
      // earlier one.
      r->d->modelname = nullptr;
      if (tok[0] && !(r->d->modelname = mpscopyname(r, tok))) return mpsnomem(r);
    } else if (std::strcmp(word, "OBJSENSE") == 0) {
      if ((rc = readobjsense(r))) return rc;
    } else if (std::strcmp(word, "OBJNAME") == 0) {
      // The objective is always the first N row: its name line is dropped.
      if ((rc = mpsreadline(r))) return rc;
    } else {
      return mpslineerror(r, "");
    }
  }
  // A line number still at 0 means that not even one line could be read, which is reported
  // differently from a file that has text but no ROWS.
  if (r->lineno == 0) return mpsfail(r, nullptr, "Unable to read file");
  return mpsfail(r, "Error: no row section.\n", "MPS reader: no row section");
}

// ---- ROWS -------------------------------------------------------------------------

int growrows(MpsReader *r, int64_t need) {
  // The three arrays indexed by row grow together, and rowcap changes only after all of them have
  // the new size. A failure half way therefore leaves rowcap at a value that every array still
  // covers.
  int64_t nc = mpsnewcap(r->rowcap, need, MPS_INT_LIMIT);
  if (nc < 0)
    return mpsfail(r, "Warning: number of constraints exceeds two billion\n",
                   "MPS reader: number of constraints exceeds two billion");
  if (nc == r->rowcap) return 0;
  MpsData *d = r->d;
  if (!envresize(r->env, &d->rowsense, static_cast<size_t>(nc)) ||
      !envresize(r->env, &d->rownames, static_cast<size_t>(nc)) ||
      !envresize(r->env, &r->rowline, static_cast<size_t>(nc)))
    return mpsnomem(r);
  r->rowcap = nc;
  return 0;
}

// The row count is raised last, after the sense, name and line are in place, so a failed name copy
// leaves no half-filled row behind.
int addrow(MpsReader *r, char sense, const char *name) {
  MpsData *d = r->d;
  int rc = growrows(r, int64_t{d->numrows} + 1);
  if (rc) return rc;
  char *p = mpscopyname(r, name);
  if (!p) return mpsnomem(r);
  d->rowsense[d->numrows] = sense;
  d->rownames[d->numrows] = p;
  r->rowline[d->numrows] = r->lineno;
  d->numrows++;
  return 0;
}

// A later N row of a single-objective file: not a row, but its name is
// remembered so that no other row may use it.
int droprow(MpsReader *r, const char *name) {
  // Dropped names have their own arrays beside the rows. duplicaterows compares them with the real
  // rows, and they never get a row index, so their coefficients in COLUMNS find no row.
  int64_t nc = mpsnewcap(r->dropcap, r->numdrop + 1, MPS_INT_LIMIT);
  if (nc < 0) return mpslineerror(r, "");
  if (nc != r->dropcap) {
    if (!envresize(r->env, &r->dropname, static_cast<size_t>(nc)) ||
        !envresize(r->env, &r->dropline, static_cast<size_t>(nc)))
      return mpsnomem(r);
    r->dropcap = nc;
  }
  char *p = mpscopyname(r, name);
  if (!p) return mpsnomem(r);
  r->dropname[r->numdrop] = p;
  r->dropline[r->numdrop++] = r->lineno;
  return 0;
}

int growobjectives(MpsReader *r, int64_t need) {
  int64_t nc = mpsnewcap(r->objcap, need, MPS_INT_LIMIT);
  if (nc < 0) return mpslineerror(r, "");
  MpsData *d = r->d;
  // The test for a null objpri is needed because objectiverow presets objcap to 10 before any
  // array exists. Without it the first call would see enough capacity and allocate nothing.
  if (nc == r->objcap && d->objpri) return 0;
  if (!envresize(r->env, &d->objpri, static_cast<size_t>(nc)) ||
      !envresize(r->env, &d->objweight, static_cast<size_t>(nc)) ||
      !envresize(r->env, &d->objabstol, static_cast<size_t>(nc)) ||
      !envresize(r->env, &d->objreltol, static_cast<size_t>(nc)))
    return mpsnomem(r);
  r->objcap = nc;
  return 0;
}

int storeobjective(MpsReader *r, int k, int pri, const double *tol) {
  int rc = growobjectives(r, int64_t{k} + 1);
  if (rc) return rc;
  MpsData *d = r->d;
  d->objpri[k] = pri;
  d->objweight[k] = tol[0];
  d->objabstol[k] = tol[1];
  d->objreltol[k] = tol[2];
  return 0;
}

// An N row; `rest` is the text after its name.
int objectiverow(MpsReader *r, const char *name, const char *rest) {
  // The first N row decides the mode of the whole file. If four numbers (priority, weight,
  // absolute and relative tolerance) follow its name, the file has several objectives and every
  // later N row must carry the four as well. Otherwise only the first N row is the objective and
  // later ones are dropped. numnrows counts the dropped ones too, which addentry relies on.
  MpsData *d = r->d;
  r->numnrows++;
  int pri = 0;
  double tol[3] = {0, 0, 0};
  bool four = mpsscanint(&rest, &pri) && mpsscandbl(&rest, &tol[0]) && mpsscandbl(&rest, &tol[1]) &&
              mpsscandbl(&rest, &tol[2]);
  if (four && (std::isnan(tol[0]) || std::isnan(tol[1]) || std::isnan(tol[2]))) return mpslineerror(r, "");
  // The first N row fills the reserved row 0 even when constraint rows were read before it, so no
  // other row has to move. Later objectives are appended where they occur and brought forward by
  // orderobjectives.
  if (d->numobj == 0) {
    if (!(d->rownames[0] = mpscopyname(r, name))) return mpsnomem(r);
    d->rowsense[0] = 'N';
    r->rowline[0] = r->lineno;
    d->numobj = 1;
    r->multiobj = four;
    r->objcap = 10;
    return four ? storeobjective(r, 0, pri, tol) : 0;
  }
  if (r->multiobj) {
    if (!four) {
      logprintf(r->env, "Error at line %llu:\n%s\n", lineof(r), r->line);
      return mpserror(r, nullptr, "Missing priority, weight, absolute or relative tolerance in multi-objective line\n");
    }
    int rc = addrow(r, 'N', name);
    if (!rc) rc = storeobjective(r, d->numobj, pri, tol);
    if (!rc) d->numobj++;
    return rc;
  }
  // The count is exactly 2 once, so the warning appears a single time however many N rows follow.
  if (r->numnrows == 2)
    logprintf(r->env, "Warning: more than one unconstrained row,\n         using the first one as the objective.\n");
  return droprow(r, name);
}

// Two layouts are told apart by shape. A line of at most 13 characters whose type letter stands
// alone in position 1 or 2 is read by fixed positions, with the name from position 4. Every other
// line is split into tokens, so there a name ends at the first blank.
int rowline(MpsReader *r) {
  char name[MPS_NAMELEN];
  char type;
  int pos = 1;
  while (pos < r->len && isblank(r->line[pos])) pos++;
  if (r->len <= 13 && (pos == 1 || pos == 2) && (pos + 1 >= r->len || isblank(r->line[pos + 1]))) {
    // Short fixed-layout line: the name may hold blanks.
    type = r->line[pos];
    if (mpsfixedfield(r, 4, 0, name, MPS_NAMELEN) <= 0) return mpslineerror(r, "");
    // Moving to the end leaves no text after the name, so an N row in the short layout never
    // carries objective priorities or tolerances.
    pos = r->len;
  } else {
    char t[MPS_NAMELEN];
    pos = 0;
    int rc = mpstoken(r, &pos, t);
    if (!rc) rc = mpstoken(r, &pos, name);
    if (rc) return rc;
    if (std::strlen(t) != 1 || !name[0]) return mpslineerror(r, "");
    type = t[0];
  }
  char sense = 0;
  switch (upper(type)) {
    case 'N':
      return objectiverow(r, name, r->line + pos);
    case 'G':
      sense = '>';
      break;
    case 'L':
      sense = '<';
      break;
    case 'E':
      sense = '=';
      break;
    default:
      return mpslineerror(r, "");
  }
  // nconstr counts the constraint rows alone, without the reserved row 0 or any N row. It is the
  // index that lazystart stores, so it must not be replaced by numrows.
  r->nconstr++;
  return addrow(r, sense, name);
}

// LAZYCONS [level], USERCUTS or COLUMNS; *done at COLUMNS.
int rowsectionline(MpsReader *r, int *done) {
  // These section words stand inside ROWS and split the constraint rows into groups. A missing or
  // unreadable level counts as 0 and is treated as level 1, so LAZYCONS and LAZYCONS 1 name the
  // same group. Levels 1, 2 and 3 become groups 0, 1 and 2, and USERCUTS is group 3.
  char word[MPS_NAMELEN];
  mpsword(r, 0, word);
  int pos = 0;
  while (pos < r->len && !isblank(r->line[pos])) pos++;
  const char *rest = r->line + pos;
  int level = 0;
  if (!mpsscanint(&rest, &level)) level = 0;
  int group = -1;
  const char *twice = nullptr;
  if (std::strcmp(word, "COLUMNS") == 0) {
    *done = 1;
    return 0;
  } else if (std::strcmp(word, "LAZYCONS") == 0) {
    group = level == 0 || level == 1 ? 0 : level == 2 ? 1 : level == 3 ? 2 : -1;
    twice = "Error at line %llu (second LAZYCONS section with same lazyness):\n %s\n";
  } else if (std::strcmp(word, "USERCUTS") == 0) {
    group = 3;
    twice = "Error at line %llu (second USERCUTS section):\n %s\n";
  }
  if (group < 0) return mpslineerror(r, "");
  MpsData *d = r->d;
  if (d->lazystart[group] != MPS_INT_LIMIT) return mpserror(r, nullptr, twice, lineof(r), r->line);
  // The number of constraint rows read so far is the index of the next one. If 5 constraints
  // precede the line, the group starts at 5.
  d->lazystart[group] = r->nconstr;
  // Each group gets past the test above only once, so at most three slots are taken when a new
  // group arrives and the search ends within the four entries.
  int k = 0;
  while (d->lazyorder[k] >= 0) k++;
  d->lazyorder[k] = group;
  return 0;
}

// Objectives first, in file order, then the constraint rows.
int orderobjectives(MpsReader *r) {
  // A stable split in two passes: the first picks row 0 and every N row, the second the rest. Rows
  // N1, E1, N2, L1 become N1, N2, E1, L1. This must happen before the name index is built and
  // before any section stores a row index, since it renumbers the rows. The line numbers move
  // along so that duplicaterows reports the right ones.
  MpsData *d = r->d;
  int n = d->numrows;
  char *sense = envalloc<char>(r->env, static_cast<size_t>(n));
  char **names = envalloc<char *>(r->env, static_cast<size_t>(n));
  uint64_t *lines = envalloc<uint64_t>(r->env, static_cast<size_t>(n));
  EnvGuard g1(r->env, sense), g2(r->env, names), g3(r->env, lines);
  if (!sense || !names || !lines) return mpsnomem(r);
  int k = 0;
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < n; i++)
      if ((i == 0 || d->rowsense[i] == 'N') == (pass == 0)) {
        sense[k] = d->rowsense[i];
        lines[k] = r->rowline[i];
        names[k++] = d->rownames[i];
      }
  std::memcpy(d->rowsense, sense, static_cast<size_t>(n));
  std::memcpy(d->rownames, names, sizeof(char *) * static_cast<size_t>(n));
  std::memcpy(r->rowline, lines, sizeof(uint64_t) * static_cast<size_t>(n));
  return 0;
}

// A row name given on two lines of ROWS: COLUMNS, RHS and every later
// section could not tell the two rows apart, so the file is refused at the
// first line that repeats a name.
int duplicaterows(MpsReader *r) {
  // Each row name is looked up in the index. When the answer is another row, the name occurs
  // twice. Names of dropped N rows are checked against the rows in the same way, and for those
  // every hit is a clash.
  const MpsData *d = r->d;
  uint64_t at = 0, first = 0;
  const char *name = nullptr;
  auto note = [&](uint64_t a, uint64_t b, const char *n) {
    uint64_t later = a > b ? a : b;
    if (name && later >= at) return;
    at = later;
    first = a > b ? b : a;
    name = n;
  };
  for (int i = 0; i < d->numrows; i++) {
    int j = mpsrowlookup(r, d->rownames[i]);
    if (j != i && j >= 0) note(r->rowline[j], r->rowline[i], d->rownames[i]);
  }
  for (int64_t k = 0; k < r->numdrop; k++) {
    int j = mpsrowlookup(r, r->dropname[k]);
    if (j >= 0) note(r->rowline[j], r->dropline[k], r->dropname[k]);
  }
  if (!name) return 0;
  logprintf(r->env, "Error at line %llu: row name %s already used at line %llu\n", static_cast<ull>(at), name,
            static_cast<ull>(first));
  seterror(r->env, TVK_ERROR_FILE_READ, 1, "MPS read error at line %llu:\nrow name %s already used at line %llu",
           static_cast<ull>(at), name, static_cast<ull>(first));
  return TVK_ERROR_FILE_READ;
}

// The order of the steps matters. The placeholder or the reordering settles which name belongs to
// which index, then the arrays are cut to the final row count, then the index is built, and only
// with the index can duplicates be found. After this no row is added; later sections change only
// sense, right-hand side and range flag.
int finishrows(MpsReader *r) {
  MpsData *d = r->d;
  if (d->numobj == 0) {
    logprintf(r->env, "Warning: no linear objective.\n");
    d->rowsense[0] = '=';
    if (!(d->rownames[0] = mpscopyname(r, " "))) return mpsnomem(r);
  }
  if (d->numobj > 1) {
    int rc = orderobjectives(r);
    if (rc) return rc;
  }
  if (!envresize(r->env, &d->rowsense, static_cast<size_t>(d->numrows)) ||
      !envresize(r->env, &d->rownames, static_cast<size_t>(d->numrows)))
    return mpsnomem(r);
  r->rowcap = d->numrows;
  // The zeros have a meaning beyond the default: rhspair takes a value of 0 as not set yet.
  d->rhs = envzalloc<double>(r->env, static_cast<size_t>(d->numrows));
  if (!d->rhs) return mpsnomem(r);
  int rc = mpsbuildrowindex(r);
  if (!rc) rc = duplicaterows(r);
  if (rc) return rc;
  // readrows leaves its loop either at the COLUMNS line or at the end of the file, and this test
  // tells the two apart.
  if (!r->haveline || upper(r->line[0]) != 'C')
    return mpsfail(r, "Error: no column section.\n", "MPS reader: no column section");
  return 0;
}

// Reads from the line after ROWS up to COLUMNS. Lines that start in position 0 go to
// rowsectionline and only switch the lazy or cut group, all others define a row.
int readrows(MpsReader *r) {
  MpsData *d = r->d;
  for (int &s : d->lazystart) s = MPS_INT_LIMIT;
  for (int &g : d->lazyorder) g = -1;
  // Row 0 is reserved below without a call to growrows, so there must be room for at least one
  // row.
  if (r->rowcap < 1) r->rowcap = 1;
  d->rowsense = envzalloc<char>(r->env, static_cast<size_t>(r->rowcap));
  d->rownames = envzalloc<char *>(r->env, static_cast<size_t>(r->rowcap));
  r->rowline = envzalloc<uint64_t>(r->env, static_cast<size_t>(r->rowcap));
  if (!d->rowsense || !d->rownames || !r->rowline) return mpsnomem(r);
  d->numrows = 1;  // row 0 is the objective's
  for (;;) {
    int rc = mpsreadline(r);
    if (rc) return rc;
    if (!r->haveline) break;
    if (r->line[0] != ' ') {
      int done = 0;
      if ((rc = rowsectionline(r, &done))) return rc;
      if (done) break;
      continue;
    }
    if ((rc = rowline(r))) return rc;
  }
  return finishrows(r);
}

// ---- COLUMNS ------------------------------------------------------------------------

struct ColumnState {
  int *mark;      // per row: the column of its last entry
  int intflag;
  // Type of the set whose markers enclose the current columns, 0 outside of any.
  int sostype;
  // Number of set-start markers so far. It separates two sets of the same type that follow each
  // other without a column between them.
  int soscount;
  int64_t small;  // entries dropped below the zero tolerance
  int havecol;
  // Name of the column the last data line belonged to. A line with another name opens a new
  // column, and havecol says whether there is a previous one at all.
  char prev[MPS_NAMELEN];
};

// colbeg needs one element more than there are columns, for the end of the last one. The test on
// colbeg forces the first allocation, because firstsizes sets colcap while the arrays are still
// null.
int growcolumns(MpsReader *r, int64_t need) {
  int64_t nc = mpsnewcap(r->colcap, need, MPS_INT_LIMIT);
  if (nc < 0)
    return mpsfail(r, "Warning: number of variables exceeds two billion\n",
                   "MPS reader: number of variables exceeds two billion");
  MpsData *d = r->d;
  if (nc == r->colcap && d->colbeg) return 0;
  size_t n = static_cast<size_t>(nc);
  if (!envresize(r->env, &d->colbeg, n + 1) || !envresize(r->env, &d->lb, n) || !envresize(r->env, &d->ub, n) ||
      !envresize(r->env, &d->vtype, n) || !envresize(r->env, &d->colnames, n))
    return mpsnomem(r);
  if (r->sosmember) {
    if (!envresize(r->env, &r->sosmember, n)) return mpsnomem(r);
    // The membership codes of the new columns must start at 0, meaning no set. The loop starts at
    // the old capacity, which is why colcap is updated only afterwards.
    for (int64_t j = r->colcap; j < nc; j++) r->sosmember[j] = 0;
  }
  r->colcap = nc;
  return 0;
}

int growentries(MpsReader *r, int64_t need) {
  int64_t nc = mpsnewcap(r->nzcap, need, NZ_LIMIT);
  if (nc < 0)
    return mpsfail(r, "Warning: number of nonzeros exceeds two billion\n",
                   "MPS reader: number of nonzeros exceeds two billion");
  MpsData *d = r->d;
  // As with the columns, nzcap is set before the arrays exist, so a null rowind has to lead to an
  // allocation even when the capacity is large enough.
  if (nc == r->nzcap && d->rowind) return 0;
  if (!envresize(r->env, &d->rowind, static_cast<size_t>(nc)) ||
      !envresize(r->env, &d->val, static_cast<size_t>(nc)))
    return mpsnomem(r);
  r->nzcap = nc;
  return 0;
}

// A new column j = numcols with the given name; its entries start here.
int appendcolumn(MpsReader *r, char *name, char type, double ub) {
  // Serves both the columns of the file and the range columns. Start and end are set to the
  // current entry count, so the column is valid while still empty and the caller moves the end as
  // it adds entries. The name is stored as a pointer, so it has to come from the arena.
  MpsData *d = r->d;
  int rc = growcolumns(r, int64_t{d->numcols} + 1);
  if (rc) return rc;
  int j = d->numcols++;
  d->colbeg[j] = r->numnz;
  d->colbeg[j + 1] = r->numnz;
  d->lb[j] = 0.0;
  d->ub[j] = ub;
  d->vtype[j] = type;
  d->colnames[j] = name;
  return 0;
}

int newcolumn(MpsReader *r, ColumnState *st) {
  char *name = mpscopyname(r, r->colname);
  if (!name) return mpsnomem(r);
  int rc = st->intflag ? appendcolumn(r, name, 'I', 1.0) : appendcolumn(r, name, 'C', r->infbound);
  if (rc) return rc;
  if (r->sosmember) {
    int j = r->d->numcols - 1;
    // The code packs set number and type into one integer: set 2 of type 1 gives 4, set 3 of type
    // 2 gives 7. The lowest bit yields the type, 0 means no set, and neighbouring sets always
    // differ. markersets decodes it.
    r->sosmember[j] = st->sostype == 1 ? 2 * st->soscount : st->sostype == 2 ? 2 * st->soscount + 1 : 0;
  }
  std::memcpy(st->prev, r->colname, std::strlen(r->colname) + 1);
  st->havecol = 1;
  return 0;
}

int addentry(MpsReader *r, ColumnState *st, int p) {
  MpsData *d = r->d;
  int row = r->found[p];
  int j = d->numcols - 1;
  if (row < 0) {
    // An unknown row is reported only when no N row was dropped. If some were, the name may be one
    // of theirs, and a file with several N rows would otherwise give a warning for each of their
    // coefficients.
    if (r->numnrows <= 1 || r->numnrows == d->numobj)
      mpswarn(r, &r->warnings, "Warning: row name %s in column section at line %llu not defined.\n", r->name[p],
              lineof(r));
    return 0;
  }
  // mark holds the last column that stored an entry in this row, so a duplicate shows without
  // searching the column. The first value is kept. It is set only when an entry is stored, so a
  // zero or a dropped small value does not count as an earlier entry.
  if (st->mark[row] == j) {
    mpswarn(r, &r->warnings, "Warning: duplicate nonzeros for column %s and row %s.\n", r->colname, r->name[p]);
    return 0;
  }
  double v = r->value[p];
  if (v == 0.0) return 0;
  // Small coefficients are kept in objective rows and dropped elsewhere. They are only counted
  // here; readcolumns gives one warning for all of them.
  if (std::fabs(v) < r->zero && d->rowsense[row] != 'N') {
    st->small++;
    return 0;
  }
  int rc = growentries(r, r->numnz + 1);
  if (rc) return rc;
  d->rowind[r->numnz] = row;
  d->val[r->numnz] = v;
  r->numnz++;
  d->colbeg[j + 1] = r->numnz;
  st->mark[row] = j;
  return 0;
}

void columnmarker(MpsReader *r, ColumnState *st) {
  const char *key = r->name[0];
  if (std::strcmp(key, MPS_INTORG) == 0) {
    st->intflag = 1;
  } else if (std::strcmp(key, MPS_INTEND) == 0) {
    st->intflag = 0;
  } else if (std::strcmp(key, MPS_SOSEND) == 0) {
    st->sostype = 0;
  } else {
    // An unknown marker is not an error: the integer and set states stay as they were and reading
    // goes on.
    logprintf(r->env, "Warning: marker at line %llu is wrong.\n", lineof(r));
  }
}

// Handles the line by the kind mpscolumnline returns: 1 ends the read, -1 is an integer or set-end
// marker, -2 and below start a set of type 1 or 2, and the rest is data. A data line may define a
// column without any entry, as npairs can be 0.
int columnline(MpsReader *r, ColumnState *st) {
  int kind = mpscolumnline(r);
  if (kind == 1) return TVK_ERROR_FILE_READ;
  if (kind == -1) {
    columnmarker(r, st);
    return 0;
  }
  if (kind < -1) {
    st->sostype = kind == -2 ? 1 : 2;
    st->soscount++;
    // Membership is kept only for files that have set markers. The array starts zeroed, so the
    // columns read before the first marker belong to no set.
    if (!r->sosmember) {
      r->sosmember = envzalloc<int>(r->env, static_cast<size_t>(r->colcap > 0 ? r->colcap : 1));
      if (!r->sosmember) return mpsnomem(r);
    }
    return 0;
  }
  if (r->npairs > 0) mpsrefixed(r, 1, mpsrowlookup);
  int rc = 0;
  if (!st->havecol || std::strcmp(r->colname, st->prev) != 0) rc = newcolumn(r, st);
  for (int p = 0; !rc && p < r->npairs; p++) rc = addentry(r, st, p);
  return rc;
}

int readcolumns(MpsReader *r) {
  MpsData *d = r->d;
  // Asking for one column and one entry forces the arrays into being even when the section is
  // empty, since colbeg[0] is written next and the later sections expect them.
  int rc = growcolumns(r, 1);
  if (!rc) rc = growentries(r, 1);
  if (rc) return rc;
  d->colbeg[0] = 0;
  ColumnState st{};
  st.mark = envalloc<int>(r->env, static_cast<size_t>(d->numrows));
  EnvGuard guard(r->env, st.mark);
  if (!st.mark) return mpsnomem(r);
  // The marks start at -1 because 0 is a real column index and would make the first column look
  // like a duplicate.
  for (int i = 0; i < d->numrows; i++) st.mark[i] = -1;
  // Like the other section loops, this one stops at the first line that is not data and leaves it
  // current, so that the caller can test it as the next section line.
  for (rc = mpsreadline(r); !rc && mpsdataline(r); rc = mpsreadline(r))
    if ((rc = columnline(r, &st))) return rc;
  if (rc) return rc;
  d->colbeg[d->numcols] = r->numnz;
  // Remembers how many columns came from this section. RANGES appends further ones, which
  // markersets must leave out.
  r->ncolumnscols = d->numcols;
  if (st.small > 0)
    logprintf(r->env, "Warning: mps file contains small (< %g) coefficients, ignored\n", r->zero);
  return 0;
}

// ---- RHS and RANGES -------------------------------------------------------------------

int rhspair(MpsReader *r, int p) {
  // The first non-zero value of a row wins and later ones only give a warning. Large values are
  // cut to the limit before they are stored. The objective row is treated like any other.
  MpsData *d = r->d;
  int row = r->found[p];
  if (row < 0) {
    mpswarn(r, &r->warnings, "Warning: row name %s in rhs section not defined.\n", r->name[p]);
  } else if (d->rhs[row] == 0.0) {
    d->rhs[row] = cliprhs(r->value[p]);
  } else {
    mpswarn(r, &r->warnings, "Warning: duplicate row %s in rhs section.\n", r->name[p]);
  }
  return 0;
}

int readrhs(MpsReader *r) {
  int rc;
  for (rc = mpsreadline(r); !rc && mpsdataline(r); rc = mpsreadline(r)) {
    if (mpsvalueline(r, 1)) return TVK_ERROR_FILE_READ;
    mpsrefixed(r, 0, mpsrowlookup);
    for (int p = 0; p < r->npairs; p++) rhspair(r, p);
  }
  // Tells readsections that RHS has been dealt with, so that no second run over the section tests
  // is made.
  r->rhsread = 1;
  return rc;
}

// The column that carries the range R of row i, which becomes an equality.
int addrangecolumn(MpsReader *r, int row, double range) {
  // The row gets a slack s with 0 <= s <= |R| and becomes an equality. With right-hand side 10 and
  // R = 4, a '<' row turns into ax + s = 10, so ax lies in 6..10. A '>' row turns into ax - s =
  // 10, so ax lies in 10..14.
  MpsData *d = r->d;
  const char *rowname = d->rownames[row];
  size_t n = std::strlen(MPS_RANGEPREFIX) + std::strlen(rowname) + 1;
  char *name = static_cast<char *>(arenaalloc(r->env, d->arena, n));
  if (!name) return mpsnomem(r);
  std::snprintf(name, n, "%s%s", MPS_RANGEPREFIX, rowname);
  double coef = 1.0, ub = std::fabs(range);
  char sense = d->rowsense[row];
  if (sense == '>') {
    coef = -1.0;
  } else if (sense == '=' && range > 0) {
    // For an equality the sign of R picks the side. With 10 and R = 4 the right-hand side moves to
    // 14, so ax lies in 10..14; with R = -4 it stays and ax lies in 6..10. The right-hand side
    // must be known by now, which is why RHS is read before RANGES.
    d->rhs[row] = cliprhs(d->rhs[row] + range);
  }
  int rc = appendcolumn(r, name, 'C', ub);
  if (!rc) rc = growentries(r, r->numnz + 1);
  if (rc) return rc;
  d->rowind[r->numnz] = row;
  d->val[r->numnz] = coef;
  r->numnz++;
  d->colbeg[d->numcols] = r->numnz;
  // The sense no longer shows that the row had a range. rangeflag keeps that fact, for the
  // duplicate check in rangepair and for indicatorline.
  d->rowsense[row] = '=';
  d->rangeflag[row] = 1;
  freenameindex(r->env, &r->cols);  // the new column is not in the index
  return 0;
}

int rangepair(MpsReader *r, int p) {
  MpsData *d = r->d;
  int row = r->found[p];
  if (row < 0) {
    mpswarn(r, &r->warnings, "Warning: range row %s isn't defined in row section.\n", r->name[p]);
  } else if (d->rowsense[row] == 'N') {
    mpswarn(r, &r->warnings, "Warning: range row %s for objective isn't supported.\n", r->name[p]);
  } else if (d->rangeflag[row]) {
    mpswarn(r, &r->warnings, "Warning: duplicate range row %s.\n", r->name[p]);
  } else {
    return addrangecolumn(r, row, r->value[p]);
  }
  return 0;
}

int readranges(MpsReader *r) {
  MpsData *d = r->d;
  // Allocated by the first RANGES section and kept for a later one, so that a row given a range
  // there is still recognised as a duplicate.
  if (!d->rangeflag && !(d->rangeflag = envzalloc<char>(r->env, static_cast<size_t>(d->numrows))))
    return mpsnomem(r);
  int rc;
  for (rc = mpsreadline(r); !rc && mpsdataline(r); rc = mpsreadline(r)) {
    if (mpsvalueline(r, 2)) return TVK_ERROR_FILE_READ;
    mpsrefixed(r, 0, mpsrowlookup);
    for (int p = 0; !rc && p < r->npairs; p++) rc = rangepair(r, p);
    if (rc) return rc;
  }
  return rc;
}

// ---- BOUNDS -----------------------------------------------------------------------------

int boundflags(MpsReader *r) {
  // Range columns may have been added since the last BOUNDS section. Only the flags of the new
  // columns are cleared; the old ones keep what earlier lines set.
  int n = r->d->numcols;
  if (r->boundflags && r->numboundflags == n) return 0;
  if (!envresize(r->env, &r->boundflags, static_cast<size_t>(n > 0 ? n : 1))) return mpsnomem(r);
  for (int j = r->numboundflags; j < n; j++) r->boundflags[j] = 0;
  r->numboundflags = n;
  return 0;
}

// Sets the lower (bit BF_LOWER) or upper bound once; a repetition warns.
void setonce(MpsReader *r, int j, uint8_t bits, double lb, double ub) {
  MpsData *d = r->d;
  // One bit already set is enough to refuse the whole line. After UP 5, a line FX 3 changes
  // neither bound and the column stays at 0..5. Callers pass 0 for a bound whose bit they do not
  // give, as that value is ignored.
  if (r->boundflags[j] & bits) {
    mpswarn(r, &r->warnings, "Warning: duplicate bounds for column %s.\n", d->colnames[j]);
    return;
  }
  if (bits & BF_LOWER) d->lb[j] = lb;
  if (bits & BF_UPPER) d->ub[j] = ub;
  r->boundflags[j] |= bits;
}

int binarybounds(MpsReader *r, int j) {
  MpsData *d = r->d;
  d->vtype[j] = 'B';
  if (d->lb[j] > 1 || d->ub[j] < 0) {
    seterror(r->env, TVK_ERROR_FILE_READ, 1, "MPS reader: invalid bounds [%g, %g] for binary variable %s", d->lb[j],
             d->ub[j], d->colnames[j]);
    return TVK_ERROR_FILE_READ;
  }
  if (d->lb[j] < 0) d->lb[j] = 0;
  if (d->ub[j] > 1) d->ub[j] = 1;
  return 0;
}

int applybound(MpsReader *r, int j, int code, double v) {
  MpsData *d = r->d;
  double inf = r->infbound;
  bool first = !(r->boundflags[j] & BF_SEEN);
  r->boundflags[j] |= BF_SEEN;
  // The default upper bound 1 of a marker integer holds only until a lower
  // bound line names the column first.
  bool lowerline = code == MPS_BND_LO || code == MPS_BND_MI || code == MPS_BND_LI;
  // An integer from the markers starts at 0..1. LO 2 as its first line gives 2 up to infinity,
  // whereas UP 8 followed by LO 2 gives 2..8, because the column has been seen by then and the
  // upper bound is left alone.
  if (first && lowerline && d->vtype[j] == 'I') d->ub[j] = inf;
  switch (code) {
    case MPS_BND_LO: setonce(r, j, BF_LOWER, v, 0); break;
    case MPS_BND_UP: setonce(r, j, BF_UPPER, 0, v); break;
    case MPS_BND_FX: setonce(r, j, BF_LOWER | BF_UPPER, v, v); break;
    case MPS_BND_FR: setonce(r, j, BF_LOWER | BF_UPPER, -inf, inf); break;
    case MPS_BND_MI: setonce(r, j, BF_LOWER, -inf, 0); break;
    case MPS_BND_PL: setonce(r, j, BF_UPPER, 0, inf); break;
    case MPS_BND_BV: return binarybounds(r, j);
    case MPS_BND_LI: d->vtype[j] = 'I'; setonce(r, j, BF_LOWER, v, 0); break;
    case MPS_BND_UI: d->vtype[j] = 'I'; setonce(r, j, BF_UPPER, 0, v); break;
    // A semi-continuous bound on an integer column makes it semi-integer (N), otherwise the column
    // becomes semi-continuous (S). The value is its upper bound.
    case MPS_BND_SC: d->vtype[j] = d->vtype[j] == 'I' ? 'N' : 'S'; setonce(r, j, BF_UPPER, 0, v); break;
    case MPS_BND_SI: d->vtype[j] = 'N'; setonce(r, j, BF_UPPER, 0, v); break;
    default: break;
  }
  return 0;
}

// The bound type at the first non-blank position; the set name after it.
int boundtype(MpsReader *r, int *code) {
  // The type is always two characters, so the set name is looked for from p + 2. In " UP BND x 4"
  // the type is at position 1 and the token after it is BND.
  int p = 0;
  while (p < r->len && isblank(r->line[p])) p++;
  char type[3] = {upper(r->line[p]), p + 1 < r->len ? upper(r->line[p + 1]) : '\0', '\0'};
  *code = mpsboundcode(type);
  if (*code < 0) return mpslineerror(r, "");
  char set[MPS_NAMELEN];
  int pos = p + 2;
  int rc = mpstoken(r, &pos, set);
  if (rc) return rc;
  // The first set name is remembered and compared with the later ones. The first difference gives
  // one warning and switches the comparison off, and the bounds of all sets are then applied
  // alike.
  if (!r->setname[0] && !r->setnameignored) {
    std::memcpy(r->setname, set, sizeof set);
  } else if (!r->setnameignored && std::strcmp(set, r->setname) != 0) {
    logprintf(r->env, "Warning: found different names for bound vectors (%s and %s), names are ignored\n",
              r->setname, set);
    r->setnameignored = 1;
  }
  return 0;
}

int boundline(MpsReader *r) {
  int code, rc = boundtype(r, &code);
  if (rc) return rc;
  // These four types need no number, so their lines are read for the column name alone. applybound
  // does not look at the 0.0 it receives for them.
  bool valued = code != MPS_BND_FR && code != MPS_BND_MI && code != MPS_BND_PL && code != MPS_BND_BV;
  if (!valued) {
    int col;
    if ((rc = mpsboundname(r, &col))) return rc;
    if (col < 0) {
      mpswarn(r, &r->warnings, "Warning: column name %s in bound section not defined\n", r->name[0]);
      return 0;
    }
    return applybound(r, col, code, 0.0);
  }
  if (mpsvalueline(r, 3)) return TVK_ERROR_FILE_READ;
  mpsrefixed(r, 0, mpscollookup);
  for (int p = 0; p < r->npairs; p++) {
    int col = r->found[p];
    if (col < 0) {
      mpswarn(r, &r->warnings, "Warning: column name %s in bound section not defined\n", r->name[p]);
    } else if ((rc = applybound(r, col, code, r->value[p]))) {
      return rc;
    }
  }
  return 0;
}

int readbounds(MpsReader *r) {
  // The index is needed before any name can be looked up, and the flags must cover all present
  // columns, because applybound indexes them without a check.
  int rc = mpscolindex(r);
  if (!rc) rc = boundflags(r);
  if (rc) return rc;
  for (rc = mpsreadline(r); !rc && mpsdataline(r); rc = mpsreadline(r))
    if ((rc = boundline(r))) return rc;
  return rc;
}

// A column whose lower bound no line set, at 0, with a negative upper
// bound gets an infinite lower bound.
void negativeupper(MpsReader *r) {
  // Runs after all bound lines, so the order of LO and UP lines for a column does not matter. UP
  // -3 alone gives minus infinity up to -3. If a line has set the lower bound to 0 explicitly,
  // BF_LOWER is on and the 0 is kept. Without a BOUNDS section there are no flags and no lower
  // bound counts as set.
  MpsData *d = r->d;
  for (int j = 0; j < d->numcols; j++) {
    bool lowerset = r->boundflags && j < r->numboundflags && (r->boundflags[j] & BF_LOWER);
    if (!lowerset && d->lb[j] == 0.0 && d->ub[j] < 0) d->lb[j] = -r->infbound;
  }
}

// ---- SOS -------------------------------------------------------------------------------

int growsos(MpsReader *r, int64_t sets, int64_t members) {
  // The first call creates all four arrays with room for at least 10 sets and 100 members, or more
  // in step with rows and entries. Later calls grow the set arrays and the member arrays
  // independently. sosbeg always has one element more than the set capacity.
  MpsData *d = r->d;
  if (!d->sostype) {
    int64_t a = d->numrows > 10 ? d->numrows : 10, b = r->numnz / 10 > 100 ? r->numnz / 10 : 100;
    r->soscap = sets > a ? sets : a;
    r->sosmemcap = members > b ? members : b;
    d->sostype = envalloc<int>(r->env, static_cast<size_t>(r->soscap));
    d->sosbeg = envzalloc<int>(r->env, static_cast<size_t>(r->soscap) + 1);
    d->sosind = envalloc<int>(r->env, static_cast<size_t>(r->sosmemcap));
    d->soswt = envalloc<double>(r->env, static_cast<size_t>(r->sosmemcap));
    return d->sostype && d->sosbeg && d->sosind && d->soswt ? 0 : mpsnomem(r);
  }
  int64_t sc = mpsnewcap(r->soscap, sets, MPS_INT_LIMIT), mc = mpsnewcap(r->sosmemcap, members, MPS_INT_LIMIT);
  if (sc < 0 || mc < 0) return mpslineerror(r, "");
  if ((sc != r->soscap && (!envresize(r->env, &d->sostype, static_cast<size_t>(sc)) ||
                           !envresize(r->env, &d->sosbeg, static_cast<size_t>(sc) + 1))) ||
      (mc != r->sosmemcap && (!envresize(r->env, &d->sosind, static_cast<size_t>(mc)) ||
                              !envresize(r->env, &d->soswt, static_cast<size_t>(mc)))))
    return mpsnomem(r);
  r->soscap = sc;
  r->sosmemcap = mc;
  return 0;
}

// Opens an empty set: both its start and its end are the current member count. addsosmember then
// moves the end of the last set, so members can only be added to the set opened last.
int startsos(MpsReader *r, int type) {
  MpsData *d = r->d;
  int rc = growsos(r, int64_t{d->numsos} + 1, d->numsosmem);
  if (rc) return rc;
  d->sostype[d->numsos] = type;
  d->sosbeg[d->numsos] = d->numsosmem;
  d->numsos++;
  d->sosbeg[d->numsos] = d->numsosmem;
  return 0;
}

int addsosmember(MpsReader *r, int col, double weight) {
  MpsData *d = r->d;
  int rc = growsos(r, d->numsos, int64_t{d->numsosmem} + 1);
  if (rc) return rc;
  d->sosind[d->numsosmem] = col;
  d->soswt[d->numsosmem] = weight;
  d->numsosmem++;
  d->sosbeg[d->numsos] = d->numsosmem;
  return 0;
}

// Sets of the COLUMNS markers: each run of columns with the same non-zero
// membership is one set, weighted 1, 2, 3, ... in column order.
int markersets(MpsReader *r) {
  // Set before any work, so that the second run of sectionrun does not add the same sets again.
  r->markersdone = 1;
  if (!r->sosmember) return 0;
  int rc = 0, weight = 0;
  for (int j = 0; !rc && j < r->ncolumnscols; j++) {
    int m = r->sosmember[j];
    if (m == 0) continue;
    // A change of code starts a new set. Codes 2, 2, 5, 5, 5 give a type 1 set with weights 1, 2
    // and a type 2 set with weights 1, 2, 3. An odd code means type 2.
    if (j == 0 || r->sosmember[j - 1] != m) {
      rc = startsos(r, m % 2 ? 2 : 1);
      weight = 0;
    }
    if (!rc) rc = addsosmember(r, j, ++weight);
  }
  return rc;
}

// "set column weight", "column weight" or "column".
int sosmemberline(MpsReader *r) {
  // The longest form is tried first. If the third token is a number, the second is the column;
  // else, if the second is a number, the first is the column; a single token is a column of weight
  // 0. Two tokens without a number leave the name null and end in the error below, as does a
  // member before any set.
  char t[3][MPS_NAMELEN];
  int pos = 0, n = 0, rc = 0;
  for (int k = 0; !rc && k < 3; k++)
    if (!(rc = mpstoken(r, &pos, t[k])) && t[k][0]) n++;
  if (rc) return rc;
  const char *name = nullptr;
  double weight = 0;
  const char *p;
  if (n >= 3 && (p = t[2], mpsscandbl(&p, &weight))) {
    name = t[1];
  } else if (n >= 2 && (p = t[1], mpsscandbl(&p, &weight))) {
    name = t[0];
  } else if (n == 1) {
    name = t[0];
  }
  int col = name ? mpscollookup(r, name) : -1;
  if (col < 0 || std::isnan(weight) || r->d->numsos == 0) return mpslineerror(r, "");
  return addsosmember(r, col, weight);
}

int readsos(MpsReader *r) {
  int rc = mpscolindex(r);
  if (!rc) rc = growsos(r, 1, 1);
  if (rc) return rc;
  for (rc = mpsreadline(r); !rc && mpsdataline(r); rc = mpsreadline(r)) {
    // An S in position 1 opens a set; the digit after it gives the type, and anything but 1 means
    // type 2. All other data lines are members of the set opened last.
    if (r->line[1] == 'S' || r->line[1] == 's')
      rc = startsos(r, r->len > 2 && r->line[2] == '1' ? 1 : 2);
    else
      rc = sosmemberline(r);
    if (rc) return rc;
  }
  return rc;
}

// ---- Quadratic sections ------------------------------------------------------------------

enum QKind { Q_QUADOBJ, Q_QMATRIX, Q_QSECTION, Q_QCMATRIX, Q_NONE };

// The words stand in the order of QKind, because the position of the match is cast to the enum. A
// new kind has to be inserted at the same place in both.
QKind qsectionkind(const MpsReader *r) {
  static const char *const words[] = {"QUADOBJ", "QMATRIX", "QSECTION", "QCMATRIX"};
  for (int k = 0; k < 4; k++)
    if (issection(r, words[k], 8)) return static_cast<QKind>(k);
  return Q_NONE;
}

// The log gets the text of the problem, while the error recorded on env carries the line number
// and the line itself.
int qfail(MpsReader *r, const char *text) {
  logprintf(r->env, "%s", text);
  seterror(r->env, TVK_ERROR_FILE_READ, 1, "MPS read error at line %llu:\n%s", lineof(r), r->line);
  return TVK_ERROR_FILE_READ;
}

const char QFIRST[] = "Error: quadratic objective must be the first quadrartic part in the MPS format\n";

int growq(MpsReader *r, int64_t need) {
  MpsData *d = r->d;
  int64_t nc = mpsnewcap(r->qcap, need, MPS_INT_LIMIT);
  if (nc < 0)
    return mpsfail(r, "Warning: number of q terms exceeds two billion\n",
                   "MPS reader: number of q terms exceeds two billion");
  if (nc == r->qcap && d->qrow) return 0;
  if (!envresize(r->env, &d->qrow, static_cast<size_t>(nc)) || !envresize(r->env, &d->qcol, static_cast<size_t>(nc)) ||
      !envresize(r->env, &d->qval, static_cast<size_t>(nc)))
    return mpsnomem(r);
  r->qcap = nc;
  return 0;
}

// The first row section: the section arrays, with one earlier objective
// section recorded as section 0.
int firstrowsection(MpsReader *r) {
  // Called when the first section that names a row appears. Until then quadratic entries belong to
  // the objective and need no section arrays. An earlier objective section becomes section 0 with
  // entries 0 up to the current count; qsecbeg[0] is 0 from the allocation.
  MpsData *d = r->d;
  if (r->qobjsections > 1) return qfail(r, "Error: two or more quadratic objective sections\n");
  r->qseccap = int64_t{d->numrows} + 1;
  d->qsecbeg = envzalloc<int>(r->env, static_cast<size_t>(r->qseccap) + 1);
  d->qsecrow = envzalloc<int>(r->env, static_cast<size_t>(r->qseccap));
  if (!d->qsecbeg || !d->qsecrow) return mpsnomem(r);
  r->haverowsec = 1;
  if (r->qobjsections == 1) {
    d->qsecrow[0] = 0;
    d->numqsec = 1;
  }
  d->qsecbeg[d->numqsec] = d->numqnz;
  return 0;
}

// The row of a section and its factor; *g 0.5 for a QSECTION of a
// constraint row.
int qsectiontarget(MpsReader *r, QKind kind, double *g) {
  // Decides where the entries that follow belong. Sections without a row name go to the objective
  // and must come before every section with one. A section that names row 0 is also the objective
  // and is accepted only while no quadratic entry exists. The other objective rows are refused.
  MpsData *d = r->d;
  *g = 1.0;
  char tok[MPS_NAMELEN];
  int pos;
  int rc = kind == Q_QSECTION || kind == Q_QCMATRIX ? secondtoken(r, tok, &pos) : 0;
  if (rc) return rc;
  if (kind == Q_QUADOBJ || kind == Q_QMATRIX || (kind == Q_QSECTION && !tok[0])) {
    if (r->haverowsec) return qfail(r, QFIRST);
    r->qobjsections++;
    return 0;
  }
  if (!r->haverowsec && (rc = firstrowsection(r))) return rc;
  int row = mpsrowlookup(r, tok);
  if (row < 0 || (row > 0 && d->rowsense[row] == 'N'))
    return qfail(r, "Error: a quadratic constraint isn't defined in row section.\n");
  if (row == 0 && d->numqnz > 0) return qfail(r, QFIRST);
  if (d->numqsec >= r->qseccap) return qfail(r, "Error: too many quadratic sections\n");
  d->qsecrow[d->numqsec] = row;
  // Start and end are both set now, so a section that turns out empty is already complete when
  // endqsection returns early.
  d->qsecbeg[d->numqsec] = d->numqnz;
  d->numqsec++;
  d->qsecbeg[d->numqsec] = d->numqnz;
  // qentries doubles off-diagonal values, and this factor offsets that for constraint rows: an
  // off-diagonal 3 is stored as 0.5 * 3 * 2 = 3 and a diagonal 4 as 2. With factor 1, the same
  // entries are stored as 6 and 4.
  if (kind == Q_QSECTION && row != 0) *g = 0.5;
  return 0;
}

int qunknown(MpsReader *r, const char *what) {
  logprintf(r->env, "Error at line %llu:\n%s\n", lineof(r), r->line);
  return mpserror(r, nullptr, "  variable name in the %s section not found\n", what);
}

int qentries(MpsReader *r, double g) {
  MpsData *d = r->d;
  char prev[MPS_NAMELEN] = "";
  int first = -1, rc;
  for (rc = mpsreadline(r); !rc && mpsdataline(r); rc = mpsreadline(r)) {
    int kind = mpscolumnline(r);
    if (kind == 1) return TVK_ERROR_FILE_READ;
    if (kind != 0) return mpslineerror(r, "");
    if (r->npairs == 0)
      return mpsfail(r, nullptr, "MPS read error at line %llu:\n%s", lineof(r), r->line);
    // The first column is looked up only when its name changes from the line before, so a run of
    // lines for one column costs one lookup.
    if (first < 0 || std::strcmp(prev, r->colname) != 0) {
      if ((first = mpscollookup(r, r->colname)) < 0) return qunknown(r, "quadratic");
      std::memcpy(prev, r->colname, sizeof prev);
    }
    for (int p = 0; p < r->npairs; p++) {
      int second = mpscollookup(r, r->name[p]);
      if (second < 0) return qunknown(r, "quadratic");
      // A zero value stores nothing, but its column name has already been checked, so an unknown
      // name is an error even with a zero.
      if (r->value[p] == 0.0) continue;
      if ((rc = growq(r, int64_t{d->numqnz} + 1))) return rc;
      int k = d->numqnz++;
      // The smaller index goes first. The entries (x, y) and (y, x) of a full matrix thus become
      // the same pair and stand next to each other after sorting, which matchtwins depends on.
      d->qrow[k] = first < second ? first : second;
      d->qcol[k] = first < second ? second : first;
      d->qval[k] = g * r->value[p] * (first != second ? 2.0 : 1.0);
      // An off-diagonal entry counts twice and may overflow doing so.
      if (!std::isfinite(d->qval[k])) return mpsnotfinite(r, d->qval[k]);
    }
  }
  return rc;
}

// Sorted by (first, second); equal pairs summed, zero sums dropped.
int mergeterms(MpsData *d, int start) {
  // Works in place after the sort, since out never passes k. Values 3 and 5 for one pair become a
  // single 8, while 3 and -3 leave nothing.
  int n = d->numqnz - start;
  sortintpairdbl(n, d->qrow + start, d->qcol + start, d->qval + start);
  int out = start;
  for (int k = start; k < d->numqnz; k++) {
    if (out > start && d->qrow[out - 1] == d->qrow[k] && d->qcol[out - 1] == d->qcol[k]) {
      d->qval[out - 1] += d->qval[k];
      continue;
    }
    // The zero test waits until the next pair begins, because a sum may pass through zero and more
    // entries of the same pair may still follow.
    if (out > start && d->qval[out - 1] == 0.0) out--;
    d->qrow[out] = d->qrow[k];
    d->qcol[out] = d->qcol[k];
    d->qval[out++] = d->qval[k];
  }
  if (out > start && d->qval[out - 1] == 0.0) out--;
  d->numqnz = out;
  return 0;
}

// Full matrix: every off-diagonal entry is followed by its twin; one of
// the two is kept.
int matchtwins(MpsReader *r, int start, double g) {
  MpsData *d = r->d;
  sortintpairdbl(d->numqnz - start, d->qrow + start, d->qcol + start, d->qval + start);
  int out = start;
  for (int k = start; k < d->numqnz; k++) {
    if (d->qrow[k] != d->qcol[k]) {
      // The tolerance is scaled by 2 * g because the stored off-diagonal values already carry that
      // factor. With g = 1, the entries x y 3 and y x 3 are both stored as 6. Keeping one 6
      // accounts for both halves of the matrix, and the twin is skipped.
      bool twin = k + 1 < d->numqnz && d->qrow[k + 1] == d->qrow[k] && d->qcol[k + 1] == d->qcol[k] &&
                  std::fabs(d->qval[k + 1] - d->qval[k]) <= 2 * g * MPS_SYMMETRYTOL;
      if (!twin) return mpsfail(r, "Error: qmatrix isn't symmetric\n", "Qmatrix isn't symmetric");
      k++;
    }
    d->qrow[out] = d->qrow[k];
    d->qcol[out] = d->qcol[k];
    d->qval[out++] = d->qval[k];
  }
  d->numqnz = out;
  return 0;
}

int endqsection(MpsReader *r, QKind kind, int start, double g, const char *sectionline) {
  MpsData *d = r->d;
  if (d->numqnz == start) {
    mpswarn(r, &r->qwarnings, "Warning: Empty quadratic constraint section at line %llu after %s\n", lineof(r),
            sectionline);
    return 0;
  }
  // Without row sections all entries belong to the objective, so the work starts at entry 0. With
  // them, only the entries of the section just read are touched, and the earlier sections keep
  // their positions.
  int from = r->haverowsec ? start : 0;
  bool full = kind == Q_QMATRIX || kind == Q_QCMATRIX;
  if (full) {
    int rc = matchtwins(r, from, g);
    if (rc) return rc;
  } else if (d->numqnz - from >= 2) {
    mergeterms(d, from);
    // Entries of one pair added up may overflow: refused at the line that
    // ends the section, as an infinite coefficient is at its own line.
    for (int k = from; k < d->numqnz; k++) {
      if (std::isfinite(d->qval[k])) continue;
      mpsnotfinite(r, d->qval[k]);
      logprintf(r->env, "  (the entries for columns %s and %s added up)\n", d->colnames[d->qrow[k]],
                d->colnames[d->qcol[k]]);
      return TVK_ERROR_FILE_READ;
    }
  }
  // After mergeterms no pair can occur twice, so this concerns full matrices: four copies of one
  // pair pass matchtwins as two twins and leave two equal neighbours.
  for (int k = from + 1; k < d->numqnz; k++)
    if (d->qrow[k] == d->qrow[k - 1] && d->qcol[k] == d->qcol[k - 1])
      return mpsfail(r, "Error: duplicate quadratic elements\n", "Duplicate quadratic elements");
  // The end of the section is written only now, because merging or matching may have shortened it.
  if (r->haverowsec) d->qsecbeg[d->numqsec] = d->numqnz;
  return 0;
}

int readqsection(MpsReader *r, QKind kind) {
  int rc = mpscolindex(r);
  if (!rc) rc = growq(r, int64_t{r->d->numcols} + 1);
  if (rc) return rc;
  char sectionline[MPS_LINELEN];
  // Reading the entries overwrites the current line, so the section line is copied for the warning
  // about an empty section.
  std::memcpy(sectionline, r->line, static_cast<size_t>(r->len) + 1);
  double g;
  if ((rc = qsectiontarget(r, kind, &g))) return rc;
  // Taken after qsectiontarget and before the first entry; everything from here on belongs to this
  // section.
  int start = r->d->numqnz;
  if ((rc = qentries(r, g))) return rc;
  return endqsection(r, kind, start, g, sectionline);
}

// ---- BILINEAR ----------------------------------------------------------------------------

int bilinearterm(MpsReader *r) {
  // Expects exactly one data line with two columns and a coefficient, then reads on to make sure
  // that no second one follows. That next line stays current for the section tests in sectionrun.
  static const char ONE[] = "  must specify exactly one quadratic term in the bilinear section\n";
  if (!mpsdataline(r)) {
    logprintf(r->env, "Error at line %llu:\n%s\n", lineof(r), r->line);
    return mpserror(r, nullptr, "%s", ONE);
  }
  int kind = mpscolumnline(r);
  if (kind == 1) return TVK_ERROR_FILE_READ;
  if (kind != 0 || r->npairs != 1) {
    logprintf(r->env, "Error at line %llu:\n%s\n", lineof(r), r->line);
    return mpserror(r, nullptr, "%s", ONE);
  }
  MpsData *d = r->d;
  int c1 = mpscollookup(r, r->colname), c2 = mpscollookup(r, r->name[0]);
  if (c1 < 0 || c2 < 0) return qunknown(r, "bilinear");
  int b = d->numbilin++;
  d->bilcol1[b] = c1;
  d->bilcol2[b] = c2;
  d->bilcoef[b] = r->value[0];
  int rc = mpsreadline(r);
  if (rc || !mpsdataline(r)) return rc;
  logprintf(r->env, "Error at line %llu:\n%s\n", lineof(r), r->line);
  return mpserror(r, nullptr, "%s", ONE);
}

int readbilinear(MpsReader *r) {
  MpsData *d = r->d;
  int rc = mpscolindex(r);
  if (rc) return rc;
  // The arrays are made once, with one slot per row, and never grow. The test on numbilin further
  // down keeps the writes inside them.
  if (!d->bilrow) {
    size_t n = static_cast<size_t>(d->numrows);
    d->bilrow = envalloc<int>(r->env, n);
    d->bilcol1 = envalloc<int>(r->env, n);
    d->bilcol2 = envalloc<int>(r->env, n);
    d->bilcoef = envalloc<double>(r->env, n);
    if (!d->bilrow || !d->bilcol1 || !d->bilcol2 || !d->bilcoef) return mpsnomem(r);
  }
  char tok[MPS_NAMELEN];
  int pos;
  if ((rc = secondtoken(r, tok, &pos))) return rc;
  int row = mpsrowlookup(r, tok);
  if (row < 0 || d->rowsense[row] == 'N')
    return qfail(r, "Error: a bilinear constraint isn't defined in row section.\n");
  if (d->numbilin >= d->numrows) return qfail(r, "Error: more bilinear sections than rows\n");
  // The row is written in the slot at numbilin, which bilinearterm completes with columns and
  // coefficient when it raises the count.
  d->bilrow[d->numbilin] = row;
  if ((rc = mpsreadline(r))) return rc;
  return bilinearterm(r);
}

// ---- INDICATORS ------------------------------------------------------------------------------

int indicatorline(MpsReader *r, char *used) {
  // The line has the form IF row column value: " IF R1 b 1" ties row R1 to column b having value
  // 1. An unknown row, an objective or a range row is skipped with a warning, whereas an unknown
  // column or a wrong value ends the read.
  MpsData *d = r->d;
  char t[3][MPS_NAMELEN];
  int pos = 0, rc = 0;
  for (int k = 0; !rc && k < 3; k++) rc = mpstoken(r, &pos, t[k]);
  if (rc) return rc;
  if (upper(t[0][0]) != 'I' || upper(t[0][1]) != 'F')
    return mpserror(r, nullptr, "Error at line %llu, expected indicator keyword 'IF'\n%s\n", lineof(r), r->line);
  int row = mpsrowlookup(r, t[1]);
  if (row < 0) {
    mpswarn(r, &r->indwarnings, "Warning: indicator row %s isn't defined in row section and will be skipped.\n", t[1]);
    return 0;
  }
  if (d->rowsense[row] == 'N') {
    mpswarn(r, &r->indwarnings, "Warning: indicator row %s for objective isn't supported and will be skipped\n", t[1]);
    return 0;
  }
  // Such a row has become an equality with an extra range column, so its sense no longer tells;
  // the flag has to be asked.
  if (d->rangeflag && d->rangeflag[row]) {
    mpswarn(r, &r->indwarnings, "Warning: range row as indicator row %s not supported and will be skipped\n", t[1]);
    return 0;
  }
  int col = mpscollookup(r, t[2]);
  if (col < 0)
    return mpserror(r, nullptr, "Error at line %llu, unknown indicator variable name:\n%s\n", lineof(r), r->line);
  while (pos < r->len && isblank(r->line[pos])) pos++;
  char v = pos < r->len ? r->line[pos] : '\0';
  if (v != '0' && v != '1')
    return mpserror(r, nullptr, "Error at line %llu, indicator variable value incorrect:\n%s\n", lineof(r), r->line);
  // One row can have only one indicator. This also keeps numind within the row count, which is the
  // size of the arrays.
  if (used[row])
    return mpserror(r, nullptr, "Error at line %llu, row of an earlier indicator constraint:\n%s\n", lineof(r),
                    r->line);
  used[row] = 1;
  int k = d->numind++;
  d->indrow[k] = row;
  d->indcol[k] = col;
  d->indval[k] = static_cast<char>(v - '0');
  return 0;
}

int readindicators(MpsReader *r) {
  MpsData *d = r->d;
  int rc = mpscolindex(r);
  if (rc) return rc;
  // The arrays exist only after an INDICATORS section, so they double as the sign that one was
  // read. The table of used rows lives for one call only and could not carry over to a second
  // section.
  if (d->indrow) return mpslineerror(r, "");  // a second INDICATORS section
  size_t n = static_cast<size_t>(d->numrows);
  d->indrow = envalloc<int>(r->env, n);
  d->indcol = envalloc<int>(r->env, n);
  d->indval = envalloc<char>(r->env, n);
  char *used = envzalloc<char>(r->env, n);
  EnvGuard guard(r->env, used);
  if (!d->indrow || !d->indcol || !d->indval || !used) return mpsnomem(r);
  if ((rc = mpsreadline(r))) return rc;
  if (!r->haveline)
    return mpserror(r, nullptr, "Error at line %llu, expected indicator constraint:\n%s\n", lineof(r), r->line);
  for (; !rc && mpsdataline(r); rc = mpsreadline(r))
    if ((rc = indicatorline(r, used))) return rc;
  if (!rc && d->numind == 0) logprintf(r->env, "Warning: empty indicator section skipped\n");
  return rc;
}

// ---- PWLOBJ -------------------------------------------------------------------------------------

const char PWLTEXT[] = "MPS reader: in the piecewise-linear objective section";

// Reads a column name and a point x, y. The points of a column must stand together, because only
// its first position and count are stored. With three points for x and then two for y, x gets
// start 0 and count 3, y start 3 and count 2.
int pwlpoint(MpsReader *r, int *col, char *prev) {
  MpsData *d = r->d;
  char name[MPS_NAMELEN];
  int pos = 0;
  int rc = mpstoken(r, &pos, name);
  if (rc) return rc;
  const char *p = r->line + pos;
  double x, y;
  if (!mpsscandbl(&p, &x) || !mpsscandbl(&p, &y)) {
    logprintf(r->env, "Error in the piecewise-linear objective section at line %llu\n", lineof(r));
    return mpsfail(r, nullptr, "%s", PWLTEXT);
  }
  if (*col < 0 || std::strcmp(prev, name) != 0) {
    if ((*col = mpscollookup(r, name)) < 0) {
      logprintf(r->env, "Error the piecewise-linear objective section at line %llu\n", lineof(r));
      return mpsfail(r, nullptr, "%s", PWLTEXT);
    }
    // A name differing from the line before must be a column without points. If it already has
    // some, its points would not be contiguous.
    if (d->pwlcnt[*col] > 0)
      return mpsfail(r, "Error: objective pieces are separated for a variable\n",
                     "MPS reader: objective pieces are separated for a variable");
    d->pwlbeg[*col] = r->numpwlpts;
    std::memcpy(prev, name, MPS_NAMELEN);
  }
  if (std::isnan(x) || std::isnan(y)) return mpslineerror(r, "");
  int64_t nc = mpsnewcap(r->pwlcap, int64_t{r->numpwlpts} + 1, MPS_INT_LIMIT);
  if (nc < 0)
    return mpsfail(r, "Warning: number of objective pieces exceeds two billion\n",
                   "MPS reader: number of objective pieces exceeds two billion");
  if (nc != r->pwlcap) {
    if (!envresize(r->env, &d->pwlx, static_cast<size_t>(nc)) || !envresize(r->env, &d->pwly, static_cast<size_t>(nc)))
      return mpsnomem(r);
    r->pwlcap = nc;
  }
  d->pwlx[r->numpwlpts] = x;
  d->pwly[r->numpwlpts] = y;
  r->numpwlpts++;
  d->pwlcnt[*col]++;
  return 0;
}

int readpwlobj(MpsReader *r) {
  MpsData *d = r->d;
  int rc = mpscolindex(r);
  if (rc) return rc;
  if (!d->pwlbeg) {
    size_t n = static_cast<size_t>(d->numcols > 0 ? d->numcols : 1);
    d->pwlbeg = envzalloc<int>(r->env, n);
    d->pwlcnt = envzalloc<int>(r->env, n);
    // Starts with room for two points per column, but at least one point, so that the arrays are
    // never asked for with size zero.
    r->pwlcap = 2 * int64_t{d->numcols} < MPS_INT_LIMIT ? 2 * int64_t{d->numcols} : MPS_INT_LIMIT;
    if (r->pwlcap < 1) r->pwlcap = 1;
    d->pwlx = envalloc<double>(r->env, static_cast<size_t>(r->pwlcap));
    d->pwly = envalloc<double>(r->env, static_cast<size_t>(r->pwlcap));
    if (!d->pwlbeg || !d->pwlcnt || !d->pwlx || !d->pwly) return mpsnomem(r);
  }
  int col = -1;
  char prev[MPS_NAMELEN] = "";
  for (rc = mpsreadline(r); !rc && mpsdataline(r); rc = mpsreadline(r))
    if ((rc = pwlpoint(r, &col, prev))) return rc;
  return rc;
}

// ---- The order of the sections ---------------------------------------------------------------

// One run of the comparisons after COLUMNS, from RHS on.
int sectionrun(MpsReader *r) {
  // Each test looks at the current line, and each section reader stops at the first line that is
  // not its own. A missing section is passed over, while one that comes too late matches nothing
  // and ends in the error of readsections. Only the quadratic and bilinear sections may repeat
  // within a run.
  int rc = 0;
  if (issection(r, "RHS", 3) && (rc = readrhs(r))) return rc;
  if (issection(r, "RANGES", 6) && (rc = readranges(r))) return rc;
  if (issection(r, "BOUNDS", 6) && (rc = readbounds(r))) return rc;
  // The next two steps do not depend on a section line. Negative upper bounds are settled once the
  // bound lines are through, and the marker sets are stored before those of an SOS section, so
  // they come first in the numbering.
  negativeupper(r);
  if (!r->markersdone && (rc = markersets(r))) return rc;
  if ((issection(r, "SOS", 6) || issection(r, "SETS", 6)) && (rc = readsos(r))) return rc;
  for (QKind k = qsectionkind(r); k != Q_NONE; k = qsectionkind(r))
    if ((rc = readqsection(r, k))) return rc;
  while (issection(r, "BILINEAR", 8))
    if ((rc = readbilinear(r))) return rc;
  if (issection(r, "INDICATORS", 10) && (rc = readindicators(r))) return rc;
  if (issection(r, "PWLOBJ", 6) && (rc = readpwlobj(r))) return rc;
  if (issection(r, "GENCONS", 7) && (rc = mpsreadgencons(r))) return rc;
  if (issection(r, "SCENARIOS", 9) && (rc = mpsreadscenarios(r))) return rc;
  return 0;
}

// Success requires the run to stop at ENDATA. A run that stops elsewhere is repeated once at most,
// and only when sets exist but no RHS was read.
int readsections(MpsReader *r) {
  for (int pass = 0; pass < 2; pass++) {
    int rc = sectionrun(r);
    if (rc) return rc;
    if (issection(r, "ENDATA", 6)) return 0;
    // An SOS section may stand before RHS, RANGES and BOUNDS.
    if (!(pass == 0 && r->d->numsos > 0 && !r->rhsread)) break;
  }
  logprintf(r->env, "Error: line %llu not right or no ENDATA.\n", lineof(r));
  seterror(r->env, TVK_ERROR_FILE_READ, 1, "MPS reader: line %llu not right or no ENDATA", lineof(r));
  return TVK_ERROR_FILE_READ;
}

// The text was read to ENDATA: a compressed file must also have been whole
// and sound, which its tool tells only once it has seen the rest.
int finishfile(MpsReader *r) {
  FILE *f = r->file;
  // Cleared before the call, because finishinput takes over the stream and freereader would
  // otherwise close it a second time.
  r->file = nullptr;
  if (finishinput(f, r->kind) == 0) return 0;
  logprintf(r->env, "Error: failed reading file %s\n", r->path);
  seterror(r->env, TVK_ERROR_FILE_READ, 1, "Unable to read file %s", r->path);
  return TVK_ERROR_FILE_READ;
}

// Each step needs the results of the one before: capacities, open input, row names, then columns,
// then the sections that refer to both. The first error ends the chain, and cleaning up is left to
// parsemps.
int runparse(MpsReader *r) {
  int rc = firstsizes(r);
  if (!rc) rc = openinput(r);
  if (!rc) rc = readheader(r);
  if (!rc) rc = readrows(r);
  if (!rc) rc = readcolumns(r);
  if (!rc) rc = readsections(r);
  if (!rc) rc = finishfile(r);
  return rc;
}

// Called after success and after a failure at any stage; the reader was allocated zeroed, so
// stages not reached left null pointers. The file is still set only when finishfile was not
// reached. The strings behind dropname belong to the arena and are not freed here.
void freereader(MpsReader *r) {
  if (r->file) closefile(r->file, r->kind);
  envfree(r->env, r->rowline);
  envfree(r->env, r->dropname);
  envfree(r->env, r->dropline);
  envfree(r->env, r->block);
  freenameindex(r->env, &r->rows);
  freenameindex(r->env, &r->cols);
  envfree(r->env, r->sosmember);
  envfree(r->env, r->boundflags);
  envfree(r->env, r);
}

}  // namespace

int parsemps(Env *env, const char *path, MpsData *out) {
  std::memset(out, 0, sizeof *out);
  // The record is zeroed, and 0 is no valid sense, so minimise has to be set as the default for
  // files without OBJSENSE.
  out->objsense = 1;
  auto *r = envzalloc<MpsReader>(env, 1);
  if (!r) {
    logprintf(env, "Error: out of memory.\n");
    seterror(env, TVK_ERROR_OUT_OF_MEMORY, 1, "Out of memory in MPS reader");
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  r->env = env;
  r->d = out;
  r->path = path;
  r->infbound = env->TORV_PAR_INFBOUND;
  r->zero = env->TORV_PAR_ZERO;
  r->enforce = env->TORV_PAR_IOENFORCENUMERICINPUT;
  int rc = runparse(r);
  if (!rc) {
    // The section starts end with the total number of entries, so the last section can be read
    // like the others as qsecbeg[k] .. qsecbeg[k + 1].
    if (out->numqsec > 0 && out->qsecbeg) out->qsecbeg[out->numqsec] = out->numqnz;
  }
  freereader(r);
  // The single place where a failed read gives back its arrays. The section readers may therefore
  // return in the middle of their work with arrays partly filled, as long as these hang on the
  // record or the reader.
  if (rc) freempsdata(env, out);
  return rc;
}

void freempsdata(Env *env, MpsData *d) {
  // Every array field of MpsData must be listed here or in the loop below; a new field that is
  // left out would leak. For the name arrays only the pointer tables are freed, since the strings,
  // like modelname, live in the arena.
  void *arrays[] = {d->rowsense, d->rownames, d->rhs,     d->rangeflag, d->colbeg,    d->lb,       d->ub,
                    d->vtype,    d->colnames, d->rowind,  d->val,       d->objpri,    d->objweight, d->objabstol,
                    d->objreltol, d->sostype, d->sosbeg,  d->sosind,    d->soswt,     d->qrow,     d->qcol,
                    d->qval,     d->qsecbeg,  d->qsecrow, d->bilrow,    d->bilcol1,   d->bilcol2,  d->bilcoef,
                    d->indcol,   d->indval,   d->indrow,  d->pwlbeg,    d->pwlcnt,    d->pwlx,     d->pwly,
                    d->gcname,   d->gctype,   d->gcbeg,   d->gcconst,   d->gcint,     d->gcdbl,    d->scenname};
  for (void *a : arrays) envfree(env, a);
  for (int l = 0; l < MPS_NUMSCENLISTS; l++) {
    envfree(env, d->scenbeg[l]);
    envfree(env, d->scenind[l]);
    envfree(env, d->scenval[l]);
  }
  arenafree(env, &d->arena);
  // Leaves null pointers and zero counts, so the record holds no stale addresses and can be filled
  // again.
  std::memset(d, 0, sizeof *d);
}

}  // namespace tvk

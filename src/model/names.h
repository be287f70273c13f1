// Element names of a model: lookups by name through indexes kept in the
// problem data, names for output with defaults, and the checks a file
// writer makes before it uses the names.
#pragma once

namespace tvk {

struct Env;
struct Model;

// Kinds of the name indexes.
enum : int { NAMES_VARS = 0, NAMES_CONSTRS = 1, NAMES_QCONSTRS = 2 };

// Output names hold at most this many characters of a variable's name:
// every name the model accepts, so that two names never merge in a file.
constexpr int VARNAME_MAX = 255;

// (Re)builds the kind's name index: the first element with a name wins.
// 0, 10005 when the kind has no names, 10001.
int buildnameindex(Model *model, int kind);

// Output names: a stored name with blanks and colons written as '_', else
// a default name. The variable buffer holds at least VARNAME_MAX + 1 bytes;
// the others hold the whole stored name.
int getvarname(Model *model, int column, char *buffer);
int getconstrname(Model *model, int row, char *buffer);
int getqconstrname(Model *model, int index, char *buffer);
int getbilinconstrname(Model *model, int index, char *buffer);

// The first repeated name of a list: *first the earlier and *second the
// later index of the first pair met in index order; both -1 when all
// differ. 0 or 10001.
int findduplicatename(Env *env, int count, char *const *names, int *first, int *second);

// The name check before a model file is written, per kind (variables,
// linear, quadratic, bilinear, general constraints). A kind whose names
// are missing, hold a blank or a colon, or repeat is warned about in the
// log and its name array is unlinked from the problem data (the caller
// keeps the arrays and links them back after writing).
int checknames(Model *model, int vars, int constrs, int qconstrs, int bilinear, int genconstrs);

}  // namespace tvk

// Typed access to a model's attributes by name: the checks every typed call
// makes against the attribute index, and the reads other parts of the
// library make through the same path.
#pragma once

namespace tvk {

struct Model;
struct AttrEntry;

// Shapes asked of checkattr; any other value skips the shape test.
enum : int { ATTR_SHAPE_SCALAR = 0, ATTR_SHAPE_ARRAY = 6 };

// "char", "int", "double" or "string"; "unknown" outside the four codes.
const char *attrtypename(int type);
// Number of elements of an element kind in the model's problem data;
// -1 for the scalar kind and for codes outside the table.
int attrelementcount(Model *model, int kind);

// Validates the model (lenient), clears *out, then checks the attribute:
// known name, value type (type -1: any), shape and, for a set, the settable
// flag. 0 with the entry, else the code with the message recorded.
int checkattr(Model *model, const char *name, int type, int shape, int forset, AttrEntry **out);
// Checks an element range or list against the element count of the
// entry's kind (for a set with UpdateMode on, queued additions count) and,
// with needaccessor, that the entry can be read or written at all.
int checkattrrange(Model *model, AttrEntry *entry, int forset, int needaccessor, int first, int len,
                   const int *list);
// A range read (list null) or list read of any value type, with the checks
// of the public range and list reads.
int getattrvalues(Model *model, const char *name, int type, int first, int len, const int *list, void *values);

}  // namespace tvk

// Applying one section of an attribute file (starts, hints, priorities,
// partitions, IIS force marks, lazy marks, warm starts, tags) to a model:
// element names become indices and value texts numbers; what cannot be
// used is skipped with a warning, and the rest is set with one list call.
#pragma once

namespace tvk {

struct Model;

// Input of each call: the attribute name, the element kind (1 variable,
// 2 linear constraint, 3 SOS, 4 quadratic constraint, 5 general
// constraint), the entry count n and n packed zero-terminated element
// names and value texts. Elements of kinds 3 and 5 are named by their
// decimal index. Returns 0, 10001, the first lookup error (nothing set
// then) or the result of the list call; n = 0 sets nothing, a negative n
// sets an empty list.
//
// Int attributes: values that are not integral or do not fit an int are
// skipped with a warning. A section of BranchPriority, VarHintPri,
// Partition, PoolIgnore, one of the IIS force attributes or Lazy first
// returns every element of that attribute to its default. A call that
// fails leaves the attribute as it was.
int setattrfileints(Model *model, const char *attr, int kind, int n, char *names, char *values);
// Double attributes: VarHintVal first drops the kept hint values; PStart
// and DStart first clear their half of a warm start given through them.
int setattrfiledbls(Model *model, const char *attr, int kind, int n, char *names, char *values);
// String attributes (tags).
int setattrfiletags(Model *model, const char *attr, int kind, int n, char *names, char *values);

// The index of a named element: by name for kinds 1, 2 and 4 (-1 and 0
// when unknown), by the decimal text for kinds 3 and 5 (10003 when it is
// not one); other kinds leave *index as it is and return 0.
int attrfileindex(Model *model, int kind, const char *name, int *index);

}  // namespace tvk

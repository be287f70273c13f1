// Attribute reads of remote models and of models with an asynchronous
// optimisation in flight, as the typed attribute calls hand them over, and
// the attribute cache of remote models: each attribute of a remote model is
// fetched once (alone, or with every attribute the host marked for
// prefetching) and then answered from memory until a change of the model
// or of a selector parameter drops it. The name lookups of remote models
// are in remote/remotequery.h.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
struct AttrEntry;

// The fetched values and errors of a remote model, one entry per attribute
// of its attribute index (AttrIndex::cache). A value block holds the whole
// attribute: one value of a model attribute, one per element otherwise; a
// string array is the element pointers followed by the packed strings they
// point to (an empty string is a null pointer).
struct AttrCache {
  int32_t count;      // entries
  int32_t *statuses;  // 0, or the error a prefetch recorded (10005, 10025)
  void **values;      // owned value blocks, null when not fetched
  int32_t *marks;     // 1 when marked for prefetching; null until the first mark
  // The selector parameters under which the entries were fetched.
  int32_t solutionnumber;
  int32_t objnumber;
  int32_t objpassnumber;
  int32_t scenarionumber;
  int32_t startnumber;
};

// Non-zero while an asynchronous optimisation of this model runs on a
// server (the local ones answer through remote/async.h).
int isasyncrunning(Model *model);

// An element, range or list read of a remote model, and the scalar reads
// other than strings (first 0, length 1, no list), from its attribute cache.
int getcachedattr(Model *model, const char *name, int type, int first, int len, const int *list, void *values);
// Makes sure the cache holds the attribute's value or recorded error.
int fetchcachedattr(Model *model, const char *name);
// Marks an attribute (its row) to travel with the next fetch; nothing for a
// local model or a model-level string attribute. 0 or 10001.
int markprefetch(Model *model, int row);
// Creates the cache when missing and drops what a changed selector parameter
// makes stale. 0 or 10001.
int validateattrcache(Model *model);
// Takes a fetch result into the cache: with 0 the block (*block, taken over
// and set to null) becomes the entry's value, with 10005 or 10025 the error
// is remembered; other results store nothing. 0 or 10001.
int storecachedattr(Model *model, AttrEntry *entry, int result, void **block);
// Elements of the attribute (1 for a model attribute, 0 for unknown kinds)
// and the byte size of its value block.
void attrelemcount(Model *model, const AttrEntry *entry, int64_t *count, uint64_t *bytes);
// Drops the whole cache: after the pending changes of a remote model went to
// the server, after its feasibility relaxation, and when it is freed.
void clearattrcache(Model *model);

// One scalar attribute of a remote model, fetched from the server. A string
// is handed out as the client's kept text, valid until the next string result.
int remotegetattr(Model *model, const char *name, int type, void *value);
// Elements of an attribute from the server (a range from first, or the
// listed elements when list is given). Strings are unpacked into the
// caller's pointer array and point into the client's kept text.
int remotegetattrelems(Model *model, const char *name, int type, int first, int len, const int *list,
                       void *values);
// Fetches the attributes of the given rows in one exchange and stores each
// result in the cache.
int remoteprefetchattrs(Model *model, int count, const int32_t *rows);
// 1 when the server reports the attribute available, else 0.
int remoteisattravailable(Model *model, const char *name);

}  // namespace tvk

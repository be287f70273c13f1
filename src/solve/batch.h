// Batch optimisation on a cluster manager: the batch handle with its
// attributes, the submission of a model as a batch, and the download of a
// batch's JSON solution.
#pragma once

#include <cstdint>

#include "remote/batchrest.h"

namespace tvk {

struct Env;
struct Model;
struct StrMap;
struct ClientRec;
struct UploadStream;

constexpr int32_t BATCH_TAG = 0x0bd37403;
constexpr int BATCH_ID_MAX = 512;  // characters of a batch ID

// Type codes of batch attributes (bits 0-3 of a row's flags word).
enum BatchAttrType : int {
  BATCH_CHAR = 0,
  BATCH_INT = 1,
  BATCH_DOUBLE = 2,
  BATCH_STRING = 3,
  BATCH_INT64 = 4,
  BATCH_INDEX = 5,
};
constexpr int BATCH_ATTR_FLAG = 0x10;  // set in every row

struct Batch;
using BatchAttrGetter = int (*)(Batch *batch, void *out);

struct BatchAttrRow {
  const char *name;
  int32_t index;
  int32_t flags;
  void *value;  // int32_t for int rows, char * (a text pointer) for string rows
  BatchAttrGetter getter;
};

// The environment's name map and count, and this batch's copy of the rows.
struct BatchAttrIndex {
  const StrMap *map;
  int32_t count;
  BatchAttrRow *rows;
};

struct Batch {
  int32_t tag;  // BATCH_TAG while valid
  Env *env;     // a child copy of the environment the batch was opened in
  int32_t ownsenv;
  char *batchid;   // into reply
  char *errormsg;  // into reply
  BatchAttrIndex *attrs;
  BatchReply reply;
};

// Builds the environment's name map of the batch attributes.
int buildbatchattrmap(Env *env);
// Row index of a batch attribute name (any case, underscores after the
// first character ignored), -1 when unknown.
int findbatchattr(const BatchAttrIndex *index, const char *name);
// The row of a name of the wanted type (-1: any); records the reason of a
// refusal on the batch's environment.
int lookupbatchattr(Batch *batch, const char *name, int type, BatchAttrRow **row);

int submitbatch(Model *model, char *batchid);
// Uploads the file base + ext written by the stream's writer into the
// batch's storage and attaches it to the batch.
int uploadbatchfile(ClientRec *client, UploadStream *stream, const char *base, const char *batchid, const char *ext);

// The client record of an environment's master; records 10022 and
// returns it when the environment has no cluster manager connection.
int batchclient(Env *env, ClientRec **client);

// Download callbacks of the two JSON solution calls.
size_t inflatechunk(char *data, size_t size, size_t count, void *state);
size_t writechunk(char *data, size_t size, size_t count, void *state);

}  // namespace tvk

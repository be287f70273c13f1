// The API recording: the recording file of a master environment, the
// writing of one record, the recorded forms of parameter values and file
// names, and the hooks not declared with their remote twins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/lock.h"

namespace tvk {

struct Env;
struct Model;
struct CallArgs;

// Command numbers that occur only in recordings; the others are those of
// the remote command table.
enum RecordCommand : int32_t {
  REC_STARTENV = 1,
  REC_MODELENV = 40,
  REC_END = 41,
  REC_SIZES = 2000,
  REC_RESULT = 2001,
};

constexpr int RECORDNAMELEN = 512;
constexpr int RECORDFILES = 1000;
constexpr int32_t RECORDINTERFACEVERSION = 13315;  // 13.0.3 as major*1024 + minor*32 + technical

// Owned by the master environment (env->recording); the environments of
// recorded models point at the same record. After a failed write the
// stream is closed and file is null: nothing more is recorded.
struct RecordFile {
  FILE *file;
  char name[RECORDNAMELEN];
  Mutex mutex;
};

// The recording an environment writes into, null when none is open.
RecordFile *activerecording(const Env *env);

// The extension of a file name: from its last '.', or from the '.' before a
// trailing compression suffix (model.sol.gz gives .sol.gz); "" without one.
const char *filenameextension(const char *name);
// "result" followed by the extension of name.
void recordedfilename(const char *name, char *out, size_t outsize);
// The name without any directory part (up to the last '/', then up to the
// last '\\').
const char *basefilename(const char *name);

int recordparamvalue(Env *env, const char *name, int type, const char *value);
int recordnondefaultparams(Env *env);
int recordreset(Model *model, int clearall);
int recordfreemodel(Model *model);

}  // namespace tvk

// The numbered commands a remote environment sends to its worker, the
// messages the worker sends back during a long operation, and what the
// client must know of each command: how it is exchanged, how many reply
// values it answers with, and the layouts of the arguments that take more
// than copying values. The numbers are those of the wire and of recording
// files and never change.
#pragma once

#include <cstdint>

#include "remote/callargs.h"

namespace tvk {

enum RemoteCommand : int32_t {
  CMD_FREEENV = 2,
  CMD_NEWMODEL = 3,
  CMD_RESET = 4,
  CMD_FREEMODEL = 5,
  CMD_DERIVEDMODEL = 6,
  CMD_BEGINUPDATE = 7,
  CMD_ENDUPDATE = 8,
  CMD_OPTIMIZE = 9,
  CMD_WRITE = 10,
  CMD_COMPUTEIIS = 11,
  CMD_FEASRELAX = 12,
  CMD_GETATTR = 13,
  CMD_GETATTRELEMS = 14,
  CMD_GETERROR = 15,
  CMD_SETPARAM = 16,
  CMD_RESETPARAMS = 17,
  CMD_GETCOEFF = 18,
  CMD_GETCONSTRS = 19,
  CMD_GETVARS = 20,
  CMD_GETSOS = 21,
  CMD_GETQ = 22,
  CMD_GETQCONSTR = 23,
  CMD_GETVARBYNAME = 24,
  CMD_GETCONSTRBYNAME = 25,
  CMD_CONVERTTOFIXED = 26,
  CMD_TERMINATE = 30,
  CMD_CBSETPARAM = 31,
  CMD_ISATTRAVAILABLE = 32,
  CMD_GETCONCURRENTENV = 34,
  CMD_DISCARDCONCURRENTENVS = 35,
  CMD_GETTUNERESULTS = 36,
  CMD_GETTUNELOG = 37,
  CMD_READBASIS = 38,
  CMD_TUNE = 39,
  CMD_GETTRIALRESULT = 42,
  CMD_TAKENODES = 43,
  CMD_GIVENODES = 44,
  CMD_CLEARNODES = 45,
  CMD_DOWNLOADMODEL = 46,
  CMD_GETPOOLCUTS = 47,
  CMD_GETMIPSTATE = 48,
  CMD_SETMIPSTATE = 49,
  CMD_GETPSEUDOCOSTS = 50,
  CMD_SETPSEUDOCOSTS = 51,
  CMD_SETPOOLCUTS = 52,
  CMD_ADDPOOLSOL = 53,
  CMD_COUNTNODESBELOW = 54,
  CMD_GETPRESOLVERECORDS = 55,
  CMD_GETPWLOBJ = 56,
  CMD_GETCORES = 58,
  CMD_GETGENCONSTR = 59,
  CMD_GETMULTIOBJENV = 60,
  CMD_DISCARDMULTIOBJENVS = 61,
  CMD_STOPONEMULTIOBJ = 62,
  CMD_CBLAZY = 64,
  CMD_CONFIRMENV = 65,
  CMD_OPENENV = 66,
  CMD_BATCH = 67,
  CMD_GETJSONSOL = 69,
  CMD_GETQCONSTRBYNAME = 70,
  CMD_GETTUNEENV = 71,
  CMD_DISCARDTUNEENVS = 72,
  CMD_PREFETCHATTRS = 73,
  CMD_SETCORES = 74,
  CMD_ANSWERREQUEST = 76,
  CMD_CBPROCEED = 77,
  CMD_MSG = 78,
  CMD_TUNEPARAM = 79,
  CMD_CBSOLUTION = 80,
  CMD_PRESOLVEMODEL = 81,
  CMD_READSETTINGS = 82,
  CMD_INTATTRFILE = 83,
  CMD_DBLATTRFILE = 84,
  CMD_TAGATTRFILE = 85,
  // Change records of a model update, sent only between 7 and 8.
  CMD_CHANGEFIRST = 100,
  CMD_CHANGELAST = 150,
};

// Messages of the worker during a long operation (the event relay).
enum WorkerEvent : int32_t {
  EVT_REQUEST = 75,  // answered with command 76
  EVT_LOG = 1001,    // a log line with the worker's work and time values
  EVT_MIPPROGRESS = 1002,
  EVT_SIMPLEXPROGRESS = 1003,
  EVT_BARRIERPROGRESS = 1004,
  EVT_NEWSOLUTION = 1005,
  EVT_POLLTICK = 1006,    // polling tick for the user callback
  EVT_MIPNODE = 1007,
  EVT_STATUSBLOCK = 1008,  // a 24-byte status block
  EVT_PHASE10PROGRESS = 1009,  // progress at callback point 10
  EVT_PHASE11PROGRESS = 1010,  // progress at callback point 11
  EVT_PRESOLVEPROGRESS = 1011,
  EVT_NONE = 9999,  // nothing arrived within the polling interval
};

// How a command is exchanged.
enum CommandKind : int32_t {
  KIND_CALL = 0,        // waits for exactly `replies` values
  KIND_STATUSCALL = 1,  // a call whose single reply value is the status
  KIND_ONEWAY = 2,      // sent without waiting
};

// What follows the exchange itself.
enum CommandFlag : int32_t {
  CMDF_RELAY = 1,       // the event relay runs until the final status
  CMDF_RECEIVE = 2,     // then `receive` values are received (-1: any number)
  CMDF_PERITEM = 4,     // the receive repeats once per item the call names
  CMDF_UPDATE = 8,      // commands 7 and 8 follow, so the client learns the counts
  CMDF_MULTIPART = 16,  // more replies follow, as the operation reads them
  CMDF_DEFER = 32,      // held back while deferral is on
};

struct CommandInfo {
  int32_t command;
  const char *name;
  int32_t kind;     // CommandKind
  int32_t replies;  // values of the call's reply, 0 for one-way commands
  int32_t flags;    // CommandFlag
  int32_t receive;  // values of each later receive, -1 any number
};

// The facts of a command, null for a number that is not a command.
const CommandInfo *commandinfo(int command);
bool ischangerecord(int command);
bool isworkerevent(int number);
// Whether deferral may hold the command back: 7, 8, 16, 65 and the change
// records.
bool isdeferrable(int command);

// Event mask of an optimize (command 9): the callback's where-mask (0
// without a callback), bit 0x10 when solution files are written and bits
// 0xC8C for an asynchronous optimize.
int32_t optimizeeventmask(int32_t wheremask, int solfiles, int async);

// Nonzeros of a column-wise matrix as command 3 sends them: the last
// begin plus the last length, 0 without columns.
int64_t matrixnonzeros(int numvars, const int64_t *vbeg, const int *vlen);

// The 22 arguments of command 3. The caller keeps the data and the two
// packed name lists (packstrings) alive while args is in use.
struct NewModelData {
  int32_t envid;
  const char *name;
  int32_t numvars, numconstrs, objsense;
  double objcon;
  const double *obj;
  const char *sense;
  const double *rhs;
  const int64_t *vbeg;
  const int *vlen;
  const int *vind;
  const double *vval;
  const double *lb, *ub;
  const char *vtype;
  int32_t numqnz;
  const int *qrow, *qcol;
  const double *qval;
  const char *varnames;  // packed
  uint64_t varnamesize;
  const char *constrnames;  // packed
  uint64_t constrnamesize;
};
// args must be zeroed; 10003 when a count is negative.
int newmodelargs(const NewModelData *d, CallArgs *args);

// Arguments of the scalar and element attribute queries (13, 14) and of a
// parameter change (16). The strings are kept by the caller.
enum AttrValueType : int32_t { ATTRV_CHAR = 0, ATTRV_INT = 1, ATTRV_DOUBLE = 2, ATTRV_STRING = 3 };
int getattrargs(const int32_t *modelid, const int32_t *valuetype, const char *name, CallArgs *args);
int getattrelemargs(const int32_t *modelid, const int32_t *valuetype, const char *name, const int32_t *first,
                    const int32_t *count, const int32_t *list, CallArgs *args);
// flags: the two mode flags of the local setter.
int setparamargs(const int32_t *envid, const char *name, const char *value, const int32_t flags[2], CallArgs *args);

}  // namespace tvk

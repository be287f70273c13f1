// The worker behind the loopback server's worker endpoint: one job, its
// environment and models, and the replies it still owes the client.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framecodec.h"
#include "loopserver.h"
#include "remote/replayupdate.h"
#include "torvek_c.h"

namespace loopsrv {

struct Job {
  std::string id;
  std::string session;
  int queueleft = 0;   // queue answers 202 while above 0
  bool ended = false;
  int keepalives = 0;
  TVKenv *env = nullptr;
  int envid = 0;
  std::map<int, TVKmodel *> models;
  int nextmodel = 1;
  // The other environments the client names by id: those of the models
  // and the child environments it asked for (owned by their models or
  // environments, not by the job).
  std::map<int, TVKenv *> envs;
  std::deque<WireMsg> pending;  // replies of one-way calls, fetched with ?all=true
  std::string lasterror;        // answer of command 15
  std::vector<int> commands;    // every call run, batched ones unpacked
  std::vector<ParamCall> paramcalls;  // every 16 and 31, in order
  std::vector<std::string> messages;  // texts the client logged on the worker (command 78)
  // The model update being rebuilt from change records (7 to 8): the
  // model's id (0 for none), the rebuild and its first failure, and the
  // records as they arrived.
  int updating = 0;
  tvk::UpdateReplay replay{};
  int updatefailure = 0;
  std::vector<WireMsg> changerecords;
  // The server's mutex, which guards pending: an optimize-type call runs
  // on a thread of its own (loopopt.cpp) and streams its events there.
  std::mutex *mu = nullptr;
  struct Solve *solve = nullptr;
  std::string output;                 // text of the last file written (command 10), until streamed
  // The attribute names each attribute request (13, 14, 32, 73) carried.
  std::vector<std::vector<std::string>> attrrequests;
};

// Ends the job's running optimize-type call (terminating it) and joins its
// thread; called with the server's mutex held.
void stopsolve(Job *job);

// Runs one call. On success *hasreply says whether the call answers with
// *reply (its command number set); false with a reason when the arguments
// do not fit the command. envid is the number a new environment receives.
bool runcall(Job *job, const WireMsg &call, int envid, bool *hasreply, WireMsg *reply, std::string *why);

// The groups of calls beyond the session and model loading, each in a file
// of its own. Each runs a call of its group as runcall does; for a command
// outside its group it sets *served to false, touches nothing and answers
// true.
//   loopupdate.cpp  7, 8 and the change records of a model update
//   loopattr.cpp    attribute reads
//   loopquery.cpp   model queries, derived models, files, child environments
//   loopopt.cpp     optimize-type calls, the events they stream, callback requests
//   loopdist.cpp    node, cut and search-state transfer of distributed MIP
//   loopenvs.cpp    child environments of models and environments
bool runupdatecall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why);
bool runattrcall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why);
bool runquerycall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why);
bool runoptcall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why);
bool rundistcall(Job *job, const WireMsg &call, bool *served, bool *hasreply, WireMsg *reply, std::string *why);
// envid is the number a new environment receives.
bool runenvcall(Job *job, const WireMsg &call, int envid, bool *served, bool *hasreply, WireMsg *reply,
                std::string *why);

// The text of the file the job wrote last, as the blocks of a download
// (loopquery.cpp); the job lets go of it.
WireMsg streamedoutput(Job *job);

// Packs replies into one command-67 message.
WireMsg packreplies(const std::deque<WireMsg> &replies);

// Frees the job's models and environment.
void freejobenv(Job *job);

}  // namespace loopsrv

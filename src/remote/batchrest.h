// REST requests of the cluster manager's batches and storage objects:
// creating a batch, reading its state, storing uploaded files as objects
// and attaching them, starting, retrying and aborting the processing,
// discarding a batch, and downloading the content of a stored object.
#pragma once

#include <cstddef>

#include "remote/json.h"

namespace tvk {

struct ClientRec;

// The state of one batch as the manager reports it.
using BatchReply = BatchInfo;

// The data callbacks of uploads and downloads, in libcurl's form: an
// upload callback places at most size * count bytes into data and returns
// how many (0 at the end); a download callback takes size * count bytes
// and returns how many it took (fewer abort the transfer).
using BatchReadFn = size_t (*)(char *data, size_t size, size_t count, void *state);
using BatchWriteFn = size_t (*)(char *data, size_t size, size_t count, void *state);

// Every request goes to the client's manager URL with the client's
// credentials; it clears the client's error buffer first and leaves the
// reason of a failure there. Results: 0 or an error code.

// apikind -1 sends no interface name, threadlimit <= 0 no limit. batchid
// receives the manager's ID (CLIENT_TEXT bytes).
int restcreatebatch(ClientRec *client, int priority, const char *hostname, const char *appname,
                    const char *appsignature, int pid, const char *group, int apikind, int threadlimit,
                    int numresultfiles, const char *const *resultfiles, char *batchid);
// A batch the manager does not know (404) gives 0 with the ID kept and
// status 0.
int restgetbatch(ClientRec *client, const char *batchid, BatchReply *reply);
int restcreateobject(ClientRec *client, const char *container, const char *name, char *objectid);
// Chunked upload of what read supplies until it returns 0.
int restuploadobject(ClientRec *client, const char *objectid, void *state, BatchReadFn read);
int restdownloadobject(ClientRec *client, const char *objectid, void *state, BatchWriteFn write);
int restaddbatchobject(ClientRec *client, const char *batchid, const char *name, const char *objectid);
int restprocessbatch(ClientRec *client, const char *batchid, int retry);
int restabortbatch(ClientRec *client, const char *batchid);
int restdiscardbatch(ClientRec *client, const char *batchid);
// Reads the batch every half second until its status is 0, 3, 4 or 5, or,
// with timelimit >= 1, until that many seconds have passed.
int waitbatch(ClientRec *client, const char *batchid, BatchReply *reply, double timelimit);

// The JSON body of restcreatebatch, written into spec (capacity bytes).
int batchspec(char *spec, size_t capacity, char *errbuf, int priority, const char *hostname, const char *appname,
              const char *appsignature, int pid, const char *group, int apikind, int threadlimit,
              int numresultfiles, const char *const *resultfiles);

}  // namespace tvk

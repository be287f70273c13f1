// Reading JSON: a token array over a text (strict tokenizer with parent
// links), a cursor for the tuning-parameter descriptions, key lookups for
// the small replies of the REST services, the batch status and batch
// description, the cloud pool reply, and the two string escapes used
// when JSON is written.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// A tokenized JSON text. The text is neither copied nor owned; the tokens
// (tokenizer records with parent links) are owned and private to json.cpp.
struct JsonDoc {
  const char *text;
  void *tokens;
  int32_t numtokens;
  int32_t cursor;  // index of the next token to read, 0 after parsing
};

// State of one batch as the cluster manager reports it.
struct BatchInfo {
  char batchid[513];
  int32_t status;
  int32_t errorcode;
  char errormsg[513];
  char jobid[513];
  char storeid[513];
  int32_t discarded;
};

// A batch description: directories and the input and result file names
// (each name a string of 513 bytes in an array of its own; null when none).
struct BatchSpec {
  char outputdir[513];
  char inputdir[513];
  char **inputfiles;
  int32_t numinputfiles;
  char **resultfiles;
  int32_t numresultfiles;
};

// The parsed reply of a cloud pool request; per compute server its machine
// ID, state, DNS name, worker count and the DNS names of its workers joined
// by ",".
struct CloudLaunch {
  int32_t numservers;
  int32_t *workercounts;
  char router[513];
  char userpassword[513];
  char **machineids;
  char **states;
  char **dnsnames;
  char **workerlists;
};

int parsejson(Env *env, JsonDoc **out, const char *text);
void freejson(Env *env, JsonDoc **doc);

int jsonenterobj(JsonDoc *doc, int *members);
int jsonreadkey(JsonDoc *doc, char *key);
int jsonreadnumpair(JsonDoc *doc, char *name, double *value);

// Counts the "values" and "valueweights" arrays of the member at the
// cursor (a parameter name followed by its object); the cursor stays.
int readtuneparamjson(Env *env, JsonDoc *doc, int *numvalues, int *numweights);
// Reads the member at the cursor: its name, "min", "max", "weight" and the
// two arrays of exactly `count` numbers; the cursor ends after the member.
int readtuneparamentry(JsonDoc *doc, char *name, double *min, double *max, double *weight, int count,
                       double *values, double *weights);
inline int readtuneparammember(JsonDoc *doc, char *name, double *min, double *max, double *weight, int count,
                               double *values, double *weights) {
  return readtuneparamentry(doc, name, min, max, weight, count, values, weights);
}

int getjsonint(const char *text, const char *key, int *value);
int getjsonstring(const char *text, const char *key, char *buf, int capacity);
int jsongetint(const char *text, const char *key, int *value);
int jsongetstr(const char *text, const char *key, char *buf);

// Walks `count` tokens from `tokens` (tokenizer records of `text`) under a
// dotted path (null at the top); returns the tokens consumed or -1.
int readjobsjson(const char *text, const void *tokens, int count, const char *path, BatchInfo *info);
int readbatchjson(const char *text, BatchInfo *info, char *errtext);
int readbatchspec(const char *text, BatchSpec *spec);
void freebatchspec(BatchSpec *spec);
int readcloudlaunch(const char *text, CloudLaunch *launch, char *errtext);
void freecloudmachines(CloudLaunch *launch);

// The buffer of jsonescape needs room for twice the text and a NUL; that of
// jsonunescape for the text and a NUL. Both return the length of `text`.
int jsonescape(const char *text, char *buf);
int jsonunescape(const char *text, char *buf);

}  // namespace tvk

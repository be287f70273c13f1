// JSON solutions: the chunked producer of the solution document of a
// model (and of the checked text of a JSON file), the whole texts the
// exported calls return, and the JSON file writer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tvk {

struct Env;
struct Model;

// A growable text, always NUL-terminated.
struct JsonBuf {
  Env *env;
  uint64_t used;
  uint64_t left;  // room for characters, the NUL excluded
  char *cursor;
  uint64_t cap;
  char *data;
};

constexpr uint64_t JSON_CHUNK = 16384;

int jsonbufnew(Env *env, JsonBuf **out);
void jsonbufreset(JsonBuf *buf);
const char *jsonbufdata(const JsonBuf *buf);
int jsonbufprintf(JsonBuf *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int jsonbufvprintf(JsonBuf *buf, const char *fmt, va_list ap);
void jsonbuffree(JsonBuf **buf);

enum JsonStreamState : int { JSON_NEW = 0, JSON_READY = 1, JSON_FINISHED = 2 };
enum JsonSource : int { JSON_FROMFILE = 1, JSON_FROMMODEL = 2 };

struct JsonStream {
  Env *env;
  FILE *file;
  Model *model;
  char mode;  // JSON_FROMFILE or JSON_FROMMODEL
  char kind;  // stream kind for closefile
  int state;
  int section;   // 0 summary, 1 Vars, 2 Constrs, 3 QConstrs
  int element;   // next element of the section's list
  int written;   // objects of the current list written so far
  uint64_t chunk;  // a chunk is handed out once it holds this much
  JsonBuf *buf;
};

int jsonstreamnew(Env *env, JsonStream **out);
// kind 1: source is a file name; 2: a Model.
int jsonstreamopen(JsonStream *stream, const void *source, int kind);
// The next piece of text in *chunk (valid until the next call; its length
// in *len), or null at the end. 0 or an error code.
int jsonstreamnext(JsonStream *stream, const char **chunk, size_t *len);
int jsonstreamfree(JsonStream **stream);

// The whole document or file text, allocated with malloc (release with
// TVKfree); *text stays null on failure.
int buildjsonsolution(Model *model, char **text);
int loadjsonfile(Env *env, const char *filename, char **text);

}  // namespace tvk

// Block-wise reading of a text stream for the tokenizers of the model
// readers: the read-ahead keeps a few bytes in view across block ends, so
// lines may be of any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tvk {

constexpr size_t INPUT_BLOCK = 1 << 16;

struct BlockInput {
  FILE *file;
  char kind;      // of openfile
  char *buf;      // INPUT_BLOCK bytes
  size_t pos;     // next unread byte
  size_t len;     // bytes held
  int eof;
  int readerror;  // the stream reported a failure
  uint64_t bytes;  // bytes read so far
};

// At least want (at most INPUT_BLOCK) bytes from the read position on,
// unless the input ends first; the unread rest moves to the front.
inline void inputensure(BlockInput &in, size_t want) {
  if (in.len - in.pos >= want || in.eof) return;
  size_t rest = in.len - in.pos;
  std::memmove(in.buf, in.buf + in.pos, rest);
  in.pos = 0;
  in.len = rest;
  while (in.len < want && !in.eof) {
    size_t got = std::fread(in.buf + in.len, 1, INPUT_BLOCK - in.len, in.file);
    in.len += got;
    in.bytes += got;
    if (got == 0) {
      in.eof = 1;
      if (std::ferror(in.file)) in.readerror = 1;
    }
  }
}

// The byte ahead positions after the read position, -1 past the end.
inline int inputpeek(BlockInput &in, size_t ahead = 0) {
  inputensure(in, ahead + 1);
  return in.pos + ahead < in.len ? static_cast<unsigned char>(in.buf[in.pos + ahead]) : -1;
}

}  // namespace tvk

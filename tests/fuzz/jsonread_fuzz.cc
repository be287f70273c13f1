// libFuzzer target of the JSON file loader: every input is written as a
// JSON file and loaded as text. A plain file whose bytes are all printable
// ASCII or white space must load as exactly its own text; a file holding
// any other byte must be refused with 10003 and no text. A compressed
// input (tests/fuzz/fuzzfiles.h) goes through the decompressing pipe and
// must end either way with a text only on success. Built and run by
// scripts/fuzz-data (target jsonread), not by the test suite.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzenv.h"
#include "fuzzfiles.h"
#include "torvek_c.h"

namespace {

bool printableorblank(uint8_t c) { return (c >= 32 && c <= 126) || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzfiles::dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string in = fuzzfiles::put("in", "json", data, size);
  char *text = nullptr;
  int rc = TVKloadjson(fuzzenv(), in.c_str(), &text);
  if (!fuzzfiles::librarycode(rc)) fuzzfiles::fail("jsonread", "the load returned " + std::to_string(rc), in);
  if ((rc == 0) != (text != nullptr)) fuzzfiles::fail("jsonread", "the load returned " + std::to_string(rc) + " and a text", in);
  bool zipped = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  if (!zipped && !std::memchr(data, 0, size)) {
    bool valid = true;
    for (size_t k = 0; k < size && valid; k++) valid = printableorblank(data[k]);
    if (valid && (rc || std::strlen(text) != size || std::memcmp(text, data, size) != 0))
      fuzzfiles::fail("jsonread", "a valid file loaded as another text (code " + std::to_string(rc) + ")", in);
    if (!valid && rc != TVK_ERROR_INVALID_ARGUMENT)
      fuzzfiles::fail("jsonread", "a file with an invalid byte loaded with code " + std::to_string(rc), in);
  }
  TVKfree(text);
  return 0;
}

// A strict JSON check of whole documents with the jsmn tokenizer.
#pragma once

#include <string>
#include <vector>

#define JSMN_STATIC
#define JSMN_STRICT
#include <jsmn.h>

namespace tvktest {

// The number of tokens of a strict parse of the whole text, or the
// tokenizer's negative error; the first token must span the text.
inline int jsontokens(const std::string &text) {
  jsmn_parser p;
  jsmn_init(&p);
  std::vector<jsmntok_t> tokens(200000);
  int n = jsmn_parse(&p, text.data(), text.size(), tokens.data(), static_cast<unsigned>(tokens.size()));
  if (n > 0 && (tokens[0].type != JSMN_OBJECT || tokens[0].end != static_cast<int>(text.size()))) return -100;
  return n;
}

}  // namespace tvktest

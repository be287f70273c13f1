// JSON solutions: the document of a result set by hand with its key order
// and spacing, with and without JSONSolDetail, tags, chunks that join to
// the text of one buffer, compressed files, the checked text of JSON files
// and the failures of both calls. Every document is parsed by a strict
// JSON tokenizer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datafiles.h"
#include "env/env.h"
#include "io/jsonsol.h"
#include "jsoncheck.h"
#include "model/model.h"
#include "runtime/misc.h"
#include "torvek_c.h"

using namespace tvktest;

namespace {

// Gives small models a hand-made solution and compares the JSON text the library makes of it
// character by character. Runtime and Work are set to fixed numbers so that the summary is the
// same in each run; solve() fills in the values, detail() switches the long form, and json()
// fetches the text and frees the library's buffer. Later tests take the same text from the chunk
// stream and from written files, load files back and let allocations fail. A buffer pointer must
// be null before a call, so a test that uses one again resets it first.
struct JsonSol : DataFileTest {
  void SetUp() override {
    DataFileTest::SetUp();
    model()->Runtime = 0.5;
    model()->Work = 2;
  }
  // The first list comes back as X, the second as Slack and the last number as ObjVal in the texts
  // below. No optimization runs, so z = 0 and the slack of 0 are exact and can be compared as
  // text.
  void solve() { handsolution(m, {1, 3, 0}, {0, -2}, {-2, 0}, {1, 0, 0}, -7); }
  // The document, or "" with the error code in *rc.
  std::string json(int *rc = nullptr) {
    char *text = nullptr;
    int r = TVKgetjsonsolution(m, &text);
    if (rc) *rc = r;
    std::string s = text ? text : "";
    TVKfree(text);
    // Ties the return code to the text: a failed call must leave no text, and a successful one
    // must not give an empty text. Tests that expect a failure therefore compare with "".
    EXPECT_EQ(r == 0, s.size() > 0) << msg();
    return s;
  }
  // The parameter is set on the model's own environment, which TVKgetenv gives, and not on h. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void detail(int on) { ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "JSONSolDetail", on), 0); }
};

// The summary members of the hand-set LP result, in their order.
const char kInfo[] =
    "{ \"SolutionInfo\": { \"Status\": 2, \"Runtime\": 0.5, \"Work\": 2, \"ObjVal\": -7, \"BoundVio\": 0, "
    "\"ConstrVio\": 0, \"IterCount\": 0, \"BarIterCount\": 0, \"NLBarIterCount\": 0, \"PDHGIterCount\": 0}";

// ", \"<attr>\": <value>" of an element whose value the model can give, else
// "": the members a document has only where they are available.
std::string member(TVKmodel *m, const char *attr, int k, bool integer = false) {
  // Integer and double attributes have separate getters. In both branches a nonzero return code
  // means that the attribute is not available, and the member is then left out; an available
  // integer 0 still gives its member, as in ", \"VBasis\": 0".
  if (integer) {
    int v = 0;
    return TVKgetintattrelement(m, attr, k, &v) ? "" : std::string(", \"") + attr + "\": " + std::to_string(v);
  }
  double v = 0;
  if (TVKgetdblattrelement(m, attr, k, &v)) return "";
  char num[32];
  // The library's own number text is used because std::to_string would write 0.5 as 0.500000.
  tvk::dbltostr(num, v);
  return std::string(", \"") + attr + "\": " + num;
}

TEST_F(JsonSol, WithoutDetailOnlyNonzeroValuesAreListed) {
  solve();
  std::string doc = json();
  // z is missing because its value is 0, and there is no Constrs list at all. kInfo leaves the
  // outer brace open, so the last "}" here closes the document.
  EXPECT_EQ(doc, std::string(kInfo) + ", \"Vars\": [ { \"VarName\": \"x\", \"X\": 1}, { \"VarName\": \"y\", \"X\": 3}]}");
  EXPECT_GT(jsontokens(doc), 0) << doc;
}

TEST_F(JsonSol, WithDetailEveryVariableAndConstraintIsListed) {
  solve();
  detail(1);
  std::string doc = json();
  std::string vars, constrs;
  const char *vn[] = {"x", "y", "z"}, *xs[] = {"1", "3", "0"}, *cn[] = {"c0", "c1"}, *ss[] = {"0", "-2"};
  // The comma goes before the blank that opens each element, so the list reads "[ {...}, {...}]"
  // with no comma before the first or after the last one.
  for (int j = 0; j < 3; j++)
    vars += std::string(j ? "," : "") + " { \"VarName\": \"" + vn[j] + "\", \"X\": " + xs[j] + member(m, "RC", j) +
            member(m, "VBasis", j, true) + member(m, "UnbdRay", j) + "}";
  for (int i = 0; i < 2; i++)
    constrs += std::string(i ? "," : "") + " { \"ConstrName\": \"" + cn[i] + "\", \"Slack\": " + ss[i] +
               member(m, "Pi", i) + member(m, "CBasis", i, true) + member(m, "FarkasDual", i) + "}";
  EXPECT_EQ(doc, std::string(kInfo) + ", \"Vars\": [" + vars + "], \"Constrs\": [" + constrs + "]}");
  EXPECT_GT(jsontokens(doc), 0) << doc;
}

TEST_F(JsonSol, ATaggedModelListsOnlyTaggedElementsByTag) {
  TVKmodel *ten = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &ten, "ten", 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The row gets no tag. Although detail is on, the text expected below ends right after Vars,
  // without a Constrs list.
  ASSERT_EQ(TVKaddconstr(ten, 0, nullptr, nullptr, '<', 1, "r"), 0);
  // The quotes inside the tag must come out escaped, or the document would not parse.
  ASSERT_EQ(TVKsetstrattrelement(ten, "VTag", 2, "two \"2\""), 0);
  ASSERT_EQ(TVKsetstrattrelement(ten, "VTag", 7, "seven"), 0);
  std::vector<double> x(10, 0.0);
  x[2] = 4;
  x[7] = 0.25;
  x[5] = 1;  // no tag: not listed
  handsolution(ten, x, {1}, {0}, std::vector<double>(10, 0.0), 2);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(ten), "JSONSolDetail", 1), 0);
  char *text = nullptr;
  ASSERT_EQ(TVKgetjsonsolution(ten, &text), 0) << TVKgetmerrormsg(ten);
  std::string doc = text;
  TVKfree(text);
  size_t vars = doc.find(", \"Vars\": [");
  ASSERT_NE(vars, std::string::npos) << doc;
  // Only the part from Vars on is compared, which leaves the summary of this model out of the
  // test. A tag is written as an array that holds one string.
  EXPECT_EQ(doc.substr(vars), ", \"Vars\": [ { \"VTag\": [\"two \\\"2\\\"\"], \"X\": 4" + member(ten, "RC", 2) +
                                  member(ten, "VBasis", 2, true) + member(ten, "UnbdRay", 2) +
                                  "}, { \"VTag\": [\"seven\"], \"X\": 0.25" + member(ten, "RC", 7) +
                                  member(ten, "VBasis", 7, true) + member(ten, "UnbdRay", 7) + "}]}");
  EXPECT_GT(jsontokens(doc), 0) << doc;
  TVKfreemodel(ten);
}

TEST_F(JsonSol, ModelsWithoutASolutionGiveTheSummaryOrNothing) {
  int rc = 0;
  EXPECT_EQ(json(&rc), "");
  EXPECT_EQ(rc, TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Model not optimized or recently updated");
  std::string p = dir + "/n.json";
  // Writing a file reports the lack of a solution with another code and message than fetching the
  // text does, so the two calls are checked one by one.
  EXPECT_EQ(TVKwrite(m, p.c_str()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "No optimization information available");
  // An infeasible model: the summary block alone.
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ASSERT_EQ(tvk::buildattrindex(model()), 0);
  // The status is set by hand, without a solve. Without a solution the summary stops after Work
  // and has no ObjVal or later member.
  model()->status = TVK_INFEASIBLE;
  std::string doc = json();
  EXPECT_EQ(doc, "{ \"SolutionInfo\": { \"Status\": 3, \"Runtime\": 0.5, \"Work\": 2}}");
  EXPECT_GT(jsontokens(doc), 0);
  // Not a null address, and not a text already there.
  char *text = nullptr;
  EXPECT_EQ(TVKgetjsonsolution(m, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  // The pointer stands on a literal, so the call must neither replace nor free it, and the test
  // does not free it either.
  text = const_cast<char *>("kept");
  EXPECT_EQ(TVKgetjsonsolution(m, &text), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(text, "kept");
  EXPECT_EQ(msg(), "Expected *buffP = NULL");
}

TEST_F(JsonSol, ChunksOfALargeDocumentJoinToTheTextOfOneBuffer) {
  const int n = 3000;
  TVKmodel *big = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &big, "big", n, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(big, 0, nullptr, nullptr, '<', 1, "r"), 0);
  std::vector<double> x(n);
  for (int j = 0; j < n; j++) x[j] = 1.0 / (j + 3);
  handsolution(big, x, {1}, {0}, std::vector<double>(n, 0.0), 5);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(big), "JSONSolDetail", 1), 0);
  tvk::Model *bm = reinterpret_cast<tvk::Model *>(big);
  // Runs a whole stream with the given chunk size, joins the pieces and counts them. The size is
  // set between the open and the first call of next, so that it holds for the whole document.
  auto produce = [&](uint64_t chunk, int *chunks) {
    tvk::JsonStream *st = nullptr;
    EXPECT_EQ(tvk::jsonstreamnew(bm->env, &st), 0);
    EXPECT_EQ(tvk::jsonstreamopen(st, bm, tvk::JSON_FROMMODEL), 0);
    st->chunk = chunk;
    std::string all;
    *chunks = 0;
    for (;;) {
      const char *c = nullptr;
      size_t len = 0;
      EXPECT_EQ(tvk::jsonstreamnext(st, &c, &len), 0);
      // A null piece or a length of zero ends the stream; neither counts as a chunk.
      if (!c || !len) break;
      // Each piece must end in a zero byte at its length and hold none before it.
      EXPECT_EQ(std::strlen(c), len);
      all.append(c, len);
      ++*chunks;
    }
    EXPECT_EQ(tvk::jsonstreamfree(&st), 0);
    return all;
  };
  int many = 0, one = 0;
  // UINT64_MAX is a limit the text cannot reach, so the whole document comes as one piece and
  // serves as the reference.
  std::string chunked = produce(tvk::JSON_CHUNK, &many), whole = produce(UINT64_MAX, &one);
  EXPECT_GT(whole.size(), 16384u * 4);
  EXPECT_EQ(one, 1);
  EXPECT_GT(many, 4);
  EXPECT_EQ(chunked, whole);
  char *text = nullptr;
  ASSERT_EQ(TVKgetjsonsolution(big, &text), 0);
  EXPECT_EQ(std::string(text), whole);
  TVKfree(text);
  text = nullptr;
  // Each of the 3000 elements has at least an object, two keys and two values, which makes 5
  // tokens and 15000 in all, well above the 12000 asked for.
  EXPECT_GT(jsontokens(whole), 4 * n) << whole.substr(0, 200);
  // The file holds the same document, compressed or not.
  for (const char *name : {"/big.json", "/big.json.gz"}) {
    std::string p = dir + name;
    ASSERT_EQ(TVKwrite(big, p.c_str()), 0) << TVKgetmerrormsg(big);
    EXPECT_EQ(gzslurp(p), whole) << name;
    // And it loads back as its text.
    ASSERT_EQ(TVKloadjson(h, p.c_str(), &text), 0) << TVKgeterrormsg(h);
    EXPECT_EQ(std::string(text), whole) << name;
    TVKfree(text);
    text = nullptr;
  }
  TVKfreemodel(big);
}

TEST_F(JsonSol, LoadingAFileChecksItsCharacters) {
  char *text = nullptr;
  // Form feed and vertical tab are not JSON blanks, yet the text is accepted: loading checks
  // characters, not grammar.
  std::string plain = "{\t\"a\": [1,\n 2]\r\n}\f\v ";
  ASSERT_EQ(TVKloadjson(h, file(plain, "ok.json").c_str(), &text), 0) << TVKgeterrormsg(h);
  EXPECT_EQ(std::string(text), plain);
  TVKfree(text);
  text = nullptr;
  ASSERT_EQ(TVKloadjson(h, file("", "empty.json").c_str(), &text), 0);
  EXPECT_STREQ(text, "");
  TVKfree(text);
  text = nullptr;
  // The first case names the byte c3 and not the code point of the letter, since bytes are checked
  // one by one. The 20000 blanks put the bad byte far into the file, and the length 5 keeps the
  // zero byte inside the string.
  struct Case {
    std::string content;
    const char *message;
  } cases[] = {
      {"{\"name\": \"caf\xc3\xa9\"}", "File contain invalid character `U+00c3`"},
      {std::string(20000, ' ') + "\x7f", "File contain invalid character `U+007f`"},
      {std::string("{}\0{}", 5), "File contain invalid character `U+0000`"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TVKloadjson(h, file(c.content, "bad.json").c_str(), &text), TVK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(text, nullptr);
    EXPECT_STREQ(TVKgeterrormsg(h), c.message);
  }
  EXPECT_EQ(TVKloadjson(h, (dir + "/missing.json").c_str(), &text), TVK_ERROR_FILE_READ);
  EXPECT_EQ(text, nullptr);
  text = const_cast<char *>("kept");
  // ok.json is a good file, so the refusal can only come from the pointer that is not null.
  EXPECT_EQ(TVKloadjson(h, (dir + "/ok.json").c_str(), &text), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(text, "kept");
  EXPECT_STREQ(TVKgeterrormsg(h), "Expected *buffP = NULL");
  text = nullptr;
  EXPECT_EQ(TVKloadjson(h, nullptr, &text), TVK_ERROR_NULL_ARGUMENT);
  // A file of more than one chunk comes back whole.
  std::string large;
  // The lines add up to 33890 bytes: 18890 digits, and two brackets and a line end on each of 5000
  // lines.
  for (int k = 0; k < 5000; k++) large += "[" + std::to_string(k) + "]\n";
  ASSERT_EQ(TVKloadjson(h, file(large, "large.json").c_str(), &text), 0);
  EXPECT_EQ(std::string(text), large);
  TVKfree(text);
}

TEST_F(JsonSol, AStreamOfAnUnknownKindIsRefused) {
  tvk::JsonStream *st = nullptr;
  ASSERT_EQ(tvk::jsonstreamnew(env, &st), 0);
  EXPECT_EQ(tvk::jsonstreamopen(st, nullptr, 3), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(TVKgeterrormsg(h), "ftype = 3 not a valid choice");
  const char *c = nullptr;
  size_t len = 0;
  // The refused open leaves a stream that gives no text but must still be freed, which also resets
  // the pointer.
  EXPECT_EQ(tvk::jsonstreamnext(st, &c, &len), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(tvk::jsonstreamfree(&st), 0);
  EXPECT_EQ(st, nullptr);
}

TEST(JsonSolMemory, FailingAllocationsLeaveNoTextAndNothingBehind) {
  FailingStart fs;
  FailEnv &fe = fs.fe;
  TVKmodel *m = smalllp(fs.h);
  handsolution(m, {1, 3, 0}, {0, 2}, {-2, 0}, {1, 0, 0}, -7);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "JSONSolDetail", 1), 0);
  TempDir dir;
  std::ofstream(dir / "in.json") << "{\"a\": 1}";
  char *text = nullptr;
  // One good round of the text call comes first, so that whatever it keeps is already in the live
  // count taken below.
  ASSERT_EQ(TVKgetjsonsolution(m, &text), 0);
  TVKfree(text);
  text = nullptr;
  int live = fe.alloc.live;
  bool done = false;
  // Round k grants k allocations to both calls together. The loop ends with the first round that
  // leaves some of them unused, for then nothing failed; 10000 only bounds it.
  for (int k = 0; !done && k < 10000; k++) {
    fe.alloc.remaining = k;
    int rc = TVKgetjsonsolution(m, &text);
    // The load runs only if the first call succeeded. The comma expression frees the first text
    // and resets the pointer before it, as the load refuses a pointer that is not null.
    int rc2 = rc ? rc : (TVKfree(text), text = nullptr, TVKloadjson(fs.h, (dir / "in.json").c_str(), &text));
    done = fe.alloc.remaining > 0;
    fe.alloc.remaining = -1;
    // Lack of memory is the only failure allowed, and not in the round that had allocations to
    // spare.
    ASSERT_TRUE(rc2 == 0 || (!done && rc2 == TVK_ERROR_OUT_OF_MEMORY)) << k << ": " << rc2;
    if (rc2) {
      EXPECT_EQ(text, nullptr);
    }
    TVKfree(text);
    text = nullptr;
    EXPECT_EQ(fe.alloc.live, live) << k;
  }
  EXPECT_TRUE(done);
  failingwrites(fe, m, dir / "w.json");
  TVKfreemodel(m);
  EXPECT_EQ(fe.alloc.live, fs.baseline);
}

}  // namespace

// The JSON readers and the JSON string escapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "env/env.h"
#include "remote/json.h"
#include "torvek_c.h"

namespace {

using tvk::JsonDoc;

// Every test starts with a fresh environment and a null doc. TearDown frees the document first
// because freejson is given the environment, which must still exist then. It also runs for tests
// that already freed doc, which works because freejson resets the pointer to null and accepts
// null.
class Json : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(tvk::envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0); }
  void TearDown() override {
    tvk::freejson(env, &doc);
    tvk::envrecordfree(&env);
  }
  std::string msg() { return TVKgeterrormsg(reinterpret_cast<TVKenv *>(env)); }
  tvk::Env *env = nullptr;
  JsonDoc *doc = nullptr;
};

TEST_F(Json, ParseCountsTokensAndStartsAtTheFirst) {
  ASSERT_EQ(tvk::parsejson(env, &doc, R"({"a": [1, 2], "b": "x"})"), 0);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->numtokens, 7);  // object, "a", array, 1, 2, "b", "x"
  EXPECT_EQ(doc->cursor, 0);
  tvk::freejson(env, &doc);
  EXPECT_EQ(doc, nullptr);
  tvk::freejson(env, &doc);  // a second free does nothing

  // Text without any token is no parse error: it gives a document of 0 tokens, and entering an
  // object in it succeeds with 0 members. The count starts at 7 so that the 0 has to be written by
  // the call.
  for (const char *empty : {"", "   \n\t"}) {
    ASSERT_EQ(tvk::parsejson(env, &doc, empty), 0);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->numtokens, 0);
    int members = 7;
    EXPECT_EQ(tvk::jsonenterobj(doc, &members), 0);
    EXPECT_EQ(members, 0);
    tvk::freejson(env, &doc);
  }
}

TEST_F(Json, TokenizerFailuresAreRecordedAndGiveNoDocument) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {R"({"name": "unterminated)", "The string is not a full JSON packet, more bytes expected"},
      {R"({"a": 1)", "The string is not a full JSON packet, more bytes expected"},
      {R"({"a": 12)", "The string is not a full JSON packet, more bytes expected"},
      {R"({"a": x})", "Invalid character inside JSON string"},
      {R"({"a": "\q"})", "Invalid character inside JSON string"},
      {R"({"a": "\u12g4"})", "Invalid character inside JSON string"},
      {R"({1: 2})", "Invalid character inside JSON string"},
      {R"({"a": 1]})", "Invalid character inside JSON string"},
  };
  for (const Case &c : cases) {
    // The pointer is aimed at memory that is no document, so parsejson has to overwrite it without
    // using the old value. Were it left in place, TearDown would hand it to freejson.
    doc = reinterpret_cast<JsonDoc *>(&cases);  // must be cleared
    EXPECT_EQ(tvk::parsejson(env, &doc, c.text), TVK_ERROR_DATA_NOT_AVAILABLE) << c.text;
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(msg(), c.message) << c.text;
  }
}

TEST_F(Json, StrictModeAcceptsEscapesAndPrimitives) {
  // In the raw literal the backslashes reach the tokenizer as written. The 9 tokens are the
  // object, "a", its string, "b", the array and its four primitives.
  ASSERT_EQ(tvk::parsejson(env, &doc, R"({"a": "x\"\\\/\b\f\n\r\t\u00e9", "b": [true, false, null, -1.5e3]})"), 0);
  EXPECT_EQ(doc->numtokens, 9);
}

// Entering an object reports its member count and moves the cursor by one token, from the object
// at 0 to its first key at 1, not past the members.
TEST_F(Json, EnterObjectNeedsAnObjectAtTheCursor) {
  ASSERT_EQ(tvk::parsejson(env, &doc, R"({"a": {}, "b": 2, "c": 3})"), 0);
  int members = -1;
  ASSERT_EQ(tvk::jsonenterobj(doc, &members), 0);
  EXPECT_EQ(members, 3);
  EXPECT_EQ(doc->cursor, 1);
  EXPECT_EQ(tvk::jsonenterobj(doc, &members), TVK_ERROR_DATA_NOT_AVAILABLE);  // the key "a"
  // A cursor equal to numtokens is past the last token. In a document that has tokens this is an
  // error, unlike the document of 0 tokens, where entering succeeds with 0 members.
  doc->cursor = doc->numtokens;
  EXPECT_EQ(tvk::jsonenterobj(doc, &members), TVK_ERROR_DATA_NOT_AVAILABLE);
  tvk::freejson(env, &doc);
  ASSERT_EQ(tvk::parsejson(env, &doc, "[1]"), 0);
  EXPECT_EQ(tvk::jsonenterobj(doc, &members), TVK_ERROR_DATA_NOT_AVAILABLE);
}

// The tokens are 0 the object, 1 "Threads", 2 its number, 3 "MIPGap", 4 its number, 5 "obj", 6 the
// empty object, 7 "s" and 8 "t". Each pair read moves the cursor by two, so after two pairs it
// stands at 5.
TEST_F(Json, KeyAndNumberPairs) {
  ASSERT_EQ(tvk::parsejson(env, &doc, R"({"Threads": 4, "MIPGap": -2.5e-1, "obj": {}, "s": "t"})"), 0);
  int members;
  ASSERT_EQ(tvk::jsonenterobj(doc, &members), 0);
  char name[512];
  double v = 0;
  ASSERT_EQ(tvk::jsonreadnumpair(doc, name, &v), 0);
  EXPECT_STREQ(name, "Threads");
  EXPECT_EQ(v, 4);
  ASSERT_EQ(tvk::jsonreadnumpair(doc, name, &v), 0);
  EXPECT_STREQ(name, "MIPGap");
  // The value -0.25 has an exact binary form, so an exact comparison holds.
  EXPECT_EQ(v, -0.25);
  EXPECT_EQ(doc->cursor, 5);
  EXPECT_EQ(tvk::jsonreadnumpair(doc, name, &v), TVK_ERROR_DATA_NOT_AVAILABLE);  // "obj" holds an object
  // The refused number read above left the cursor on "obj", so the same key can still be read as
  // the name of an object.
  ASSERT_EQ(tvk::jsonreadkey(doc, name), 0);
  EXPECT_STREQ(name, "obj");
  EXPECT_EQ(doc->cursor, 5);  // reading a key does not move
  doc->cursor = 7;            // "s": "t"
  EXPECT_EQ(tvk::jsonreadkey(doc, name), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(tvk::jsonreadnumpair(doc, name, &v), TVK_ERROR_DATA_NOT_AVAILABLE);
}

// An overlong key is shortened without an error: the call returns 0 and fills the 512-byte buffer
// with 511 characters and the terminator. Two keys that differ only after that point would read
// the same.
TEST_F(Json, LongKeysAreCutTo511Characters) {
  std::string key(600, 'k');
  std::string text = "{\"" + key + "\": {}}";
  ASSERT_EQ(tvk::parsejson(env, &doc, text.c_str()), 0);
  // Steps over the object token by hand, to where jsonenterobj would have left the cursor.
  doc->cursor = 1;
  char name[512];
  ASSERT_EQ(tvk::jsonreadkey(doc, name), 0);
  EXPECT_EQ(std::string(name), key.substr(0, 511));
}

// A tune parameter file: the cursor sits on a parameter name.
class TuneJson : public Json {
 protected:
  // Leaves the cursor at 1, on the first parameter name, where the tune readers expect it. A
  // failed ASSERT in here returns from this helper only; the calling test carries on.
  void open(const char *text) {
    ASSERT_EQ(tvk::parsejson(env, &doc, text), 0);
    int members;
    ASSERT_EQ(tvk::jsonenterobj(doc, &members), 0);
  }
};

// Only arrays directly under the parameter count. The "values" inside "other" is nested deeper, so
// the count stays 3. Because the cursor does not move, a caller can size its arrays from the
// counts and then read the same entry.
TEST_F(TuneJson, CountsValuesAndWeightsWithoutMoving) {
  open(R"({"MIPGap": {"min": 0, "values": [0.1, 0.2, 0.3], "other": [[1], {"values": [1]}],
           "valueweights": [1, 2, 3]}, "Cuts": {"max": 2}})");
  int nv = -1, nw = -1;
  ASSERT_EQ(tvk::readtuneparamjson(env, doc, &nv, &nw), 0);
  EXPECT_EQ(nv, 3);
  EXPECT_EQ(nw, 3);
  EXPECT_EQ(doc->cursor, 1);
  double vals[3], wts[3], mn, mx, w;
  char name[512];
  // Reading the entry is what advances the cursor, so the next count applies to "Cuts", which has
  // neither array and gives 0 and 0.
  ASSERT_EQ(tvk::readtuneparamentry(doc, name, &mn, &mx, &w, 3, vals, wts), 0);
  ASSERT_EQ(tvk::readtuneparamjson(env, doc, &nv, &nw), 0);  // the second member
  EXPECT_EQ(nv, 0);
  EXPECT_EQ(nw, 0);
}

// The repeated key need not follow directly: in the second text "min" stands between the two
// "valueweights". The message names the parameter, not the repeated key.
TEST_F(TuneJson, AKeyGivenTwiceIsAnError) {
  for (const char *text : {R"({"Cuts": {"values": [1], "values": [2]}})",
                           R"({"Cuts": {"valueweights": [1], "min": 1, "valueweights": [2]}})"}) {
    open(text);
    int nv, nw;
    EXPECT_EQ(tvk::readtuneparamjson(env, doc, &nv, &nw), TVK_ERROR_DATA_NOT_AVAILABLE) << text;
    EXPECT_EQ(msg(), "Error reading JSON format for parameter 'Cuts'");
    tvk::freejson(env, &doc);
  }
}

// Members may come in any order, and unknown ones are skipped with all they contain. The 99 under
// "nested" therefore does not replace the "min" of -1.
TEST_F(TuneJson, EntryReadsBoundsWeightAndArrays) {
  open(R"({"MIPGap": {"values": [0.1, 2e-2, -3], "skip": [1, [2, 3], {"a": 4}], "valueweights": [1, 0.5, 2],
           "weight": 7, "min": -1, "max": 4, "note": "x", "nested": {"min": 99}},
          "Cuts": {"values": [1, 2]}})");
  double vals[3] = {9, 9, 9}, wts[3] = {9, 9, 9}, mn = 0, mx = 0, w = 0;
  char name[512];
  ASSERT_EQ(tvk::readtuneparammember(doc, name, &mn, &mx, &w, 3, vals, wts), 0);
  EXPECT_STREQ(name, "MIPGap");
  EXPECT_EQ(mn, -1);
  EXPECT_EQ(mx, 4);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(vals[0], 0.1);
  EXPECT_EQ(vals[1], 0.02);
  EXPECT_EQ(vals[2], -3);
  EXPECT_EQ(wts[0], 1);
  EXPECT_EQ(wts[1], 0.5);
  EXPECT_EQ(wts[2], 2);
  // The cursor is on the next member.
  ASSERT_EQ(tvk::readtuneparamentry(doc, name, &mn, &mx, &w, 2, vals, wts), 0);
  EXPECT_STREQ(name, "Cuts");
  // "Cuts" gives no bounds, weight or value weights, so these outputs are set to their defaults.
  // The -1, 4 and 7 and the weights of the entry before must not carry over.
  EXPECT_EQ(mn, -1e100);
  EXPECT_EQ(mx, 1e100);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(vals[0], 1);
  EXPECT_EQ(vals[1], 2);
  EXPECT_EQ(wts[0], 0);
  EXPECT_EQ(wts[1], 0);
  // Both members were consumed whole, including the skipped ones, so the cursor ends one past the
  // last token.
  EXPECT_EQ(doc->cursor, doc->numtokens);
}

// The expected size is 3 for every text. An array must have exactly that many elements, each a
// number: a shorter one is not padded, a longer one is not cut, and "2" in quotes is not
// converted.
TEST_F(TuneJson, EntryRefusesArraysOfOtherSizesOrNonNumbers) {
  const char *texts[] = {
      R"({"Cuts": {"values": [1, 2]}})",               // 2 where 3 are expected
      R"({"Cuts": {"values": [1, 2, 3, 4]}})",         // 4
      R"({"Cuts": {"values": [1, "2", 3]}})",          // a string
      R"({"Cuts": {"values": [1, true, 3]}})",         // not a number
      R"({"Cuts": {"values": [1, 2, 3], "valueweights": [1, [2], 3]}})",
      R"({"Cuts": 3})",                                // not an object
  };
  for (const char *text : texts) {
    open(text);
    double vals[3], wts[3], mn, mx, w;
    char name[512];
    EXPECT_EQ(tvk::readtuneparamentry(doc, name, &mn, &mx, &w, 3, vals, wts), TVK_ERROR_DATA_NOT_AVAILABLE) << text;
    tvk::freejson(env, &doc);
  }
}

// The two readers differ when there is no value. jsongetint returns 0 and sets -1, even for text
// that does not parse, while getjsonint leaves the variable alone and reports a parse failure as
// an error.
TEST(JsonKeys, IntegersByKey) {
  int v = 0;
  EXPECT_EQ(tvk::jsongetint(R"({"queueIndex": 4})", "queueIndex", &v), 0);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(tvk::jsongetint("this is not JSON {", "queueIndex", &v), 0);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(tvk::jsongetint(R"({"other": 4})", "queueIndex", &v), 0);
  EXPECT_EQ(v, -1);
  v = 17;
  EXPECT_EQ(tvk::getjsonint(R"({"other": 4})", "queueIndex", &v), 0);
  EXPECT_EQ(v, 17);  // not found: left as it was
  EXPECT_EQ(tvk::getjsonint("{\"a\": ", "a", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  // The first matching string wins; a key must be matched whole.
  EXPECT_EQ(tvk::getjsonint(R"({"queue": 1, "queueIndex": -12, "x": {"queueIndex": 5}})", "queueIndex", &v), 0);
  // "queue" is only a prefix of the wanted key, so its 1 is passed over, and the nested 5 comes
  // too late.
  EXPECT_EQ(v, -12);
}

TEST(JsonKeys, StringsByKey) {
  char buf[512] = "unchanged";
  // A key whose value is not a string counts as not found: the call succeeds and the buffer keeps
  // its content.
  EXPECT_EQ(tvk::getjsonstring(R"({"message": 5})", "message", buf, 512), 0);
  EXPECT_STREQ(buf, "unchanged");
  EXPECT_EQ(tvk::getjsonstring(R"({"code": 3, "message": "job \"done\""})", "message", buf, 512), 0);
  EXPECT_STREQ(buf, R"(job \"done\")");  // raw text, escapes kept
  // The size includes the terminator, so 8 bytes hold 7 characters. One more is refused without
  // touching the buffer, where a partial copy would look like a valid value.
  char small[8] = "keep";
  EXPECT_EQ(tvk::getjsonstring(R"({"m": "12345678"})", "m", small, 8), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_STREQ(small, "keep");
  EXPECT_EQ(tvk::getjsonstring(R"({"m": "1234567"})", "m", small, 8), 0);
  EXPECT_STREQ(small, "1234567");

  // The same 600 characters end differently in the two readers. jsongetstr fails and empties its
  // buffer, while getjsonstring, given room for 1024 bytes, succeeds but cuts the value to 511
  // characters.
  std::string long600 = "{\"m\": \"" + std::string(600, 'z') + "\"}";
  EXPECT_EQ(tvk::jsongetstr(long600.c_str(), "m", buf), TVK_ERROR_CSWORKER);
  EXPECT_STREQ(buf, "");
  char big[1024];
  EXPECT_EQ(tvk::getjsonstring(long600.c_str(), "m", big, 1024), 0);
  EXPECT_EQ(std::string(big), std::string(511, 'z'));

  // The old content must go even though the call returns 0, so a caller sees an empty string
  // instead of a stale one.
  std::strcpy(buf, "old");
  EXPECT_EQ(tvk::jsongetstr("not json", "m", buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(tvk::jsongetstr(R"({"id": "abc-1"})", "id", buf), 0);
  EXPECT_STREQ(buf, "abc-1");
}

// The info has room for one job id and one store id, so each job in the array replaces the one
// before and "j2" with "s2" remains.
TEST(BatchJson, StatusOfABatchWithTwoJobs) {
  const char *reply = R"({"id": "b-17", "status": 3, "errorCode": 10005, "errorMsg": "bad data",
    "discarded": true, "created": {"by": "me", "status": 99},
    "jobs": [{"jobId": "j1", "output": {"storeId": "s1"}},
             {"jobId": "j2", "output": {"storeId": "s2", "size": 4}, "status": 7}]})";
  tvk::BatchInfo info;
  char err[512];
  ASSERT_EQ(tvk::readbatchjson(reply, &info, err), 0);
  EXPECT_STREQ(info.batchid, "b-17");
  EXPECT_EQ(info.status, 3);  // "created.status" and "jobs.status" are other paths
  EXPECT_EQ(info.errorcode, 10005);
  EXPECT_STREQ(info.errormsg, "bad data");
  EXPECT_EQ(info.discarded, 1);
  EXPECT_STREQ(info.jobid, "j2");
  EXPECT_STREQ(info.storeid, "s2");
  EXPECT_STREQ(err, "");
}

// The second job has no "output", so the store id must be cleared when that job begins. Otherwise
// "j2" would be paired with "s1", the result of another job.
TEST(BatchJson, TheLastJobDecidesEvenWithoutAStoredResult) {
  tvk::BatchInfo info;
  char err[512];
  ASSERT_EQ(tvk::readbatchjson(R"({"jobs": [{"jobId": "j1", "output": {"storeId": "s1"}}, {"jobId": "j2"}],
                                   "discarded": false})",
                               &info, err),
            0);
  EXPECT_STREQ(info.jobid, "j2");
  EXPECT_STREQ(info.storeid, "");
  EXPECT_EQ(info.discarded, 0);
  EXPECT_EQ(info.status, 0);
}

// Empty text tokenizes to 0 tokens, so it fails as a non-object and not as a parse error. Overlong
// ids and keys are errors here, not cut as in jsonreadkey.
TEST(BatchJson, Failures) {
  struct Case {
    std::string text;
    const char *err;
  } cases[] = {
      {"{\"id\": ", "JSON parsing failed"},
      {"[1, 2]", "JSON is not an object"},
      {"", "JSON is not an object"},
      {"{\"id\": \"" + std::string(512, 'x') + "\"}", "JSON read failed"},
      {"{\"" + std::string(600, 'k') + "\": 1}", "JSON read failed"},
      // Nesting beyond the walk's depth limit fails the walk, not the stack.
      {"{\"jobs\": " + std::string(2000, '[') + std::string(2000, ']') + "}", "JSON read failed"},
  };
  for (const Case &c : cases) {
    tvk::BatchInfo info;
    char err[512];
    EXPECT_EQ(tvk::readbatchjson(c.text.c_str(), &info, err), TVK_ERROR_DATA_NOT_AVAILABLE);
    EXPECT_STREQ(err, c.err);
  }
  tvk::BatchInfo info;
  char err[512];
  // This is the longest id accepted, 511 characters plus the terminator; the 512 in the table
  // above is the first length refused.
  std::string ok = "{\"id\": \"" + std::string(511, 'x') + "\"}";
  EXPECT_EQ(tvk::readbatchjson(ok.c_str(), &info, err), 0);
  EXPECT_EQ(std::strlen(info.batchid), 511u);
}

// The string "inputDir" inside "other" is a value, not a key, and must not disturb the directory
// already read.
TEST(BatchSpecJson, DirectoriesAndFileNames) {
  const char *text = R"({"inputDir": "/in", "outputDir": "/out", "inputFiles": ["a.mps", "b.prm"],
                         "resultFiles": ["x.sol"], "other": ["inputDir"]})";
  tvk::BatchSpec spec;
  // readbatchspec echoes its text to standard output. The capture ends before the first check, so
  // that failure messages of the test itself are not swallowed.
  testing::internal::CaptureStdout();
  int rc = tvk::readbatchspec(text, &spec);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(out, std::string("Batch spec: ") + text + "\n");
  EXPECT_STREQ(spec.inputdir, "/in");
  EXPECT_STREQ(spec.outputdir, "/out");
  ASSERT_EQ(spec.numinputfiles, 2);
  EXPECT_STREQ(spec.inputfiles[0], "a.mps");
  EXPECT_STREQ(spec.inputfiles[1], "b.prm");
  ASSERT_EQ(spec.numresultfiles, 1);
  EXPECT_STREQ(spec.resultfiles[0], "x.sol");
  tvk::freebatchspec(&spec);
  EXPECT_EQ(spec.inputfiles, nullptr);
  EXPECT_EQ(spec.numinputfiles, 0);

  // The same spec can be filled again after freebatchspec. An empty list gives a null array with
  // count 0, just as a missing one does.
  ASSERT_EQ(tvk::readbatchspec(R"({"inputFiles": []})", &spec), 0);
  EXPECT_EQ(spec.inputfiles, nullptr);
  EXPECT_EQ(spec.numinputfiles, 0);
}

// The whole output is compared, so a failure prints the echoed text and exactly one reason. In the
// last two texts the error comes after file names were already read, and these must be released
// again.
TEST(BatchSpecJson, EveryFailureIsPrinted) {
  struct Case {
    const char *text;
    const char *printed;
  } cases[] = {
      {"{\"inputDir\": ", "Failed to parse JSON\n"},
      {"[\"inputDir\"]", "spec is not an object\n"},
      {R"({"inputDir": 3})", "spec.inputDir is not a string\n"},
      {R"({"outputDir": ["x"]})", "spec.outputDir is not a string\n"},
      {R"({"inputFiles": "a"})", "spec.inputFiles is not an array\n"},
      {R"({"resultFiles": {}})", "spec.resultFiles is not an array\n"},
      {R"({"inputFiles": ["a", 2]})", "spec.inputFiles element is not a string\n"},
      {R"({"inputFiles": ["a"], "resultFiles": ["b", ["c"]]})", "spec.resultFiles element is not a string\n"},
  };
  for (const Case &c : cases) {
    tvk::BatchSpec spec;
    testing::internal::CaptureStdout();
    int rc = tvk::readbatchspec(c.text, &spec);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, TVK_ERROR_DATA_NOT_AVAILABLE) << c.text;
    EXPECT_EQ(out, std::string("Batch spec: ") + c.text + "\n" + c.printed);
    EXPECT_EQ(spec.inputfiles, nullptr);  // nothing half-read remains
  }
}

// The keys of the two servers come in different orders, and the workers use the same key names as
// the servers. Values must be assigned by their path, or "w2" and "dw2" would overwrite "m1" and
// "cs1".
TEST(CloudJson, ServersWorkersRouterAndPassword) {
  const char *reply = R"({"router": "r.example", "userPassword": "pw",
    "computeServers": [
      {"state": "idle", "machineId": "m1", "DNSName": "cs1",
       "distributedWorkers": [{"machineId": "w1", "DNSName": "dw1"}, {"machineId": "w2", "DNSName": "dw2"}]},
      {"machineId": "m2", "DNSName": "cs2", "state": "busy"}]})";
  tvk::CloudLaunch cl;
  char err[512];
  ASSERT_EQ(tvk::readcloudlaunch(reply, &cl, err), 0);
  ASSERT_EQ(cl.numservers, 2);
  EXPECT_STREQ(cl.router, "r.example");
  EXPECT_STREQ(cl.userpassword, "pw");
  EXPECT_STREQ(cl.machineids[0], "m1");
  EXPECT_STREQ(cl.states[0], "idle");
  EXPECT_STREQ(cl.dnsnames[0], "cs1");
  EXPECT_EQ(cl.workercounts[0], 2);
  EXPECT_STREQ(cl.workerlists[0], "dw1,dw2");
  EXPECT_STREQ(cl.machineids[1], "m2");
  EXPECT_STREQ(cl.states[1], "busy");
  EXPECT_STREQ(cl.dnsnames[1], "cs2");
  // A server without workers gets count 0 and an empty list, not a null pointer, so the list can
  // be used as a string without a check.
  EXPECT_EQ(cl.workercounts[1], 0);
  EXPECT_STREQ(cl.workerlists[1], "");
  tvk::freecloudmachines(&cl);
  EXPECT_EQ(cl.numservers, 0);
  EXPECT_EQ(cl.dnsnames, nullptr);
}

TEST(CloudJson, NoServerYetAndUnreadableReplies) {
  tvk::CloudLaunch cl;
  char err[512];
  // An empty server array is a success with 0 servers, so callers must look at numservers and not
  // only at the return code. The "machineId" at the top level does not create a server.
  ASSERT_EQ(tvk::readcloudlaunch(R"({"router": "r", "computeServers": [], "machineId": "top"})", &cl, err), 0);
  EXPECT_EQ(cl.numservers, 0);
  EXPECT_STREQ(cl.router, "r");
  tvk::freecloudmachines(&cl);

  std::string deep = "{\"computeServers\": " + std::string(2000, '[') + std::string(2000, ']') + "}";
  EXPECT_EQ(tvk::readcloudlaunch(deep.c_str(), &cl, err), TVK_ERROR_CLOUD);
  EXPECT_EQ(cl.numservers, 0);

  // The message quotes only the first 100 characters of the reply, here "<html>" and 94 of the 200
  // x, which keeps it within the 512-byte buffer.
  std::string bad = "<html>" + std::string(200, 'x');
  EXPECT_EQ(tvk::readcloudlaunch(bad.c_str(), &cl, err), TVK_ERROR_CLOUD);
  EXPECT_EQ(std::string(err),
            "Problem launching Kelvary Cloud machine: unrecognized response ('" + bad.substr(0, 100) + "')");
}

TEST(JsonEscape, ControlCharactersQuotesAndBackslashes) {
  char buf[64];
  // The return value counts the characters read, not those written: 5 go in, while the escaped
  // text has 7. It cannot serve as the length of the result.
  EXPECT_EQ(tvk::jsonescape("a\tb\"c", buf), 5);
  EXPECT_STREQ(buf, "a\\tb\\\"c");
  // The slash and the control character \x01 pass through unchanged; only characters with a short
  // escape, other than the slash, get a backslash.
  EXPECT_EQ(tvk::jsonescape("\b\f\n\r\\/\x01", buf), 7);
  EXPECT_STREQ(buf, "\\b\\f\\n\\r\\\\/\x01");
  EXPECT_EQ(tvk::jsonescape("", buf), 0);
  EXPECT_STREQ(buf, "");

  // Here too the source length comes back: 17 characters are read and 10 written.
  EXPECT_EQ(tvk::jsonunescape("x\\\"y\\\\z\\b\\f\\n\\r\\t", buf), 17);
  EXPECT_STREQ(buf, "x\"y\\z\b\f\n\r\t");
  EXPECT_EQ(tvk::jsonunescape("\\u00e9\\/\\q", buf), 10);  // other escapes keep their backslash
  EXPECT_STREQ(buf, "\\u00e9\\/\\q");
  EXPECT_EQ(tvk::jsonunescape("end\\", buf), 4);  // a backslash at the very end stays
  EXPECT_STREQ(buf, "end\\");
}

// The buffers must allow for growth, since a text can double: the three characters of the sixth
// one become six. The last text matters because its final backslash, left unescaped, would swallow
// the closing quote of the JSON string built below.
TEST(JsonEscape, RoundTripsAndParses) {
  const char *texts[] = {"plain", "tab\there", "quote\"inside\"", "back\\slash\\\\", "\n\r\b\f all",
                         "\"\\\"", "ends with backslash\\"};
  for (const char *t : texts) {
    char esc[128], back[128];
    tvk::jsonescape(t, esc);
    tvk::jsonunescape(esc, back);
    EXPECT_STREQ(back, t);
    // The escaped text is a valid JSON string whose raw text reads back.
    std::string json = std::string("{\"k\": \"") + esc + "\"}";
    char raw[512];
    ASSERT_EQ(tvk::getjsonstring(json.c_str(), "k", raw, 512), 0) << json;
    // getjsonstring keeps escapes as they are, so the result is compared with the escaped text and
    // not with the original.
    EXPECT_STREQ(raw, esc);
  }
}

}  // namespace

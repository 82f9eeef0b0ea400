// The calvorin-json test tool, run as a program.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// The code is the tool's exit status, or -1 when it did not exit normally, for example when a
// signal ended it.
struct Run {
  int code;
  std::string out;
};

Run run_tool(const std::string& args, const std::string& input) {
  // mkstemp overwrites the six X characters in place, so this must be a writable array and not a
  // string literal.
  char path[] = "/tmp/calvorin-json-inXXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  // The shell splits args into words, so flags can share one string. Standard error is discarded,
  // and out holds standard output alone.
  std::string cmd = std::string(CALVORIN_JSON_TOOL) + " " + args + " < " + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the command to end, so the input file is removed only after its reader has
  // finished.
  int status = pclose(p);
  unlink(path);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Tool, ReadsWritesBackAndReportsFailures) {
  // Exit code 0 goes with the record written back, 1 with a failure text on standard output, and 2
  // with an unknown type, a missing type or an unknown flag, where standard output stays empty.
  const struct {
    const char* args;
    std::string input;
    int code;
    std::string out;
  } cases[] = {
      {"read LineItem", R"(["a",2,50,100])", 0, R"({"label":"a","qty":2.0,"unit_price":50.0,"total":100.0})" "\n"},
      {"read LineItem --text", R"({"label":"a","qty":1,"label":2})", 1, "duplicate field `label` at line 1 column 28\n"},
      {"read LineItem --list --text", "[1]", 1, "invalid type: integer `1`, expected struct LineItem at line 1 column 2\n"},
      {"read LineItem --text --list", "[]", 0, "[]\n"},
      {"read Quote", R"({"id":"q"})", 1, "missing field `profile_id`\n"},
      {"read AiCreditsInput", R"(["chat",[]])", 0, R"({"task":"chat","messages":[],"tools":null,"max_tokens":null,"proxy_url":null})" "\n"},
      {"read PaMontantTaux --list", R"([["20.00","120.00"]])", 0, R"([{"taux":"20.00","montant":"120.00"}])" "\n"},
      {"read AccountStatus --text", "  {}\n", 0,
       R"({"connected":false,"email":null,"subscription":null,"credits_balance":null,"device_label":null,"offline":false,"error":null,"from_cache":false,"cached_at":null})" "\n"},
      {"read Profile", "{", 1, "EOF while parsing an object at line 1 column 1\n"},
      {"read Nope", "{}", 2, ""},
      {"read", "", 2, ""},
      {"read Quote --pretty", "{}", 2, ""},
  };
  for (const auto& c : cases) {
    auto r = run_tool(c.args, c.input);
    EXPECT_EQ(r.code, c.code) << c.args << " " << c.input;
    EXPECT_EQ(r.out, c.out) << c.args << " " << c.input;
  }
}

TEST(Tool, ListsEveryRecordType) {
  auto r = run_tool("types", "");
  EXPECT_EQ(r.code, 0);
  // With the newline appended, a name must end its line: a longer name that merely starts with
  // `Quote` would not satisfy it.
  for (const char* t : {"Profile", "Client", "LineItem", "Quote", "Invoice", "RevenueEntry", "Declaration",
                        "EmailInput", "AiCreditsInput", "AgenticInput", "TokenResponse",
                        "FullTokenResponse", "AccountStatus", "Subscription", "AgenticReply", "AiCreditsReply"})
    EXPECT_NE(r.out.find(std::string(t) + "\n"), std::string::npos) << t;
}

}  // namespace

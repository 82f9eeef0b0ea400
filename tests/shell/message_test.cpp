// The invoke channel's raw message: read without building the arguments.
#include <gtest/gtest.h>

#include "shell/message.h"

namespace shell = calvorin::shell;

// Gives JSON text to read_message and checks the command, the token and the argument text it
// splits off, the last exactly as sent and not parsed into values. A refused text leaves the
// message empty and puts the reason in error. The final test covers the comparison of secrets on
// its own.
TEST(Message, CommandTokenAndArgumentTextAreTakenAsSent) {
  auto r = shell::read_message(R"({"cmd":"save_file","token":"t0","args": {"path":"/a","bytes":[1,2]} })");
  ASSERT_TRUE(r.message) << r.error;
  EXPECT_EQ(r.message->cmd, "save_file");
  EXPECT_EQ(r.message->token, "t0");
  EXPECT_EQ(r.message->args, R"({"path":"/a","bytes":[1,2]})");

  auto bare = shell::read_message(R"({"cmd":"journal_path"})");
  ASSERT_TRUE(bare.message);
  EXPECT_TRUE(bare.message->args.empty());
  EXPECT_TRUE(bare.message->token.empty());
}

TEST(Message, NoMessageIsReadWithoutAValidCommand) {
  // A missing command and one that is not a string share one error. Syntax errors give the column,
  // counted from 1: in the fifth text the brace after "[1," is character 22.
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid type: expected a map at line 1 column 0"},
      {"[]", "invalid type: expected a map at line 1 column 1"},
      {R"({"args":{}})", "Appel mal formé."},
      {R"({"cmd":5})", "Appel mal formé."},
      {R"({"cmd":"a","args":[1,})", "expected value at line 1 column 22"},
      {R"({"cmd":"a"} x)", "trailing characters at line 1 column 13"},
  };
  for (auto [text, error] : cases) {
    auto r = shell::read_message(text);
    EXPECT_FALSE(r.message) << text;
    EXPECT_EQ(r.error, error) << text;
  }
}

// A million levels are walked without recursion: no crash, no stall.
TEST(Message, DeepArgumentsAreWalkedWithoutRecursion) {
  const std::size_t n = 1000000;
  std::string deep = std::string(n, '[') + std::string(n, ']');
  auto r = shell::read_message(R"({"cmd":"x","args":)" + deep + "}");
  ASSERT_TRUE(r.message) << r.error;
  // The argument text keeps both halves, n opening and n closing brackets, so 2,000,000 bytes.
  EXPECT_EQ(r.message->args.size(), 2 * n);
  // The same depth left unclosed must be refused without a crash.
  auto cut = shell::read_message(R"({"cmd":"x","args":)" + std::string(n, '['));
  EXPECT_FALSE(cut.message);
}

// The pairs differ in the last byte, in length with a common start, and by one side being empty.
TEST(Message, SecretsCompareByEveryByte) {
  EXPECT_TRUE(shell::same_secret("abc", "abc"));
  EXPECT_FALSE(shell::same_secret("abc", "abd"));
  EXPECT_FALSE(shell::same_secret("abc", "ab"));
  EXPECT_FALSE(shell::same_secret("", "a"));
}

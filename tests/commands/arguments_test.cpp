// Byte arrays read from the argument text as the page sends it. Runs of
// plain bytes are read eight bytes of text at a time; wherever the element in
// question falls, the text reading gives the bytes or the refusal that the
// value reading gives.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "json/json.h"
#include "lib/args.h"

namespace json = calvorin::json;
namespace lib = calvorin::lib;
namespace shell = calvorin::shell;

namespace {

const lib::Param kParams[] = {{"bytes", lib::Kind::bytes}};

struct Read {
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> refusal;
};

Read read(shell::Call call) {
  call.command = "save_file";
  lib::Args a;
  Read r;
  r.refusal = lib::read_args(call, kParams, a);
  if (!r.refusal) r.bytes = a.bytes(0);
  return r;
}

// As the shell hands it over: the argument text where it lies in the message.
Read from_text(const std::string& args) {
  auto message = std::make_shared<const std::string>(args);
  shell::Call call;
  call.args_in_message = *message;
  call.message = message;
  return read(std::move(call));
}

Read from_value(const json::Value& v) {
  shell::Call call;
  call.args = v;
  return read(std::move(call));
}

std::string refused(const char* detail) {
  return std::string("invalid args `bytes` for command `save_file`: ") + detail;
}

TEST(ByteArguments, EveryElementAtEveryAlignment) {
  struct Case {
    const char* tail;  // after the elements that shift it
    std::vector<std::uint8_t> bytes;
    const char* refusal;  // nullptr: read; "": a fault of syntax, refused as the value reader words it
  };
  const Case cases[] = {
      {"0,255]", {0, 255}, nullptr},
      {"-0,9]", {0, 9}, nullptr},
      {" 4 , 5\n]", {4, 5}, nullptr},
      {"12,\t34,100]", {12, 34, 100}, nullptr},
      {"256]", {}, "invalid value: integer `256`, expected u8"},
      {"1,1000]", {}, "invalid value: integer `1000`, expected u8"},
      {"99999999999]", {}, "invalid value: integer `99999999999`, expected u8"},
      {"1,-1]", {}, "invalid value: integer `-1`, expected u8"},
      {"1.5]", {}, "invalid type: floating point `1.5`, expected u8"},
      {"2,1e2]", {}, "invalid type: floating point `100.0`, expected u8"},
      {"3E0]", {}, "invalid type: floating point `3.0`, expected u8"},
      {"\"4\",5]", {}, "invalid type: string \"4\", expected u8"},
      {"300,\"x\"]", {}, "invalid value: integer `300`, expected u8"},
      {"01]", {}, ""},
      {"12,00]", {}, ""},
      {"12,00,1,2,3,4,5]", {}, ""},
      {"1,012]", {}, ""},
      {"1,,2]", {}, ""},
      {"1 2]", {}, ""},
      {"7x]", {}, ""},
      {"1.]", {}, ""},
      {"256,]", {}, ""},
      {"1,2", {}, ""},
      {"1,", {}, ""},
      {"255", {}, ""},
  };
  // Elements before the case that shift it by 0 and 2 to 17 bytes.
  for (int shift = 0; shift <= 17; ++shift) {
    if (shift == 1) continue;
    std::string before = shift % 2 ? "10," : "";
    std::vector<std::uint8_t> head;
    if (shift % 2) head.push_back(10);
    while (static_cast<int>(before.size()) < shift) {
      before += "7,";
      head.push_back(7);
    }
    for (const auto& c : cases) {
      // Closed, then with the text ending right after the array's last byte.
      for (bool closed : {true, false}) {
        std::string args = R"({"bytes":[)" + before + c.tail + (closed ? "}" : "");
        SCOPED_TRACE(args);
        Read text = from_text(args);
        auto value = json::parse(args);
        if (!value) {
          ASSERT_TRUE(text.refusal);
          EXPECT_EQ(*text.refusal, value.error());
          EXPECT_FALSE(closed && c.refusal && *c.refusal) << "a fault of syntax was not expected";
          continue;
        }
        ASSERT_TRUE(c.refusal == nullptr || *c.refusal) << "a fault of syntax was expected";
        Read read = from_value(*value);
        EXPECT_EQ(text.refusal, read.refusal);
        EXPECT_EQ(text.bytes, read.bytes);
        if (c.refusal) {
          EXPECT_EQ(text.refusal, refused(c.refusal));
        } else {
          std::vector<std::uint8_t> want = head;
          want.insert(want.end(), c.bytes.begin(), c.bytes.end());
          EXPECT_EQ(text.refusal, std::nullopt);
          EXPECT_EQ(text.bytes, want);
        }
      }
    }
  }
  EXPECT_EQ(from_text(R"({"bytes":[]})").bytes, std::vector<std::uint8_t>{});
}

// A file's worth of bytes: longer than the runs the reader hands over at
// once, and a refusal far into it.
TEST(ByteArguments, LongArrays) {
  std::mt19937 gen(7);
  std::vector<std::uint8_t> bytes(100000);
  std::string args = R"({"bytes":[)";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<std::uint8_t>(gen());
    if (i) args += ',';
    args += std::to_string(bytes[i]);
  }
  Read read = from_text(args + "]}");
  EXPECT_EQ(read.refusal, std::nullopt);
  EXPECT_EQ(read.bytes, bytes);
  EXPECT_EQ(from_text(args + ",256,1]}").refusal, refused("invalid value: integer `256`, expected u8"));
}

}  // namespace

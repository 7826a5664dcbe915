// Reading an answer's body in pieces that end, fail or run out of time where a
// test wants them to: what Wine's WinHTTP never does on its own.
#include "os/win/answer_body.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vsk::win {
namespace {

using Kind = Piece::Kind;

TEST(AnswerBodyTest, AFailingReadEndsTheBodyAndOnlyTheDeadlineLosesIt) {
  struct Case {
    std::string name;
    size_t maxBody;
    std::vector<Piece> pieces;  // then the end
    std::optional<std::string> body;
    std::vector<size_t> asked;  // the sizes asked for, in order
  } cases[] = {
      {"failing before any byte", 100, {{Kind::failed, {}}}, "", {4}},
      {"failing after two pieces",
       100,
       {{Kind::bytes, "0123"}, {Kind::bytes, "45"}, {Kind::failed, {}}},
       "012345",
       {4, 4, 4}},
      {"the end after a piece", 100, {{Kind::bytes, "ab"}, {Kind::end, {}}}, "ab", {4, 4}},
      {"an empty piece is the end", 100, {{Kind::bytes, "ab"}, {Kind::bytes, ""}}, "ab", {4, 4}},
      {"the deadline before any byte", 100, {{Kind::timedOut, {}}}, std::nullopt, {4}},
      {"the deadline after a piece",
       100,
       {{Kind::bytes, "ab"}, {Kind::timedOut, {}}},
       std::nullopt,
       {4, 4}},
      {"cut at maxBody, nothing read past it",
       6,
       {{Kind::bytes, "0123"}, {Kind::bytes, "4567"}, {Kind::bytes, "89"}},
       "012345",
       {4, 2}},
      {"maxBody 0 reads nothing", 0, {{Kind::bytes, "0123"}}, "", {}},
  };
  for (const auto& c : cases) {
    size_t next = 0;
    std::vector<size_t> asked;
    auto body = readAnswerBody(c.maxBody, 4, [&](size_t want) {
      asked.push_back(want);
      return next < c.pieces.size() ? c.pieces[next++] : Piece{Kind::end, {}};
    });
    EXPECT_EQ(body, c.body) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

}  // namespace
}  // namespace vsk::win

// Reading an answer's body in pieces, apart from WinHTTP so that the rule can be
// held to pieces that fail at will: Wine reports every early end of a body as
// its end, where Windows fails the read. Not the reading itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vsk::win {

struct Piece {
  enum class Kind { bytes, end, failed, timedOut };
  Kind kind = Kind::end;
  std::string_view bytes;  // for Kind::bytes
};

// Reads with `read(n)` (a piece of at most n bytes) until the end or maxBody
// bytes. The status and headers are in by now, so a failing read only ends the
// body and what came before it, possibly nothing, is the body. nullopt only
// when the deadline passed.
template <class Read>
std::optional<std::string> readAnswerBody(size_t maxBody, size_t pieceSize, Read read) {
  std::string body;
  while (body.size() < maxBody) {
    size_t want = std::min(pieceSize, maxBody - body.size());
    Piece piece = read(want);
    if (piece.kind == Piece::Kind::timedOut) return std::nullopt;
    if (piece.kind != Piece::Kind::bytes || piece.bytes.empty()) break;
    body.append(piece.bytes.substr(0, want));
  }
  return body;
}

}  // namespace vsk::win

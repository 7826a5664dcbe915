// What is learnt of an offered update's bytes as they arrive, so that the file
// is never held whole: how many came, their fingerprint, whether they start as a
// Windows program, and whether the offered version's marker is among them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/ports.h"

namespace vsk {

class UpdateBytes {
 public:
  // `hash` may be null (the platform has none): the fingerprint is then never given.
  UpdateBytes(std::unique_ptr<Sha256Stream> hash, std::string_view version);

  void add(std::string_view piece);

  uint64_t received() const { return received_; }
  bool startsWithMZ() const { return head_.starts_with("MZ"); }
  bool hasMarker() const { return markerFound_; }
  // The SHA-256 of every byte added; nullopt when the hash failed. Once only.
  std::optional<std::string> digest();

 private:
  std::unique_ptr<Sha256Stream> hash_;
  bool hashOK_;
  std::string marker_;
  std::string head_;  // the first two bytes
  std::string tail_;  // the last bytes, one fewer than the marker, for a marker across pieces
  bool markerFound_ = false;
  uint64_t received_ = 0;
};

// The text that a build of that version carries, which no other version's does.
std::string versionMarker(std::string_view version);

}  // namespace vsk

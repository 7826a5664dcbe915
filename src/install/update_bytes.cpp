/*
 * Each piece goes once through add, which feeds the hash, keeps the opening bytes and looks for
 * the marker; digest closes the hash after the last piece.
 */
#include "install/update_bytes.h"

#include <algorithm>

namespace vsk {

std::string versionMarker(std::string_view version) {
  return "##VSK-VERSION=" + std::string(version) + "##";
}

UpdateBytes::UpdateBytes(std::unique_ptr<Sha256Stream> hash, std::string_view version)
    : hash_(std::move(hash)), hashOK_(hash_ != nullptr), marker_(versionMarker(version)) {}

void UpdateBytes::add(std::string_view piece) {
  received_ += piece.size();
  if (hashOK_) hashOK_ = hash_->add(piece);
  if (head_.size() < 2) head_.append(piece.substr(0, 2 - head_.size()));
  if (markerFound_) return;
  // Only the joint needs the tail: the rest of the piece is searched where it lies.
  const size_t keep = marker_.size() - 1;
  // For version 1.2.3 the marker has 21 bytes, so 20 from either side of the joint show any marker
  // split there.
  std::string joint = tail_;
  joint.append(piece.substr(0, keep));
  markerFound_ =
      joint.find(marker_) != std::string::npos || piece.find(marker_) != std::string_view::npos;
  if (piece.size() >= keep) {
    tail_.assign(piece.substr(piece.size() - keep));
  } else {
    tail_.append(piece);
    tail_.erase(0, tail_.size() - std::min(tail_.size(), keep));
  }
}

std::optional<std::string> UpdateBytes::digest() {
  if (!hashOK_) return std::nullopt;
  // Cleared first, so a second call gives nullopt instead of finishing the hash again.
  hashOK_ = false;
  return hash_->finish();
}

}  // namespace vsk

// JSON text in and out: the writer that never throws on bad UTF-8 and escapes
// markup characters, and type-checked readers for members that peers send.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vsk {

using Json = nlohmann::json;                 // members in ascending key order
using OrderedJson = nlohmann::ordered_json;  // members in the order they were added

// Compact JSON; bytes that are not UTF-8 become U+FFFD; "<", ">" and "&" inside
// texts become \u003c, \u003e and \u0026 so that a reply can never be read as markup.
std::string dumpJSON(const Json& v);
std::string dumpJSON(const OrderedJson& v);
// The same, indented with one blank per level.
std::string dumpJSONIndented(const OrderedJson& v);

// Arrays and objects nest at most this deep in a text the program reads; a
// deeper text is refused like one that is not JSON at all.
inline constexpr int kMaxJSONDepth = 16;

// Parses without throwing; nullopt for anything that is not valid JSON or
// nests deeper than kMaxJSONDepth.
std::optional<Json> parseJSON(std::string_view text);
std::optional<OrderedJson> parseOrderedJSON(std::string_view text);

// Member readers: nullopt when the member is missing or of another JSON type.
template <class J>
std::optional<std::string> memberString(const J& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->template get<std::string>();
}
template <class J>
std::optional<bool> memberBool(const J& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_boolean()) return std::nullopt;
  return it->template get<bool>();
}
// Accepts integers only (a fraction or a text is the wrong type).
template <class J>
std::optional<int64_t> memberInt(const J& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_integer()) return it->template get<int64_t>();
  return std::nullopt;
}

// A number member as a whole number: fractions dropped, out-of-range values
// clamped; 0 when missing or not a JSON number.
int64_t wholeNumber(const Json& obj, std::string_view key);

}  // namespace vsk

#include "base/json.h"

#include <cmath>
#include <cstdint>

namespace vsk {
namespace {

// Rewrites "<", ">" and "&" in serialized JSON. Those bytes can only occur
// inside strings there, so a plain byte walk is enough.
std::string escapeMarkup(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

template <class J>
std::string dumpWith(const J& v, int indent) {
  return escapeMarkup(v.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

std::string dumpJSON(const Json& v) {
  return dumpWith(v, -1);
}
std::string dumpJSON(const OrderedJson& v) {
  return dumpWith(v, -1);
}
std::string dumpJSONIndented(const OrderedJson& v) {
  return dumpWith(v, 1);
}

int64_t wholeNumber(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    auto u = it->get<uint64_t>();
    return u > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(u);
  }
  double d = it->get<double>();
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);  // truncates toward zero
}

namespace {

// Nothing the program reads nests more than a few levels, while the library's
// copies, comparisons and writers recurse once per level: a few kilobytes of
// brackets from outside would otherwise use up the stack. One pass, no recursion.
bool shallowEnough(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote among them
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJSONDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;  // unbalanced text is the parser's to refuse
    }
  }
  return true;
}

}  // namespace

std::optional<Json> parseJSON(std::string_view text) {
  if (!shallowEnough(text)) return std::nullopt;
  auto v = Json::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<OrderedJson> parseOrderedJSON(std::string_view text) {
  if (!shallowEnough(text)) return std::nullopt;
  auto v = OrderedJson::parse(text, nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

}  // namespace vsk

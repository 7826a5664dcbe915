/*
 * Keeps the user's registry as one flat JSON object: full key paths lead to objects of named
 * values. apply changes it inside the profile through applyTo and then records the outcome,
 * failures included. Parent keys need no entry of their own; they exist through the paths below
 * them. Keys and values are looked up without regard to case.
 */
#include "os/sim/registry.h"

#include <string_view>
#include <vector>

#include "base/text.h"

namespace vsk {
namespace {

using Action = RegistryChange::Action;

// Whether `path` is `key` itself or a key below it.
bool isAtOrBelow(std::string_view path, std::string_view key) {
  if (path.size() < key.size() || !equalsIgnoreCase(path.substr(0, key.size()), key)) return false;
  // The next character must be a separator, so that "Software\AppX" does not count as below
  // "Software\App".
  return path.size() == key.size() || path[key.size()] == '\\';
}

bool keyExists(const Json& hive, std::string_view key) {
  for (const auto& [path, values] : hive.items()) {
    if (isAtOrBelow(path, key)) return true;
  }
  return false;
}

// The key's values, the key made when missing.
Json& openOrCreate(Json& hive, const std::string& key) {
  auto it = findNoCase(hive, key);
  // A key that is found keeps its stored spelling, so writing with other capitals does not make a
  // second one.
  Json& values = it == hive.end() ? hive[key] : *it;
  // A key holding something other than an object loses it here, since values can only be stored in
  // an object.
  if (!values.is_object()) values = Json::object();
  return values;
}

RegistryResult applyTo(Json& hive, const RegistryChange& c) {
  switch (c.action) {
    case Action::setString:
    case Action::setDword: {
      Json& values = openOrCreate(hive, c.key);
      Json value = c.action == Action::setString ? Json(c.text) : Json(c.number);
      auto it = findNoCase(values, c.name);
      if (it == values.end()) {
        values[c.name] = std::move(value);
      } else {
        *it = std::move(value);
      }
      return RegistryResult::applied;
    }
    case Action::deleteValue: {
      // The two failures differ: with only "Software\A\B" stored, deleting a value of "Software\A"
      // gives valueFailed, as the key exists through its child, while "Software\C" gives
      // keyFailed.
      if (!keyExists(hive, c.key)) return RegistryResult::keyFailed;
      auto key = findNoCase(hive, c.key);
      if (key == hive.end() || !key->is_object()) return RegistryResult::valueFailed;
      auto value = findNoCase(*key, c.name);
      if (value == key->end()) return RegistryResult::valueFailed;
      key->erase(value);
      return RegistryResult::applied;
    }
    case Action::deleteKey: {
      if (c.key.empty() || !keyExists(hive, c.key)) return RegistryResult::keyFailed;
      // The paths are collected first because erasing from the hive while looping over it would
      // break the iteration. Keys below the given one go with it.
      std::vector<std::string> gone;
      for (const auto& [path, values] : hive.items()) {
        if (isAtOrBelow(path, c.key)) gone.push_back(path);
      }
      for (const auto& path : gone) hive.erase(path);
      return RegistryResult::applied;
    }
  }
  return RegistryResult::keyFailed;
}

std::string_view actionName(Action a) {
  switch (a) {
    case Action::setString:
    case Action::setDword:
      return "set";
    case Action::deleteValue:
      return "delete_value";
    case Action::deleteKey:
      return "delete_key";
  }
  return "";
}

std::string_view resultName(RegistryResult r) {
  switch (r) {
    case RegistryResult::applied:
      return "applied";
    case RegistryResult::keyFailed:
      return "key_failed";
    case RegistryResult::valueFailed:
      return "value_failed";
  }
  return "";
}

}  // namespace

RegistryResult SimRegistry::apply(const RegistryChange& change) {
  // Stays at failure until the change has run and set the real result.
  RegistryResult result = RegistryResult::keyFailed;
  pc_->change("userRegistry", [&](Json& hive) { result = applyTo(hive, change); });

  Json event = {{"action", actionName(change.action)}, {"key", change.key}};
  // Deleting a key concerns no single value, so its event has no name; only the two set actions
  // carry a value.
  if (change.action != Action::deleteKey) event["name"] = change.name;
  if (change.action == Action::setString) event["value"] = change.text;
  if (change.action == Action::setDword) event["value"] = change.number;
  event["result"] = resultName(result);
  pc_->record("registry", std::move(event));
  return result;
}

std::optional<uint64_t> SimRegistry::readInteger(const std::string& key, const std::string& name) {
  Json hive = pc_->section("userRegistry");
  auto k = findNoCase(hive, key);
  if (k == hive.end()) return std::nullopt;
  auto v = findNoCase(*k, name);
  // A string or a negative number gives nothing, the same as a missing value, so callers can't
  // tell these cases apart.
  if (v == k->end() || !v->is_number_unsigned()) return std::nullopt;
  return v->get<uint64_t>();
}

}  // namespace vsk

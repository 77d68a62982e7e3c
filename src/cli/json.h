#pragma once
// Just enough JSON for the summary object: members in the order they are added.

#include <cstdint>
#include <string>
#include <string_view>

namespace vardis::cli {

std::string json_string(std::string_view text);

class JsonObject {
 public:
  JsonObject& add(std::string_view name, std::string_view text) { return raw(name, json_string(text)); }
  JsonObject& add(std::string_view name, const char* text) { return add(name, std::string_view(text)); }
  JsonObject& add(std::string_view name, std::uint64_t number) { return raw(name, std::to_string(number)); }
  JsonObject& add(std::string_view name, int number) { return raw(name, std::to_string(number)); }
  JsonObject& add(std::string_view name, bool value) { return raw(name, value ? "true" : "false"); }
  // `json` is already JSON text (a number, array or object).
  JsonObject& raw(std::string_view name, std::string_view json);
  std::string str() const { return "{" + body_ + "}"; }

 private:
  std::string body_;
};

}  // namespace vardis::cli

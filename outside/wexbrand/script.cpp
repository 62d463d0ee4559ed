/*
 * Turns a JSON script into a Script and decides where that JSON comes from. LoadScript picks the
 * source and hands its text to ParseScript, which goes through the top-level keys and passes
 * nested values to small typed readers. Each reader is given the path of the value it checks, and
 * a mismatch throws through Fail with that path in the message. ParseScript lets the exception out
 * to its caller, whereas LoadScript prints it and goes on with a default Script.
 */
#include "script.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/fs/input_file.h"
#include "platform/fs/paths.h"

namespace wexbrand {

namespace {

using Json = nlohmann::json;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw std::runtime_error("wexbrand script " + where + ": " + what);
}

// The type is checked before the conversion so that the error carries our path and not the JSON
// library's own wording. 1.0, "1" and true are all refused.
int Integer(const Json& j, const std::string& where) {
  if (!j.is_number_integer()) Fail(where, "expected a whole number");
  return j.get<int>();
}

std::string Text(const Json& j, const std::string& where) {
  if (!j.is_string()) Fail(where, "expected text");
  return j.get<std::string>();
}

// The position is added to the path: a wrong text in the first callback of item 1 is reported at
// "callbacks.1[0][1]".
Callback ReadCallback(const Json& j, const std::string& where) {
  if (!j.is_array() || j.size() != 2) Fail(where, "expected [kind, text]");
  return Callback{Integer(j[0], where + "[0]"), Text(j[1], where + "[1]")};
}

std::vector<Callback> ReadCallbacks(const Json& j, const std::string& where) {
  if (!j.is_array()) Fail(where, "expected a list of [kind, text]");
  std::vector<Callback> callbacks;
  for (std::size_t i = 0; i < j.size(); ++i) callbacks.push_back(ReadCallback(j[i], where + "[" + std::to_string(i) + "]"));
  return callbacks;
}

// Fields left out keep the defaults of ScriptedResult, so {} means code 0 for every call. An empty
// "throw" text still sets the optional.
ScriptedResult ReadResult(const Json& j, const std::string& where) {
  if (!j.is_object()) Fail(where, "expected {\"code\": ..., \"status\": ..., \"call\": ...}");
  ScriptedResult result;
  for (const auto& [key, value] : j.items()) {
    if (key == "code") {
      result.code = Integer(value, where + ".code");
    } else if (key == "status") {
      result.status = Text(value, where + ".status");
    } else if (key == "call") {
      result.call = Integer(value, where + ".call");
    } else if (key == "throw") {
      result.thrown = Text(value, where + ".throw");
    } else {
      Fail(where, "unknown field " + key);
    }
  }
  return result;
}

// Without blocking, and only a regular file: a FIFO under the script's name would hold the
// library's every call.
std::string ReadAll(const std::filesystem::path& file) {
  std::string text;
  if (const int failure = platform::fs::ReadInputFile(file, text); failure != 0) {
    throw std::runtime_error("wexbrand script " + file.string() + " cannot be read: " +
                             platform::fs::InputFileFailure(failure));
  }
  return text;
}

}  // namespace

Script ParseScript(std::string_view json) {
  // The last argument turns the parser's exceptions off; malformed text comes back as a discarded
  // value and gets the same kind of error as other mistakes.
  const Json j = Json::parse(json, nullptr, false);
  if (j.is_discarded()) Fail("", "not JSON");
  if (!j.is_object()) Fail("", "expected an object");
  Script script;
  for (const auto& [key, value] : j.items()) {
    if (key == "channel") {
      script.channel = Integer(value, key);
    } else if (key == "boot_wait_ms") {
      script.bootWaitMs = Integer(value, key);
    } else if (key == "boot_timeouts") {
      script.bootTimeouts = Integer(value, key);
    } else if (key == "refuse_parameter") {
      script.refusedParameter = Integer(value, key);
    } else if (key == "results") {
      if (!value.is_object()) Fail(key, "expected results by entry point");
      for (const auto& [name, results] : value.items()) {
        const std::string where = key + "." + name;
        // A single object ends up the same as a list of one. An empty list adds no entry for the
        // name at all, because the map is only touched inside the loop.
        if (results.is_array()) {
          for (std::size_t i = 0; i < results.size(); ++i) {
            script.results[name].push_back(ReadResult(results[i], where + "[" + std::to_string(i) + "]"));
          }
        } else {
          script.results[name].push_back(ReadResult(results, where));
        }
      }
    } else if (key == "callbacks") {
      if (!value.is_object()) Fail(key, "expected callbacks by item index");
      for (const auto& [item, callbacks] : value.items()) {
        const std::string where = key + "." + item;
        if (item == "default") {
          script.defaultCallbacks = ReadCallbacks(callbacks, where);
          continue;
        }
        char* end = nullptr;
        const long index = std::strtol(item.c_str(), &end, 10);
        // The whole key must be a number: "12x" stops at the "x" and "-1" is negative, so both
        // fail. The empty key needs its own test, as strtol would leave end on the terminator and
        // answer 0.
        if (item.empty() || *end != '\0' || index < 0) Fail(where, "expected an item index or \"default\"");
        script.itemCallbacks[static_cast<int>(index)] = ReadCallbacks(callbacks, where);
      }
    } else if (key == "late_callback") {
      script.lateCallback = ReadCallback(value, key);
    } else {
      Fail(key, "unknown field");
    }
  }
  return script;
}

// The variable wins over the file under the root, and an empty variable counts as unset. One
// mistake anywhere drops the whole script, not just the field at fault. A missing script.json is
// no error and prints nothing.
Script LoadScript() {
  try {
    const char* variable = std::getenv("KORVO_WEXBRAND_SCRIPT");
    if (variable != nullptr && variable[0] != '\0') {
      return ParseScript(variable[0] == '{' ? std::string(variable) : ReadAll(variable));
    }
    const auto file = platform::fs::RootFolder() / "wexbrand" / "script.json";
    if (std::filesystem::exists(file)) return ParseScript(ReadAll(file));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s; nothing scripted\n", error.what());
  }
  return Script{};
}

std::vector<Callback> DefaultItemCallbacks() {
  return {{4, "  - Preparing the download."}, {2, "0"},   {4, std::string(kRawModeText)}, {2, "0"},
          {2, "25"},                           {2, "50"}, {2, "75"},                      {2, "100"}};
}

}  // namespace wexbrand

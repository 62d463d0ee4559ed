// The stand-in's own equipment: its firmware file format, its script, and the library's
// exported names.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>

#include "fls_format.h"
#include "platform/fs/paths.h"
#include "script.h"

namespace wexbrand {
namespace {

TEST(FlsFormat, AFileReadsBackAsWrittenAndBrokenBytesAreRefusedWithTheReason) {
  FlsFile file;
  file.model = "KM7360";
  file.versionQuery0 = "Image TAG end";
  file.versionQuery1 = "x\nVersion KM7360.1234.12_34\r\nmore";
  file.technology = 7;
  file.items = {{1, 2, "psi"}, {5, 1, std::string("\0cust\xff", 6)}};
  const std::string bytes = EncodeFls(file);
  std::string error;
  const auto back = DecodeFls(bytes, &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(back->model, file.model);
  EXPECT_EQ(back->versionQuery1, file.versionQuery1);
  EXPECT_EQ(back->technology, 7);
  ASSERT_EQ(back->items.size(), 2u);
  EXPECT_EQ(back->items[1].payload, file.items[1].payload);
  EXPECT_EQ(FlashedFirmwareText(file), "KM7360.1234.12_34");

  const std::pair<std::string, std::string> broken[] = {
      {"", "not a firmware file (no KFLS mark)"},
      {"KFLS\x02\0\0\0", "unknown firmware file format"},
      {bytes.substr(0, 20), "firmware file header cut short"},
      {bytes.substr(0, bytes.size() - 1), "firmware file item cut short"},
      {bytes + "x", "bytes after the last item"},
  };
  for (const auto& [text, reason] : broken) {
    EXPECT_FALSE(DecodeFls(text, &error).has_value()) << reason;
    EXPECT_EQ(error, reason);
  }
  // A count no file of this size can hold is refused before anything is reserved for it.
  std::string huge = bytes.substr(0, bytes.size());
  const std::size_t countAt = 8 + 4 + 6 + 4 + 13 + 4 + file.versionQuery1.size() + 4;
  huge[countAt] = huge[countAt + 1] = huge[countAt + 2] = huge[countAt + 3] = '\xff';
  EXPECT_FALSE(DecodeFls(huge, &error).has_value());
  EXPECT_EQ(error, "item count beyond the file's size");
}

TEST(Script, FieldsAreReadAndMistakesNameTheirField) {
  const Script script = ParseScript(R"({"channel": 3, "boot_wait_ms": 50, "boot_timeouts": 1, "refuse_parameter": 17,
      "results": {"_TRUV_DL_boot_target": [{"code": 1, "status": "x", "call": 2}]},
      "callbacks": {"1": [[2, "5"]], "default": [[4, "t"]]}, "late_callback": [2, "60"]})");
  EXPECT_EQ(script.channel, 3);
  EXPECT_EQ(script.bootWaitMs, 50);
  EXPECT_EQ(script.refusedParameter, 17);
  EXPECT_EQ(script.results.at("_TRUV_DL_boot_target")[0].call, 2);
  EXPECT_EQ(script.itemCallbacks.at(1)[0].text, "5");
  ASSERT_TRUE(script.lateCallback.has_value());
  EXPECT_EQ(script.lateCallback->kind, 2);

  const std::pair<const char*, const char*> mistakes[] = {
      {"[]", "expected an object"},
      {R"({"chanel": 1})", "chanel"},
      {R"({"callbacks": {"x": []}})", "callbacks.x"},
      {R"({"results": {"_TRUV_DL_boot_target": {"code": "1"}}})", "results._TRUV_DL_boot_target.code"},
      {R"({"late_callback": [2]})", "late_callback"},
  };
  for (const auto& [json, field] : mistakes) {
    try {
      ParseScript(json);
      ADD_FAILURE() << json;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(field), std::string::npos) << error.what();
    }
  }
}

TEST(Library, ExportsExactlyItsFourteenEntryPoints) {
  const auto library = platform::fs::ProgramFolder() / "libWexbrand.so";
  const std::string command = "nm -D --defined-only '" + library.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), pipe.get()) != nullptr) {
    std::string text(line.data());
    text.erase(text.find_last_not_of("\r\n") + 1);
    names.insert(text.substr(text.rfind(' ') + 1));
  }
  const std::set<std::string> expected = {
      "_TRUV_DL_init_callback",          "_TRUV_get_next_free_channel",   "_TRUV_DL_open_comm_port",
      "_TRUV_DL_close_comm_port",        "_TRUV_DL_boot_target",          "_TRUV_DL_force_target_reset",
      "_TRUV_DL_get_sys_version",        "_TRUV_DL_set_dll_parameter",    "_TRUV_DL_TOC_get_flash_technogy",
      "_TRUV_DL_TOC_get_memory_class",   "_TRUV_DL_TOC_get_nof_items",    "_TRUV_DL_dll_get_nof_progressbars",
      "_TRUV_DL_download_fls_file",      "_TRUV_DL_download_cust_file"};
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace wexbrand

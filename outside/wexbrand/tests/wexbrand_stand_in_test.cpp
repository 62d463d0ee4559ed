// The stand-in's own equipment: its firmware file format, its script, and the library's
// exported names and what its entry points do with an exception inside.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fls_format.h"
#include "journal.h"
#include "platform/dynlib/dynlib.h"
#include "platform/fs/paths.h"
#include "script.h"
#include "testing/stand_in_root.h"

namespace wexbrand {
namespace {

// One file is encoded and read back, then each broken row spoils the same bytes in one place, so
// that the reason reported belongs to that defect alone.
TEST(FlsFormat, AFileReadsBackAsWrittenAndBrokenBytesAreRefusedWithTheReason) {
  FlsFile file;
  file.model = "KM7360";
  file.versionQuery0 = "Image TAG end";
  file.versionQuery1 = "x\nVersion KM7360.1234.12_34\r\nmore";
  file.technology = 7;
  // The second payload starts with a zero byte, so its length of 6 is given explicitly; built from
  // the bare literal, the string would be empty and the test would not show that payloads are
  // binary.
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
  // The version is the last word of the second line: neither the "\r" after it nor "more" on the
  // third line may end up in the answer.
  EXPECT_EQ(FlashedFirmwareText(file), "KM7360.1234.12_34");

  // The cut at 20 falls inside the header: the mark and format take 8 bytes and the model 4 + 6,
  // so only 2 bytes of the next text's length are left. Dropping the last byte leaves the second
  // payload one short of its stated 6.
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
  // Offset of the item count: mark and format (8), model (4 + 6), query 0 (4 + 13), query 1 (4 +
  // 33) and technology (4), which makes 76. The 6 and 13 are the lengths of the texts set above
  // and must change with them.
  const std::size_t countAt = 8 + 4 + 6 + 4 + 13 + 4 + file.versionQuery1.size() + 4;
  // All four bytes are 0xff, so the count reads as 4294967295.
  huge[countAt] = huge[countAt + 1] = huge[countAt + 2] = huge[countAt + 3] = '\xff';
  EXPECT_FALSE(DecodeFls(huge, &error).has_value());
  EXPECT_EQ(error, "item count beyond the file's size");
}

// A folder, a FIFO or a device named as a firmware file is refused at once: reading a folder
// threw, and opening a FIFO waited for a writer for ever.
TEST(FlsFormat, OnlyARegularFileIsReadAndNothingWaitsForAWriter) {
  const korvo::testing::ScopedTempRoot root;
  const std::filesystem::path fifo = root.path() / "image.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {root.path(), "the firmware file is a folder"},
      {fifo, "the firmware file is not a regular file"},
      {"/dev/null", "the firmware file is not a regular file"},
      {root.path() / "missing.fls", "cannot open the firmware file"},
  };
  for (const auto& [path, reason] : cases) {
    // Shared with the detached thread, so the promise lives until both sides are done with it,
    // whichever finishes last.
    auto read = std::make_shared<std::promise<std::string>>();
    // The path is copied into the thread, as the loop's reference must not be relied on there.
    // Detaching avoids a join that would wait for a stuck read.
    std::thread([path = path, read] {
      std::string error;
      // An exception leaving a thread ends the whole process. Turned into a text, it becomes an
      // ordinary mismatch with the expected reason.
      try {
        const auto file = ReadFlsFile(path, &error);
        read->set_value(file ? "read" : error);
      } catch (const std::exception& thrown) {
        read->set_value(std::string("threw: ") + thrown.what());
      }
    }).detach();
    std::future<std::string> answer = read->get_future();
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << path << ": still waiting";
      // A writer lets the waiting reader go, so the thread ends with the test.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // A non-blocking open for writing fails when nobody has the FIFO open for reading, so the
      // descriptor may be negative. When it succeeds, closing it again gives the reader an end of
      // file.
      if (writer >= 0) ::close(writer);
      answer.wait();
      continue;
    }
    EXPECT_EQ(answer.get(), reason) << path;
  }
}

// The version queries read a file's header alone; downloads read it whole.
TEST(FlsFormat, TheHeaderIsReadAloneAndAWholeReadStillChecksEveryItem) {
  const korvo::testing::ScopedTempRoot root;
  FlsFile file;
  file.model = "KM7360";
  file.versionQuery0 = "Image TAG end";
  file.versionQuery1 = "x\nVersion KM7360.1234.12_34";
  file.items = {{4, 1, std::string(5000, 'p')}};
  FlsFile longHeader = file;
  longHeader.versionQuery1 = std::string(3000, 'v') + "\nVersion KM7360.1234.12_35";
  const std::string bytes = EncodeFls(file);
  struct Case {
    const char* name;
    std::string bytes;
    std::string header;  // versionQuery1 read from the header, or the reason it fails
    std::string whole;   // "" when the whole read succeeds, else its reason
  };
  // The third row is where the two reads part: the header is complete and answers, while the whole
  // read finds the payload one byte short. Where the header itself is at fault, both reads must
  // give the same reason.
  const Case cases[] = {
      {"whole file", bytes, file.versionQuery1, ""},
      {"header beyond the first read", EncodeFls(longHeader), longHeader.versionQuery1, ""},
      {"last item cut short", bytes.substr(0, bytes.size() - 1), file.versionQuery1, "firmware file item cut short"},
      {"header cut short", bytes.substr(0, 20), "firmware file header cut short", "firmware file header cut short"},
      {"empty", "", "not a firmware file (no KFLS mark)", "not a firmware file (no KFLS mark)"},
  };
  for (const Case& row : cases) {
    const std::filesystem::path path = root.path() / "image.fls";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened for reading. Truncating removes what a longer row before it left behind.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << row.bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string error;
    const auto header = ReadFlsHeader(fd, &error);
    // Compares the text that was read or, when the read failed, the reason, so one column of the
    // table covers both outcomes.
    EXPECT_EQ(header ? header->versionQuery1 : error, row.header) << row.name;
    if (header) {
      EXPECT_TRUE(header->items.empty()) << row.name;
    }
    const auto whole = ReadFlsFile(fd, &error);
    EXPECT_EQ(whole ? "" : error, row.whole) << row.name;
    if (whole) {
      EXPECT_EQ(whole->items.size(), 1u) << row.name;
    }
    ::close(fd);
  }
  // Opening a folder for reading succeeds, so the refusal has to come from the reader's look at
  // the descriptor.
  const int folder = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  std::string error;
  EXPECT_FALSE(ReadFlsHeader(folder, &error).has_value());
  EXPECT_EQ(error, "the firmware file is a folder");
  ::close(folder);
}

// A script using the top-level fields is read first; then each mistake must raise an error whose
// message contains the path of the field at fault.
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

  // "[]" has no field to name, so its reason is looked for instead. The results here are single
  // objects and not lists, which is why their paths carry no "[0]".
  const std::pair<const char*, const char*> mistakes[] = {
      {"[]", "expected an object"},
      {R"({"chanel": 1})", "chanel"},
      {R"({"callbacks": {"x": []}})", "callbacks.x"},
      {R"({"results": {"_TRUV_DL_boot_target": {"code": "1"}}})", "results._TRUV_DL_boot_target.code"},
      {R"({"late_callback": [2]})", "late_callback"},
      {R"({"results": {"_TRUV_DL_boot_target": {"throw": 1}}})", "results._TRUV_DL_boot_target.throw"},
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

// Gives an empty text when there is no journal, so a missing file shows up as a plain mismatch in
// the comparisons.
std::string JournalText(const std::filesystem::path& root) {
  std::ifstream journal(root / "wexbrand" / "journal.log");
  std::stringstream text;
  text << journal.rdbuf();
  return text.str();
}

// The journal is kept open between calls; a file removed meanwhile and another root (each test
// case has its own) get their lines all the same.
TEST(Journal, LinesGoToTheJournalOfTheCurrentRootEvenAfterItWasRemoved) {
  const korvo::testing::ScopedTempRoot first;
  Journal({"one", "a\tb"});
  EXPECT_EQ(JournalText(first.path()), "one\ta\\tb\n");
  std::filesystem::remove(first.path() / "wexbrand" / "journal.log");
  Journal({"two"});
  EXPECT_EQ(JournalText(first.path()), "two\n");
  {
    const korvo::testing::ScopedTempRoot second;
    Journal({"three"});
    EXPECT_EQ(JournalText(second.path()), "three\n");
  }
  EXPECT_EQ(JournalText(first.path()), "two\n");
}

TEST(Library, ExportsExactlyItsFourteenEntryPoints) {
  const auto library = platform::fs::ProgramFolder() / "libWexbrand.so";
  const std::string command = "nm -D --defined-only '" + library.string() + "'";
  // The deleter closes the pipe on every way out, including a failed assertion.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), pipe.get()) != nullptr) {
    std::string text(line.data());
    text.erase(text.find_last_not_of("\r\n") + 1);
    // nm prints the symbol's name last on its line, so what follows the last space is the name.
    names.insert(text.substr(text.rfind(' ') + 1));
  }
  const std::set<std::string> expected = {
      "_TRUV_DL_init_callback",          "_TRUV_get_next_free_channel",   "_TRUV_DL_open_comm_port",
      "_TRUV_DL_close_comm_port",        "_TRUV_DL_boot_target",          "_TRUV_DL_force_target_reset",
      "_TRUV_DL_get_sys_version",        "_TRUV_DL_set_dll_parameter",    "_TRUV_DL_TOC_get_flash_technogy",
      "_TRUV_DL_TOC_get_memory_class",   "_TRUV_DL_TOC_get_nof_items",    "_TRUV_DL_dll_get_nof_progressbars",
      "_TRUV_DL_download_fls_file",      "_TRUV_DL_download_cust_file"};
  // The sets must be equal, so a helper exported by accident fails the test just as a missing
  // entry point does.
  EXPECT_EQ(names, expected);
}

// The library as its user binds it: every entry point whose inside throws answers its failure
// value (and a status text where it takes a buffer), journals what it caught, and the process
// goes on.
TEST(Library, NoEntryPointLetsAnExceptionOut) {
  const korvo::testing::ScopedTempRoot root;
  std::string throwEverything = R"({"results": {)";
  const char* const names[] = {
      "_TRUV_get_next_free_channel",     "_TRUV_DL_open_comm_port",       "_TRUV_DL_close_comm_port",
      "_TRUV_DL_boot_target",            "_TRUV_DL_force_target_reset",   "_TRUV_DL_get_sys_version",
      "_TRUV_DL_set_dll_parameter",      "_TRUV_DL_TOC_get_flash_technogy", "_TRUV_DL_TOC_get_memory_class",
      "_TRUV_DL_TOC_get_nof_items",      "_TRUV_DL_dll_get_nof_progressbars", "_TRUV_DL_download_fls_file",
      "_TRUV_DL_download_cust_file"};
  for (const char* name : names) {
    // The comparison is of pointers, which works because the loop runs over the same array; it
    // leaves out the comma before the first entry.
    throwEverything += std::string(name == names[0] ? "" : ", ") + "\"" + name + "\": {\"throw\": \"broken " + name + "\"}";
  }
  throwEverything += "}}";

  HMODULE library = platform::dynlib::LoadLibrary(std::string_view("Wexbrand.dll"));
  ASSERT_NE(library, nullptr);
  // EXPECT and not ASSERT, since a failing ASSERT returns without a value and would not compile in
  // a lambda that returns one.
  const auto entry = [&](const char* name) {
    FARPROC found = platform::dynlib::GetProcAddress(library, name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  };
  using StatusCallback = void (*)(std::uint8_t, int, const char*);
  // As large as kStatusTextSize, the most that WriteStatus writes; a smaller array could be
  // overrun by a long text.
  char status[500] = {};
  {
    // Scoped by the block, so that this script is out of force before the next registration reads
    // its own.
    const korvo::testing::ScopedEnv script("KORVO_WEXBRAND_SCRIPT", R"({"results": {"_TRUV_DL_init_callback": {"throw": "broken init"}}})");
    auto init = reinterpret_cast<int (*)(StatusCallback, char*)>(entry("_TRUV_DL_init_callback"));
    EXPECT_EQ(init([](std::uint8_t, int, const char*) {}, status), 1);
    EXPECT_STREQ(status, "Internal error: broken init");
  }
  const korvo::testing::ScopedEnv script("KORVO_WEXBRAND_SCRIPT", throwEverything);
  auto init = reinterpret_cast<int (*)(StatusCallback, char*)>(entry("_TRUV_DL_init_callback"));
  // Without this registration the throwing script would not be in force and the checks below would
  // mean nothing, so the test stops here on failure.
  ASSERT_EQ(init([](std::uint8_t, int, const char*) {}, status), 0);

  int out = 0;
  char buffer[1024] = {};
  std::uint8_t area[6] = {};
  // One entry point with the value it must answer when its inside throws. That value differs: -1
  // for the free channel, 0 for the number of progress bars and 1 for the others. takesStatus
  // marks those that also leave a text in status.
  struct Call {
    const char* name;
    std::function<int()> call;
    int failure;
    bool takesStatus;
  };
  // Looked-up pointers carry no type, so each cast has to repeat the library's exact signature.
  // The test creates none of the files named here; the scripted exception is what must decide the
  // answer.
  const std::vector<Call> calls = {
      {"_TRUV_get_next_free_channel", [&] { return reinterpret_cast<int (*)()>(entry("_TRUV_get_next_free_channel"))(); }, -1, false},
      {"_TRUV_DL_open_comm_port", [&] {
         return reinterpret_cast<int (*)(std::uint8_t, const char*, const char*, int, char*)>(
             entry("_TRUV_DL_open_comm_port"))(1, "\\\\.\\USB1", "\\\\.\\USB1", 921600, status);
       }, 1, true},
      {"_TRUV_DL_close_comm_port", [&] {
         return reinterpret_cast<int (*)(std::uint8_t, char*)>(entry("_TRUV_DL_close_comm_port"))(1, status);
       }, 1, true},
      {"_TRUV_DL_boot_target", [&] {
         return reinterpret_cast<int (*)(std::uint8_t, const char*, std::uint8_t*, char*)>(
             entry("_TRUV_DL_boot_target"))(1, "boot.fls", area, status);
       }, 1, true},
      {"_TRUV_DL_force_target_reset", [&] {
         return reinterpret_cast<int (*)(std::uint8_t, int, int, int, int, char*)>(
             entry("_TRUV_DL_force_target_reset"))(1, 1, 16, 17, 0, status);
       }, 1, true},
      {"_TRUV_DL_get_sys_version", [&] {
         return reinterpret_cast<int (*)(const char*, int, char*)>(entry("_TRUV_DL_get_sys_version"))("a.fls", 1, buffer);
       }, 1, false},
      {"_TRUV_DL_set_dll_parameter", [&] {
         return reinterpret_cast<int (*)(int, int, char*)>(entry("_TRUV_DL_set_dll_parameter"))(8, 2, status);
       }, 1, true},
      {"_TRUV_DL_TOC_get_flash_technogy", [&] {
         return reinterpret_cast<int (*)(const char*, int*)>(entry("_TRUV_DL_TOC_get_flash_technogy"))("a.fls", &out);
       }, 1, false},
      {"_TRUV_DL_TOC_get_memory_class", [&] {
         return reinterpret_cast<int (*)(const char*, int, int*)>(entry("_TRUV_DL_TOC_get_memory_class"))("a.fls", 0, &out);
       }, 1, false},
      {"_TRUV_DL_TOC_get_nof_items", [&] {
         return reinterpret_cast<int (*)(const char*, int*)>(entry("_TRUV_DL_TOC_get_nof_items"))("a.fls", &out);
       }, 1, false},
      {"_TRUV_DL_dll_get_nof_progressbars", [&] {
         return reinterpret_cast<int (*)(std::uint8_t, const char*, int)>(entry("_TRUV_DL_dll_get_nof_progressbars"))(
             1, "|0|a.fls", 0);
       }, 0, false},
      {"_TRUV_DL_download_fls_file", [&] {
         return reinterpret_cast<int (*)(std::uint8_t, const char*, char*)>(entry("_TRUV_DL_download_fls_file"))(
             1, "|0|a.fls", status);
       }, 1, true},
      {"_TRUV_DL_download_cust_file", [&] {
         return reinterpret_cast<int (*)(std::uint8_t, const char*, char*)>(entry("_TRUV_DL_download_cust_file"))(
             1, "|0|a.fls", status);
       }, 1, true},
  };
  for (const Call& call : calls) {
    // Cleared before each call, so a text left by the previous one cannot pass for this one's.
    std::fill(std::begin(status), std::end(status), '\0');
    EXPECT_EQ(call.call(), call.failure) << call.name;
    if (call.takesStatus) {
      EXPECT_EQ(std::string(status), std::string("Internal error: broken ") + call.name);
    }
  }
  std::ifstream journal(root.path() / "wexbrand" / "journal.log");
  std::stringstream text;
  text << journal.rdbuf();
  // The name, the caught text and the answer must stand together on one line, as in
  // "_TRUV_DL_boot_target", "caught: broken _TRUV_DL_boot_target", "=> 1", separated by tabs.
  for (const Call& call : calls) {
    const std::string line = std::string(call.name) + "\tcaught: broken " + call.name + "\t=> " + std::to_string(call.failure);
    EXPECT_NE(text.str().find(line), std::string::npos) << line << "\n" << text.str();
  }
  platform::dynlib::FreeLibrary(library);
}

}  // namespace
}  // namespace wexbrand

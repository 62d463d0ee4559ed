/*
 * Tests the debug log from the bytes of a single line up to a log shared by many threads. One
 * group logs through Parvell::OutputDebug, reads the file back and takes its lines apart with
 * ParseLogLine. Another builds DebugLogLine values directly and compares the formatted bytes. A
 * third drives a CDebugLogger alone to pin down when a full file moves to its backup. The logger,
 * its level and its size limit are process-wide in the first group, so its fixture sets them up
 * and restores them.
 */
#include <gtest/gtest.h>

#include <regex.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Mendrake/CDebugLogger.h"
#include "Mendrake/DebugLogLine.h"
#include "Mendrake/Parvell.h"
#include "platform/sync/wait.h"
#include "testing/stand_in_root.h"
#include "test_log_folder.h"

namespace {

// The fields of one line as the log writes it, or nothing when the line is not of that shape.
// A POSIX extended regex: std::regex draws false warnings from g++ 12 at -O2.
struct LogFields {
  // The order is that of the pattern's capture groups 1 to 7. The date, the time and the module
  // name are matched but not kept.
  std::string processId, threadId, level, file, line, function, message;
};

std::optional<LogFields> ParseLogLine(const std::string& text) {
  // The pattern is anchored at both ends and expects the carriage return that LinesOf leaves on a
  // line. The file field may hold neither slash nor backslash, so a path that was not shortened
  // fails to match. The message takes whatever remains, tabs included.
  static const char* const kPattern =
      "^#[0-9]{4}-[0-9]{2}-[0-9]{2}\t[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\t([0-9]+)~([0-9]+)\t"
      "Mendrake\\.dll\t(Error|Warning|Trace|Off)\t([^\t\\/]*)\t([0-9]+)\t([^\t]*)\t(.*)##\r$";
  regex_t pattern;
  if (regcomp(&pattern, kPattern, REG_EXTENDED) != 0) {
    ADD_FAILURE() << "bad pattern";
    return std::nullopt;
  }
  // Eight slots hold the whole match and the seven groups.
  regmatch_t groups[8];
  const bool matched = regexec(&pattern, text.c_str(), 8, groups, 0) == 0;
  // Freed before the result is looked at, so both ways out release the pattern. The groups hold
  // offsets into the text and stay usable afterwards.
  regfree(&pattern);
  if (!matched) {
    return std::nullopt;
  }
  // The offsets mark the start and one past the end. No group is optional in the pattern, so a
  // match sets them all and none is -1.
  auto group = [&](int i) {
    return text.substr(static_cast<std::size_t>(groups[i].rm_so),
                       static_cast<std::size_t>(groups[i].rm_eo - groups[i].rm_so));
  };
  return LogFields{group(1), group(2), group(3), group(4), group(5), group(6), group(7)};
}

// A missing file reads as an empty string, so LinesOf then returns no lines.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splitting removes the newline but keeps the carriage return before it. Size calculations on
// these lines must add one byte for the newline.
std::vector<std::string> LinesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(path));
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// `threads` threads log `perThread` lines each at once: "thread <t> line <i>", source line t.
void LogFromThreads(int threads, int perThread) {
  // The function returns only after joining its writers, so callers can read the file at once. A
  // line's thread and index make its message unique within a call.
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t, perThread] {
      for (int i = 0; i < perThread; ++i) {
        Parvell::OutputDebug(3, "Mendrake.dll", "Writer", "w.cpp", t, "thread %d line %d", t, i);
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
}

// Points the process's log at a fresh folder and puts every process-wide value back afterwards.
class ProcessLogTest : public ::testing::Test {
 protected:
  // Logging is turned on first because an earlier configuration may have switched it off. The name
  // given here is not the final one: the program name is put in front of the file part, and
  // LogPath repeats that rule.
  void SetUp() override {
    Parvell::TurnLoggingOn();
    Parvell parvell;
    parvell.SetDebugLoggerFileName(m_folder.File("DebugLogger.log").c_str());
  }
  void TearDown() override {
    // Deleting the logger closes its file while the temporary folder still exists, since the
    // fixture's members are destroyed after TearDown.
    Parvell::DeleteDebugLogger();
    Parvell::TurnLoggingOn();
    Parvell::SetDebugLogSizeLimit(CDebugLogger::kDefaultSizeLimit);
    test_log::PointDebugLogAtTestFolder();
  }
  std::string LogPath() const { return m_folder.File(Parvell::GetProgramName() + "DebugLogger.log"); }

  korvo::testing::ScopedTempFolder m_folder;
};

TEST_F(ProcessLogTest, EachCallIsOneLineWithTheFieldsInOrder) {
  struct Case {
    int level;
    const char* sourcePath;
    const char* levelText;
    const char* fileField;
  };
  // Levels 1, 2 and 3 have names of their own, and other numbers such as 0 and 7 are written as
  // Off. Such a line is still logged. The file field is what follows the last slash or backslash,
  // whichever kind the path uses.
  const Case cases[] = {
      {1, "C:\\src\\core\\ConfigParser.cpp", "Error", "ConfigParser.cpp"},
      {2, "/home/dev/src/Dispatch.cpp", "Warning", "Dispatch.cpp"},
      {3, "Plain.cpp", "Trace", "Plain.cpp"},
      {7, "..\\x\\Odd.h", "Off", "Odd.h"},
      {0, "", "Off", ""},
  };
  for (const Case& c : cases) {
    Parvell::OutputDebug(c.level, "Mendrake.dll", "CConfigParser::LoadConfig", c.sourcePath, 42, "value %d of %s",
                         c.level, "x\ty");
  }
  const std::vector<std::string> lines = LinesOf(LogPath());
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const std::optional<LogFields> fields = ParseLogLine(lines[i]);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->processId, std::to_string(getpid()));
    EXPECT_EQ(fields->level, cases[i].levelText);
    EXPECT_EQ(fields->file, cases[i].fileField);
    EXPECT_EQ(fields->line, "42");
    EXPECT_EQ(fields->function, "CConfigParser::LoadConfig");
    // The argument contains a tab. It cannot shift other fields because the message is the last
    // one on the line.
    EXPECT_EQ(fields->message, "value " + std::to_string(cases[i].level) + " of x\ty");
  }
}

TEST_F(ProcessLogTest, WideTextAndUnformattableMessages) {
  // Here %S takes UTF-16 text, which is how wide paths reach the log.
  Parvell::OutputDebug(3, "Mendrake.dll", "F", "f.cpp", 1, "Could not save %S", u"C:\\config\\config.xml");
  // The format with %n is refused, but the call still writes its line, with an empty message, so
  // the log shows that something was reported.
  Parvell::OutputDebug(3, "Mendrake.dll", "F", "f.cpp", 2, "refused %n");
  const std::vector<std::string> lines = LinesOf(LogPath());
  ASSERT_EQ(lines.size(), 2u);
  std::optional<LogFields> fields = ParseLogLine(lines[0]);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->message, "Could not save C:\\config\\config.xml");
  fields = ParseLogLine(lines[1]);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->message, "");
}

TEST_F(ProcessLogTest, LoggingOffTouchesNoFile) {
  // While logging is off a line is dropped, not held back: after switching on again the file
  // contains one line, not two.
  Parvell::TurnLoggingOff();
  Parvell::OutputDebug(1, "Mendrake.dll", "F", "f.cpp", 1, "lost");
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  Parvell::TurnLoggingOn();
  Parvell::OutputDebug(1, "Mendrake.dll", "F", "f.cpp", 1, "kept");
  EXPECT_EQ(LinesOf(LogPath()).size(), 1u);
}

TEST_F(ProcessLogTest, NamingTheLogAgainStartsTheNewFileAndMakesItsFolder) {
  Parvell::OutputDebug(3, "Mendrake.dll", "F", "f.cpp", 1, "first file");
  Parvell parvell;
  parvell.SetDebugLoggerFileName(m_folder.File("Ostrand/DebugLogger.log").c_str());
  // The program name goes in front of the last path part only, and the folder Ostrand, which did
  // not exist before, is created by naming the log.
  const std::string second = m_folder.File("Ostrand/" + Parvell::GetProgramName() + "DebugLogger.log");
  EXPECT_EQ(Parvell::GetDebugLogFileName(), second);
  Parvell::OutputDebug(3, "Mendrake.dll", "F", "f.cpp", 2, "second file");
  EXPECT_EQ(LinesOf(LogPath()).size(), 1u);
  EXPECT_EQ(LinesOf(second).size(), 1u);
}

TEST_F(ProcessLogTest, AForkedChildWritesItsOwnProcessId) {
  // The parent logs before the fork, so the child inherits a logger already in use. A process id
  // remembered from this first line would show up wrongly in the child's line.
  Parvell::OutputDebug(3, "Mendrake.dll", "F", "f.cpp", 1, "parent");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Parvell::OutputDebug(3, "Mendrake.dll", "F", "f.cpp", 2, "child");
    // Leaving with _exit keeps the child from running the remaining tests and the exit handlers.
    // It also flushes no stdio buffers, so the child's line must have reached the file by the time
    // the call returned.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::vector<std::string> lines = LinesOf(LogPath());
  ASSERT_EQ(lines.size(), 2u);
  const std::optional<LogFields> fields = ParseLogLine(lines[1]);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(fields->processId, std::to_string(child));
  EXPECT_EQ(fields->message, "child");
}

TEST_F(ProcessLogTest, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  // The limit is far above what 800 short lines need, so the file is not moved aside and one file
  // must hold them all.
  Parvell::SetDebugLogSizeLimit(1 << 30);
  LogFromThreads(kThreads, kPerThread);
  const std::vector<std::string> lines = LinesOf(LogPath());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::set<std::string> threadIds;
  std::set<std::string> messages;
  for (const std::string& line : lines) {
    const std::optional<LogFields> fields = ParseLogLine(line);
    ASSERT_TRUE(fields.has_value()) << line;
    threadIds.insert(fields->threadId);
    messages.insert(fields->message);
  }
  EXPECT_EQ(threadIds.size(), static_cast<std::size_t>(kThreads));
  // The messages are unique, so as many distinct ones as there are lines means that none was
  // written twice in place of another.
  EXPECT_EQ(messages.size(), lines.size());
  // Each line's time is read once the log is held, so the file is in the order of its times.
  std::vector<std::string> times;
  for (const std::string& line : lines) {
    // The date and time have a fixed width with leading zeros, so comparing them as text orders
    // them by time.
    times.push_back(line.substr(0, DebugLogLine::kTimeWidth));
  }
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

TEST_F(ProcessLogTest, RotatingUnderManyThreadsKeepsBothFilesWholeAndUnloadClosesThem) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 250;
  // Together the threads write 2000 lines of more than 80 bytes, over 160000 bytes in all. The log
  // therefore moves aside many times, and only the last backup and the current log remain to be
  // checked.
  constexpr std::uintmax_t kLimit = 8000;
  Parvell::SetDebugLogSizeLimit(static_cast<int>(kLimit));
  LogFromThreads(kThreads, kPerThread);
  Parvell::DeleteDebugLogger();  // what unloading the library does
  EXPECT_EQ(korvo::testing::OpenDescriptorsBelow(m_folder.path()), 0) << "every file moved aside is closed";

  const std::string backup = CDebugLogger::BackupNameOf(LogPath());
  const std::vector<std::string> older = LinesOf(backup);
  const std::vector<std::string> newer = LinesOf(LogPath());
  // The backup's last line is used in the size check below, so an empty backup has to end the test
  // here. The current log may rightly be empty, if the very last line crossed the limit.
  ASSERT_FALSE(older.empty());
  std::vector<std::string> times;
  // The backup is read first, so the times must rise across the change from one file to the other
  // as well as within each.
  for (const std::vector<std::string>* lines : {&older, &newer}) {
    for (const std::string& line : *lines) {
      ASSERT_TRUE(ParseLogLine(line).has_value()) << line;
      times.push_back(line.substr(0, DebugLogLine::kTimeWidth));
    }
  }
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << "the backup holds the older lines";
  // The line that crossed the limit is the backup's last; the log has not crossed it since.
  const std::uintmax_t backupSize = std::filesystem::file_size(backup);
  EXPECT_GT(backupSize, kLimit);
  // Without its last line the backup must still be within the limit. The extra 1 is the newline
  // that LinesOf removed.
  EXPECT_LE(backupSize - older.back().size() - 1, kLimit);
  EXPECT_LE(std::filesystem::file_size(LogPath()), kLimit);
}

TEST_F(ProcessLogTest, TheLineWrittenIsTheLineItsFieldsMake) {
  Parvell::OutputDebug(2, "Mendrake.dll", "CZipit::Zip", "C:\\src\\core\\CZipit.cpp", 77, "Zip up %s (%d)", "a\tb",
                       -5);
  const std::string written = ReadAll(LogPath());
  // The time is the one field a test cannot know beforehand: it is read back from the line.
  DebugLogLine fields;
  // All seven numbers have to be read, or the comparison below would use unset parts of the time.
  // The conversion is decimal, so 007 gives 7 milliseconds.
  ASSERT_EQ(std::sscanf(written.c_str(), "#%d-%d-%d\t%d:%d:%d.%d\t", &fields.year, &fields.month, &fields.day,
                        &fields.hour, &fields.minute, &fields.second, &fields.millisecond),
            7)
      << written;
  fields.processId = static_cast<unsigned>(getpid());
  fields.threadId = platform::sync::GetCurrentThreadId();
  fields.module = "Mendrake.dll";
  fields.level = 2;
  fields.sourcePath = "C:\\src\\core\\CZipit.cpp";
  fields.line = 77;
  fields.function = "CZipit::Zip";
  fields.message = "Zip up a\tb (-5)";
  // Comparing the whole file shows that OutputDebug adds nothing around the formatted line,
  // neither a header nor a second line.
  EXPECT_EQ(written, fields.Format());
}

// --- the line's bytes ---

TEST(DebugLogLineTest, FieldsBecomeTheseBytes) {
  // The values fixed inside have one digit where padding matters: 7, 9:05 and 3 must come out as
  // 07, 09:05 and 03. The rows vary only what is passed in.
  const auto line = [](int year, int millisecond, const char* module, int level, const char* path, int number,
                       const char* function, std::string_view message) {
    DebugLogLine fields;
    fields.year = year;
    fields.month = 12;
    fields.day = 7;
    fields.hour = 9;
    fields.minute = 5;
    fields.second = 3;
    fields.millisecond = millisecond;
    fields.processId = 4321;
    fields.threadId = 98765;
    fields.module = module;
    fields.level = level;
    fields.sourcePath = path;
    fields.line = number;
    fields.function = function;
    fields.message = message;
    return fields.Format();
  };
  using namespace std::string_literals;
  struct Case {
    std::string made;
    std::string expected;
  };
  // Milliseconds are padded to three digits, so 7 becomes 007. The third row needs the s suffix,
  // because a plain literal would end at the zero byte and lose the c after it. In C:x.cpp there
  // is no slash, and the colon ends the folder part.
  const Case cases[] = {
      {line(2026, 7, "Mendrake.dll", 3, "C:\\src\\core\\CConfigParser.cpp", 42, "CConfigParser::LoadConfig", "value 7"),
       "#2026-12-07\t09:05:03.007\t4321~98765\tMendrake.dll\tTrace\tCConfigParser.cpp\t42\tCConfigParser::LoadConfig\t"
       "value 7##\r\n"},
      {line(2027, 999, "Mendrake.dll", 1, "/home/dev/Dispatch.cpp", 0, "F", ""),
       "#2027-12-07\t09:05:03.999\t4321~98765\tMendrake.dll\tError\tDispatch.cpp\t0\tF\t##\r\n"},
      // Null texts are empty fields; a negative line keeps its sign; the message keeps any byte.
      {line(2026, 0, nullptr, 9, nullptr, -3, nullptr, "a\tb\0c"s),
       "#2026-12-07\t09:05:03.000\t4321~98765\t\tOff\t\t-3\t\ta\tb\0c##\r\n"s},
      // Years outside four digits change the width, as printf's %04d does.
      {line(999, 5, "M", 2, "C:x.cpp", 1, "G", "m"), "#0999-12-07\t09:05:03.005\t4321~98765\tM\tWarning\tx.cpp\t1\tG\tm##\r\n"},
      {line(12345, 5, "M", 2, "x.cpp", 1, "G", "m"), "#12345-12-07\t09:05:03.005\t4321~98765\tM\tWarning\tx.cpp\t1\tG\tm##\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.made, c.expected);
  }
}

// --- the writer on its own ---

class LoggerTest : public ::testing::Test {
 protected:
  // The length includes the line ending, so the file sizes in the tests are plain sums. It must be
  // at least 2, since the unsigned subtraction would otherwise wrap to a huge count.
  std::string Line(char fill, std::size_t length) { return std::string(length - 2, fill) + "\r\n"; }

  korvo::testing::ScopedTempFolder m_folder;
  // Both names are built from the folder, so the folder has to be declared before them.
  const std::string m_log = m_folder.File("Tool.log");
  const std::string m_backup = m_folder.File("ToolBackup.log");
};

TEST_F(LoggerTest, PastTheLimitTheFileMovesToTheBackupAndANewOneStarts) {
  CDebugLogger logger(m_log, 100);
  logger.WriteLine(Line('a', 80));
  EXPECT_EQ(ReadAll(m_log).size(), 80u);
  EXPECT_FALSE(std::filesystem::exists(m_backup));

  // The file grows from 80 to 160 bytes and passes the limit of 100. The size is judged after
  // writing, so the line that crosses the limit goes whole into the backup.
  logger.WriteLine(Line('b', 80));
  EXPECT_EQ(ReadAll(m_backup), Line('a', 80) + Line('b', 80));
  ASSERT_TRUE(std::filesystem::exists(m_log));
  // The new log is created together with the move, not at the next line, so it exists with a size
  // of 0.
  EXPECT_EQ(std::filesystem::file_size(m_log), 0u);

  logger.WriteLine(Line('c', 80));
  EXPECT_EQ(ReadAll(m_log), Line('c', 80));
  // Now 80 and 30 make 110 bytes, again past 100, and the file moves a second time.
  logger.WriteLine(Line('d', 30));
  // The older backup is replaced.
  EXPECT_EQ(ReadAll(m_backup), Line('c', 80) + Line('d', 30));
}

TEST_F(LoggerTest, ALimitOfZeroMovesTheLogAfterEveryLine) {
  // With a limit of 0 even a line of 10 bytes is past it, so the backup holds just the latest line
  // and the log is left empty.
  CDebugLogger logger(m_log, 0);
  for (const char fill : {'x', 'y'}) {
    logger.WriteLine(Line(fill, 10));
    EXPECT_EQ(ReadAll(m_backup), Line(fill, 10));
    EXPECT_EQ(std::filesystem::file_size(m_log), 0u);
  }
}

TEST_F(LoggerTest, ARunAfterAnEarlierOneEmptiesTheLogAtItsFirstLine) {
  {
    // The inner scope closes the first logger before the second one is made, as if an earlier run
    // had ended.
    CDebugLogger earlier(m_log);
    earlier.WriteLine(Line('o', 20));
    earlier.WriteLine(Line('o', 20));
  }
  CDebugLogger later(m_log);
  EXPECT_EQ(ReadAll(m_log).size(), 40u);  // untouched until the first line
  // The first line clears what the earlier logger left, so the file shrinks from 40 bytes to 20.
  later.WriteLine(Line('n', 20));
  EXPECT_EQ(ReadAll(m_log), Line('n', 20));
}

TEST_F(LoggerTest, AFileThatCannotBeOpenedLosesTheLineSilently) {
  // A path given to the constructor is used as it is and its folder is not created, unlike with
  // SetLogFileName. The line is lost without an exception or any other sign to the caller.
  CDebugLogger logger(m_folder.File("missing-folder/Tool.log"));
  logger.WriteLine(Line('z', 10));
  EXPECT_FALSE(std::filesystem::exists(m_folder.File("missing-folder")));
}

TEST(DebugLogNamesTest, NamesFollowTheProgramAndThePath) {
  struct Case {
    const char* log;
    const char* backup;
  };
  // Backup goes in front of the extension. In /a.b/log the only dot belongs to the folder, so the
  // file counts as having no extension and Backup.log is added at the end.
  for (const Case c : {Case{"C:\\Users\\u\\Korvo\\Ostrand\\VarnholtcmdDebugLogger.log",
                            "C:\\Users\\u\\Korvo\\Ostrand\\VarnholtcmdDebugLoggerBackup.log"},
                       Case{"DebugLogger.log", "DebugLoggerBackup.log"}, Case{"/a.b/log", "/a.b/logBackup.log"}}) {
    EXPECT_EQ(CDebugLogger::BackupNameOf(c.log), c.backup);
  }
  korvo::testing::ScopedTempFolder folder;
  CDebugLogger logger;
  // The default name has no program name in it. It is added by SetLogFileName, which also creates
  // the folder Data.
  EXPECT_EQ(logger.GetLogFileName(), "DebugLogger.log");
  logger.SetLogFileName(folder.File("Data/DebugLogger.log").c_str());
  EXPECT_EQ(logger.GetLogFileName(), folder.File("Data/" + Parvell::GetProgramName() + "DebugLogger.log"));
  EXPECT_TRUE(std::filesystem::is_directory(folder.File("Data")));
  EXPECT_EQ(Parvell::GetProgramName(), "core_tests");
  EXPECT_EQ(Parvell::GetProgramName(), Parvell::GetProgramName());
}

}  // namespace

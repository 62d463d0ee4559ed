#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/xml/document_state.h"
#include "platform/xml/xml.h"

namespace platform::xml {
namespace {

constexpr std::size_t kMaxReportedErrors = 5;

// Error texts of one transform or validation, in the order they came.
struct ErrorTexts {
  std::vector<std::string> lines;

  void Add(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && lines.size() < kMaxReportedErrors) lines.push_back(std::move(line));
  }
  std::string Joined(const char* fallback) const {
    if (lines.empty()) return fallback;
    std::string joined;
    for (const std::string& line : lines) {
      joined += joined.empty() ? line : "; " + line;
    }
    return joined;
  }
};

// libxslt reports through printf-style callbacks that may come in pieces; each piece is kept.
void CollectFormatted(void* context, const char* format, ...) {
  char buffer[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  static_cast<ErrorTexts*>(context)->Add(buffer);
}

void CollectStructured(void* context, xmlErrorPtr failure) {
  if (failure == nullptr || failure->message == nullptr) return;
  std::string line = failure->line > 0 ? "line " + std::to_string(failure->line) + ": " : "";
  static_cast<ErrorTexts*>(context)->Add(line + failure->message);
}

// libxslt's style sheet compiler reports through one process-wide channel; transforms take
// turns on it so each collects its own errors.
std::mutex& CompilerErrorChannel() {
  static std::mutex* channel = new std::mutex;
  return *channel;
}

// The folder of the style sheet being compiled or applied, with a trailing "/"; empty when the
// sheet was not loaded from a file. Set and read only under the compiler error channel's lock.
std::string& SheetFolder() {
  static std::string* folder = new std::string;
  return *folder;
}

std::string FolderOf(const xmlChar* url) {
  if (url == nullptr) return {};
  std::string path = reinterpret_cast<const char*>(url);
  if (path.starts_with("file://")) path.erase(0, 7);
  std::error_code failure;
  const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::path(path).parent_path(), failure);
  return failure || folder.empty() ? std::string() : folder.string() + "/";
}

// A style sheet may read its own folder (its includes, the documents beside it) and nothing
// else: document() could otherwise read any file the process can.
int ReadOnlyBesideTheSheet(xsltSecurityPrefsPtr, xsltTransformContextPtr context, const char* value) {
  std::string path = value != nullptr ? value : "";
  if (path.starts_with("file://")) path.erase(0, 7);
  std::error_code failure;
  const std::string resolved = std::filesystem::weakly_canonical(path, failure).string();
  const std::string& folder = SheetFolder();
  if (!failure && !folder.empty() && resolved.starts_with(folder)) return 1;
  if (context != nullptr) {
    xsltTransformError(context, nullptr, nullptr, "reading %s refused: outside the style sheet's folder\n", value);
    context->state = XSLT_STATE_STOPPED;
  }
  return 0;
}

// The transform may not write files, create folders or use the network, and reads only files
// beside the style sheet.
xsltSecurityPrefsPtr LockedDownPrefs() {
  xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
  if (prefs == nullptr) return nullptr;
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE, ReadOnlyBesideTheSheet);
  return prefs;
}

// The same rules while the sheet is compiled: its includes and imports are read then, through
// libxslt's process-wide preferences.
class CompileTimePrefs {
 public:
  CompileTimePrefs() : prefs_(LockedDownPrefs()) { xsltSetDefaultSecurityPrefs(prefs_); }
  ~CompileTimePrefs() {
    xsltSetDefaultSecurityPrefs(nullptr);
    if (prefs_ != nullptr) xsltFreeSecurityPrefs(prefs_);
  }
  CompileTimePrefs(const CompileTimePrefs&) = delete;
  CompileTimePrefs& operator=(const CompileTimePrefs&) = delete;

 private:
  xsltSecurityPrefsPtr prefs_;
};

}  // namespace

Status Document::Transform(const Document& styleSheet, Document* output) const {
  if (output == nullptr) return {E_INVALIDARG, "no output document"};
  ForbidNetworkLoads();
  ErrorTexts errors;
  const std::lock_guard channel(CompilerErrorChannel());
  xsltSetGenericErrorFunc(&errors, CollectFormatted);
  SheetFolder() = FolderOf(styleSheet.state_->doc->URL);

  // The compiled sheet owns the document it was compiled from, so it gets a copy.
  xmlDocPtr sheetCopy = xmlCopyDoc(styleSheet.state_->doc, 1);
  xsltStylesheetPtr sheet = nullptr;
  if (sheetCopy != nullptr) {
    const CompileTimePrefs compiling;
    sheet = xsltParseStylesheetDoc(sheetCopy);
  }
  if (sheet == nullptr || sheet->errors != 0) {
    if (sheet != nullptr) {
      xsltFreeStylesheet(sheet);
    } else {
      xmlFreeDoc(sheetCopy);
    }
    xsltSetGenericErrorFunc(nullptr, nullptr);
    return {E_FAIL, "style sheet: " + errors.Joined("not a valid XSLT style sheet")};
  }

  xsltSecurityPrefsPtr prefs = LockedDownPrefs();
  xsltTransformContextPtr context = xsltNewTransformContext(sheet, state_->doc);
  xmlDocPtr result = nullptr;
  if (prefs != nullptr && context != nullptr && xsltSetCtxtSecurityPrefs(prefs, context) == 0) {
    xsltSetTransformErrorFunc(context, &errors, CollectFormatted);
    result = xsltApplyStylesheetUser(sheet, state_->doc, nullptr, nullptr, nullptr, context);
  }
  const bool failed = result == nullptr || context == nullptr || context->state != XSLT_STATE_OK;
  xsltFreeTransformContext(context);
  xsltFreeSecurityPrefs(prefs);
  xsltFreeStylesheet(sheet);
  xsltSetGenericErrorFunc(nullptr, nullptr);
  if (failed) {
    xmlFreeDoc(result);
    return {E_FAIL, "transform: " + errors.Joined("the style sheet stopped the transform")};
  }
  output->state_->Replace(result);
  return {};
}

Status Document::Validate(const Document& schema) const {
  ForbidNetworkLoads();
  ErrorTexts errors;
  // The schema compiler rewrites the document it reads, so it gets a copy.
  xmlDocPtr schemaCopy = xmlCopyDoc(schema.state_->doc, 1);
  xmlSchemaParserCtxtPtr parser = schemaCopy != nullptr ? xmlSchemaNewDocParserCtxt(schemaCopy) : nullptr;
  xmlSchemaPtr compiled = nullptr;
  if (parser != nullptr) {
    xmlSchemaSetParserStructuredErrors(parser, CollectStructured, &errors);
    compiled = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
  }
  if (compiled == nullptr) {
    xmlFreeDoc(schemaCopy);
    return {E_FAIL, "schema: " + errors.Joined("not a valid XML schema")};
  }
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(compiled);
  int outcome = -1;
  if (validator != nullptr) {
    xmlSchemaSetValidStructuredErrors(validator, CollectStructured, &errors);
    outcome = xmlSchemaValidateDoc(validator, state_->doc);
    xmlSchemaFreeValidCtxt(validator);
  }
  xmlSchemaFree(compiled);
  xmlFreeDoc(schemaCopy);
  if (outcome != 0) {
    return {E_FAIL, errors.Joined("the document does not match the schema")};
  }
  return {};
}

}  // namespace platform::xml

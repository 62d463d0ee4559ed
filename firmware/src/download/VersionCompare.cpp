/*
 * Compares firmware versions and decides whether an image fits a device's model. Both jobs start
 * from ParseVersionText, which yields model, major and minor part. CompareVersionStrings checks
 * the models only on request and then ranks the versions; WhyNotForThisModel looks at the models
 * alone and explains a refusal in words. Models are split into module and hardware where possible
 * and compared as whole texts otherwise.
 */
#include "VersionCompare.h"

#include <string>

#include "DownloadLog.h"
#include "Mendrake/CTString.h"
#include "Mendrake/Parvell.h"
#include "Varnholt/IWexbrandAdapter.h"
#include "VersionText.h"
#include "platform/text/codec.h"

namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter {

namespace {

constexpr int kHardwareLength = 2;

int Sign(int compared) { return compared > 0 ? kVersionNewer : compared < 0 ? kVersionOlder : kVersionSame; }

struct ModelParts {
  CTString module;
  CTString hardware;
};

// A model that splits into a module and a whole hardware part; a text without "_", or whose
// hardware part the text ends before, tells neither.
std::optional<ModelParts> SplitModel(std::u16string_view model) {
  CTString text{std::u16string(model)};
  ModelParts parts;
  // The split works on a local copy of the text. A hardware part of one character is refused just
  // like a failed split, which sends the callers to their whole-text comparison.
  if (!Parvell::ParseModuleStrings(&text, &parts.module, &parts.hardware) ||
      parts.hardware.GetLength() != kHardwareLength) {
    return std::nullopt;
  }
  return parts;
}

std::string Utf8(std::u16string_view text) { return platform::text::Utf16ToUtf8(text); }

// Logs, as the comparison always has, which part differs; false when the models are the same.
bool ModelsDiffer(const std::u16string& left, const std::u16string& right) {
  // Equality of the parts is decided by Parvell's compare functions here and by == in IsSameModel,
  // so a change to one rule does not reach the other.
  std::optional<ModelParts> leftParts = SplitModel(left);
  std::optional<ModelParts> rightParts = SplitModel(right);
  // One unsplit side is enough to compare the full texts, so two identical odd models still pass.
  if (!leftParts || !rightParts) {
    if (left == right) return false;
    DOWNLOAD_LOG_ERROR("Firmware is not for this model of the device %s", Utf8(left).c_str());
    return true;
  }
  if (!Parvell::CompareModuleString(&leftParts->module, &rightParts->module)) {
    DOWNLOAD_LOG_ERROR("Firmware is not for this model of the device %s", static_cast<const char*>(leftParts->module));
    return true;
  }
  if (!Parvell::CompareHardwareString(&leftParts->hardware, &rightParts->hardware)) {
    DOWNLOAD_LOG_ERROR("Firmware is not for this model(Hardware) of the device %s",
                       static_cast<const char*>(leftParts->hardware));
    return true;
  }
  return false;
}

}  // namespace

bool IsSameModel(std::u16string_view left, std::u16string_view right) {
  const std::optional<ModelParts> leftParts = SplitModel(left);
  const std::optional<ModelParts> rightParts = SplitModel(right);
  if (!leftParts || !rightParts) return left == right;
  return leftParts->module == rightParts->module && leftParts->hardware == rightParts->hardware;
}

int CompareVersionStrings(std::string_view left, std::string_view right, bool enforceModuleCompatibility) {
  const auto leftParts = ParseVersionText(left);
  // The right text is parsed only when the left one was readable, so the log below names the left
  // text if both are bad.
  const auto rightParts = leftParts ? ParseVersionText(right) : std::nullopt;
  if (!leftParts || !rightParts) {
    const std::string failed(leftParts ? right : left);
    DOWNLOAD_LOG_ERROR("Firmware version parsing failed for firmware %s", failed.c_str());
    return kVersionUnreadable;
  }
  // Checked before any ranking: firmware for another model gives kVersionOtherModel even when its
  // version is the same.
  if (enforceModuleCompatibility && ModelsDiffer(leftParts->model, rightParts->model)) return kVersionOtherModel;
  // The minor part counts only between equal majors: for "A_B.1234.12_34" against "A_B.1235.01_00"
  // the parts "1234" and "1235" settle it and the minors are not looked at.
  const int major = CTString(leftParts->major).Compare(CTString(rightParts->major));
  if (major != 0) return Sign(major);
  return Sign(CTString(leftParts->minor).Compare(CTString(rightParts->minor)));
}

std::optional<std::string> WhyNotForThisModel(std::string_view deviceText, std::string_view imageText) {
  // What a text that cannot be read shows of itself: its version word, on one line.
  const auto unreadable = [](const char* whose, const char* what, std::string_view text) {
    const std::optional<std::u16string> word = ExtractVersionWord(platform::text::Utf8ToUtf16(text));
    if (!word) return std::string(whose) + " version cannot be read: there is no version text";
    return std::string(whose) + " model cannot be read from " + what + " \"" + Utf8(*word) + "\"";
  };
  const auto image = ParseVersionText(imageText);
  // An empty model, as in ".1234.12_34", counts as unreadable; otherwise two empty models could
  // pass as equal texts. The image is examined first, so it is the one named when both are
  // unreadable.
  if (!image || image->model.empty()) return unreadable("the image's", "its version", imageText);
  const auto device = ParseVersionText(deviceText);
  if (!device || device->model.empty()) return unreadable("the modem's", "its firmware", deviceText);
  if (IsSameModel(device->model, image->model)) return std::nullopt;
  return "the image is for model " + Utf8(image->model) + ", the modem is model " + Utf8(device->model);
}

}  // namespace Korvo::Ostrand::BaseComponents::WexbrandAdapter

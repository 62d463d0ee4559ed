/*
 * Builds the controls of the modem tools page and connects them to the page's logic. The
 * constructor stacks three framed groups, then goes back over the finished controls by id to set
 * caption fonts, button sizes and tool tips. Connecting is a separate step, because the page
 * object is handed over later: each button is then tied to one page method and the timer events to
 * another. The panel decides nothing itself; what a press does is up to the page.
 */
#include "modem_gui/src/ui/dev_tools_panel.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/wrapsizer.h>

#include "modem_gui/src/tools/dev_tools_ids.h"
#include "modem_gui/src/tools/dev_tools_page.h"
#include "modem_gui/src/ui/fitting_text.h"
#include "modem_gui/src/ui/page_fonts.h"

namespace quorvane {

namespace ids = dev_tools;

namespace {

const wxColour kBackground(248, 248, 255);
const wxColour kBlue(0, 0, 255);
const wxColour kRed(255, 0, 0);

wxStaticText* StepsLabel(wxWindow* parent, int id, const char* text) {
  auto* label = new wxStaticText(parent, id, text);
  label->SetForegroundColour(kBlue);
  return label;
}

// A read-only edit in the edits' font, as tall as its text needs.
FittingText* HelpEdit(wxWindow* parent, int id, const wxFont& font) {
  return new FittingText(parent, id, wxTE_MULTILINE, font);
}

// The id goes on the static box, because the sizer is no window and FindWindow could not find it.
// The box is also the parent of the group's controls.
wxStaticBoxSizer* Group(wxWindow* parent, int id, const char* caption) {
  auto* group = new wxStaticBoxSizer(wxVERTICAL, parent, caption);
  group->GetStaticBox()->SetId(id);
  return group;
}

}  // namespace

DevToolsPanel::DevToolsPanel(wxWindow* parent) : wxPanel(parent, ids::kDialog) {
  // Set before any control is made: children inherit this font, and the edit and caption fonts are
  // derived from it.
  SetFont(DialogFont());
  SetBackgroundColour(kBackground);
  // From the page font: the edits' (logical height +2) and the captions' (-6, weight 600).
  const wxFont editFont = FontWithHeightChange(GetFont(), kFontAHeightChange, wxFONTWEIGHT_NORMAL);
  const wxFont captionFont = FontWithHeightChange(GetFont(), kFontCHeightChange, kFontCWeight);

  auto* page = new wxBoxSizer(wxVERTICAL);

  auto* mbim = Group(this, ids::kMbimGroup, "MBIM");
  // The group's controls are children of its box rather than of the panel, so hiding the box hides
  // them as well. FindWindow searches descendants too and still finds them from the panel.
  wxWindow* mbimFrame = mbim->GetStaticBox();
  mbim->Add(StepsLabel(mbimFrame, ids::kMbimSteps, "Steps of Configurate ACM port:"), 0, wxALL, 4);
  // A wrap sizer moves buttons to a further row when the panel is too narrow for one.
  auto* mbimButtons = new wxWrapSizer(wxHORIZONTAL);
  mbimButtons->Add(new wxButton(mbimFrame, ids::kMbim, "MBIM"), 0, wxALL, 4);
  mbimButtons->Add(new wxButton(mbimFrame, ids::kMbimAcm, "MBIM+3ACM"), 0, wxALL, 4);
  mbimButtons->Add(new wxButton(mbimFrame, ids::kResetModem, "RESET MODEM"), 0, wxALL, 4);
  mbimButtons->Add(new wxButton(mbimFrame, ids::kConfigUsbProfile, "CONFIG USB PROFILE"), 0, wxALL, 4);
  mbim->Add(mbimButtons, 0, wxEXPAND);
  mbim->Add(HelpEdit(mbimFrame, ids::kMbimHelp, editFont), 0, wxEXPAND | wxALL, 4);
  mbim->Add(HelpEdit(mbimFrame, ids::kUsbProfileCommand, editFont), 0, wxEXPAND | wxALL, 4);
  // Proportion 0 keeps the group at the height its contents need; wxEXPAND stretches it in width
  // alone.
  page->Add(mbim, 0, wxEXPAND | wxALL, 4);

  auto* gpio = Group(this, ids::kGpioGroup, "GPIO Control");
  wxWindow* gpioFrame = gpio->GetStaticBox();
  gpio->Add(StepsLabel(gpioFrame, ids::kGpioSteps, "Steps of GPIO control modem: "), 0, wxALL, 4);
  auto* gpioButtons = new wxWrapSizer(wxHORIZONTAL);
  gpioButtons->Add(new wxButton(gpioFrame, ids::kGpioOn, "MODEM ON(GPIO)"), 0, wxALL, 4);
  gpioButtons->Add(new wxButton(gpioFrame, ids::kGpioOff, "MODEM OFF(GPIO)"), 0, wxALL, 4);
  gpioButtons->Add(new wxButton(gpioFrame, ids::kGpioReset, "RESET MODEM(GPIO)"), 0, wxALL, 4);
  gpio->Add(gpioButtons, 0, wxEXPAND);
  gpio->Add(HelpEdit(gpioFrame, ids::kGpioHelp, editFont), 0, wxEXPAND | wxALL, 4);
  page->Add(gpio, 0, wxEXPAND | wxALL, 4);

  auto* dump = Group(this, ids::kCoreDumpGroup, "Core Dump");
  wxWindow* dumpFrame = dump->GetStaticBox();
  dump->Add(StepsLabel(dumpFrame, ids::kCoreDumpSteps, "Steps for trigger coredump manually:"), 0, wxALL, 4);
  auto* dumpRow = new wxWrapSizer(wxHORIZONTAL);
  // Created without entries; this class adds none.
  dumpRow->Add(new wxChoice(dumpFrame, ids::kCoreDumpType), 0, wxALL, 4);
  dumpRow->Add(new wxButton(dumpFrame, ids::kConfigure, "CONFIGURE"), 0, wxALL, 4);
  dumpRow->Add(new wxButton(dumpFrame, ids::kTriggerCoreDump, "TRIGGER CORE DUMP"), 0, wxALL, 4);
  dump->Add(dumpRow, 0, wxEXPAND);
  dump->Add(HelpEdit(dumpFrame, ids::kCoreDumpHelp, editFont), 0, wxEXPAND | wxALL, 4);
  auto* note = HelpEdit(dumpFrame, ids::kAtPortNote, editFont);
  // This text is fixed and so is filled in here, while the other read-only edits are created
  // empty.
  note->ChangeValue("Please choose AT Comport in MainUI. Otherwise you cannot use some functions.");
  note->SetForegroundColour(kRed);
  dump->Add(note, 0, wxEXPAND | wxALL, 4);
  page->Add(dump, 0, wxEXPAND | wxALL, 4);

  // The captions' own font, set once their controls exist so that none of them takes it over.
  for (int id : {ids::kMbimGroup, ids::kGpioGroup, ids::kCoreDumpGroup}) FindWindow(id)->SetOwnFont(captionFont);
  // The six switching buttons share the size of the GPIO power-on button, made wide enough for
  // the longest caption among them.
  const int switching[] = {ids::kMbim, ids::kMbimAcm, ids::kResetModem, ids::kGpioOn, ids::kGpioOff, ids::kGpioReset};
  wxSize buttonSize = FindWindow(ids::kGpioOn)->GetBestSize();
  // IncTo raises width and height separately to the larger value: 120x30 met by 150x28 gives
  // 150x30. The loop therefore ends with a size that fits all six captions.
  for (int id : switching) buttonSize.IncTo(FindWindow(id)->GetBestSize());
  // Set as a minimum, so the sizers give each button at least this size.
  for (int id : switching) FindWindow(id)->SetMinSize(buttonSize);
  const std::pair<int, const char*> tips[] = {
      {ids::kMbim, "Disable all ACM port"},          {ids::kMbimAcm, "Enable ACM port"},
      {ids::kConfigUsbProfile, "Open interface to config USB profile"}, {ids::kResetModem, "Reset modem"},
      {ids::kGpioOn, "Power on modem via GPIO"},     {ids::kGpioOff, "Power off modem via GPIO"},
      {ids::kGpioReset, "Reset modem via GPIO"},
  };
  // The result of FindWindow is used unchecked, so an id may be listed here only if its control
  // was created above.
  for (const auto& [id, tip] : tips) FindWindow(id)->SetToolTip(tip);
  SetSizer(page);
}

// Hides wxPanel's own Bind, which is why the calls inside are qualified. The handlers keep a
// reference to `page`, so it must live as long as the panel can deliver events. Call it once:
// wxWidgets tries the latest handler first, and as these do not skip the event, a second call
// would cut off the first page.
void DevToolsPanel::Bind(DevToolsPage& page) {
  const std::pair<int, void (DevToolsPage::*)()> handlers[] = {
      {ids::kMbim, &DevToolsPage::OnMbim},
      {ids::kMbimAcm, &DevToolsPage::OnMbimAcm},
      {ids::kResetModem, &DevToolsPage::OnResetModem},
      {ids::kGpioOn, &DevToolsPage::OnGpioOn},
      {ids::kGpioOff, &DevToolsPage::OnGpioOff},
      {ids::kGpioReset, &DevToolsPage::OnGpioReset},
      {ids::kConfigUsbProfile, &DevToolsPage::OnConfigUsbProfile},
      {ids::kConfigure, &DevToolsPage::OnConfigure},
      {ids::kTriggerCoreDump, &DevToolsPage::OnTriggerCoreDump},
  };
  for (const auto& [id, handler] : handlers) {
    // The method pointer is copied into the lambda because the table is local and gone when a
    // button is pressed. The init-capture is also needed because C++17 does not let a lambda
    // capture a structured binding by name.
    wxPanel::Bind(wxEVT_BUTTON, [&page, handler = handler](wxCommandEvent&) { (page.*handler)(); }, id);
  }
  // Bound without an id, so one handler takes the events of whichever timers the panel owns; the
  // id passed on lets the page tell them apart.
  wxPanel::Bind(wxEVT_TIMER, [&page](wxTimerEvent& event) { page.OnTimer(event.GetId()); });
}

}  // namespace quorvane

/*
 * Builds the log page as nested frames of controls and routes their events to the page's logic.
 * The constructor sets the page font first, derives three more from it, then fills the outer frame
 * row by row, with the OS and modem groups as frames inside it. Controls are told apart by dialog
 * id alone, which is how Bind later connects them. Command events climb from a control through its
 * frames to the panel, so all handlers sit on the panel itself.
 */
#include "modem_gui/src/ui/log_page_panel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/wrapsizer.h>

#include <tuple>

#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"
#include "modem_gui/src/ui/fitting_text.h"
#include "modem_gui/src/ui/page_fonts.h"

namespace quorvane {

namespace ids = log_page;

namespace {

const wxColour kBackground(248, 248, 255);
// The longest texts the read-only fields show: the sizes go to hundreds of gigabytes.
const char* const kWidestSize = "999999.9MB";
// The password field holds 8 characters, each drawn as a dot.
const wxString kWidestPassword = wxString::FromUTF8("\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF");

wxCheckBox* Box(wxWindow* parent, int id, const char* caption) { return new wxCheckBox(parent, id, caption); }

// A label and its control, kept together when the row wraps.
wxSizer* Labelled(wxWindow* parent, int labelId, const char* label, wxWindow* control) {
  // `control` must already have `parent` as its parent, since the sizer only places it. The label
  // has an id of its own, so it can be addressed apart from the control. The caller's Add takes
  // over the returned sizer.
  auto* pair = new wxBoxSizer(wxHORIZONTAL);
  pair->Add(new wxStaticText(parent, labelId, label), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  pair->Add(control, 0, wxALL, 4);
  return pair;
}

// Fonts A, B and C, made from the page's font.
struct PageFonts {
  explicit PageFonts(const wxWindow& page)
      : a(FontWithHeightChange(page.GetFont(), kFontAHeightChange, wxFONTWEIGHT_NORMAL)),
        b(FontWithHeightChange(page.GetFont(), kFontBHeightChange, wxFONTWEIGHT_NORMAL)),
        c(FontWithHeightChange(page.GetFont(), kFontCHeightChange, kFontCWeight)) {}
  wxFont a;
  wxFont b;
  wxFont c;
};

}  // namespace

LogPagePanel::LogPagePanel(wxWindow* parent) : wxPanel(parent, ids::kDialog) {
  SetFont(DialogFont());
  SetBackgroundColour(kBackground);
  // Made after SetFont, because the three fonts are height changes of whatever font the page has
  // at this moment.
  const PageFonts fonts(*this);
  auto* page = new wxStaticBoxSizer(wxVERTICAL, this, "MOBILE BROADBAND LOG");
  page->GetStaticBox()->SetId(ids::kFrame);
  // Controls inside a frame are made as children of its static box, not of the panel; the nested
  // groups below do the same with their own boxes.
  wxWindow* frame = page->GetStaticBox();

  auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
  pathRow->Add(new wxTextCtrl(frame, ids::kLogPath), 1, wxALL, 4);
  pathRow->Add(new wxButton(frame, ids::kChoosePath, "CHOOSE PATH"), 0, wxALL, 4);
  page->Add(pathRow, 0, wxEXPAND);
  auto* packageRow = new wxBoxSizer(wxHORIZONTAL);
  packageRow->Add(Box(frame, ids::kPackageLogs, "Package logs"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  auto* password = new wxTextCtrl(frame, ids::kZipPassword, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  password->SetMaxLength(8);
  // GetSizeFromTextSize adds the edit's borders to the measured dots; the -1 leaves the height to
  // the control.
  password->SetMinSize(wxSize(password->GetSizeFromTextSize(password->GetTextExtent(kWidestPassword).x).x, -1));
  packageRow->Add(Labelled(frame, ids::kZipPasswordLabel, "Zip password:", password));
  page->Add(packageRow, 0, wxEXPAND);

  auto* osBox = new wxStaticBoxSizer(wxVERTICAL, frame, "OS Logging");
  osBox->GetStaticBox()->SetId(ids::kOsGroup);
  wxWindow* osFrame = osBox->GetStaticBox();
  auto* os = new wxWrapSizer(wxHORIZONTAL);
  osBox->Add(os, 0, wxEXPAND);
  // The first entry fixes the element type for the plain braced ones. The pair holds the caption
  // as a pointer, so captions of different lengths fit one list.
  for (auto [id, caption] : {std::pair{ids::kUsbPcap, "USBPcap"}, {ids::kUsbTrace, "UsbTrace"}, {ids::kDriver, "Driver"},
                             {ids::kEvents, "Events"}, {ids::kAcpi, "ACPI"}, {ids::kBootTrace, "Boot Trace"},
                             {ids::kWwan, "WWAN"}}) {
    os->Add(Box(osFrame, id, caption), 0, wxALL, 4);
  }
  os->Add(new wxButton(osFrame, ids::kOcam, "oCam"), 0, wxALL, 4);
  os->Add(Box(osFrame, ids::kTraceView, "TraceView"), 0, wxALL, 4);
  page->Add(osBox, 0, wxEXPAND | wxALL, 4);

  auto* modem = new wxStaticBoxSizer(wxVERTICAL, frame, "Modem Logging");
  modem->GetStaticBox()->SetId(ids::kModemGroup);
  wxWindow* modemFrame = modem->GetStaticBox();
  // A row that wraps rather than squeeze its drop-down lists at the smallest window.
  auto* traceRow = new wxWrapSizer(wxHORIZONTAL);
  traceRow->Add(Box(modemFrame, ids::kBpLog, "BP log over DSS"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  traceRow->Add(Labelled(modemFrame, ids::kSplitSizeLabel, "Separate size:", new wxChoice(modemFrame, ids::kSplitSize)));
  traceRow->Add(Labelled(modemFrame, ids::kLogLevelLabel, "Log level:", new wxChoice(modemFrame, ids::kLogLevel)));
  traceRow->Add(new wxButton(modemFrame, ids::kConfigXsystrace, "CONFIG XSYSTRACE"), 0, wxALL, 4);
  modem->Add(traceRow, 0, wxEXPAND);
  auto* dumpRow = new wxBoxSizer(wxHORIZONTAL);
  dumpRow->Add(Box(modemFrame, ids::kCoredumpLog, "Coredump Log"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  // Beside the box, on as many lines as the width leaves it.
  auto* service = new FittingText(modemFrame, ids::kServiceText, wxTE_MULTILINE | wxTE_NO_VSCROLL, fonts.a);
  service->SetForegroundColour(wxColour(0, 0, 255));
  // The row gives this edit its spare width but, without wxEXPAND, not its height: that comes from
  // the minimum that Refit sets for the wrapped text.
  dumpRow->Add(service, 1, wxALL, 4);
  dumpRow->Add(new wxButton(modemFrame, ids::kAtCclk, "AT+CCLK"), 0, wxALL, 4);
  modem->Add(dumpRow, 0, wxEXPAND);
  page->Add(modem, 0, wxEXPAND | wxALL, 4);

  auto* stepsLabel = new wxStaticText(frame, ids::kStepsLabel, "Steps for logging:");
  stepsLabel->SetForegroundColour(wxColour(255, 0, 0));
  page->Add(stepsLabel, 0, wxALL, 4);
  // The one item of the page's column with a stretch factor, so the steps take all height the
  // other rows leave.
  page->Add(new FittingText(frame, ids::kSteps, wxTE_MULTILINE, fonts.a), 1, wxEXPAND | wxALL, 4);

  auto* runRow = new wxBoxSizer(wxHORIZONTAL);
  runRow->Add(new wxButton(frame, ids::kStart, "START"), 0, wxALL, 4);
  runRow->Add(new wxButton(frame, ids::kStop, "STOP"), 0, wxALL, 4);
  // The range is 100, so positions set on the gauge run from 0 to 100.
  runRow->Add(new wxGauge(frame, ids::kProgress, 100), 1, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  // This text and the next are single-line edits whose last argument only sets their width;
  // neither shows anything until its text is set.
  runRow->Add(new FittingText(frame, ids::kInProgress, 0, fonts.b, "In progress...."), 0, wxALL, 4);
  runRow->Add(new FittingText(frame, ids::kStopping, 0, fonts.b, "Stopping...."), 0, wxALL, 4);
  page->Add(runRow, 0, wxEXPAND);

  auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
  // Both size fields are measured for the same widest text, so they come out equally wide whatever
  // they show.
  for (auto [labelId, label, id] : {std::tuple{ids::kBpSizeLabel, "BP log size:", ids::kBpSize},
                                    std::tuple{ids::kOsSizeLabel, "OS log size:", ids::kOsSize}}) {
    sizeRow->Add(Labelled(frame, labelId, label, new FittingText(frame, id, 0, fonts.b, kWidestSize)));
  }
  page->Add(sizeRow, 0, wxEXPAND);

  // The frames' own font, set once their controls exist so that none of them takes it over.
  for (int id : {ids::kFrame, ids::kOsGroup, ids::kModemGroup}) FindWindow(id)->SetOwnFont(fonts.c);
  FindWindow(ids::kChoosePath)->SetToolTip("Choose path for log store");
  FindWindow(ids::kStart)->SetToolTip("Start logging");
  FindWindow(ids::kStop)->SetToolTip("Stop logging");
  // The panel now owns the outer sizer and, through it, all the nested ones.
  SetSizer(page);
}

// The handlers keep a reference to `page`, so it must exist for as long as events can reach the
// panel. This method hides the toolkit's Bind of the same name, which is why the calls inside are
// qualified with wxPanel. The AT+CCLK button and the TraceView box get no handler here; the main
// frame binds them.
void LogPagePanel::Bind(LogPage& page) {
  // Connects one id for both buttons and check boxes, so callers need not say which it is; a
  // control sends just one of the two events, and the other binding stays idle.
  auto click = [&](int id, void (LogPage::*handler)()) {
    // `handler` is captured by value because it is a parameter of this lambda and is gone once the
    // call returns, long before the first click.
    wxPanel::Bind(wxEVT_BUTTON, [&page, handler](wxCommandEvent&) { (page.*handler)(); }, id);
    wxPanel::Bind(wxEVT_CHECKBOX, [&page, handler](wxCommandEvent&) { (page.*handler)(); }, id);
  };
  click(ids::kChoosePath, &LogPage::OnChoosePath);
  click(ids::kStart, &LogPage::OnStart);
  wxPanel::Bind(wxEVT_BUTTON, [&page](wxCommandEvent&) { page.OnStop(); }, ids::kStop);
  click(ids::kUsbPcap, &LogPage::OnUsbpcap);
  click(ids::kPackageLogs, &LogPage::OnPackageLogs);
  click(ids::kBpLog, &LogPage::OnBplog);
  click(ids::kOcam, &LogPage::OnOcam);
  click(ids::kCoredumpLog, &LogPage::OnBnClickedCoredump);
  click(ids::kConfigXsystrace, &LogPage::OnBnClickedConfigXsystrace);
  // A selection set from code sends no wxEVT_CHOICE, so this handler and the next run for the
  // user's own choices only.
  wxPanel::Bind(wxEVT_CHOICE, [&page](wxCommandEvent&) { page.OnCbnSelchangeLogLevel(); }, ids::kLogLevel);
  wxPanel::Bind(wxEVT_CHOICE, [&page](wxCommandEvent&) { page.OnCbnSelchangeSplitSize(); }, ids::kSplitSize);
  // Bound without an id, so each timer event that reaches the panel goes to OnTimer, which tells
  // the timers apart by the id passed on.
  wxPanel::Bind(wxEVT_TIMER, [&page](wxTimerEvent& event) { page.OnTimer(event.GetId()); });
}

}  // namespace quorvane

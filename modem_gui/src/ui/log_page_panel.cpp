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

#include "modem_gui/src/log/log_page.h"
#include "modem_gui/src/log/log_page_ids.h"

namespace quorvane {

namespace ids = log_page;

namespace {

const wxColour kBackground(248, 248, 255);

wxCheckBox* Box(wxWindow* parent, int id, const char* caption) { return new wxCheckBox(parent, id, caption); }

wxTextCtrl* ReadOnly(wxWindow* parent, int id, long style = 0) {
  return new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, style | wxTE_READONLY);
}

}  // namespace

LogPagePanel::LogPagePanel(wxWindow* parent) : wxPanel(parent, ids::kDialog) {
  SetBackgroundColour(kBackground);
  auto* page = new wxStaticBoxSizer(wxVERTICAL, this, "MOBILE BROADBAND LOG");
  page->GetStaticBox()->SetId(ids::kFrame);
  wxWindow* frame = page->GetStaticBox();

  auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
  pathRow->Add(new wxTextCtrl(frame, ids::kLogPath), 1, wxALL, 4);
  pathRow->Add(new wxButton(frame, ids::kChoosePath, "CHOOSE PATH"), 0, wxALL, 4);
  pathRow->Add(Box(frame, ids::kPackageLogs, "Package logs"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  pathRow->Add(new wxStaticText(frame, ids::kZipPasswordLabel, "Zip password:"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  auto* password = new wxTextCtrl(frame, ids::kZipPassword, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  password->SetMaxLength(8);
  pathRow->Add(password, 0, wxALL, 4);
  page->Add(pathRow, 0, wxEXPAND);

  auto* osBox = new wxStaticBoxSizer(wxVERTICAL, frame, "OS Logging");
  osBox->GetStaticBox()->SetId(ids::kOsGroup);
  wxWindow* osFrame = osBox->GetStaticBox();
  auto* os = new wxWrapSizer(wxHORIZONTAL);
  osBox->Add(os, 0, wxEXPAND);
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
  auto* traceRow = new wxBoxSizer(wxHORIZONTAL);
  traceRow->Add(Box(modemFrame, ids::kBpLog, "BP log over DSS"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  traceRow->Add(new wxStaticText(modemFrame, ids::kSplitSizeLabel, "Separate size:"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  traceRow->Add(new wxChoice(modemFrame, ids::kSplitSize), 0, wxALL, 4);
  traceRow->Add(new wxStaticText(modemFrame, ids::kLogLevelLabel, "Log level:"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  traceRow->Add(new wxChoice(modemFrame, ids::kLogLevel), 0, wxALL, 4);
  traceRow->Add(new wxButton(modemFrame, ids::kConfigXsystrace, "CONFIG XSYSTRACE"), 0, wxALL, 4);
  modem->Add(traceRow, 0, wxEXPAND);
  auto* dumpRow = new wxBoxSizer(wxHORIZONTAL);
  dumpRow->Add(Box(modemFrame, ids::kCoredumpLog, "Coredump Log"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  auto* service = ReadOnly(modemFrame, ids::kServiceText);
  service->SetForegroundColour(wxColour(0, 0, 255));
  dumpRow->Add(service, 1, wxALL, 4);
  dumpRow->Add(new wxButton(modemFrame, ids::kAtCclk, "AT+CCLK"), 0, wxALL, 4);
  modem->Add(dumpRow, 0, wxEXPAND);
  page->Add(modem, 0, wxEXPAND | wxALL, 4);

  auto* stepsLabel = new wxStaticText(frame, ids::kStepsLabel, "Steps for logging:");
  stepsLabel->SetForegroundColour(wxColour(255, 0, 0));
  page->Add(stepsLabel, 0, wxALL, 4);
  page->Add(ReadOnly(frame, ids::kSteps, wxTE_MULTILINE), 1, wxEXPAND | wxALL, 4);

  auto* runRow = new wxBoxSizer(wxHORIZONTAL);
  runRow->Add(new wxButton(frame, ids::kStart, "START"), 0, wxALL, 4);
  runRow->Add(new wxButton(frame, ids::kStop, "STOP"), 0, wxALL, 4);
  runRow->Add(new wxGauge(frame, ids::kProgress, 100), 1, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  runRow->Add(ReadOnly(frame, ids::kInProgress), 0, wxALL, 4);
  runRow->Add(ReadOnly(frame, ids::kStopping), 0, wxALL, 4);
  page->Add(runRow, 0, wxEXPAND);

  auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
  sizeRow->Add(new wxStaticText(frame, ids::kBpSizeLabel, "BP log size:"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  sizeRow->Add(ReadOnly(frame, ids::kBpSize), 0, wxALL, 4);
  sizeRow->Add(new wxStaticText(frame, ids::kOsSizeLabel, "OS log size:"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 4);
  sizeRow->Add(ReadOnly(frame, ids::kOsSize), 0, wxALL, 4);
  page->Add(sizeRow, 0, wxEXPAND);

  FindWindow(ids::kChoosePath)->SetToolTip("Choose path for log store");
  FindWindow(ids::kStart)->SetToolTip("Start logging");
  FindWindow(ids::kStop)->SetToolTip("Stop logging");
  SetSizer(page);
}

void LogPagePanel::Bind(LogPage& page) {
  auto click = [&](int id, void (LogPage::*handler)()) {
    wxPanel::Bind(wxEVT_BUTTON, [&page, handler](wxCommandEvent&) { (page.*handler)(); }, id);
    wxPanel::Bind(wxEVT_CHECKBOX, [&page, handler](wxCommandEvent&) { (page.*handler)(); }, id);
  };
  click(ids::kChoosePath, &LogPage::OnChoosePath);
  click(ids::kStart, &LogPage::OnStart);
  click(ids::kStop, &LogPage::OnStop);
  click(ids::kUsbPcap, &LogPage::OnUsbpcap);
  click(ids::kPackageLogs, &LogPage::OnPackageLogs);
  click(ids::kBpLog, &LogPage::OnBplog);
  click(ids::kOcam, &LogPage::OnOcam);
  click(ids::kCoredumpLog, &LogPage::OnBnClickedCoredump);
  click(ids::kConfigXsystrace, &LogPage::OnBnClickedConfigXsystrace);
  wxPanel::Bind(wxEVT_CHOICE, [&page](wxCommandEvent&) { page.OnCbnSelchangeLogLevel(); }, ids::kLogLevel);
  wxPanel::Bind(wxEVT_CHOICE, [&page](wxCommandEvent&) { page.OnCbnSelchangeSplitSize(); }, ids::kSplitSize);
  wxPanel::Bind(wxEVT_TIMER, [&page](wxTimerEvent& event) { page.OnTimer(event.GetId()); });
}

}  // namespace quorvane

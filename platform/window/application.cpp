/*
 * Keeps the one global application object, through which a form is created and run and handler
 * errors end up in a message box. SetToolkit comes first: attaching a timer, running the main form
 * or showing a box throws std::logic_error while no toolkit is set. AdoptForm attaches the timers
 * and then runs OnCreate through Dispatch; Run later realizes the main form and enters the
 * toolkit's loop.
 */
#include "platform/window/application.h"

#include <cctype>
#include <stdexcept>

#include "platform/text/string_to_int.h"

namespace korvane::platform {

TApplication Application;

namespace {

Toolkit& RequireToolkit(Toolkit* toolkit) {
  if (toolkit == nullptr) {
    throw std::logic_error("no window system chosen");
  }
  return *toolkit;
}

}  // namespace

std::string ApplicationTitleFromPath(const std::string& path) {
  const std::size_t folder_end = path.find_last_of("/\\");
  std::string name = folder_end == std::string::npos ? path : path.substr(folder_end + 1);
  // Without a "." find gives npos and substr keeps the whole name. "C:\apps\korVANE.v2.exe" is
  // "korVANE" here and "Korvane" after the loop.
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 0; i < name.size(); ++i) {
    // toupper and tolower are undefined for negative values other than EOF, which a plain char
    // above 127 can be.
    const auto c = static_cast<unsigned char>(name[i]);
    name[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return name;
}

std::string ErrorDisplayText(const std::string& message) {
  // Compared as unsigned codes: "Failed" and "Done?" get a full stop, while "Done!" and "(none)"
  // do not, as "!" and ")" lie below ".".
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
    return message + ".";
  }
  return message;
}

void TApplication::Initialize() {
  SetTitleFromProgramPath(ProgramFilePath());
}

void TApplication::SetTitleFromProgramPath(const std::string& path) {
  title_ = ApplicationTitleFromPath(path);
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  TForm& created = *form;
  if (main_form_ == nullptr) {
    main_form_ = std::move(form);
  }
  // Timers get their peers before OnCreate, so a handler that enables one there reaches the system
  // timer at once.
  for (const auto& timer : created.Timers()) {
    timer->AttachPeer(RequireToolkit(toolkit_).CreateTimer(*timer));
  }
  if (created.OnCreate) {
    Dispatch([&created] { created.OnCreate(&created); });
  }
}

void TApplication::Run() {
  if (main_form_ != nullptr) {
    Toolkit& toolkit = RequireToolkit(toolkit_);
    toolkit.Realize(*main_form_);
    toolkit.Run(*main_form_);
  }
}

void TApplication::Reset() {
  main_form_.reset();
}

// An exception from the error display itself, such as the one for a missing toolkit, is not caught
// by the neighbouring clauses and leaves this method.
void TApplication::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const EConvertError& error) {
    // The message quotes the text as typed, which may hold a NUL: show all of it, not what() alone.
    RequireToolkit(toolkit_).MessageBox(title_, ErrorDisplayText(error.Message()), DialogIcon::Stop);
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("Unknown error"));
  }
}

void TApplication::ShowException(const std::exception& error) {
  RequireToolkit(toolkit_).MessageBox(title_, ErrorDisplayText(error.what()), DialogIcon::Stop);
}

void ShowMessage(const std::string& text) {
  RequireToolkit(Application.GetToolkit()).MessageBox(Application.Title(), text, DialogIcon::None);
}

int ConfirmationDialog(const std::string& text) {
  return RequireToolkit(Application.GetToolkit()).Confirm(text);
}

}  // namespace korvane::platform

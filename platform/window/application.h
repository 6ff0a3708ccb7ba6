#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/controls.h"
#include "platform/window/toolkit.h"

namespace korvane::platform {

// The application object: owns the main form, runs the event loop, and shows every error that a handler
// raises in the default error display, so that no error ever reaches the window system's loop.
class TApplication {
 public:
  // Chooses the window system (the real one in the program, a fake in tests). Must come before CreateForm.
  void SetToolkit(Toolkit* toolkit) { toolkit_ = toolkit; }
  Toolkit* GetToolkit() const { return toolkit_; }

  // Takes the title from the program file's name.
  void Initialize();
  const std::string& Title() const { return title_; }
  void SetTitleFromProgramPath(const std::string& path);

  // Creates a form; the first one created is the main form. OnCreate runs once the form and its controls are
  // built, before the window is shown.
  template <typename Form>
  void CreateForm(Form*& reference) {
    auto form = std::make_unique<Form>();
    reference = form.get();
    AdoptForm(std::move(form));
  }
  TForm* MainForm() const { return main_form_.get(); }

  // Shows the main form and runs the event loop until it has closed.
  void Run();
  // Destroys the main form (tests create one form after another).
  void Reset();

  // Runs one event handler; an error it raises ends it and is shown in the default error display.
  void Dispatch(const std::function<void()>& handler);
  // The default error display: a modal box captioned with the title, with the stop icon and "OK".
  void ShowException(const std::exception& error);

 private:
  void AdoptForm(std::unique_ptr<TForm> form);

  Toolkit* toolkit_ = nullptr;
  std::string title_;
  std::unique_ptr<TForm> main_form_;
};

extern TApplication Application;

// The modal message box: captioned with the application title, no icon, one "OK" button.
void ShowMessage(const std::string& text);

// The modal confirmation dialog with "&Yes" and "&No"; returns mrYes (6), mrNo (7) or another value.
int ConfirmationDialog(const std::string& text);

// The application title for a program file: its name without the folder and without everything from the first
// ".", the first letter in upper case and every other letter in lower case ("/usr/bin/korvane" -> "Korvane").
std::string ApplicationTitleFromPath(const std::string& path);

// The text of the default error display: the message, with "." appended when its last character has a
// higher code than ".".
std::string ErrorDisplayText(const std::string& message);

// The path of the running program's file.
std::string ProgramFilePath();

}  // namespace korvane::platform

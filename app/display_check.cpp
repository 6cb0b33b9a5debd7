/*
 * An environment check before start-up and a handler for Qt's fatal message during it lead to the
 * same exit.
 */
#include "app/display_check.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

namespace quillfen {
namespace {

QtMessageHandler ReplacedHandler = nullptr;

// Set but empty, as in DISPLAY=, counts as unset.
bool Unset(const char* Name) {
  const char* value = std::getenv(Name);
  return value == nullptr || *value == '\0';
}

void ExitOnFatal(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  if (Type == QtFatalMsg) ExitForMissingDisplay();
  if (ReplacedHandler != nullptr)
    ReplacedHandler(Type, Context, Message);
  else
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(Type, Context, Message)));
}

}  // namespace

bool DisplayMissing() { return Unset("QT_QPA_PLATFORM") && Unset("DISPLAY") && Unset("WAYLAND_DISPLAY"); }

void ExitForMissingDisplay() {
  std::fputs("quillfen: no display to show the window on; quillfen-carve does the same job on the command line\n",
             stderr);
  // Runs no destructors or atexit handlers, as the application object may be only half constructed
  // here; stderr is unbuffered, so the line is already out.
  std::_Exit(1);
}

// Guards must not overlap: a second would save ExitOnFatal as ReplacedHandler, and the handler
// would call itself endlessly.
TDisplayGuard::TDisplayGuard() { ReplacedHandler = qInstallMessageHandler(ExitOnFatal); }

TDisplayGuard::~TDisplayGuard() {
  qInstallMessageHandler(ReplacedHandler);
  ReplacedHandler = nullptr;
}

}  // namespace quillfen
